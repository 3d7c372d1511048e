/*
 * Binds an editable combo box's text to a field through a FieldLink. Refresh redraws it, and both
 * typing in the line edit and activating an item write the text back at once through typed. While
 * the link forbids changes, the line edit is read-only and the popup, the arrow and page keys and
 * the wheel are refused, so neither the text nor the chosen item can change.
 */
#include "ui/BoundComboBox.h"

#include "ui/FieldLink.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>

namespace kalvo::ui {

BoundComboBox::BoundComboBox(DataSource& source, const QString& field, QWidget* parent)
    : QComboBox(parent), m_link(new FieldLink(source, field, this)) {
    setEditable(true);
    // NoInsert keeps typed text out of the list, so the items stay the suggestions the caller
    // added.
    setInsertPolicy(QComboBox::NoInsert);
    if (const int width = m_link->maxLength(); width > 0) {
        lineEdit()->setMaxLength(width);
    }
    connect(m_link, &FieldLink::refresh, this, &BoundComboBox::showValue);
    connect(lineEdit(), &QLineEdit::textEdited, this, &BoundComboBox::typed);
    connect(this, &QComboBox::textActivated, this, &BoundComboBox::typed);
    showValue();
}

void BoundComboBox::showValue() {
    const QString shown = m_link->value().toString();
    if (currentText() != shown) {
        // findText gives -1 when no item matches. setCurrentIndex(-1) then clears the selection
        // while setEditText still shows the free text. The exact, case-sensitive match keeps "kg"
        // from selecting "KG".
        const int item = findText(shown, Qt::MatchFixedString | Qt::MatchCaseSensitive);
        setCurrentIndex(item);
        setEditText(shown);
    }
    lineEdit()->setReadOnly(!m_link->canModify());
}

void BoundComboBox::typed(const QString& text) {
    // A refused write puts the field's own value back into the box.
    if (!m_link->write(text.isEmpty() ? QVariant() : QVariant(text))) {
        showValue();
    }
}

void BoundComboBox::showPopup() {
    if (m_link->canModify()) {
        QComboBox::showPopup();
    }
}

void BoundComboBox::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (!m_link->canModify()) {
            // Ignoring the event lets it go to the parent instead of stepping through the items.
            event->ignore();
            return;
        }
        break;
    default:
        break;
    }
    QComboBox::keyPressEvent(event);
}

void BoundComboBox::wheelEvent(QWheelEvent* event) {
    if (!m_link->canModify()) {
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}

} // namespace kalvo::ui
