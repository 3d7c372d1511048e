#pragma once
// The table that XLSX, CSV, text and ODT exports write: one row for each line of a band
// instance, one column for each distinct left edge of the text objects. Page headers and
// footers and headers reprinted on later pages are left out, so the rows read as one list.
#include "report/Document.h"
#include "report/Engine.h"

#include <functional>
#include <set>

namespace kalvo::report {

struct GridCell {
    QString text;
    QVariant value; // number or date, when the cell holds a single value
    QString format;
    HAlign align = HAlign::Left;
    bool bold = false;
    int width = 0; // of the object, 0.1 mm; it may reach over the next columns
};

// The columns of a table: left edges and widths, from the cells (x, width) placed in it.
struct TableColumns {
    std::vector<int> x;     // left edge of each column, 0.1 mm
    std::vector<int> width; // 0.1 mm

    static TableColumns of(const std::set<std::pair<int, int>>& cells);
    // Those of every text object a band the table takes could print: what a report's records
    // give when each such band prints at least once.
    static TableColumns of(const Template& tpl);
    int count() const { return int(x.size()); }
    int columnOf(int cellX) const;
    bool operator==(const TableColumns&) const = default;
};

struct TableGrid {
    std::vector<int> columnX;     // left edge of each column, 0.1 mm
    std::vector<int> columnWidth; // 0.1 mm
    std::vector<std::vector<GridCell>> rows;

    static TableGrid build(const Document& doc);
    int columnCount() const { return int(columnX.size()); }

    // Whether a band record is part of the table.
    static bool takes(const BandRecord& record);
    // The rows one record adds to the table, rows with nothing in them left out.
    static void rowsOf(const BandRecord& record, const TableColumns& columns,
                       std::vector<std::vector<GridCell>>& out);
};

// The table built a record at a time (Engine::table), each row handed to `row` as soon as its
// record comes and then dropped. The columns are assumed from the template; columns() tells
// what the records actually placed, and a caller whose assumption was wrong writes again with
// those.
class TableRows final : public RecordSink {
public:
    using RowFunction = std::function<void(const std::vector<GridCell>& row)>;
    TableRows(TableColumns assumed, RowFunction row) : m_assumed(std::move(assumed)), m_row(std::move(row)) {}

    void record(const BandRecord& record) override;
    TableColumns columns() const { return TableColumns::of(m_seen); }
    bool asAssumed() const { return columns() == m_assumed; }

private:
    TableColumns m_assumed;
    RowFunction m_row;
    std::set<std::pair<int, int>> m_seen;
    std::vector<std::vector<GridCell>> m_rows;
};

} // namespace kalvo::report
