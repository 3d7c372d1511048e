/*
 * Loads a template from disk and shows it in a designer that frees itself when closed.
 */
#include "report/Designer.h"

#include "report/DesignerWindow.h"
#include "report/TemplateFile.h"

namespace kalvo::report {

DesignerWindow* openDesigner(const QString& fileName, const DatasetRegistry& registry, QWidget* parent) {
    Template tpl = TemplateFile::load(fileName);
    auto* window = new DesignerWindow(std::move(tpl), fileName, &registry, parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Makes it a top-level window even when it is given a parent.
    window->setWindowFlag(Qt::Window);
    window->show();
    return window;
}

} // namespace kalvo::report
