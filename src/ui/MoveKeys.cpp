/*
 * An event filter, owned by the widget it watches, resends unmodified Up, Down, Page Up and Page
 * Down presses to another widget and swallows them. forward is the only way to make one, and the
 * filter's lifetime follows the source widget.
 */
#include "ui/MoveKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace kalvo::ui {

MoveKeys::MoveKeys(QWidget* from, QWidget* to) : QObject(from), m_to(to) {
    from->installEventFilter(this);
}

void MoveKeys::forward(QWidget* from, QWidget* to) {
    new MoveKeys(from, to);
}

bool MoveKeys::eventFilter(QObject* watched, QEvent* event) {
    // Once the target is destroyed, the QPointer is null and keys pass through normally.
    if (event->type() == QEvent::KeyPress && m_to) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // Keypad arrows count as plain keys; Shift+Down and the like stay with the source
            // widget.
            if ((key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
                QApplication::sendEvent(m_to, &copy);
                // The original event is consumed, so the source widget never moves its own cursor.
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kalvo::ui
