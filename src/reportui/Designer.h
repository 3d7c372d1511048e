#pragma once
// Opening the report designer on a template of the working folder.
#include <QString>

class QWidget;

namespace kalvo {
class Prompter;
}

namespace kalvo::report {

class DatasetRegistry;
class DesignerWindow;

// Loads `fileName` (relative to the working folder) first and throws kalvo::Error (File)
// when it is missing or not ours, before any window opens; then shows the designer, a
// window of its own that deletes itself when closed. `registry` and `prompter`, which
// answers its questions and shows its messages, must outlive it.
DesignerWindow* openDesigner(const QString& fileName, const DatasetRegistry& registry, Prompter& prompter,
                             QWidget* parent = nullptr);
// The same with message boxes of the designer's own.
DesignerWindow* openDesigner(const QString& fileName, const DatasetRegistry& registry,
                             QWidget* parent = nullptr);

} // namespace kalvo::report
