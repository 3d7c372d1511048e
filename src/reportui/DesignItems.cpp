/*
 * Draws the report designer's canvas items and turns mouse drags into edits for DesignScene.
 * BandItem paints a band's coloured caption strip and a white body with a grid every 100 units.
 * Dragging its bottom grip changes the height, which is sent to setBandHeight with the band's
 * index on release. ObjectItem paints one report object placed in its band's body and snaps moves
 * to the grid and to the band under its centre. When selected it resizes by its right and bottom
 * edges, and it calls commitGeometry after every release.
 */
#include "reportui/DesignItems.h"

#include "report/TextMeasurer.h"
#include "reportui/DesignScene.h"

#include <QCursor>
#include <QGraphicsSceneMouseEvent>
#include <QPaintDevice>
#include <QPainter>
#include <QRegularExpression>
#include <QStyleOptionGraphicsItem>

using namespace Qt::StringLiterals;

namespace kalvo::report {

namespace {

// Bands of related kinds share a caption colour; a value outside the cases gets light grey.
QColor captionColour(BandType type) {
    switch (type) {
    case BandType::Title:
    case BandType::Summary:
        return QColor(0xf6, 0xd8, 0xa8);
    case BandType::PageHeader:
    case BandType::PageFooter:
        return QColor(0xd6, 0xdc, 0xe4);
    case BandType::ColumnHeader:
    case BandType::DataHeader:
    case BandType::DataFooter:
        return QColor(0xc8, 0xe0, 0xc8);
    case BandType::Data:
        return QColor(0xa8, 0xc8, 0xf0);
    case BandType::GroupHeader:
    case BandType::GroupFooter:
        return QColor(0xe0, 0xc8, 0xf0);
    }
    return Qt::lightGray;
}

QFont canvasFont(const FontSpec& fontSpec, const QPainter* painter) {
    QFont f = TextMeasurer::qfont(fontSpec);
    const double dpi = painter->device() ? painter->device()->logicalDpiY() : 96;
    // Sizes are scaled by 254 over the device's logical dpi, or 96 without a device: an 8 pt
    // caption at 96 dpi is drawn at about 21.2 pt.
    f.setPointSizeF(fontSpec.size * 254.0 / dpi);
    return f;
}

// On the canvas a field reads as CariUnv rather than frDBDataSet1."CariUnv".
QString canvasText(const QString& text) {
    // A dotted name followed by a quoted field, e.g. x.y."Tutar", is replaced by the field alone;
    // brackets and other text stay.
    static const QRegularExpression field(
        u"\\b[A-Za-z_][A-Za-z0-9_]*(?:\\.[A-Za-z_][A-Za-z0-9_]*)*\\.\"([^\"]+)\""_s);
    QString shown = text;
    shown.replace(field, u"\\1"_s);
    return shown;
}

} // namespace

BandItem::BandItem(DesignScene& scene, int bandIndex, const Band& band, int top, int width, bool detail)
    : m_scene(scene), m_index(bandIndex), m_name(band.name), m_colour(captionColour(band.type)), m_top(top),
      m_width(width), m_height(band.height) {
    // Data bands add their dataset, and group headers their condition, when set.
    m_caption = bandTypeCaption(band.type, detail) + u": "_s + band.name;
    if (band.type == BandType::Data && !band.dataset.isEmpty()) {
        m_caption += u"  (%1)"_s.arg(band.dataset);
    }
    if (band.type == BandType::GroupHeader && !band.condition.isEmpty()) {
        m_caption += u"  [%1]"_s.arg(band.condition);
    }
    setFlag(ItemIsSelectable);
    setAcceptHoverEvents(true);
    // Below the objects, so they draw on top and take clicks first.
    setZValue(-1);
}

QRectF BandItem::boundingRect() const {
    // The caption strip, the body and 6 more units, so the height grip below the body's edge stays
    // inside the item.
    return QRectF(0, m_top, m_width, CaptionHeight + m_height + 6);
}

void BandItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const QRectF caption(0, m_top, m_width, CaptionHeight);
    const QRectF body(0, bodyTop(), m_width, m_height);
    painter->fillRect(caption, isSelected() ? m_colour.darker(115) : m_colour);
    painter->fillRect(body, Qt::white);
    painter->setPen(QPen(QColor(0xe4, 0xe8, 0xee), 0));
    // Grid lines every 100 units, across the body only, not the caption.
    for (int x = 100; x < m_width; x += 100) {
        painter->drawLine(QPointF(x, body.top()), QPointF(x, body.bottom()));
    }
    for (int y = 100; y < m_height; y += 100) {
        painter->drawLine(QPointF(0, body.top() + y), QPointF(m_width, body.top() + y));
    }
    painter->setPen(QPen(QColor(0x70, 0x78, 0x80), 0));
    painter->drawRect(caption);
    painter->drawLine(body.bottomLeft(), body.bottomRight());
    FontSpec fontSpec;
    fontSpec.size = 8;
    fontSpec.bold = isSelected();
    painter->setFont(canvasFont(fontSpec, painter));
    painter->setPen(QColor(0x20, 0x28, 0x30));
    painter->drawText(caption.adjusted(15, 0, -15, 0), Qt::AlignVCenter | Qt::AlignLeft, m_caption);
    // The height handle: a small grip at the middle of the bottom edge.
    painter->fillRect(QRectF(m_width / 2.0 - 40, body.bottom() - 3, 80, 6), QColor(0x70, 0x78, 0x80));
}

