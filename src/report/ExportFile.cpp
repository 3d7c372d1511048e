/*
 * Writes an export through a hidden staging file. The constructor creates a uniquely named file in
 * the target's folder. The caller writes through device(), or by name after stagingPath(). commit
 * then runs finish (flush, fsync, close, each checked) and publish (rename over the target, then
 * sync the folder). Any failure goes through fail, which deletes the staging file and throws a
 * File error built from errno. The destructor deletes the staging file unless it was renamed.
 */
#include "report/ExportFile.h"

#include "base/Error.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kalvo::report {

namespace {

// Below this a failed write is taken for a full disk even when the writer did not say why.
constexpr unsigned long long kNearlyFull = 64 * 1024;

// True only when statvfs succeeds and free blocks times fragment size fall under 64 KiB. For
// example, 10 blocks of 4096 bytes is 40960, which counts as nearly full. A failed statvfs counts
// as not full.
bool nearlyFull(const QString& folder) {
    struct statvfs fs {};
    return ::statvfs(QFile::encodeName(folder).constData(), &fs) == 0 &&
           static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < kNearlyFull;
}

QString reason(int error, const QString& folder) {
    // An errno of 0 means the cause is unknown; it becomes ENOSPC only on a nearly full folder,
    // and otherwise falls to the generic message.
    if (error == 0 && nearlyFull(folder)) {
        error = ENOSPC;
    }
    switch (error) {
    case ENOSPC:
        return u"diskte yer kalmadı"_s;
    case EDQUOT:
        return u"disk kotası doldu"_s;
    case EFBIG:
        return u"dosya bu disk için çok büyük"_s;
    case EACCES:
    case EPERM:
        return u"bu klasöre yazma izni yok"_s;
    case EROFS:
        return u"disk yalnızca okunabilir"_s;
    case ENOENT:
    case ENOTDIR:
        return u"klasör bulunamadı"_s;
    case EISDIR:
        return u"bu adda bir klasör var"_s;
    case ENAMETOOLONG:
        return u"dosya adı çok uzun"_s;
    case EIO:
        return u"disk okuma/yazma hatası"_s;
    default:
        return u"yazma hatası"_s;
    }
}

// The message states whether the previous file remains or nothing was created.
Error failure(const QString& target, bool existed, const QString& why) {
    return Error(u"'%1' yazılamadı: %2. %3"_s.arg(target, why,
                                                  existed ? u"Önceki dosya olduğu gibi duruyor."_s
                                                          : u"Dosya oluşturulmadı."_s),
                 Error::Category::File);
}

QByteArray local(const QString& path) {
    return QFile::encodeName(path);
}

} // namespace

ExportFile::ExportFile(const QString& target) : m_target(target) {
    const QFileInfo given(target);
    // Writing through a link replaces the file it names, not the link.
    const QFileInfo real(given.isSymLink() ? given.symLinkTarget() : given.absoluteFilePath());
    struct stat existing {};
    // stat follows links. The result decides both the message and whether the old permissions are
    // copied.
    m_targetExisted = ::stat(local(real.absoluteFilePath()).constData(), &existing) == 0;
    const QString folder = real.absolutePath();
    // Hidden, beside the target so that the rename stays on one file system; a long name is cut so
    // the staging name fits where the target's does.
    const QString stem = folder + u"/."_s + real.fileName().left(100) + u".kalvo-"_s;
    int fd = -1;
    // Only a name collision (EEXIST) retries with a new base-36 random suffix. Any other error
    // throws at once. After 100 collisions the EEXIST reason falls to the generic message.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        m_staging = stem + QString::number(QRandomGenerator::global()->generate64() % 0xFFFFFFFFFFull, 36);
        fd = ::open(local(m_staging).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            const int error = errno;
            m_done = true;
            throw failure(m_target, m_targetExisted, reason(error, folder));
        }
    }
    if (fd < 0) {
        m_done = true;
        throw failure(m_target, m_targetExisted, reason(EEXIST, folder));
    }
    // The new file keeps the permissions the old one had.
    if (m_targetExisted && S_ISREG(existing.st_mode)) {
        ::fchmod(fd, existing.st_mode & 07777);
    }
    // QFile takes over the descriptor and closes it itself.
    m_file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
    m_realTarget = real.absoluteFilePath();
}

ExportFile::~ExportFile() {
    if (!m_done) {
        discard();
    }
}

// Closing here lets an outside writer own the file. m_writtenByName makes finish reopen the file
// by name to fsync what that writer wrote.
QString ExportFile::stagingPath() {
    if (m_file.isOpen()) {
        m_file.close();
    }
    m_writtenByName = true;
    return m_staging;
}

void ExportFile::commit() {
    finish();
    publish();
}

// Every file is flushed and synced before any rename, so a failure in finish leaves all targets
// untouched.
void ExportFile::commitAll(const std::vector<std::unique_ptr<ExportFile>>& files) {
    for (const auto& f : files) {
        f->finish();
    }
    for (const auto& f : files) {
        f->publish();
    }
}

void ExportFile::finish() {
    if (m_file.isOpen()) {
        // fail throws, so the first failing step decides the message.
        if (!m_file.flush()) {
            fail(errno);
        }
        if (::fsync(m_file.handle()) != 0) {
            fail(errno);
        }
        m_file.close();
    }
    // Catches errors left by earlier writes. errno is not passed here, so the reason falls back to
    // the nearly-full check.
    if (m_file.error() != QFileDevice::NoError) {
        fail();
    }
    if (m_writtenByName) {
        const int fd = ::open(local(m_staging).constData(), O_RDONLY | O_CLOEXEC);
        // errno is read before close can overwrite it.
        const int error = fd < 0 || ::fsync(fd) != 0 ? errno : 0;
        if (fd >= 0) {
            ::close(fd);
        }
        if (error != 0) {
            fail(error);
        }
    }
}

void ExportFile::publish() {
    if (::rename(local(m_staging).constData(), local(m_realTarget).constData()) != 0) {
        fail(errno);
    }
    // Marked done before the folder sync, so the destructor never unlinks the staging name. A
    // failed folder sync is ignored, since the file is already in place.
    m_done = true;
    // The rename itself survives a power cut only once the folder is on disk.
    const int dir =
        ::open(local(QFileInfo(m_realTarget).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void ExportFile::fail(int error) {
    // The reason is worked out before discard removes the file.
    const QString why = reason(error, QFileInfo(m_staging).absolutePath());
    discard();
    throw failure(m_target, m_targetExisted, why);
}

// Any error from unlink is ignored, and the object counts as done afterwards.
void ExportFile::discard() {
    m_file.close();
    ::unlink(local(m_staging).constData());
    m_done = true;
}

} // namespace kalvo::report
