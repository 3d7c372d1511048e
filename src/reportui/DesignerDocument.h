#pragma once
// The template being designed, with its undo history. Every change goes through change(),
// which records the template before and after it, so undo and redo are exact whatever the
// change was. The canvas and the property panel are views of this and rebuild from it.
#include "report/Template.h"

#include <QObject>
#include <QUndoStack>
#include <functional>

namespace kalvo::report {

class DesignerDocument : public QObject {
    Q_OBJECT
public:
    DesignerDocument(Template tpl, QString fileName, QObject* parent = nullptr);

    const Template& reportTemplate() const { return m_template; }
    QString fileName() const { return m_fileName; }
    QUndoStack* undoStack() { return &m_undo; }
    bool isModified() const { return !m_undo.isClean(); }

    // Applies `edit` to a copy of the template and records it as one step named `text`.
    // Steps with the same non-empty `mergeKey` in a row (arrow key moves, typing in one
    // property) become one step.
    void change(const QString& text, const std::function<void(Template&)>& edit,
                const QString& mergeKey = {});
    // Writes the template (keeping a .bak of the previous file); throws kalvo::Error.
    void save(const QString& fileName = {});

    void setTemplate(const Template& tpl); // used by undo and redo

Q_SIGNALS:
    void changed();

private:
    Template m_template;
    QString m_fileName;
    QUndoStack m_undo;
};

} // namespace kalvo::report
