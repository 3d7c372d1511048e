#include "app/ProcessControl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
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
        if (pid != getpid() && ::kill(pid, SIGTERM) == 0) {
            ++n;
        }
    }
    return n;
}

bool ProcessControl::start(const QString& program, bool hidden) {
    Q_UNUSED(hidden) // a started program decides its own window on this platform
    const QString local = QDir::current().absoluteFilePath(program);
    return QProcess::startDetached(QFileInfo(local).isExecutable() ? local : program, {});
}

} // namespace kalvo
