/*
 * Gives a built file its final name by trying a hard link, then a no-replace rename, then a
 * placeholder followed by a rename. It moves to the next method only when errno says the file
 * system lacks the operation. EEXIST at any step returns false, and any other errno throws a File
 * error. removeStrayJournals deletes SQLite companion files left beside a vacant name before a new
 * file takes that name.
 */
#include "db/PublishFile.h"

#include "base/Error.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kalvo::db {
namespace {

// The file system has no such operation (rather than: it failed).
bool unsupported(int why) {
    // EINVAL and EMLINK also count as missing operations here, so they move on to the next method
    // instead of failing.
    return why == EPERM || why == EOPNOTSUPP || why == ENOTSUP || why == ENOSYS || why == EINVAL ||
           why == EMLINK;
}

[[noreturn]] void fail(const QString& path, int why) {
    throw Error(u"Dosya yazılamadı: %1 (%2)"_s.arg(path, QString::fromLocal8Bit(std::strerror(why))),
                Error::Category::File);
}

} // namespace

bool publishFile(const QString& built, const QString& path, PublishMethod first) {
    const QByteArray from = QFile::encodeName(built);
    const QByteArray to = QFile::encodeName(path);
    if (first == PublishMethod::Link) {
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return true;
        }
        const int why = errno;
        if (why == EEXIST) {
            return false;
        }
        if (!unsupported(why)) {
            fail(path, why);
        }
        first = PublishMethod::RenameNoReplace;
    }
    if (first == PublishMethod::RenameNoReplace) {
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
            return true;
        }
        const int why = errno;
        if (why == EEXIST) {
            return false;
        }
        if (!unsupported(why)) {
            fail(path, why);
        }
    }
    // The name is taken by an empty file of this run's own, which the rename then replaces.
    const int fd = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int why = errno;
        if (why == EEXIST) {
            return false;
        }
        fail(path, why);
    }
    ::close(fd);
    // errno is saved before unlink can overwrite it. The placeholder is removed on failure so the
    // name is not left taken by an empty file.
    if (::rename(from.constData(), to.constData()) != 0) {
        const int why = errno;
        ::unlink(to.constData());
        fail(path, why);
    }
    return true;
}

void removeStrayJournals(const QString& path) {
    if (QFileInfo::exists(path)) {
        // A file under path may own these companions, so they stay.
        return;
    }
    for (const QString& suffix : {u"-wal"_s, u"-shm"_s, u"-journal"_s}) {
        // Stopping on the first companion that cannot be removed keeps a new file from replaying
        // an old file's writes.
        if (QFileInfo::exists(path + suffix) && !QFile::remove(path + suffix)) {
            throw Error(u"Eski bir firma dosyasından kalan %1 silinemedi; firma oraya konulmadı."_s.arg(
                            path + suffix),
                        Error::Category::File);
        }
    }
}

} // namespace kalvo::db
