#include "report/TableGrid.h"

#include <algorithm>

namespace kalvo::report {

namespace {
constexpr int ColumnTolerance = 20; // left edges closer than 2 mm share a column
constexpr int RowTolerance = 20;    // tops closer than 2 mm share a row

bool exported(const BandRecord& r) {
    return !r.repeated && r.type != BandType::PageHeader && r.type != BandType::PageFooter;
}
} // namespace

TableGrid TableGrid::build(const Document& doc) {
    TableGrid grid;
    std::vector<int> edges;
    for (const BandRecord& r : doc.records) {
        if (!exported(r)) {
            continue;
        }
        for (const TableCell& c : r.cells) {
            edges.push_back(c.x);
        }
    }
    std::sort(edges.begin(), edges.end());
    for (int x : edges) {
        if (grid.columnX.empty() || x - grid.columnX.back() > ColumnTolerance) {
            grid.columnX.push_back(x);
        }
    }
    grid.columnWidth.assign(grid.columnX.size(), 0);
    auto columnOf = [&](int x) {
        auto it = std::upper_bound(grid.columnX.begin(), grid.columnX.end(), x + ColumnTolerance);
        return int(it - grid.columnX.begin()) - 1;
    };

    for (const BandRecord& r : doc.records) {
        if (!exported(r)) {
            continue;
        }
        std::vector<const TableCell*> cells;
        for (const TableCell& c : r.cells) {
            cells.push_back(&c);
        }
        std::stable_sort(cells.begin(), cells.end(), [](auto a, auto b) { return a->y < b->y; });
        int rowTop = -1000000;
        for (const TableCell* c : cells) {
            if (c->y - rowTop > RowTolerance) {
                grid.rows.emplace_back(grid.columnX.size());
                rowTop = c->y;
            }
            const int column = std::max(0, columnOf(c->x));
            grid.columnWidth[column] = std::max(grid.columnWidth[column], c->w);
            GridCell& cell = grid.rows.back()[column];
            if (!cell.text.isEmpty()) { // two objects in one column: keep both texts
                cell.text += u' ' + c->text;
                cell.value = QVariant();
                continue;
            }
            cell = {c->text, c->value, c->format, c->align, c->bold, c->w};
        }
    }
    // Drop rows with nothing in them (bands holding only empty texts).
    std::erase_if(grid.rows, [](const std::vector<GridCell>& row) {
        return std::all_of(row.begin(), row.end(),
                           [](const GridCell& c) { return c.text.trimmed().isEmpty(); });
    });
    return grid;
}

} // namespace kalvo::report