bool BandItem::onHeightHandle(const QPointF& pos) const {
    // Within 8 units above or below the body's bottom edge, at any x.
    return std::abs(pos.y() - (bodyTop() + m_height)) <= 8;
}

void BandItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event) {
    setCursor(onHeightHandle(event->pos()) ? Qt::SizeVerCursor : Qt::ArrowCursor);
}

void BandItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    if (event->button() == Qt::LeftButton && onHeightHandle(event->pos())) {
        // Starting a height drag accepts the press and skips the base handling, so the band is not
        // selected by it.
        m_resizing = true;
        event->accept();
        return;
    }
    QGraphicsItem::mousePressEvent(event);
}

void BandItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
    if (!m_resizing) {
        QGraphicsItem::mouseMoveEvent(event);
        return;
    }
    prepareGeometryChange();
    // prepareGeometryChange comes first because the height changes boundingRect; the height is the
    // snapped distance from the body top, never below 0.
    m_height = std::max(0, snapped(event->pos().y() - bodyTop()));
    update();
}

void BandItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    if (m_resizing) {
        m_resizing = false;
        // Only the final height goes to the scene, by band index; the base release is skipped.
        m_scene.setBandHeight(m_index, m_height);
        return;
    }
    QGraphicsItem::mouseReleaseEvent(event);
}

ObjectItem::ObjectItem(DesignScene& scene, const ReportObject& object, QString band, int bodyTop)
    : m_scene(scene), m_object(object), m_band(std::move(band)), m_bodyTop(bodyTop),
      m_size(object.w, object.h) {
    // Object coordinates are relative to the band body, so the scene y adds bodyTop.
    setPos(object.x, bodyTop + object.y);
    setFlags(ItemIsSelectable | ItemIsMovable | ItemSendsGeometryChanges | ItemIsFocusable);
    setAcceptHoverEvents(true);
}

QRectF ObjectItem::boundingRect() const {
    // Padded by 6 on each side for the selection squares, which reach 5 past the edges. It is at
    // least 1 wide and high, so a zero-size line still has an area.
    return QRectF(-6, -6, std::max(m_size.width(), 1) + 12, std::max(m_size.height(), 1) + 12);
}

void ObjectItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const QRectF r(0, 0, m_size.width(), m_size.height());
    const ReportObject& o = m_object;
    switch (o.type) {
    case ObjectType::Text: {
        if (o.fill.isValid()) {
            painter->fillRect(r, o.fill);
        }
        if (o.frameSides) {
            painter->setPen(QPen(o.frameColor, o.lineWidth));
            if (o.frameSides & frame::Left) {
                painter->drawLine(r.topLeft(), r.bottomLeft());
            }
            if (o.frameSides & frame::Top) {
                painter->drawLine(r.topLeft(), r.topRight());
            }
            if (o.frameSides & frame::Right) {
                painter->drawLine(r.topRight(), r.bottomRight());
            }
            if (o.frameSides & frame::Bottom) {
                painter->drawLine(r.bottomLeft(), r.bottomRight());
            }
        }
        painter->setFont(canvasFont(o.font, painter));
        painter->setPen(o.color);
        const Qt::Alignment h = o.align == HAlign::Right    ? Qt::AlignRight
                                : o.align == HAlign::Center ? Qt::AlignHCenter
                                                            : Qt::AlignLeft;
        const Qt::Alignment v = o.valign == VAlign::Bottom   ? Qt::AlignBottom
                                : o.valign == VAlign::Middle ? Qt::AlignVCenter
                                                             : Qt::AlignTop;
        painter->save();
        // Clipped to the object so long text cannot spill out, and inset by 5 and 2 inside it.
        painter->setClipRect(r);
        painter->drawText(r.adjusted(5, 2, -5, -2), int(h | v | Qt::TextWordWrap), canvasText(o.text));
        painter->restore();
        break;
    }
    case ObjectType::Line:
        painter->setPen(QPen(o.frameColor, std::max(1, o.lineWidth)));
        // A line runs from the top-left to the far corner; a 0 height gives a horizontal line, a 0
        // width a vertical one.
        painter->drawLine(QPointF(0, 0), QPointF(m_size.width(), m_size.height()));
        break;
    case ObjectType::Rect:
        if (o.fill.isValid()) {
            painter->fillRect(r, o.fill);
        }
        painter->setPen(QPen(o.frameColor, std::max(1, o.lineWidth)));
        painter->drawRect(r);
        break;
    case ObjectType::Image: {
        const QImage image = QImage::fromData(o.image);
        // Image data that does not decode shows a grey Resim placeholder.
        if (image.isNull()) {
            painter->fillRect(r, QColor(0xf0, 0xf0, 0xf0));
            painter->setFont(canvasFont(FontSpec(), painter));
            painter->drawText(r, Qt::AlignCenter, u"Resim"_s);
        } else {
            const QSizeF s = QSizeF(image.size()).scaled(r.size(), Qt::KeepAspectRatio);
            painter->drawImage(QRectF(QPointF(0, 0), s), image);
        }
        break;
    }
    }
    // The outline shows where an object is even when it draws nothing there.
    painter->setPen(QPen(isSelected() ? QColor(0x20, 0x60, 0xd0) : QColor(0xa0, 0xa8, 0xb0), 0,
                         isSelected() ? Qt::SolidLine : Qt::DotLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(r);
    if (isSelected()) {
        painter->setBrush(QColor(0x20, 0x60, 0xd0));
        const double s = 10;
        // Four corner squares plus the middles of the right and bottom edges, the two edges that
        // edgesAt lets the user drag.
        for (const QPointF& p : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight(),
                                 QPointF(r.right(), r.center().y()), QPointF(r.center().x(), r.bottom())}) {
            painter->drawRect(QRectF(p.x() - s / 2, p.y() - s / 2, s, s));
        }
    }
}

