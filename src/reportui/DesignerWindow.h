#pragma once
// The report designer: bands and objects on one canvas, the dataset tree, the property
// panel, undo and redo, preview with sample or live data, and saving with a backup.
#include "base/Prompter.h"
#include "reportui/DesignerDocument.h"

#include <QMainWindow>
#include <memory>

class QComboBox;
class QGraphicsView;

namespace kalvo::report {

class DatasetRegistry;
class DatasetTree;
class DesignScene;
class PropertyPanel;

class DesignerWindow : public QMainWindow {
    Q_OBJECT
public:
    // Questions and messages go through `prompter` (which must outlive the window); without
    // one the window shows message boxes of its own.
    DesignerWindow(Template tpl, const QString& fileName, const DatasetRegistry* registry,
                   Prompter* prompter = nullptr, QWidget* parent = nullptr);

    DesignerDocument& document() { return m_doc; }
    DesignScene* scene() const { return m_scene; }
    QGraphicsView* view() const { return m_view; }
    bool save(); // false (after telling the user) when the file could not be written
    // Opens `fileName` in a designer window of its own, or tells the user why it cannot be
    // read (a refused file opens no window). Returns the new window or null.
    DesignerWindow* openFile(const QString& fileName);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildActions();
    void updateTitle();
    void addBand(BandType type);
    void align(int how);
    void copySelection();
    void paste();
    void preview(bool sample);
    void checkExpressions();
    void setZoom(double factor);

    DesignerDocument m_doc;
    const DatasetRegistry* m_registry;
    std::unique_ptr<Prompter> m_ownPrompter;
    Prompter& m_prompter;
    DesignScene* m_scene = nullptr;
    QGraphicsView* m_view = nullptr;
    PropertyPanel* m_properties = nullptr;
    DatasetTree* m_datasets = nullptr;
    QComboBox* m_zoom = nullptr;
    std::vector<ReportObject> m_clipboard;
};

} // namespace kalvo::report
