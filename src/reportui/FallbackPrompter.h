#pragma once
// The report windows ask and tell through the program's Prompter; a window opened without one
// (the command line, the engine on its own) uses the program's own message boxes.
#include "base/Prompter.h"

#include <memory>

namespace kalvo::report {

struct FallbackPrompter {
    // `given` when there is one; otherwise message boxes created into `own`.
    static Prompter& choose(Prompter* given, std::unique_ptr<Prompter>& own);
};

} // namespace kalvo::report
