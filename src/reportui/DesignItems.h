/*
 * Declares the two kinds of canvas item and the grid they share: a BandItem for each band and an
 * ObjectItem for each object. Both keep a reference to the DesignScene that built them. Every
 * length is in tenths of a millimetre, so CaptionHeight 50 is 5 mm. A BandItem keeps its index
 * into the template's band list, its caption top and its body height. An ObjectItem keeps a copy
 * of its template object so the scene can compare it with where the item ended up.
 */
#pragma once
// Canvas items of the designer. They show a band or an object of the template and report
// what the mouse did to the scene; they never change the template themselves.
#include "report/Template.h"

#include <QGraphicsItem>

namespace kalvo::report {

class DesignScene;

constexpr int CaptionHeight = 50; // the strip above each band, 5 mm
constexpr int Snap = 10;          // 1 mm
// Rounds to the nearest multiple of Snap, with halves going away from zero. For example, 14 gives
// 10, 15 gives 20 and -15 gives -20.
inline int snapped(double v) {
    return int(std::lround(v / Snap)) * Snap;
}

class BandItem : public QGraphicsItem {
public:
    // The scene compares type() with this value before it static_casts an item from
    // selectedItems() or items() to BandItem.
    enum { Type = UserType + 1 };
    BandItem(DesignScene& scene, int bandIndex, const Band& band, int top, int width, bool detail);

    int type() const override { return Type; }
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    int bandIndex() const { return m_index; }
    const QString& name() const { return m_name; }
    // m_top is the scene y of the caption strip, and the band's body starts CaptionHeight below
    // it. A band placed at top 0 has its body from y 50.
    int bodyTop() const { return m_top + CaptionHeight; }
    int bodyHeight() const { return m_height; }

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    bool onHeightHandle(const QPointF& pos) const;

    DesignScene& m_scene;
    int m_index;
    QString m_name;
    QString m_caption;
    QColor m_colour;
    int m_top, m_width, m_height;
    bool m_resizing = false;
};

class ObjectItem : public QGraphicsItem {
public:
    // A different value from BandItem::Type, so the scene's type() checks tell the two item kinds
    // apart.
    enum { Type = UserType + 2 };
    ObjectItem(DesignScene& scene, const ReportObject& object, QString band, int bodyTop);

    int type() const override { return Type; }
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    const QString& name() const { return m_object.name; }
    const QString& bandName() const { return m_band; }
    const ReportObject& object() const { return m_object; }
    QSize size() const { return m_size; }
    // True while the canvas size differs from the size stored in the copy of the template object.
    // DesignScene::writeGeometry uses this to pick up resizes that did not move the object.
    bool resized() const { return m_size != QSize(m_object.w, m_object.h); }

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    int edgesAt(const QPointF& pos) const; // 1 right, 2 bottom

    DesignScene& m_scene;
    // A copy taken when the scene was built. It stays as the template had it, so it is the
    // "before" side when the item's position and size are compared.
    ReportObject m_object;
    QString m_band;
    int m_bodyTop;
    QSize m_size;
    int m_resizeEdges = 0;
};

} // namespace kalvo::report
