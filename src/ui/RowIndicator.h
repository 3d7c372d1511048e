#pragma once
// RowIndicator: the narrow column left of a DataGrid's rows (its vertical header). It draws a
// marker on the current row: a triangle while browsing, an I-beam while the row is edited and
// an asterisk for a row being inserted. Rows keep one fixed height, so nothing is measured per row.
#include <QHeaderView>

namespace kalvo::ui {

class DataGrid;

class RowIndicator : public QHeaderView {
    Q_OBJECT
public:
    explicit RowIndicator(DataGrid* grid);
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    DataGrid* m_grid;
};

} // namespace kalvo::ui
