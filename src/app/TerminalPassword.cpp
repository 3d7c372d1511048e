/*
 * Reads a command-line password from an environment variable or, when it is unset, from standard
 * input with echo off while that input is a terminal.
 */
#include "app/TerminalPassword.h"

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace kalvo {
namespace {

QString askPassword(const QString& prompt) {
    std::fprintf(stderr, "%s", prompt.toLocal8Bit().constData());
    std::fflush(stderr);
    termios old{};
    // Echo is changed only when stdin is a terminal whose settings could be read; piped input is
    // read as it comes.
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (terminal) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    char buffer[1024] = {};
    const bool read = std::fgets(buffer, sizeof buffer, stdin) != nullptr;
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
        std::fprintf(stderr, "\n");
    }
    QString password = read ? QString::fromLocal8Bit(buffer) : QString();
    // fgets keeps the line end, so "secret\r\n" comes back as "secret"; at most 1023 characters
    // are read.
    while (password.endsWith(u'\n') || password.endsWith(u'\r')) {
        password.chop(1);
    }
    return password;
}

} // namespace

QString commandLinePassword(const char* variable, const QString& prompt) {
    // A set but empty variable still wins and gives an empty password without asking.
    if (qEnvironmentVariableIsSet(variable)) {
        return qEnvironmentVariable(variable);
    }
    return askPassword(prompt);
}

} // namespace kalvo
