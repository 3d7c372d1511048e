/*
 * Keeps a row of filter line edits, one per logical section and indexed by it, in a viewport
 * margin under the captions. syncEditorCount matches the number of edits to the section count.
 * adjustEditors places each edit over its section's current position, which follows resizing,
 * moving, hiding and scrolling. updateGeometries reserves the margin, and any edit's text change
 * is passed on as filterEdited.
 */
#include "ui/GridHeader.h"

#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace kalvo::ui {

GridHeader::GridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    // Sections are not clickable, so clicking a caption does not sort.
    setSectionsClickable(false);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(this, &QHeaderView::sectionCountChanged, this, [this] { syncEditorCount(); });
    connect(this, &QHeaderView::sectionResized, this, [this] { adjustEditors(); });
    connect(this, &QHeaderView::sectionMoved, this, [this] { adjustEditors(); });
}

int GridHeader::editorHeight() const {
    // Before any edit exists, the height is estimated from the font.
    if (!m_editors.isEmpty()) {
        return m_editors.first()->sizeHint().height();
    }
    return fontMetrics().height() + 8;
}

QSize GridHeader::sizeHint() const {
    QSize s = QHeaderView::sizeHint();
    // The header grows only while the filter row is shown.
    if (m_filterVisible) {
        s.setHeight(s.height() + editorHeight());
    }
    return s;
}

void GridHeader::syncEditorCount() {
    const int n = count();
    // Edits are indexed by logical section, so extras are removed from the end and new ones are
    // appended.
    while (m_editors.size() > n) {
        delete m_editors.takeLast();
    }
    while (m_editors.size() < n) {
        auto* e = new QLineEdit(this);
        e->setObjectName(u"filter%1"_s.arg(m_editors.size()));
        e->setPlaceholderText(u"Aradığınızı bu alandan bulabilirsiniz"_s);
        e->setClearButtonEnabled(true);
        e->setVisible(m_filterVisible);
        // The signal does not say which column changed; the grid reads each column through
        // filterText.
        connect(e, &QLineEdit::textChanged, this, &GridHeader::filterEdited);
        m_editors << e;
    }
    adjustEditors();
}

QLineEdit* GridHeader::editor(int logicalIndex) const {
    // A logical index out of range gives null.
    return m_editors.value(logicalIndex, nullptr);
}

QString GridHeader::filterText(int logicalIndex) const {
    const QLineEdit* e = editor(logicalIndex);
    return e ? e->text().trimmed() : QString();
}

void GridHeader::clearFilters() {
    for (QLineEdit* e : std::as_const(m_editors)) {
        // Signals are blocked so clearing does not emit filterEdited once per box.
        const QSignalBlocker block(e);
        e->clear();
    }
}

void GridHeader::setFilterRowVisible(bool visible) {
    if (m_filterVisible == visible) {
        return;
    }
    m_filterVisible = visible;
    syncEditorCount();
    updateGeometries();
    updateGeometry();
}

void GridHeader::updateGeometries() {
    // The boxes live in a margin under the captions, outside the sections' viewport.
    setViewportMargins(0, 0, 0, m_filterVisible ? editorHeight() : 0);
    QHeaderView::updateGeometries();
    adjustEditors();
}

void GridHeader::adjustEditors() {
    const int h = editorHeight();
    // The edits sit just below the viewport, in the margin that updateGeometries reserves.
    const int y = viewport()->geometry().bottom() + 1;
    for (int i = 0; i < m_editors.size(); ++i) {
        QLineEdit* e = m_editors[i];
        const bool shown = m_filterVisible && !isSectionHidden(i);
        if (shown) {
            // The section position already follows horizontal scrolling; adding the viewport's x
            // maps it into header coordinates.
            e->setGeometry(sectionViewportPosition(i) + viewport()->x(), y, sectionSize(i), h);
        }
        e->setVisible(shown);
    }
}

} // namespace kalvo::ui
