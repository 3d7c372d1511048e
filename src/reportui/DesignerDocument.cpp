/*
 * Records each template edit as an undo command that holds the whole template before and after the
 * edit. Pushing a command runs its redo, which installs the "after" copy through setTemplate and
 * emits changed for the views to rebuild. Undo installs the "before" copy the same way.
 */
#include "reportui/DesignerDocument.h"

#include "report/TemplateFile.h"

#include <QUndoCommand>

namespace kalvo::report {

namespace {

class TemplateCommand : public QUndoCommand {
public:
    TemplateCommand(DesignerDocument& doc, const QString& text, Template before, Template after,
                    QString mergeKey)
        : QUndoCommand(text), m_doc(doc), m_before(std::move(before)), m_after(std::move(after)),
          m_mergeKey(std::move(mergeKey)) {}

    void undo() override { m_doc.setTemplate(m_before); }
    void redo() override { m_doc.setTemplate(m_after); }
    // QUndoStack never merges a command whose id is -1. Every command with a key shares id 1, so
    // mergeWith is the part that compares the keys.
    int id() const override { return m_mergeKey.isEmpty() ? -1 : 1; }
    bool mergeWith(const QUndoCommand* other) override {
        const auto* next = static_cast<const TemplateCommand*>(other);
        if (next->m_mergeKey != m_mergeKey) {
            return false;
        }
        // The merged command keeps its own "before" and takes the newest "after", so one undo goes
        // back to the state before the first step in the run.
        m_after = next->m_after;
        return true;
    }

private:
    DesignerDocument& m_doc;
    Template m_before, m_after;
    QString m_mergeKey;
};

} // namespace

DesignerDocument::DesignerDocument(Template tpl, QString fileName, QObject* parent)
    : QObject(parent), m_template(std::move(tpl)), m_fileName(std::move(fileName)) {}

void DesignerDocument::change(const QString& text, const std::function<void(Template&)>& edit,
                              const QString& mergeKey) {
    Template after = m_template;
    edit(after);
    // An edit that changes nothing pushes no command and emits no signal, so it adds no undo step.
    if (after == m_template) {
        return;
    }
    m_undo.push(new TemplateCommand(*this, text, m_template, std::move(after), mergeKey));
}

void DesignerDocument::setTemplate(const Template& tpl) {
    m_template = tpl;
    Q_EMIT changed();
}

void DesignerDocument::save(const QString& fileName) {
    const QString target = fileName.isEmpty() ? m_fileName : fileName;
    TemplateFile::save(m_template, target);
    // The new name is taken only after TemplateFile::save returned; if it throws, the old name and
    // the modified state stay.
    m_fileName = target;
    m_undo.setClean();
}

} // namespace kalvo::report
