#pragma once
// The report windows' own message boxes, for a window opened without the program's prompter
// (the report library cannot use the widgets kit, which is built on top of it).
#include "app/Prompter.h"

#include <memory>

namespace kalvo::report {

class FallbackPrompter : public Prompter {
public:
    bool ask(const QString& text, const QString& caption, Icon icon) override;
    Answer askYesNoCancel(const QString& text, const QString& caption) override;
    void message(const QString& text, const QString& caption) override;
    void error(const QString& text) override;
    std::optional<QString> input(const QString& caption, const QString& prompt, const QString& defaultValue,
                                 bool password) override;

    // `given` when there is one; otherwise a FallbackPrompter created into `own`.
    static Prompter& choose(Prompter* given, std::unique_ptr<Prompter>& own);
};

} // namespace kalvo::report
