#pragma once
// The table that XLSX, CSV, text and ODT exports write: one row for each line of a band
// instance, one column for each distinct left edge of the text objects. Page headers and
// footers and headers reprinted on later pages are left out, so the rows read as one list.
#include "report/Document.h"

namespace kalvo::report {

struct GridCell {
    QString text;
    QVariant value; // number or date, when the cell holds a single value
    QString format;
    HAlign align = HAlign::Left;
    bool bold = false;
    int width = 0; // of the object, 0.1 mm; it may reach over the next columns
};

struct TableGrid {
    std::vector<int> columnX;     // left edge of each column, 0.1 mm
    std::vector<int> columnWidth; // 0.1 mm
    std::vector<std::vector<GridCell>> rows;

    static TableGrid build(const Document& doc);
    int columnCount() const { return int(columnX.size()); }
};

} // namespace kalvo::report
