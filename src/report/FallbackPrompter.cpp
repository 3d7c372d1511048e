/*
 * Implements the prompter with standard Qt dialogs, for use when no other prompter is supplied.
 * Each dialog is parented to the active modal widget, or else to the active window. Questions,
 * messages and errors all go through one message-box helper that turns carriage-return line breaks
 * into newlines and makes Yes the default button and Cancel the escape button when they are
 * present. Text input goes through an input dialog, and a cancelled input dialog yields no value.
 */
#include "report/FallbackPrompter.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

using namespace Qt::StringLiterals;

namespace kalvo::report {

namespace {

// A modal dialog already open takes precedence, so a new box stacks above it rather than behind
// it. With no active window, the parent is null.
QWidget* activeParent() {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

// The program's texts may use "\r" as their line break; message boxes want "\n".
QString boxText(QString text) {
    // "\r\n" is replaced first; otherwise each "\r\n" would become two line breaks.
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u'\r', u'\n');
    return text;
}

QMessageBox::StandardButton showBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
                                    QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, caption, boxText(text), buttons, activeParent());
    if (buttons.testFlag(QMessageBox::Yes))
        box.setDefaultButton(QMessageBox::Yes);
    if (buttons.testFlag(QMessageBox::Cancel))
        box.setEscapeButton(QMessageBox::Cancel);
    // exec() returns the standard button that closed the box.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

// Returns the caller's prompter when one is given. Otherwise it creates a FallbackPrompter in
// `own`, replacing what it held; `own` must outlive the returned reference.
Prompter& FallbackPrompter::choose(Prompter* given, std::unique_ptr<Prompter>& own) {
    if (given)
        return *given;
    own = std::make_unique<FallbackPrompter>();
    return *own;
}

bool FallbackPrompter::ask(const QString& text, const QString& caption, Icon icon) {
    QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
    // Icon::None keeps the box without an icon.
    switch (icon) {
    case Icon::Information:
        boxIcon = QMessageBox::Information;
        break;
    case Icon::Warning:
        boxIcon = QMessageBox::Warning;
        break;
    case Icon::Question:
        boxIcon = QMessageBox::Question;
        break;
    case Icon::Error:
        boxIcon = QMessageBox::Critical;
        break;
    case Icon::None:
        break;
    }
    // Only a Yes answer gives true; No or any other way of closing the box gives false.
    return showBox(boxIcon, caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

Prompter::Answer FallbackPrompter::askYesNoCancel(const QString& text, const QString& caption) {
    switch (showBox(QMessageBox::Question, caption, text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    // Cancel, and any other way of closing the box, count as Cancel.
    default:
        return Answer::Cancel;
    }
}

void FallbackPrompter::message(const QString& text, const QString& caption) {
    // An empty caption is replaced by the application's display name.
    showBox(QMessageBox::Information, caption.isEmpty() ? QApplication::applicationDisplayName() : caption,
            text, QMessageBox::Ok);
}

void FallbackPrompter::error(const QString& text) {
    showBox(QMessageBox::Critical, u"Hata"_s, text, QMessageBox::Ok);
}

std::optional<QString> FallbackPrompter::input(const QString& caption, const QString& prompt,
                                               const QString& defaultValue, bool password) {
    bool ok = false;
    const QString answer =
        QInputDialog::getText(activeParent(), caption, prompt,
                              password ? QLineEdit::Password : QLineEdit::Normal, defaultValue, &ok);
    // A cancelled dialog gives nullopt. An accepted empty answer stays an empty string, so the
    // caller can tell the two apart.
    if (!ok)
        return std::nullopt;
    return answer;
}

} // namespace kalvo::report
