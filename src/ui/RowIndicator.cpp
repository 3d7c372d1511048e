/*
 * Vertical header of a DataGrid, fixed at kWidth pixels wide with rows that are not resized.
 * paintSection fills every section with the button colour and draws bottom and right border lines.
 * Only the section matching the grid's current row gets a marker, chosen from the dataset's state,
 * and with no dataset it gets the browsing triangle.
 */
#include "ui/RowIndicator.h"

#include "db/Dataset.h"
#include "ui/DataGrid.h"

#include <QPainter>
#include <QPainterPath>

namespace kalvo::ui {

namespace {
constexpr int kWidth = 14;
}

RowIndicator::RowIndicator(DataGrid* grid) : QHeaderView(Qt::Vertical, grid), m_grid(grid) {
    setSectionResizeMode(QHeaderView::Fixed);
    setSectionsClickable(true);
    setHighlightSections(false);
    setFixedWidth(kWidth);
}

QSize RowIndicator::sizeHint() const {
    return {kWidth, defaultSectionSize()};
}

void RowIndicator::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    painter->save();
    painter->fillRect(rect, palette().button());
    painter->setPen(palette().color(QPalette::Mid));
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    painter->drawLine(rect.topRight(), rect.bottomRight());
    // With no current index, row() is -1, so no section is marked.
    if (logicalIndex == m_grid->currentIndex().row()) {
        const db::Dataset* ds = m_grid->dataset();
        const auto state = ds ? ds->state() : db::Dataset::State::Browse;
        const QPointF c = QRectF(rect).center();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(palette().color(QPalette::WindowText), 1.2));
        if (state == db::Dataset::State::Insert) {
            QFont f = painter->font();
            f.setBold(true);
            painter->setFont(f);
            painter->drawText(rect, Qt::AlignCenter, QStringLiteral("*"));
        } else if (state == db::Dataset::State::Edit) {
            // Half the I-beam's height: a 20-pixel row gives min(14, 10) / 2 = 5, a 12-pixel row
            // gives 3.
            const qreal h = std::min<qreal>(rect.height() - 6, 10) / 2;
            painter->drawLine(QPointF(c.x(), c.y() - h), QPointF(c.x(), c.y() + h));
            painter->drawLine(QPointF(c.x() - 2, c.y() - h), QPointF(c.x() + 2, c.y() - h));
            painter->drawLine(QPointF(c.x() - 2, c.y() + h), QPointF(c.x() + 2, c.y() + h));
        } else {
            QPainterPath p;
            // A right-pointing triangle 5 wide and 9 high, centred on the section.
            p.moveTo(c.x() - 2.5, c.y() - 4.5);
            p.lineTo(c.x() + 2.5, c.y());
            p.lineTo(c.x() - 2.5, c.y() + 4.5);
            p.closeSubpath();
            painter->fillPath(p, palette().color(QPalette::WindowText));
        }
    }
    painter->restore();
}

} // namespace kalvo::ui
