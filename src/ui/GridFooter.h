#pragma once
// GridFooter: the row under a DataGrid's rows that shows the sums and the summary text of its
// columns (DataGrid::footerText). It follows the column header's sizes, order, hidden columns
// and horizontal scrolling; the grid places it between its rows and the horizontal scroll bar.
#include <QWidget>

namespace kalvo::ui {

class DataGrid;

class GridFooter : public QWidget {
    Q_OBJECT
public:
    explicit GridFooter(DataGrid* grid);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DataGrid* m_grid;
};

} // namespace kalvo::ui
