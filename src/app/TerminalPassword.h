#pragma once
// The password of a command-line command: never from the command line, where others could read
// it, but from an environment variable, or asked on the terminal without echo.
#include <QString>

namespace kalvo {

// The variable's value when it is set; otherwise asks on the terminal with prompt.
QString commandLinePassword(const char* variable, const QString& prompt);

} // namespace kalvo
