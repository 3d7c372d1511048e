#pragma once
// A dataset read from a CSV file (first line: field names; separator ';' or ','; UTF-8).
// Cells that look like numbers (1234.5) or ISO dates (2018-03-07, 2018-03-07 10:30) become
// numbers and dates so that formats apply; an empty cell is null.
#include "report/MemoryDataSource.h"

namespace kalvo::report {

class CsvDataSource : public MemoryDataSource {
public:
    explicit CsvDataSource(const QString& fileName); // throws kalvo::Error (File)

    static QVariant typedValue(const QString& cell);
    static std::vector<QStringList> parse(const QString& text, QChar separator);
};

} // namespace kalvo::report
