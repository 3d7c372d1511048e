/*
 * Serves rows held in a vector, with field names looked up case-insensitively through a map from
 * folded name to column.
 */
#include "report/MemoryDataSource.h"

namespace kalvo::report {

MemoryDataSource::MemoryDataSource(QStringList fields, std::vector<QVariantList> rows)
    : m_rows(std::move(rows)) {
    setFields(fields);
}

void MemoryDataSource::setFields(const QStringList& fields) {
    m_fields = fields;
    m_index.clear();
    for (int i = 0; i < fields.size(); ++i) {
        // When two names fold alike, the later column replaces the earlier one in the map.
        m_index.insert(fields[i].toCaseFolded(), i);
    }
}

void MemoryDataSource::setRows(std::vector<QVariantList> rows) {
    m_rows = std::move(rows);
    m_pos = 0;
}

QVariant MemoryDataSource::value(int field) const {
    if (m_pos < 0 || m_pos >= int(m_rows.size()) || field < 0) {
        return {};
    }
    const QVariantList& row = m_rows[m_pos];
    // A short row or a position past the end reads as a null QVariant instead of failing.
    return field < row.size() ? row[field] : QVariant();
}

int MemoryDataSource::fieldIndex(const QString& name) const {
    return m_index.value(name.toCaseFolded(), -1);
}

} // namespace kalvo::report
