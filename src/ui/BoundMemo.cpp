/*
 * Binds a plain-text editor to a field through a FieldLink and writes the text on every
 * textChanged. setPlainText also emits textChanged, so m_showing marks the text changes made by
 * showValue and keeps them from being written back.
 */
#include "ui/BoundMemo.h"

#include "ui/FieldLink.h"

namespace kalvo::ui {

BoundMemo::BoundMemo(DataSource& source, const QString& field, QWidget* parent)
    : QPlainTextEdit(parent), m_link(new FieldLink(source, field, this)) {
    setTabChangesFocus(true);
    connect(m_link, &FieldLink::refresh, this, &BoundMemo::showValue);
    connect(this, &QPlainTextEdit::textChanged, this, &BoundMemo::typed);
    showValue();
}

void BoundMemo::showValue() {
    const QString shown = m_link->value().toString();
    if (toPlainText() != shown) {
        m_showing = true;
        setPlainText(shown);
        m_showing = false;
    }
    setReadOnly(!m_link->canModify());
}

void BoundMemo::typed() {
    if (m_showing) {
        return;
    }
    QString text = toPlainText();
    // Text beyond the column width is cut before writing; with a width of 10, a 12-character text
    // is stored as its first 10 characters.
    if (const int width = m_link->maxLength(); width > 0 && text.size() > width) {
        text.truncate(width);
    }
    // An emptied memo writes null. A refused write shows the field's value again.
    if (!m_link->write(text.isEmpty() ? QVariant() : QVariant(text))) {
        showValue();
    }
}

} // namespace kalvo::ui
