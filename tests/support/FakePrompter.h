#pragma once
// A Prompter for tests: answers questions from a script and records everything shown.
#include "base/Prompter.h"

#include <QStringList>
#include <deque>
#include <functional>

namespace kalvo::test {

class FakePrompter : public Prompter {
public:
    struct Shown {
        QString kind; // "ask", "askYesNoCancel", "message", "error", "input"
        QString text;
        QString caption;
    };

    // Answers for the next questions, in order; a question with no answer left gets No.
    std::deque<bool> answers;
    // Answers for the next Yes/No/Cancel questions, in order; with none left the answer is Cancel.
    std::deque<Answer> choices;
    // Answers for the next input boxes; nullopt means Cancel.
    std::deque<std::optional<QString>> inputs;
    std::vector<Shown> shown;
    // Runs while a Yes/No question is open (what another workstation does meanwhile).
    std::function<void()> whileAsking;

    bool ask(const QString& text, const QString& caption, Icon) override;
    Answer askYesNoCancel(const QString& text, const QString& caption) override;
    void message(const QString& text, const QString& caption) override;
    void error(const QString& text) override;
    std::optional<QString> input(const QString& caption, const QString& prompt, const QString& defaultValue,
                                 bool password) override;

    QStringList texts(const QString& kind = {}) const;
    QString last() const { return shown.empty() ? QString() : shown.back().text; }
    void clear() { shown.clear(); }
};

} // namespace kalvo::test
