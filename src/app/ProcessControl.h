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
    enum class Started { Yes, NotFound, Failed };
    // Where a program named like "KalvoYonetim.exe" is: the working folder, then the search
    // path; the name without ".exe" counts too. Empty when there is no such executable.
    static QString locate(const QString& program);
    // Starts it without waiting; says whether it could (a missing program is not a success).
    static Started start(const QString& program, bool hidden);
    // What the user is told when start() did not start the program ("… bulunamadı.").
    static QString failureText(const QString& program, Started result);
};

} // namespace kalvo
