#pragma once
// "kalvo --help" and "kalvo --version": every command and flag the program takes, and its
// version, printed without opening a window or needing a display.
#include <QString>

namespace kalvo {

// The version the build was made from (the project's version in CMake).
QString programVersion();
// True for --help, -h, --version and -v as the only argument; the answer is printed on
// standard output then.
bool answersHelp(int argc, char** argv);

} // namespace kalvo
