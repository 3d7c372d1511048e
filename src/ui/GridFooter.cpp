#include "ui/GridFooter.h"

#include "ui/DataGrid.h"
#include "ui/DatasetTableModel.h"

#include <QHeaderView>
#include <QPainter>

namespace kalvo::ui {

GridFooter::GridFooter(DataGrid* grid) : QWidget(grid), m_grid(grid) {
    setAutoFillBackground(false);
    QHeaderView* h = grid->horizontalHeader();
    connect(h, &QHeaderView::sectionResized, this, qOverload<>(&QWidget::update));
    connect(h, &QHeaderView::sectionMoved, this, qOverload<>(&QWidget::update));
    connect(h, &QHeaderView::geometriesChanged, this, qOverload<>(&QWidget::update));
}

QSize GridFooter::sizeHint() const {
    return {100, fontMetrics().height() + 8};
}

void GridFooter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect all = rect();
    p.fillRect(all, palette().button());
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(all.topLeft(), all.topRight());

    const QHeaderView* h = m_grid->horizontalHeader();
    const DatasetTableModel* model = m_grid->tableModel();
    // The footer starts where the grid's frame does; the columns start where its viewport does.
    const int left = m_grid->viewport()->geometry().left() - geometry().left();
    p.setClipRect(QRect(left, 0, all.width() - left, all.height()));
    for (int visual = 0; visual < h->count(); ++visual) {
        const int logical = h->logicalIndex(visual);
        if (h->isSectionHidden(logical)) {
            continue;
        }
        const QRect cell(left + h->sectionViewportPosition(logical), 1, h->sectionSize(logical),
                         all.height() - 1);
        if (cell.right() < left || cell.left() > all.right()) {
            continue;
        }
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(cell.topRight(), cell.bottomRight());
        const QString text = m_grid->footerText(logical);
        if (text.isEmpty()) {
            continue;
        }
        Qt::Alignment align = Qt::AlignRight | Qt::AlignVCenter;
        if (model && model->valueKind(logical) != DatasetTableModel::ValueKind::Number &&
            !model->column(logical).summed) {
            align = Qt::AlignLeft | Qt::AlignVCenter;
        }
        p.setPen(palette().color(QPalette::ButtonText));
        const QRect inner = cell.adjusted(4, 0, -4, 0);
        p.drawText(inner, static_cast<int>(align),
                   fontMetrics().elidedText(text, Qt::ElideRight, inner.width()));
    }
}

} // namespace kalvo::ui
