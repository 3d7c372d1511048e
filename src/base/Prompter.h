#pragma once
// Every question, message and password prompt of the program goes through a Prompter, so that
// windows can be driven by tests. The real one shows Qt's message boxes; tests use a scripted
// one that answers and records.
#include <QString>
#include <optional>

namespace kalvo {

class Prompter {
public:
    enum class Icon { None, Information, Warning, Question, Error };
    enum class Answer { Yes, No, Cancel };
    virtual ~Prompter() = default;

    // A Yes/No question; true only for Yes.
    virtual bool ask(const QString& text, const QString& caption, Icon icon) = 0;
    // A question with Yes, No and Cancel (question icon; Escape is Cancel). A prompter that
    // cannot offer Cancel asks Yes/No instead.
    virtual Answer askYesNoCancel(const QString& text, const QString& caption) {
        return ask(text, caption, Icon::Question) ? Answer::Yes : Answer::No;
    }
    // A plain message with OK (caption: the application title when empty).
    virtual void message(const QString& text, const QString& caption = {}) = 0;
    // The standard error box for an error a command did not handle.
    virtual void error(const QString& text) = 0;
    // An input box; nullopt when cancelled.
    virtual std::optional<QString> input(const QString& caption, const QString& prompt,
                                         const QString& defaultValue, bool password = false) = 0;

    // The usual question of this program: captioned "Dikkat", question icon.
    bool confirm(const QString& text) { return ask(text, QStringLiteral("Dikkat"), Icon::Question); }
};

} // namespace kalvo
