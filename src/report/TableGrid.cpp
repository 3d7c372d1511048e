/*
 * Turns positioned text cells into a table. TableColumns takes its columns from the (x, width)
 * pairs of cells, either from a template's objects or from a document's records. rowsOf groups one
 * record's cells into rows by their tops and drops empty rows. build makes a columns pass and then
 * a rows pass over a whole Document, while TableRows places each record, as it comes, into columns
 * fixed beforehand.
 */
#include "report/TableGrid.h"

#include <algorithm>

namespace kalvo::report {

namespace {
constexpr int ColumnTolerance = 20; // left edges closer than 2 mm share a column
constexpr int RowTolerance = 20;    // tops closer than 2 mm share a row
} // namespace

TableColumns TableColumns::of(const std::set<std::pair<int, int>>& cells) {
    TableColumns columns;
    // A new column opens only when x is over 2 mm past the current column's start, not past the
    // previous cell. Starts of 100, 115 and 130 give columns at 100 and 130.
    for (const auto& [x, w] : cells) { // in order of x
        if (columns.x.empty() || x - columns.x.back() > ColumnTolerance) {
            columns.x.push_back(x);
        }
    }
    columns.width.assign(columns.x.size(), 0);
    for (const auto& [x, w] : cells) {
        const int column = std::max(0, columns.columnOf(x));
        columns.width[column] = std::max(columns.width[column], w);
    }
    return columns;
}

TableColumns TableColumns::of(const Template& tpl) {
    std::set<std::pair<int, int>> cells;
    for (const Band& band : tpl.bands) {
        if (band.type == BandType::PageHeader || band.type == BandType::PageFooter) {
            continue;
        }
        for (const ReportObject& obj : band.objects) {
            if (obj.type == ObjectType::Text) {
                cells.emplace(obj.x, obj.w);
            }
        }
    }
    return of(cells);
}

int TableColumns::columnOf(int cellX) const {
    // Returns the last column starting at or before cellX + 2 mm. With columns at 100 and 130, x
    // 105 gives 0, x 112 gives 1 and x 70 gives -1, which callers clamp to 0.
    auto it = std::upper_bound(x.begin(), x.end(), cellX + ColumnTolerance);
    return int(it - x.begin()) - 1;
}

// Repeated records, page headers and page footers are left out of the table.
bool TableGrid::takes(const BandRecord& r) {
    return !r.repeated && r.type != BandType::PageHeader && r.type != BandType::PageFooter;
}

void TableGrid::rowsOf(const BandRecord& r, const TableColumns& columns,
                       std::vector<std::vector<GridCell>>& out) {
    if (columns.x.empty()) {
        return; // no column to put a cell in: the caller learns the columns from the cells
    }
    std::vector<const TableCell*> cells;
    cells.reserve(r.cells.size());
    for (const TableCell& c : r.cells) {
        cells.push_back(&c);
    }
    // Stable, so cells at one height keep the record's order.
    std::stable_sort(cells.begin(), cells.end(), [](auto a, auto b) { return a->y < b->y; });
    const size_t first = out.size();
    int rowTop = -1000000;
    for (const TableCell* c : cells) {
        // Compared with the row's first top, not with the last cell: tops of 100, 115 and 130 make
        // two rows.
        if (c->y - rowTop > RowTolerance) {
            out.emplace_back(columns.x.size());
            rowTop = c->y;
        }
        const int column = std::max(0, columns.columnOf(c->x));
        GridCell& cell = out.back()[column];
        // The joined text is no longer one value, so the value is cleared.
        if (!cell.text.isEmpty()) { // two objects in one column: keep both texts
            cell.text += u' ' + c->text;
            cell.value = QVariant();
            continue;
        }
        cell = {c->text, c->value, c->format, c->align, c->bold, c->w};
    }
    // Drop rows with nothing in them (bands holding only empty texts).
    out.erase(std::remove_if(out.begin() + qsizetype(first), out.end(),
                             [](const std::vector<GridCell>& row) {
                                 return std::all_of(row.begin(), row.end(), [](const GridCell& c) {
                                     return c.text.trimmed().isEmpty();
                                 });
                             }),
              out.end());
}

TableGrid TableGrid::build(const Document& doc) {
    std::set<std::pair<int, int>> placed;
    for (const BandRecord& r : doc.records) {
        if (takes(r)) {
            for (const TableCell& c : r.cells) {
                placed.emplace(c.x, c.w);
            }
        }
    }
    const TableColumns columns = TableColumns::of(placed);
    TableGrid grid;
    grid.columnX = columns.x;
    grid.columnWidth = columns.width;
    for (const BandRecord& r : doc.records) {
        if (takes(r)) {
            rowsOf(r, columns, grid.rows);
        }
    }
    return grid;
}

void TableRows::record(const BandRecord& record) {
    if (!TableGrid::takes(record)) {
        return;
    }
    for (const TableCell& c : record.cells) {
        m_seen.emplace(c.x, c.w);
    }
    // Only this record's rows are emitted. They are placed in m_assumed's columns, while m_seen
    // only gathers positions; with no assumed columns, nothing is emitted.
    m_rows.clear();
    TableGrid::rowsOf(record, m_assumed, m_rows);
    for (const auto& row : m_rows) {
        m_row(row);
    }
}

} // namespace kalvo::report