QVariant ObjectItem::itemChange(GraphicsItemChange change, const QVariant& value) {
    if (change == ItemPositionChange) {
        const QPointF p = value.toPointF();
        // The target band is the one bodyTopAt finds under the item's vertical centre, given
        // m_bodyTop as well; y is snapped within that band. E.g. a body top of 300 and a drop at y
        // 347 gives 300 plus snapped(47).
        const int bandTop = m_scene.bodyTopAt(p.y() + m_size.height() / 2.0, m_bodyTop);
        return QPointF(snapped(p.x()), bandTop + snapped(p.y() - bandTop));
    }
    return QGraphicsItem::itemChange(change, value);
}

int ObjectItem::edgesAt(const QPointF& pos) const {
    // Only a selected item can be resized; otherwise every position means a move.
    if (!isSelected()) {
        return 0;
    }
    const int grip = 8;
    int edges = 0;
    // Bit 1 is the right edge and bit 2 the bottom. Each is within 8 units and spans the side plus
    // the grip, so near the bottom-right corner both are set, giving 3.
    if (std::abs(pos.x() - m_size.width()) <= grip && pos.y() >= -grip && pos.y() <= m_size.height() + grip) {
        edges |= 1;
    }
    if (std::abs(pos.y() - m_size.height()) <= grip && pos.x() >= -grip && pos.x() <= m_size.width() + grip) {
        edges |= 2;
    }
    return edges;
}

void ObjectItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event) {
    const int edges = edgesAt(event->pos());
    setCursor(edges == 3   ? Qt::SizeFDiagCursor
              : edges == 1 ? Qt::SizeHorCursor
              : edges == 2 ? Qt::SizeVerCursor
                           : Qt::SizeAllCursor);
}

void ObjectItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // Only a left press on an edge starts a resize; any other press falls through to the base move
    // and selection.
    m_resizeEdges = event->button() == Qt::LeftButton ? edgesAt(event->pos()) : 0;
    if (m_resizeEdges) {
        event->accept();
        return;
    }
    QGraphicsItem::mousePressEvent(event);
}

void ObjectItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
    if (!m_resizeEdges) {
        QGraphicsItem::mouseMoveEvent(event);
        return;
    }
    prepareGeometryChange();
    if (m_resizeEdges & 1) {
        // Widths and heights snap and stay at least Snap, except a line, which may go to 0 to stay
        // straight.
        m_size.setWidth(std::max(m_object.type == ObjectType::Line ? 0 : Snap, snapped(event->pos().x())));
    }
    if (m_resizeEdges & 2) {
        m_size.setHeight(std::max(m_object.type == ObjectType::Line ? 0 : Snap, snapped(event->pos().y())));
    }
    update();
}

void ObjectItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    if (m_resizeEdges) {
        m_resizeEdges = 0;
        // Both a resize and a plain release commit to the scene, so a move is saved too.
        m_scene.commitGeometry();
        return;
    }
    QGraphicsItem::mouseReleaseEvent(event);
    m_scene.commitGeometry();
}

} // namespace kalvo::report
