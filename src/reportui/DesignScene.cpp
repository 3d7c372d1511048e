/*
 * Keeps the designer's canvas in step with the DesignerDocument. Each change of the document
 * clears every item and builds them again: a BandItem per band in layout order, stacked from y 0
 * down, each followed by ObjectItems placed against its body top. Selection survives a rebuild
 * only by name, captured before the clear and restored after it. Every edit, whether from keys,
 * drops, menu calls or item drags, goes through m_doc.change, whose changed signal runs rebuild
 * again. Calls made by items are queued so that rebuild does not delete an item while its own
 * handler is still running.
 */
#include "reportui/DesignScene.h"

#include "reportui/DesignItems.h"
#include "reportui/DesignerDocument.h"

#include <QGraphicsSceneDragDropEvent>
#include <QKeyEvent>
#include <QMimeData>

using namespace Qt::StringLiterals;

namespace kalvo::report {

DesignScene::DesignScene(DesignerDocument& doc, QObject* parent) : QGraphicsScene(parent), m_doc(doc) {
    setBackgroundBrush(QColor(0x9a, 0xa2, 0xaa));
    // Connected here, before any other listener the window adds later. Qt calls slots in
    // connection order, so the canvas is rebuilt before the property panel refreshes.
    connect(&m_doc, &DesignerDocument::changed, this, &DesignScene::rebuild);
    connect(this, &QGraphicsScene::selectionChanged, this, [this] {
        // clear() and each setSelected during rebuild and selectNames raise selectionChanged. This
        // guard stops those bulk changes from each sending selectionNamesChanged.
        if (!m_rebuilding) {
            Q_EMIT selectionNamesChanged();
        }
    });
    rebuild();
}

DesignScene::~DesignScene() {
    // QGraphicsScene removes its items in its own destructor and reports the lost selection
    // then, after this object is gone: remove them while it is whole, telling no one.
    blockSignals(true);
    clear();
}

void DesignScene::rebuild() {
    // Names are read before clear() deletes the items. A band is kept only when no object is
    // selected, because selectedBand would otherwise give the band of the first selected object.
    const QStringList objects = selectedObjects();
    const QString band = objects.isEmpty() ? selectedBand() : QString();
    m_rebuilding = true;
    clear();
    m_bands.clear();
    const Template& tpl = m_doc.reportTemplate();
    const int width = tpl.page.printableWidth();
    int top = 0;
    // layoutOrder yields indices into tpl.bands. The index is what BandItem passes back to
    // setBandHeight.
    for (int index : tpl.layoutOrder()) {
        const Band& b = tpl.bands[index];
        const Band* parent = tpl.findBand(b.parent);
        const Band* data = b.type == BandType::Data ? &b : parent;
        // True for a data band with a parent, and for a band whose parent is such a data band. For
        // example, a data header under a data band that itself has a master counts as detail.
        const bool detail = data && data->type == BandType::Data && !data->parent.isEmpty();
        auto* item = new BandItem(*this, index, b, top, width, detail);
        addItem(item);
        m_bands.push_back(item);
        for (const ReportObject& obj : b.objects) {
            addItem(new ObjectItem(*this, obj, b.name, item->bodyTop()));
        }
        // Bands are stacked with no gap. With heights 80 then 50, the first caption is at 0 and
        // its body runs 50 to 130. The second caption starts at 130, its body runs 180 to 230, and
        // top ends at 230.
        top += CaptionHeight + b.height;
    }
    // Leaves 100 units of grey margin on every side of the stacked bands.
    setSceneRect(-100, -100, width + 200, top + 200);
    m_rebuilding = false;
    // Called after m_rebuilding is cleared, so exactly one selectionNamesChanged goes out per
    // rebuild. Names that no longer exist simply select nothing.
    selectNames(objects, band);
}

QStringList DesignScene::selectedObjects() const {
    QStringList names;
    for (QGraphicsItem* item : selectedItems()) {
        if (item->type() == ObjectItem::Type) {
            names.append(static_cast<ObjectItem*>(item)->name());
        }
    }
    return names;
}

QString DesignScene::selectedBand() const {
    const QList<QGraphicsItem*> items = selectedItems();
    for (QGraphicsItem* item : items) {
        if (item->type() == BandItem::Type) {
            return static_cast<BandItem*>(item)->name();
        }
    }
    for (QGraphicsItem* item : items) {
        if (item->type() == ObjectItem::Type) {
            // Finds the object's band from the point one unit below its top-left corner, the same
            // way writeGeometry does.
            return bandAt(item->pos() + QPointF(0, 1));
        }
    }
    return {};
}

void DesignScene::selectNames(const QStringList& objects, const QString& band) {
    // Keeps the flag as the caller had it. A call nested inside a rebuild stays silent, and any
    // other call emits once, after all its selection changes.
    const bool wasRebuilding = m_rebuilding;
    m_rebuilding = true;
    clearSelection();
    for (QGraphicsItem* item : items()) {
        if (item->type() == ObjectItem::Type && objects.contains(static_cast<ObjectItem*>(item)->name())) {
            item->setSelected(true);
        } else if (item->type() == BandItem::Type && !band.isEmpty() &&
                   static_cast<BandItem*>(item)->name() == band) {
            item->setSelected(true);
        }
    }
    m_rebuilding = wasRebuilding;
    if (!m_rebuilding) {
        Q_EMIT selectionNamesChanged();
    }
}

QString DesignScene::bandAt(const QPointF& scenePos) const {
    for (const BandItem* b : m_bands) {
        // A band's range covers its caption strip and its body. With body top 50 and height 80,
        // any y from 0 up to just below 130 is in the band, and the first match in stack order
        // wins.
        if (scenePos.y() >= b->bodyTop() - CaptionHeight && scenePos.y() < b->bodyTop() + b->bodyHeight()) {
            return b->name();
        }
    }
    return {};
}

QPointF DesignScene::bandOrigin(const QString& band) const {
    for (const BandItem* b : m_bands) {
        if (b->name() == band) {
            return QPointF(0, b->bodyTop());
        }
    }
    // An unknown name gives the origin (0, 0).
    return {};
}

int DesignScene::bodyTopAt(double y, int fallback) const {
    for (const BandItem* b : m_bands) {
        // Like bandAt, but a body shorter than Snap counts as Snap tall, so a zero-height band
        // still catches y values just below its body top. When no band matches, the caller's
        // fallback comes back.
        if (y >= b->bodyTop() - CaptionHeight && y < b->bodyTop() + std::max(b->bodyHeight(), Snap)) {
            return b->bodyTop();
        }
    }
    return fallback;
}

void DesignScene::setBandHeight(int bandIndex, int height) {
    // Deferred: the item that asks is replaced when the template changes.
    QMetaObject::invokeMethod(
        this,
        [this, bandIndex, height] {
            m_doc.change(u"Band yüksekliği"_s, [&](Template& t) {
                // The index is checked against the template as it is when the queued call runs,
                // not when it was asked for.
                if (bandIndex >= 0 && bandIndex < int(t.bands.size())) {
                    t.bands[bandIndex].height = height;
                }
            });
        },
        Qt::QueuedConnection);
}

void DesignScene::commitGeometry() {
    // Same deferral as setBandHeight: writeGeometry changes the document, which rebuilds and
    // deletes the item that asked.
    QMetaObject::invokeMethod(this, &DesignScene::writeGeometry, Qt::QueuedConnection);
}

// Objects dragged or resized on the canvas go back into the template; one dropped on
// another band moves to it.
void DesignScene::writeGeometry() {
    struct Moved {
        QString name, band;
        int x, y, w, h;
    };
    // Changes are collected first and applied inside a single change, so a drag of several objects
    // is one undo step.
    std::vector<Moved> moved;
    bool onlyResized = true;
    // Every object item is checked, not just the selected ones. Any item whose place or size
    // differs from its template copy is written back.
    for (QGraphicsItem* item : items()) {
        if (item->type() != ObjectItem::Type) {
            continue;
        }
        auto* o = static_cast<ObjectItem*>(item);
        const QString band = bandAt(o->pos() + QPointF(0, 1));
        // An object whose top lies outside every band is skipped, and the next rebuild puts it
        // back where the template has it.
        if (band.isEmpty()) {
            continue;
        }
        // Band origins have x 0, so scene x is band x, and y is made relative to the band's body
        // top. An item at scene y 230 in a band whose body starts at 180 is stored at y 50;
        // fractions are truncated.
        const int x = int(o->pos().x()), y = int(o->pos().y() - bandOrigin(band).y());
        const ReportObject& was = o->object();
        const bool shifted = band != o->bandName() || x != was.x || y != was.y;
        if (shifted || o->resized()) {
            moved.push_back({was.name, band, x, y, o->size().width(), o->size().height()});
            // The undo step is named as a resize only if no collected object changed band or
            // position.
            onlyResized = onlyResized && !shifted;
        }
    }
    if (moved.empty()) {
        return;
    }
    m_doc.change(onlyResized ? u"Boyutlandır"_s : u"Taşı"_s, [&](Template& t) {
        for (const Moved& m : moved) {
            Band* from = nullptr;
            ReportObject* obj = t.findObject(m.name, &from);
            Band* to = t.findBand(m.band);
            // An object or target band missing from the template by now is skipped rather than
            // failing the whole change.
            if (!obj || !to) {
                continue;
            }
            // Taken before erase_if, which removes the object that obj points into.
            ReportObject copy = *obj;
            copy.x = m.x;
            copy.y = m.y;
            copy.w = m.w;
            copy.h = m.h;
            if (from == to) {
                *obj = copy;
            } else {
                // The object leaves its old band by name and is appended at the end of the new
                // band's list.
                std::erase_if(from->objects, [&](const ReportObject& r) { return r.name == m.name; });
                to->objects.push_back(copy);
            }
        }
    });
}

QString DesignScene::addObject(ObjectType type, const QString& bandName, QPoint pos, const QString& text) {
    const Template& tpl = m_doc.reportTemplate();
    // The band is the one given; else the selected band, or the band of the first selected object;
    // else the first Data band; else the first band. With no bands at all, nothing is added and an
    // empty name is returned.
    QString band = bandName.isEmpty() ? selectedBand() : bandName;
    if (band.isEmpty()) {
        for (const Band& b : tpl.bands) {
            if (b.type == BandType::Data) {
                band = b.name;
                break;
            }
        }
    }
    if (band.isEmpty() && !tpl.bands.empty()) {
        band = tpl.bands.front().name;
    }
    if (band.isEmpty()) {
        return {};
    }
    static const std::pair<ObjectType, const char*> prefixes[] = {{ObjectType::Text, "Metin"},
                                                                  {ObjectType::Line, "Cizgi"},
                                                                  {ObjectType::Rect, "Kutu"},
                                                                  {ObjectType::Image, "Resim"}};
    QString prefix;
    // A type not listed leaves the prefix empty.
    for (const auto& [t, p] : prefixes) {
        if (t == type) {
            prefix = QString::fromLatin1(p);
        }
    }
    const QString name = tpl.uniqueName(prefix);
    ReportObject obj;
    obj.type = type;
    obj.name = name;
    // Positions snap to the 1 mm grid and are kept at 0 or above. For example, (123, 47) becomes
    // (120, 50).
    obj.x = std::max(0, snapped(pos.x()));
    obj.y = std::max(0, snapped(pos.y()));
    // QPoint::isNull is also true for an explicit (0, 0), so a drop exactly on the band's corner
    // takes this path too. The new object goes right of the band's rightmost edge if it fits in
    // the printable width, else at x 0.
    if (pos.isNull()) { // no place given: beside the band's last object, where it is free
        int right = 0;
        for (const ReportObject& other : tpl.findBand(band)->objects) {
            right = std::max(right, other.x + other.w);
        }
        obj.x = right + obj.w <= tpl.page.printableWidth() ? snapped(right) : 0;
    }
    // Only Text objects get text, and an empty text falls back to the default.
    obj.text = type == ObjectType::Text ? (text.isEmpty() ? u"Metin"_s : text) : QString();
    if (type == ObjectType::Line) {
        obj.w = 500;
        obj.h = 0;
    } else if (type == ObjectType::Image || type == ObjectType::Rect) {
        obj.w = 300;
        obj.h = 200;
    }
    // QUndoStack::push runs redo at once, so the scene has already been rebuilt with the new item
    // when selectNames runs below.
    m_doc.change(u"Nesne ekle"_s, [&](Template& t) {
        if (Band* b = t.findBand(band)) {
            b->objects.push_back(obj);
        }
    });
    selectNames({name});
    return name;
}

void DesignScene::moveSelection(int dx, int dy, bool resize) {
    const QStringList names = selectedObjects();
    if (names.isEmpty()) {
        return;
    }
    m_doc.change(
        resize ? u"Boyutlandır"_s : u"Taşı"_s,
        [&](Template& t) {
            for (const QString& n : names) {
                if (ReportObject* o = t.findObject(n)) {
                    if (resize) {
                        // Resizing stops at Snap, except for lines, whose width or height may
                        // shrink to 0.
                        o->w = std::max(o->type == ObjectType::Line ? 0 : Snap, o->w + dx);
                        o->h = std::max(o->type == ObjectType::Line ? 0 : Snap, o->h + dy);
                    } else {
                        // x is not clamped, while y stays at 0 or below the band's body top.
                        o->x += dx;
                        o->y = std::max(0, o->y + dy);
                    }
                }
            }
        },
        (resize ? u"size:"_s : u"move:"_s) + names.join(u','));
}

void DesignScene::deleteSelection() {
    const QStringList names = selectedObjects();
    if (names.isEmpty()) {
        return;
    }
    m_doc.change(u"Sil"_s, [&](Template& t) {
        for (Band& b : t.bands) {
            // Names are unique across the template, so each selected object is removed from
            // whichever band holds it.
            std::erase_if(b.objects, [&](const ReportObject& o) { return names.contains(o.name); });
        }
    });
}

void DesignScene::keyPressEvent(QKeyEvent* event) {
    // Shift turns arrows into resizing. Ctrl makes the step 1 unit (0.1 mm) instead of Snap (1
    // mm).
    const bool resize = event->modifiers() & Qt::ShiftModifier;
    const int step = (event->modifiers() & Qt::ControlModifier) ? 1 : Snap;
    switch (event->key()) {
    case Qt::Key_Left:
        moveSelection(-step, 0, resize);
        break;
    case Qt::Key_Right:
        moveSelection(step, 0, resize);
        break;
    case Qt::Key_Up:
        moveSelection(0, -step, resize);
        break;
    case Qt::Key_Down:
        moveSelection(0, step, resize);
        break;
    case Qt::Key_Delete:
        deleteSelection();
        break;
    default:
        // Other keys go to the base class and are not accepted here.
        QGraphicsScene::keyPressEvent(event);
        return;
    }
    event->accept();
}

void DesignScene::dragEnterEvent(QGraphicsSceneDragDropEvent* event) {
    event->setAccepted(event->mimeData()->hasFormat(FieldMimeType));
}

void DesignScene::dragMoveEvent(QGraphicsSceneDragDropEvent* event) {
    // A drag is accepted only while the pointer is over a band, so the cursor shows where a drop
    // is refused.
    event->setAccepted(event->mimeData()->hasFormat(FieldMimeType) && !bandAt(event->scenePos()).isEmpty());
}

void DesignScene::dropEvent(QGraphicsSceneDragDropEvent* event) {
    const QStringList parts = QString::fromUtf8(event->mimeData()->data(FieldMimeType)).split(u'\t');
    const QString band = bandAt(event->scenePos());
    // The payload must split into exactly two tab-separated parts, and the drop must land on a
    // band; otherwise the drop is ignored.
    if (parts.size() != 2 || band.isEmpty()) {
        return;
    }
    const QString qualified = parts[0], field = parts[1];
    // A dataset the template does not list yet is added first, as its own undo step before the
    // object is added.
    if (!qualified.isEmpty() && !m_doc.reportTemplate().datasets.contains(qualified)) {
        m_doc.change(u"Veri kümesi ekle"_s, [&](Template& t) { t.datasets.append(qualified); });
    }
    // The position becomes band coordinates, which addObject then snaps.
    const QPointF local = event->scenePos() - bandOrigin(band);
    // Only the last dot-separated part of the dataset name is used. For example, "Window.orders"
    // with field Total gives the text [orders."Total"].
    addObject(ObjectType::Text, band, local.toPoint(),
              u"[%1.\"%2\"]"_s.arg(qualified.section(u'.', -1), field));
    event->acceptProposedAction();
}

} // namespace kalvo::report
