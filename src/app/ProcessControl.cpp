/*
 * Finds, stops and starts helper programs by name, using the process entries under /proc. find
 * lists the current user's processes whose executable name matches. end sends each of them
 * SIGTERM, leaving out this process. start finds the program in the working folder or on PATH,
 * launches it detached, and failureText turns the result into a message.
 */
#include "app/ProcessControl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kalvo {
namespace {

bool nameMatches(const QString& executable, const QStringList& names) {
    const QString exe = executable.toUpper();
    for (const QString& n : names) {
        const QString want = n.toUpper();
        // Comparison ignores case, and a wanted name ending in ".exe" also matches without it:
        // "Yedek.exe" matches a process named "yedek".
        if (exe == want || (want.endsWith(u".EXE"_s) && exe == want.chopped(4))) {
            return true;
        }
    }
    return false;
}

} // namespace

QList<pid_t> ProcessControl::find(const QStringList& names, const QString& procRoot) {
    QList<pid_t> found;
    const uid_t me = getuid();
    const QDir proc(procRoot);
    // Only the numeric entries are processes. Each one is kept only when its directory belongs to
    // the user running this code.
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const pid_t pid = entry.toInt(&ok);
        if (!ok) {
            continue;
        }
        const QString dir = proc.filePath(entry);
        struct stat st {};
        if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || st.st_uid != me) {
            continue;
        }
        // The executable's own name; "comm" is cut at 15 characters, so prefer the link.
        QString exe = QFileInfo(QFile::symLinkTarget(dir + u"/exe"_s)).fileName();
        // The link target gets " (deleted)" added when the file has been replaced or removed since
        // the process started; this strips it so the name still matches.
        exe.remove(u" (deleted)"_s);
        if (exe.isEmpty()) {
            QFile comm(dir + u"/comm"_s);
            if (comm.open(QIODevice::ReadOnly)) {
                exe = QString::fromLocal8Bit(comm.readAll()).trimmed();
            }
        }
        if (nameMatches(exe, names)) {
            found << pid;
        }
    }
    return found;
}

int ProcessControl::end(const QStringList& names) {
    int n = 0;
    for (const pid_t pid : find(names)) {
        // The count includes only signals that were accepted. A process that has already gone, or
        // that refuses the signal, is not counted.
        if (pid != getpid() && ::kill(pid, SIGTERM) == 0) {
            ++n;
        }
    }
    return n;
}

QString ProcessControl::locate(const QString& program) {
    QStringList names{program};
    if (program.endsWith(u".exe"_s, Qt::CaseInsensitive)) {
        names << program.chopped(4);
    }
    // The current folder is searched first, trying the name as given and then without ".exe". A
    // name containing '/' is never searched on PATH.
    for (const QString& name : names) {
        const QFileInfo local(QDir::current().absoluteFilePath(name));
        if (local.isFile() && local.isExecutable()) {
            return local.absoluteFilePath();
        }
    }
    if (program.contains(u'/')) {
        return {};
    }
    for (const QString& name : names) {
        if (QString found = QStandardPaths::findExecutable(name); !found.isEmpty()) {
            return found;
        }
    }
    return {};
}

ProcessControl::Started ProcessControl::start(const QString& program, bool hidden) {
    Q_UNUSED(hidden) // a started program decides its own window on this platform
    const QString path = locate(program);
    if (path.isEmpty()) {
        return Started::NotFound;
    }
    // The child runs in this process's working folder and outlives it; no arguments are passed.
    return QProcess::startDetached(path, {}, QDir::currentPath()) ? Started::Yes : Started::Failed;
}

QString ProcessControl::failureText(const QString& program, Started result) {
    switch (result) {
    case Started::Yes:
        // Success has no message, so an empty text means there is nothing to show.
        return {};
    case Started::NotFound:
        return u"%1 bulunamadı."_s.arg(program);
    case Started::Failed:
        break;
    }
    return u"%1 başlatılamadı."_s.arg(program);
}

} // namespace kalvo
