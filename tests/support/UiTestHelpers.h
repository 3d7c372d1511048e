#pragma once
// Small helpers for window tests on the offscreen platform: showing a window with the keyboard
// focus, and typing text that may hold Turkish letters (QTest::keyClicks takes ASCII only).
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace kalvo::test {

// Shows the window and makes it the active one; false when the platform did not.
inline bool activate(QWidget& window) {
    window.show();
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowActive(&window);
}

// Types text into a widget key by key, as a keyboard would.
inline void typeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Types text into whatever has the focus now (a grid's cell editor opens on the first key).
inline void typeIntoFocus(const QString& text) {
    for (const QChar c : text) {
        QWidget* target = QApplication::focusWidget();
        if (!target) {
            ADD_FAILURE() << "nothing has the focus";
            return;
        }
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Selects all of an editor's text and types over it.
inline void retype(QWidget* editor, const QString& text) {
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    typeText(editor, text);
}

} // namespace kalvo::test
