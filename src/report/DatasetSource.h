#pragma once
// A report dataset over one of the program's datasets. The engine walks the rows with a cursor
// of its own, so the window's current row (and its grid) do not move while a report prints;
// windows with detail datasets re-open them through Report::setDetailRefresh.
#include "report/DataSource.h"

namespace kalvo::db {
class Dataset;
}

namespace kalvo::report {

class DatasetSource final : public DataSource {
public:
    explicit DatasetSource(const kalvo::db::Dataset& dataset) : m_dataset(dataset) {}

    QStringList fieldNames() const override;
    void first() override { m_row = 0; }
    void next() override { ++m_row; }
    bool eof() const override;
    QVariant value(int field) const override;
    using DataSource::value;
    void seekCurrent() override;
    int fieldIndex(const QString& name) const override;

private:
    const kalvo::db::Dataset& m_dataset;
    int m_row = 0;
};

} // namespace kalvo::report
