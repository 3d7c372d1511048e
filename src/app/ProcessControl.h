#pragma once
// Ending the current user's processes by executable name, and starting a companion program.
#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace kalvo {

class ProcessControl {
public:
    // Processes of the current user whose executable name equals one of names, compared in
    // upper case; names given as "Kalvo.exe" also match an executable called "Kalvo".
    static QList<pid_t> find(const QStringList& names, const QString& procRoot = QStringLiteral("/proc"));
    // Ends them (never this process itself); returns how many were signalled.
    static int end(const QStringList& names);
    // Starts a program by file name from the working folder or the search path, without waiting.
    static bool start(const QString& program, bool hidden);
};

} // namespace kalvo
