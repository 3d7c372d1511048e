/*
 * Returns the caller's Prompter when one is given; otherwise it creates a message-box prompter,
 * stores it in `own` and returns that.
 */
#include "reportui/FallbackPrompter.h"

#include "ui/MessageBoxPrompter.h"

using namespace Qt::StringLiterals;

namespace kalvo::report {

Prompter& FallbackPrompter::choose(Prompter* given, std::unique_ptr<Prompter>& own) {
    if (given) {
        return *given;
    }
    own = std::make_unique<ui::MessageBoxPrompter>(u"El-Kalvo"_s);
    return *own;
}

} // namespace kalvo::report
