#pragma once
// A report dataset over rows a report statement read. The rows are shared, not copied, so a
// dialog keeps its last result for the designer while a report prints it. A progress callback,
// when given, hears of every row the engine moves to and may stop preparing by throwing.
#include "db/Connection.h"
#include "report/DataSource.h"
#include "reports/Filters.h"

#include <functional>
#include <memory>

namespace kalvo::reports {

using Rows = std::shared_ptr<const db::ResultSet>;

class ResultSource final : public report::DataSource {
public:
    explicit ResultSource(Rows rows) : m_rows(rows ? std::move(rows) : std::make_shared<db::ResultSet>()) {}
    // Rows with these columns and no row yet (a detail before its master row is known).
    explicit ResultSource(const QStringList& columns);

    void setRows(Rows rows); // keeps the columns when rows is null
    const db::ResultSet& rows() const { return *m_rows; }
    // Called with the row moved to and the row count.
    void setProgress(std::function<void(int row, int count)> progress) { m_progress = std::move(progress); }

    QStringList fieldNames() const override { return m_rows->columns; }
    void first() override;
    void next() override;
    bool eof() const override { return m_pos >= m_rows->rows.size(); }
    QVariant value(int field) const override;
    using report::DataSource::value;
    int fieldIndex(const QString& name) const override { return m_rows->columnIndex(name); }

private:
    Rows m_rows;
    qsizetype m_pos = 0;
    std::function<void(int, int)> m_progress;
};

} // namespace kalvo::reports
