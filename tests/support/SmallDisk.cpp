/*
 * Gives a test a folder where writes fail on demand. As root, the constructor mounts a 4 MiB tmpfs
 * over the temporary folder, which Full fills and setReadOnly remounts read-only. Otherwise Full
 * sets the file-size limit to zero and setReadOnly strips write permission. The limit and signal
 * handler Full replaces are kept in file-level variables, and its destructor restores them.
 */
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace kalvo::test {

namespace {
const QString kFiller = u".filler"_s;
rlimit g_savedLimit{};
void (*g_savedHandler)(int) = SIG_DFL;
} // namespace

SmallDisk::SmallDisk() {
    const QByteArray where = QFile::encodeName(m_dir.path());
    // Mounting needs privilege, so only an effective root tries it; on failure m_mounted stays
    // false and the fallbacks are used.
    m_mounted = ::geteuid() == 0 &&
                ::mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0700") == 0;
}

SmallDisk::~SmallDisk() {
    // The temporary folder removes itself: make it writable again first.
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0700);
    if (m_mounted) {
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
}

QStringList SmallDisk::entries() const {
    QStringList names = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // The filler comes from Full and is left out so tests see only their own files.
    names.removeAll(kFiller);
    return names;
}

void SmallDisk::setReadOnly() {
    const QByteArray where = QFile::encodeName(m_dir.path());
    if (m_mounted) {
        ::mount("tmpfs", where.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr);
        return;
    }
    // Files lose write permission first, then the folder's 0555 blocks creating, renaming or
    // removing entries.
    for (const QString& name : entries()) {
        ::chmod(QFile::encodeName(path(name)).constData(), 0444);
    }
    ::chmod(where.constData(), 0555);
}

SmallDisk::Full::Full(SmallDisk& disk) : m_disk(disk) {
    if (disk.m_mounted) {
        // Every block the tmpfs has left goes into one file.
        const int fd =
            ::open(QFile::encodeName(disk.path(kFiller)).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const std::vector<char> block(4096, 'x');
        // Whole 4096-byte blocks go in until one is refused, then single bytes until none fit, so
        // no partial block stays free.
        while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
        }
        while (fd >= 0 && ::write(fd, block.data(), 1) > 0) {
        }
        if (fd >= 0) {
            ::close(fd);
        }
        return;
    }
    ::getrlimit(RLIMIT_FSIZE, &g_savedLimit);
    rlimit none = g_savedLimit;
    none.rlim_cur = 0;
    // With SIGXFSZ ignored, a write over the limit fails with an error instead of ending the
    // process.
    g_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &none);
}

SmallDisk::Full::~Full() {
    if (m_disk.m_mounted) {
        QFile::remove(m_disk.path(kFiller));
        return;
    }
    ::setrlimit(RLIMIT_FSIZE, &g_savedLimit);
    std::signal(SIGXFSZ, g_savedHandler);
}

} // namespace kalvo::test
