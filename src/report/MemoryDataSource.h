#pragma once
// Rows held in memory: test data, the designer's sample data, a copy of one row.
#include "report/DataSource.h"

#include <QHash>
#include <vector>

namespace kalvo::report {

class MemoryDataSource : public DataSource {
public:
    explicit MemoryDataSource(QStringList fields = {}, std::vector<QVariantList> rows = {});

    void setFields(const QStringList& fields);
    void setRows(std::vector<QVariantList> rows);
    void addRow(QVariantList row) { m_rows.push_back(std::move(row)); }
    // One value of a row there is (a row copied anew over the last one).
    void setValue(int row, int field, const QVariant& value) { m_rows[size_t(row)][field] = value; }
    int rowCount() const { return int(m_rows.size()); }
    void setCurrentRow(int row) { m_currentRow = row; }

    QStringList fieldNames() const override { return m_fields; }
    void first() override { m_pos = 0; }
    void next() override { ++m_pos; }
    bool eof() const override { return m_pos >= int(m_rows.size()); }
    QVariant value(int field) const override;
    using DataSource::value;
    void seekCurrent() override { m_pos = m_currentRow; }
    int fieldIndex(const QString& name) const override;

private:
    QStringList m_fields;
    QHash<QString, int> m_index; // folded name -> column
    std::vector<QVariantList> m_rows;
    int m_pos = 0;
    int m_currentRow = 0;
};

} // namespace kalvo::report
