/*
 * Paints a strip under the grid's rows with each column's footer text, lined up with the
 * horizontal header's sections. layout reads the section positions, sizes, order and hidden state,
 * along with DataGrid::footerText, and turns them into drawn pieces. paintEvent fills the
 * background, draws the column separators except where a piece spans them, then draws the texts.
 * The constructor ties repainting to header resizes, moves and geometry changes.
 */
#include "ui/GridFooter.h"

#include "ui/DataGrid.h"
#include "ui/DatasetTableModel.h"

#include <QHeaderView>
#include <QPainter>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kalvo::ui {

GridFooter::GridFooter(DataGrid* grid) : QWidget(grid), m_grid(grid) {
    // paintEvent fills the whole background itself.
    setAutoFillBackground(false);
    QHeaderView* h = grid->horizontalHeader();
    connect(h, &QHeaderView::sectionResized, this, qOverload<>(&QWidget::update));
    connect(h, &QHeaderView::sectionMoved, this, qOverload<>(&QWidget::update));
    connect(h, &QHeaderView::geometriesChanged, this, qOverload<>(&QWidget::update));
}

QSize GridFooter::sizeHint() const {
    return {100, fontMetrics().height() + 8};
}

QVector<GridFooter::Piece> GridFooter::layout() const {
    struct Cell {
        QRect box;
        QString text;
        Qt::Alignment align;
        bool summed = false;
        bool taken = false;
    };
    const QHeaderView* h = m_grid->horizontalHeader();
    const DatasetTableModel* model = m_grid->tableModel();
    const int left = m_grid->viewport()->geometry().left() - geometry().left();
    QVector<Cell> cells;
    // Cells are walked in visual order so that neighbours in the list are neighbours on screen;
    // hidden sections get no cell, so borrowing passes over them.
    for (int visual = 0; visual < h->count(); ++visual) {
        const int logical = h->logicalIndex(visual);
        if (h->isSectionHidden(logical)) {
            continue;
        }
        Cell c;
        // Each box spans the full section width, from y=1 below the top line to the bottom.
        c.box = QRect(left + h->sectionViewportPosition(logical), 1, h->sectionSize(logical), height() - 1);
        c.text = m_grid->footerText(logical);
        c.summed = model && model->column(logical).summed;
        c.align = Qt::AlignRight | Qt::AlignVCenter;
        // Numbers and summed columns stay right-aligned; any other column is left-aligned.
        if (model && model->valueKind(logical) != DatasetTableModel::ValueKind::Number && !c.summed) {
            c.align = Qt::AlignLeft | Qt::AlignVCenter;
        }
        cells << c;
    }
    constexpr int kMargin = 4;
    const QFontMetrics fm = fontMetrics();
    QVector<Piece> pieces;
    for (int i = 0; i < cells.size(); ++i) {
        Cell& c = cells[i];
        if (c.text.isEmpty()) {
            continue;
        }
        QRect box = c.box;
        // For example, a 50 px text with 4 px margins wants 58 px; in a 40 px right-aligned column
        // it takes the cells to its left until the box reaches 58 px.
        const int wanted = fm.horizontalAdvance(c.text) + 2 * kMargin;
        const bool rightAligned = c.align & Qt::AlignRight;
        // Borrow the empty neighbours on the side the text grows towards.
        for (int j = i + (rightAligned ? -1 : 1); box.width() < wanted && j >= 0 && j < cells.size();
             j += rightAligned ? -1 : 1) {
            // Borrowing stops at the first neighbour that has its own text or was already taken by
            // an earlier piece, so no cell is shared.
            if (!cells[j].text.isEmpty() || cells[j].taken) {
                break;
            }
            cells[j].taken = true;
            box = box.united(cells[j].box);
        }
        QString shown = c.text;
        const QRect inner = box.adjusted(kMargin, 0, -kMargin, 0);
        if (fm.horizontalAdvance(shown) > inner.width()) {
            // Sums show "###" instead of a cut number; any other text is elided with a trailing
            // ellipsis.
            shown = c.summed ? u"###"_s : fm.elidedText(shown, Qt::ElideRight, inner.width());
        }
        pieces << Piece{inner, shown, c.align};
    }
    return pieces;
}

void GridFooter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect all = rect();
    p.fillRect(all, palette().button());
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(all.topLeft(), all.topRight());

    const QHeaderView* h = m_grid->horizontalHeader();
    // The footer starts where the grid's frame does; the columns start where its viewport does.
    const int left = m_grid->viewport()->geometry().left() - geometry().left();
    // The clip keeps lines and text out of the strip left of where the columns begin.
    p.setClipRect(QRect(left, 0, all.width() - left, all.height()));
    const QVector<Piece> pieces = layout();
    for (int visual = 0; visual < h->count(); ++visual) {
        const int logical = h->logicalIndex(visual);
        if (h->isSectionHidden(logical)) {
            continue;
        }
        // x is the last pixel column of the section, where its right border goes.
        const int x = left + h->sectionViewportPosition(logical) + h->sectionSize(logical) - 1;
        // No column line through a text that spans several cells.
        const bool inside = std::any_of(pieces.begin(), pieces.end(), [x](const Piece& piece) {
            // The comparisons are strict, so a line on a piece's own edge is still drawn.
            return x > piece.box.left() && x < piece.box.right();
        });
        if (!inside) {
            p.drawLine(x, 1, x, all.height() - 1);
        }
    }
    p.setPen(palette().color(QPalette::ButtonText));
    // Texts are drawn after the lines so they are never crossed.
    for (const Piece& piece : pieces) {
        p.drawText(piece.box, static_cast<int>(piece.align), piece.text);
    }
}

} // namespace kalvo::ui
