/*
 * Adapts a db::Dataset to DataSource with its own row index. A closed dataset reads as having no
 * fields, always at eof, with every field index -1.
 */
#include "report/DatasetSource.h"

#include "db/Dataset.h"

namespace kalvo::report {

QStringList DatasetSource::fieldNames() const {
    return m_dataset.isOpen() ? m_dataset.fieldNames() : QStringList();
}

bool DatasetSource::eof() const {
    return !m_dataset.isOpen() || m_row < 0 || m_row >= m_dataset.rowCount();
}

QVariant DatasetSource::value(int field) const {
    if (eof() || field < 0 || field >= m_dataset.fieldCount()) {
        return {};
    }
    return m_dataset.value(m_row, field);
}

// With no selected row (currentRow below 0), this starts at row 0. On a closed dataset it sets 0,
// but eof stays true.
void DatasetSource::seekCurrent() {
    m_row = m_dataset.isOpen() ? std::max(0, m_dataset.currentRow()) : 0;
}

int DatasetSource::fieldIndex(const QString& name) const {
    return m_dataset.isOpen() ? m_dataset.fieldIndex(name) : -1;
}

} // namespace kalvo::report
