/*
 * Implements Prompter with modal QMessageBox and QInputDialog windows, each run by exec on the
 * stack. Every window is parented to the active modal widget, or failing that the active window,
 * and its text goes through displayText. ask and askYesNoCancel map buttons to answers; message
 * and error only show text; input separates cancel from an empty answer.
 */
#include "ui/MessageBoxPrompter.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

using namespace Qt::StringLiterals;

namespace kalvo::ui {

QString MessageBoxPrompter::displayText(const QString& text) {
    QString t = text;
    // "\r\n" is replaced first so it becomes one break and not two: "a\r\nb" becomes "a\nb", then
    // any lone "\r" becomes "\n".
    t.replace(u"\r\n"_s, u"\n"_s);
    t.replace(u'\r', u'\n');
    return t;
}

QWidget* MessageBoxPrompter::parentWidget() const {
    // An open modal dialog is preferred so the box stacks above it.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    // This may be null, and the box then has no parent.
    return QApplication::activeWindow();
}

bool MessageBoxPrompter::ask(const QString& text, const QString& caption, Icon icon) {
    QMessageBox box(parentWidget());
    box.setWindowTitle(caption);
    box.setText(displayText(text));
    switch (icon) {
    case Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case Icon::None:
        break;
    }
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    // Only Yes returns true; No and closing the box both give false.
    return box.exec() == QMessageBox::Yes;
}

Prompter::Answer MessageBoxPrompter::askYesNoCancel(const QString& text, const QString& caption) {
    QMessageBox box(parentWidget());
    box.setWindowTitle(caption);
    box.setText(displayText(text));
    box.setIcon(QMessageBox::Question);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    default:
        // Escape, closing the window or Cancel all give Cancel.
        return Answer::Cancel;
    }
}

void MessageBoxPrompter::message(const QString& text, const QString& caption) {
    QMessageBox box(parentWidget());
    // An empty caption falls back to the application title.
    box.setWindowTitle(caption.isEmpty() ? m_title : caption);
    box.setText(displayText(text));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

void MessageBoxPrompter::error(const QString& text) {
    QMessageBox box(parentWidget());
    box.setWindowTitle(m_title);
    box.setIcon(QMessageBox::Critical);
    box.setText(displayText(text));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

std::optional<QString> MessageBoxPrompter::input(const QString& caption, const QString& prompt,
                                                 const QString& defaultValue, bool password) {
    bool ok = false;
    const QString answer =
        QInputDialog::getText(parentWidget(), caption, prompt,
                              password ? QLineEdit::Password : QLineEdit::Normal, defaultValue, &ok);
    // Only cancelling gives nullopt; an accepted empty text still returns an empty string.
    if (!ok) {
        return std::nullopt;
    }
    return answer;
}

} // namespace kalvo::ui
