/*
 * A cursor over shared rows whose position runs from 0 up to the row count, where eof holds; first
 * and next tell progress of each move.
 */
#include "reports/ResultSource.h"

namespace kalvo::reports {

ResultSource::ResultSource(const QStringList& columns) {
    auto empty = std::make_shared<db::ResultSet>();
    empty->columns = columns;
    m_rows = std::move(empty);
}

// Null rows become an empty set that keeps the current columns.
void ResultSource::setRows(Rows rows) {
    if (!rows) {
        auto empty = std::make_shared<db::ResultSet>();
        empty->columns = m_rows->columns;
        rows = std::move(empty);
    }
    m_rows = std::move(rows);
    m_pos = 0;
}

void ResultSource::first() {
    m_pos = 0;
    if (m_progress) {
        m_progress(0, int(m_rows->rows.size()));
    }
}

void ResultSource::next() {
    ++m_pos;
    if (m_progress) {
        m_progress(int(m_pos), int(m_rows->rows.size()));
    }
}

QVariant ResultSource::value(int field) const {
    // Past the last row, a negative field or a short row all read as an invalid variant.
    if (eof() || field < 0) {
        return {};
    }
    const auto& row = m_rows->rows[m_pos];
    return field < row.size() ? row[field] : QVariant();
}

} // namespace kalvo::reports
