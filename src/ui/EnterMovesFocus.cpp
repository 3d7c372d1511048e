#include "ui/EnterMovesFocus.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QChildEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

namespace kalvo::ui {

namespace {
const char* const kExcluded = "kalvoEnterKeepsFocus";
const char* const kIncluded = "kalvoEnterMovesFocus";
} // namespace

EnterMovesFocus* EnterMovesFocus::install(QWidget* window) {
    if (auto* existing = window->findChild<EnterMovesFocus*>(QString(), Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    return new EnterMovesFocus(window);
}

void EnterMovesFocus::exclude(QWidget* field) {
    field->setProperty(kExcluded, true);
}

void EnterMovesFocus::include(QWidget* memo) {
    memo->setProperty(kIncluded, true);
}

EnterMovesFocus::EnterMovesFocus(QWidget* window) : QObject(window), m_window(window) {
    watch(window);
}

// Key events go to the focused control first, so every control of the window is watched (and
// controls added later, through ChildAdded on their parent).
void EnterMovesFocus::watch(QWidget* widget) {
    widget->removeEventFilter(this);
    widget->installEventFilter(this);
    const auto children = widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        watch(child);
    }
}

bool EnterMovesFocus::isEntryField(QWidget* widget) const {
    if (!m_window || widget->window() != m_window->window()) {
        return false; // a drop-down list or calendar pop-up
    }
    for (QWidget* w = widget; w && w != m_window; w = w->parentWidget()) {
        if (w->property(kExcluded).toBool() || qobject_cast<QAbstractItemView*>(w)) {
            return false; // opted out, or a grid's own cell editor
        }
    }
    if (widget->property(kIncluded).toBool() || qobject_cast<QLineEdit*>(widget) ||
        qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QComboBox*>(widget) ||
        qobject_cast<QCheckBox*>(widget)) {
        return true;
    }
    return false;
}

bool EnterMovesFocus::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ChildAdded) {
        // The child may still be under construction: it is watched now and its own children
        // arrive through its ChildAdded.
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) {
            watch(static_cast<QWidget*>(child));
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !isEntryField(widget)) {
        return false;
    }
    // Only the control that has the focus acts; the same key travelling up to a watched parent
    // is left alone.
    if (widget != QApplication::focusWidget()) {
        return false;
    }
    // A Tab sent to the window moves the focus on from the focused control in focus order (sent
    // to the control itself it could stay inside it: a date box moves between day, month, year).
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(widget->window(), &tab);
    return true;
}

} // namespace kalvo::ui
