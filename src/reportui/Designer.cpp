/*
 * Loads the template before any window exists, so a load that throws leaves nothing open. Then it
 * shows the designer as a separate top-level window that deletes itself on close. The two
 * overloads differ only in passing the caller's prompter or a null one.
 */
#include "reportui/Designer.h"

#include "report/TemplateFile.h"
#include "reportui/DesignerWindow.h"

namespace kalvo::report {

namespace {
DesignerWindow* showDesigner(const QString& fileName, const DatasetRegistry& registry, Prompter* prompter,
                             QWidget* parent) {
    Template tpl = TemplateFile::load(fileName);
    auto* window = new DesignerWindow(std::move(tpl), fileName, &registry, prompter, parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Qt::Window makes the window top-level even when a parent widget is given, while it still
    // closes with that parent.
    window->setWindowFlag(Qt::Window);
    window->show();
    return window;
}
} // namespace

DesignerWindow* openDesigner(const QString& fileName, const DatasetRegistry& registry, Prompter& prompter,
                             QWidget* parent) {
    return showDesigner(fileName, registry, &prompter, parent);
}

DesignerWindow* openDesigner(const QString& fileName, const DatasetRegistry& registry, QWidget* parent) {
    return showDesigner(fileName, registry, nullptr, parent);
}

} // namespace kalvo::report
