/*
 * Replays scripted answers for each kind of question and adds a Shown entry (kind, text, caption)
 * for every prompt before answering, so a test can check what was asked and in what order; texts()
 * and last() read that record back.
 */
#include "support/FakePrompter.h"

namespace kalvo::test {

bool FakePrompter::ask(const QString& text, const QString& caption, Icon) {
    shown.push_back({QStringLiteral("ask"), text, caption});
    // The hook runs after the question is recorded but before an answer is taken, so whatever it
    // does happens while the question is still open.
    if (whileAsking) {
        whileAsking();
    }
    // Each call takes one answer from the front; once the script is used up every question gets
    // No.
    if (answers.empty()) {
        return false;
    }
    const bool a = answers.front();
    answers.pop_front();
    return a;
}

Prompter::Answer FakePrompter::askYesNoCancel(const QString& text, const QString& caption) {
    shown.push_back({QStringLiteral("askYesNoCancel"), text, caption});
    if (choices.empty()) {
        return Answer::Cancel;
    }
    const Answer a = choices.front();
    choices.pop_front();
    return a;
}

void FakePrompter::message(const QString& text, const QString& caption) {
    shown.push_back({QStringLiteral("message"), text, caption});
}

void FakePrompter::error(const QString& text) {
    shown.push_back({QStringLiteral("error"), text, {}});
}

std::optional<QString> FakePrompter::input(const QString& caption, const QString& prompt, const QString&,
                                           bool) {
    // The prompt, not the caption, is stored as the text, so texts("input") lists prompts.
    shown.push_back({QStringLiteral("input"), prompt, caption});
    if (inputs.empty()) {
        return std::nullopt;
    }
    std::optional<QString> answer = std::move(inputs.front());
    inputs.pop_front();
    return answer;
}

QStringList FakePrompter::texts(const QString& kind) const {
    QStringList out;
    for (const auto& s : shown) {
        // An empty kind selects every entry, in the order shown.
        if (kind.isEmpty() || s.kind == kind) {
            out << s.text;
        }
    }
    return out;
}

} // namespace kalvo::test
