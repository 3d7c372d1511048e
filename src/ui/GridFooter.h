#pragma once
// GridFooter: the row under a DataGrid's rows that shows the sums and the summary text of its
// columns (DataGrid::footerText). It follows the column header's sizes, order, hidden columns
// and horizontal scrolling; the grid places it between its rows and the horizontal scroll bar.
#include <QRect>
#include <QVector>
#include <QWidget>

namespace kalvo::ui {

class DataGrid;

class GridFooter : public QWidget {
    Q_OBJECT
public:
    explicit GridFooter(DataGrid* grid);
    QSize sizeHint() const override;

    // What is drawn: each footer text with the box it takes. A text wider than its column takes
    // the empty footer cells beside it (to its left when it is right-aligned); a sum that still
    // does not fit shows "###", never a cut number.
    struct Piece {
        QRect box;
        QString text;
        Qt::Alignment align;
    };
    QVector<Piece> layout() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DataGrid* m_grid;
};

} // namespace kalvo::ui
