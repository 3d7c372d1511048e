#pragma once
// The designer's canvas: every band stacked in page order with its caption strip, and the
// objects on them. Mouse and keys edit the template through the DesignerDocument.
#include "report/Template.h"

#include <QGraphicsScene>

namespace kalvo::report {

class BandItem;
class DesignerDocument;

class DesignScene : public QGraphicsScene {
    Q_OBJECT
public:
    static inline const QString FieldMimeType =
        QStringLiteral("application/x-kalvo-field"); // "Window.dataset\tfield"

    explicit DesignScene(DesignerDocument& doc, QObject* parent = nullptr);
    ~DesignScene() override;

    void rebuild();
    QStringList selectedObjects() const;
    QString selectedBand() const; // the selected band, or the band of the first selected object
    void selectNames(const QStringList& objects, const QString& band = {});

    // Adds an object to `band` (the selected band, else the first data band, when empty) at
    // `pos` (band coordinates) and selects it. Returns its name.
    QString addObject(ObjectType type, const QString& band = {}, QPoint pos = {}, const QString& text = {});
    void moveSelection(int dx, int dy, bool resize);
    void deleteSelection();
    QString bandAt(const QPointF& scenePos) const;
    QPointF bandOrigin(const QString& band) const; // scene position of the band's top-left corner

    // Used by the items.
    int bodyTopAt(double y, int fallback) const;
    void setBandHeight(int bandIndex, int height);
    void commitGeometry();

Q_SIGNALS:
    void selectionNamesChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QGraphicsSceneDragDropEvent* event) override;
    void dragMoveEvent(QGraphicsSceneDragDropEvent* event) override;
    void dropEvent(QGraphicsSceneDragDropEvent* event) override;

private:
    void writeGeometry();

    DesignerDocument& m_doc;
    std::vector<BandItem*> m_bands;
    bool m_rebuilding = false;
};

} // namespace kalvo::report
