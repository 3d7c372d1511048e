#pragma once
// Opening the report designer on a template of the working folder.
#include <QString>

class QWidget;

namespace kalvo::report {

class DatasetRegistry;
class DesignerWindow;

// Loads `fileName` (relative to the working folder) first and throws kalvo::Error (File)
// when it is missing or not ours, before any window opens; then shows the designer, a
// window of its own that deletes itself when closed. `registry` must outlive it.
DesignerWindow* openDesigner(const QString& fileName, const DatasetRegistry& registry,
                             QWidget* parent = nullptr);

} // namespace kalvo::report
