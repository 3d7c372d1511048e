#pragma once
// The real Prompter: Qt's message boxes and input dialog, with Turkish buttons (Qt's own
// translation is loaded at start-up). Plain messages are captioned with the application title.
#include "base/Prompter.h"

#include <QPointer>
#include <QWidget>

namespace kalvo::ui {

class MessageBoxPrompter : public Prompter {
public:
    explicit MessageBoxPrompter(QString applicationTitle) : m_title(std::move(applicationTitle)) {}

    bool ask(const QString& text, const QString& caption, Icon icon) override;
    Answer askYesNoCancel(const QString& text, const QString& caption) override;
    void message(const QString& text, const QString& caption) override;
    void error(const QString& text) override;
    std::optional<QString> input(const QString& caption, const QString& prompt, const QString& defaultValue,
                                 bool password) override;

    // The program's texts use "\r" as their line break; message boxes want "\n".
    static QString displayText(const QString& text);

private:
    QWidget* parentWidget() const;
    QString m_title;
};

} // namespace kalvo::ui
