#include "backup/CompanyCopies.h"

#include "backup/BackupIntake.h"
#include "backup/CompanyData.h"
#include "backup/RawStores.h"
#include "base/Error.h"
#include "db/ChangeHistory.h"
#include "db/CompanyStore.h"
#include "db/Connection.h"
#include "db/Dialect.h"
#include "db/DriverSupport.h"
#include "db/HistoryChain.h"
#include "db/PasswordHash.h"
#include "db/PublishFile.h"
#include "db/Schema.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kalvo::backup {
namespace {

QString randomTag() {
    return u"%1"_s.arg(QRandomGenerator::system()->generate64(), 16, 16, QChar(u'0'));
}

QString nameHash(const QString& company) {
    return QString::fromLatin1(
        QCryptographicHash::hash(company.toUtf8(), QCryptographicHash::Sha1).toHex().left(8));
}

// A tag as randomTag() makes it.
bool isTag(QStringView s) {
    if (s.size() != 16) {
        return false;
    }
    for (const QChar c : s) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) {
            return false;
        }
    }
    return true;
}

void removeSqliteFile(const QString& path) {
    for (const QString& suffix : {u""_s, u"-journal"_s, u"-wal"_s, u"-shm"_s}) {
        QFile::remove(path + suffix);
    }
}

QString systemError(int why) {
    return QString::fromLocal8Bit(std::strerror(why));
}

void syncFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A hidden folder one run builds an embedded company file in. The run holds an exclusive lock
// on it for its whole life, which the system lets go however the process ends, so that a later
// run can tell a killed run's folder from one still in use. Removed with what it holds.
class StagingFolder {
public:
    StagingFolder(const QString& parent, const QString& prefix)
        : m_path(QDir(parent).filePath(prefix + randomTag())) {
        // Only its owner may look in: in the temporary folder it holds a whole company.
        if (::mkdir(QFile::encodeName(m_path).constData(), 0700) != 0) {
            throw Error(u"Geçici klasör oluşturulamadı: %1 (%2)"_s.arg(m_path, systemError(errno)));
        }
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0 || ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            const int why = errno;
            release();
            throw Error(u"Geçici klasör oluşturulamadı: %1 (%2)"_s.arg(m_path, systemError(why)));
        }
    }
    ~StagingFolder() { release(); }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    const QString& path() const { return m_path; }
    // The company file a run builds here.
    QString companyFile(const QString& company) const {
        db::ServerAddress here;
        here.backend = db::Backend::Sqlite;
        here.folder = m_path;
        return db::sqliteFilePath(here, company);
    }

private:
    void release() {
        QDir(m_path).removeRecursively();
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    QString m_path;
    int m_fd = -1;
};

// A folder a run made under its lock has changed within this many seconds: not taken for a
// leftover even when unlocked (the moment between making it and locking it).
constexpr int kSettledSeconds = 60;

// Whether a leftover staging folder (held by no run, open as dir) holds only what a run builds
// there, all unchanged for a minute: a company file and SQLite's files beside it (its journal,
// the replaced file's second name). Looked at through the descriptor, never by path.
bool holdsOnlyBuiltFiles(int dir, time_t settled) {
    static const QRegularExpression ours(uR"(^ULK_.+\.db(-journal|-wal|-shm|\.eski)?$)"_s);
    const int listing = ::dup(dir);
    DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!d) {
        if (listing >= 0) {
            ::close(listing);
        }
        return false;
    }
    ::rewinddir(d); // the copy shares its position with dir
    bool only = true;
    while (const dirent* e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        struct stat st {};
        only = only && ::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
               st.st_mtime < settled && ours.match(QFile::decodeName(name)).hasMatch();
    }
    ::closedir(d);
    return only;
}

void removeFilesIn(int dir) {
    const int listing = ::dup(dir);
    DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!d) {
        if (listing >= 0) {
            ::close(listing);
        }
        return;
    }
    ::rewinddir(d); // the copy shares its position with dir and the listing before
    QList<QByteArray> names;
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            names << QByteArray(e->d_name);
        }
    }
    ::closedir(d);
    for (const QByteArray& n : names) {
        ::unlinkat(dir, n.constData(), 0);
    }
}

// Removes what killed runs left under parent, of any company: staging folders named as
// StagingFolder names them, that no run holds, unchanged for a minute, holding nothing but what a
// run builds there. Each is opened once (never through a link), locked, checked and emptied
// through that descriptor, then removed by name from the parent's descriptor. Anything else, and
// anything in use, is left as it is.
void removeStagingLeftovers(const QString& parent) {
    static const QRegularExpression staging(uR"(^\.kalvo_(yeni|geri)_[0-9a-f]{8}_[0-9a-f]{16}$)"_s);
    const int top = ::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) {
        return;
    }
    const time_t settled = static_cast<time_t>(QDateTime::currentSecsSinceEpoch() - kSettledSeconds);
    const QStringList found =
        QDir(parent).entryList({u".kalvo_*"_s}, QDir::Dirs | QDir::Hidden | QDir::System |
                                                    QDir::NoDotAndDotDot | QDir::CaseSensitive);
    for (const QString& name : found) {
        if (!staging.match(name).hasMatch()) {
            continue;
        }
        const QByteArray entry = QFile::encodeName(name);
        const int dir = ::openat(top, entry.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir < 0) {
            continue;
        }
        struct stat st {};
        if (::flock(dir, LOCK_EX | LOCK_NB) == 0 && ::fstat(dir, &st) == 0 && st.st_mtime < settled &&
            holdsOnlyBuiltFiles(dir, settled)) {
            removeFilesIn(dir);
            ::unlinkat(top, entry.constData(), AT_REMOVEDIR);
        }
        ::close(dir);
    }
    ::close(top);
}

// A backup is written under a hidden name in the chosen folder, ".<file>.<tag>.tmp", and named
// only once it is whole. The file is held locked while it is written (a killed run's lock goes
// with it), so that the next backup of the company can tell a killed run's half-written file
// from one still being written.
class BuildingFile {
public:
    explicit BuildingFile(const QString& path) {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                      0644);
        if (m_fd < 0 || ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            const int why = errno;
            if (m_fd >= 0) {
                ::close(m_fd);
            }
            throw Error(u"Dosya yazılamadı: %1 (%2)"_s.arg(path, systemError(why)), Error::Category::File);
        }
    }
    ~BuildingFile() { ::close(m_fd); }
    BuildingFile(const BuildingFile&) = delete;
    BuildingFile& operator=(const BuildingFile&) = delete;

private:
    int m_fd = -1;
};

// Whether name is what backupCompany() builds a backup of this company under.
bool isBuildingBackupName(const QString& name, const QString& company) {
    const QString start = u"."_s + company + u'_';
    const QString end = u".tmp"_s;
    if (!name.startsWith(start) || !name.endsWith(end) || name.size() != start.size() + 35 + end.size()) {
        return false;
    }
    // "yyyyMMdd_HHmmss.db." then the tag.
    const QStringView middle = QStringView(name).mid(start.size(), name.size() - start.size() - end.size());
    if (middle.size() != 19 + 16 || !isTag(middle.right(16)) || middle.mid(15, 4) != u".db.") {
        return false;
    }
    for (int i = 0; i < 15; ++i) {
        if (i == 8 ? middle[i] != u'_' : !middle[i].isDigit()) {
            return false;
        }
    }
    return true;
}

// Removes what killed backups of this company left in folder: files named as backupCompany()
// builds them, that no run holds, unchanged for a minute, with SQLite's files beside them.
void removeBackupLeftovers(const QString& folder, const QString& company) {
    const QDateTime settled = QDateTime::currentDateTimeUtc().addSecs(-kSettledSeconds);
    const QFileInfoList found = QDir(folder).entryInfoList({u"."_s + company + u"_*.tmp"_s},
                                                           QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& f : found) {
        if (f.isSymLink() || !isBuildingBackupName(f.fileName(), company) || f.lastModified() >= settled) {
            continue;
        }
        const int fd =
            ::open(QFile::encodeName(f.absoluteFilePath()).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            removeSqliteFile(f.absoluteFilePath());
        }
        ::close(fd);
    }
}

// Checks the login (and brings the schema up to date) the way the login window opens it.
void checkLogin(const CompanyRef& ref) {
    db::Connection c;
    c.open(ref.server, ref.user, ref.password, ref.company);
    c.close();
}

// Copies a whole SQLite database page by page with SQLite's online backup: a consistent copy
// while other programs keep writing. Steps of some pages keep it cancellable; a source changed
// by others between steps makes SQLite start again, so after a few restarts the rest is copied
// in one step (a reader in WAL mode blocks no writer).
void onlineCopy(sqlite3* source, const QString& targetPath, Progress& progress) {
    SqliteHandle target(targetPath, SqliteHandle::Mode::Create);
    sqlite3_backup* b = sqlite3_backup_init(target.get(), "main", source, "main");
    if (!b) {
        target.fail(u"Yedekleme başlatılamadı"_s);
    }
    // About a hundred steps: progress to show and a chance to cancel, whatever the size. A step
    // of no pages only learns the page count.
    int rc = sqlite3_backup_step(b, 0);
    const int pagesPerStep = std::max(1, sqlite3_backup_pagecount(b) / 100);
    int step = pagesPerStep;
    int restarts = 0;
    int lastRemaining = -1;
    try {
        while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            if (rc != SQLITE_OK) {
                sqlite3_sleep(20);
            }
            rc = sqlite3_backup_step(b, step);
            const int remaining = sqlite3_backup_remaining(b);
            const int total = sqlite3_backup_pagecount(b);
            if (lastRemaining >= 0 && remaining > lastRemaining && ++restarts >= 3) {
                step = -1;
            }
            lastRemaining = remaining;
            progress.setTotal(total);
            progress.setDone(total - remaining);
        }
    } catch (...) {
        sqlite3_backup_finish(b);
        throw;
    }
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) {
        throw Error(u"Veritabanı kopyalanamadı: %1"_s.arg(QString::fromUtf8(sqlite3_errstr(rc))));
    }
}

// The login record of the embedded store: who may open the file, with a salted hash.
const QString kLoginTable = u"CREATE TABLE IF NOT EXISTS KalvoKullanici (Ad VARCHAR(128) COLLATE TR_CI "
                            u"PRIMARY KEY, ParolaOzet VARCHAR(255) NOT NULL)"_s;

void addLogin(SqliteHandle& file, const QString& user, const QString& password) {
    file.exec(kLoginTable);
    sqlite3_stmt* s = file.prepare(u"INSERT OR REPLACE INTO KalvoKullanici (Ad, ParolaOzet) VALUES (?, ?)"_s);
    const QByteArray u = user.toUtf8();
    const QByteArray h = db::PasswordHash::hash(password).toUtf8();
    sqlite3_bind_text(s, 1, u.constData(), static_cast<int>(u.size()), SQLITE_STATIC);
    sqlite3_bind_text(s, 2, h.constData(), static_cast<int>(h.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(s);
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) {
        file.fail(u"Giriş kaydı yazılamadı"_s);
    }
}

// How a finished file is checked: a backup for the structure of every page (fast, and whether
// the original's indexes match its rows is "Veritabanını Denetle"'s business); a company about
// to be published in full, every index against its table.
enum class FileCheck { Quick, Full };

// A finished embedded file: one file without a journal beside it, checked.
void finishFile(const QString& path, FileCheck check) {
    {
        SqliteHandle f(path, SqliteHandle::Mode::ReadWrite);
        f.exec(u"PRAGMA journal_mode=DELETE"_s);
        const QStringList problems = f.integrityCheck(check == FileCheck::Quick);
        if (!problems.isEmpty()) {
            throw Error(u"Kopya denetimden geçmedi:\n"_s + problems.mid(0, 20).join(u'\n'));
        }
    }
    syncFile(path);
}

// Gives a finished file its name; never over a file that appeared meanwhile.
void publishNew(const QString& built, const QString& path, const QString& company) {
    db::removeStrayJournals(path);
    if (!db::publishFile(built, path)) {
        throw Error(u"Firma zaten var: %1"_s.arg(company));
    }
    syncFile(QFileInfo(path).absolutePath());
}

// Names a finished backup "Firma_20261213_044501.db", or, when a backup of the same second has
// that name, "Firma_20261213_044501_2.db" and so on. Returns the name given.
QString publishBackup(const QString& built, const QString& path) {
    for (int n = 1; n <= 100; ++n) {
        const QString candidate = n == 1 ? path : path.chopped(3) + u"_%1.db"_s.arg(n);
        if (db::publishFile(built, candidate)) {
            syncFile(QFileInfo(candidate).absolutePath());
            return candidate;
        }
    }
    throw Error(u"Yedek dosyası adı bulunamadı: %1"_s.arg(path), Error::Category::File);
}

const QString kInUse = u"'%1' firması şu anda açık (bu programda, başka bir bilgisayarda ya da başka bir "
                       u"programda). Üzerine geri yüklemeden önce her yerde kapatın."_s;

// Puts a finished file in place of an existing company file in one step: the old file stays
// whole under its name until the new one has taken it, and nobody may have it open meanwhile.
void publishReplacing(const QString& built, const QString& path, const QString& company) {
    SqliteHandle old(path, SqliteHandle::Mode::ReadWrite);
    // Leaving WAL mode needs every other connection closed: the test that nobody has it open.
    QString mode;
    try {
        mode = old.scalar(u"PRAGMA journal_mode=DELETE"_s);
    } catch (const Error&) {
        throw Error(kInUse.arg(company)); // "database is locked"
    }
    if (mode.compare(u"delete"_s, Qt::CaseInsensitive) != 0) {
        throw Error(kInUse.arg(company));
    }
    try {
        old.exec(u"BEGIN EXCLUSIVE"_s);
    } catch (const Error&) {
        throw Error(kInUse.arg(company));
    }
    const QString aside = built + u".eski"_s;
    if (::link(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0) {
        throw Error(u"Eski firma dosyası saklanamadı: %1"_s.arg(systemError(errno)));
    }
    if (::rename(QFile::encodeName(built).constData(), QFile::encodeName(path).constData()) != 0) {
        const int why = errno;
        QFile::remove(aside);
        throw Error(u"Firma dosyası değiştirilemedi: %1"_s.arg(systemError(why)));
    }
    syncFile(QFileInfo(path).absolutePath());
    old.close();
    QFile::remove(aside);
}

// ---- PostgreSQL: build under a temporary name, then rename --------------------------------

class PostgresBuild {
public:
    explicit PostgresBuild(const CompanyRef& target)
        : m_target(target), m_admin(target.server, target.user, target.password, u"postgres"_s),
          m_building(buildingPrefix(target.company) + randomTag()) {
        lockCompany();
        m_admin.exec(u"CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'"_s.arg(
            db::Dialect::quoteIdentifier(m_building)));
        m_created = true;
    }
    ~PostgresBuild() {
        if (m_created) {
            try {
                m_admin.exec(u"DROP DATABASE IF EXISTS %1 WITH (FORCE)"_s.arg(
                    db::Dialect::quoteIdentifier(m_building)));
            } catch (const Error& e) {
                qWarning("%s", e.what());
            }
        }
    }
    PostgresBuild(const PostgresBuild&) = delete;
    PostgresBuild& operator=(const PostgresBuild&) = delete;

    std::unique_ptr<CompanyData> open() {
        return CompanyData::postgres(m_target.server, m_target.user, m_target.password, m_building);
    }
    const QString& name() const { return m_building; }

    bool exists(const QString& database) {
        return m_admin.scalar(u"SELECT COUNT(*) FROM pg_database WHERE datname = $1"_s, {database}).toInt() >
               0;
    }

    // The built database becomes the company, replacing the old one in the same transaction.
    void publish(bool replace) {
        const QString name = db::Dialect::companyDatabaseName(m_target.company);
        const QString q = db::Dialect::quoteIdentifier(name);
        const QString building = db::Dialect::quoteIdentifier(m_building);
        const bool existing = exists(name);
        if (existing && !replace) {
            throw Error(u"Firma zaten var: %1"_s.arg(m_target.company));
        }
        const QString aside = asidePrefix(m_target.company) + randomTag();
        try {
            m_admin.exec(u"BEGIN"_s);
            if (existing) {
                m_admin.exec(u"ALTER DATABASE %1 RENAME TO %2"_s.arg(q, db::Dialect::quoteIdentifier(aside)));
            }
            m_admin.exec(u"ALTER DATABASE %1 RENAME TO %2"_s.arg(building, q));
            m_admin.exec(u"COMMIT"_s);
        } catch (const Error& e) {
            const QString state = m_admin.lastState();
            try {
                m_admin.exec(u"ROLLBACK"_s);
            } catch (const Error&) {
            }
            if (state == u"55006"_s) {
                throw Error(kInUse.arg(m_target.company));
            }
            if (state == u"42P04"_s) {
                throw Error(u"Firma zaten var: %1"_s.arg(m_target.company));
            }
            throw;
        }
        m_created = false;
        if (existing) {
            try {
                m_admin.exec(u"DROP DATABASE %1 WITH (FORCE)"_s.arg(db::Dialect::quoteIdentifier(aside)));
            } catch (const Error& e) {
                qWarning("%s", e.what());
            }
        }
    }

private:
    // Every run building this company holds a shared lock named for it on the server while its
    // admin connection lives; the server lets it go when the connection ends, killed or not. A
    // run that gets the lock alone (no other run of this company is under way) first removes
    // what killed runs left: their building and set-aside databases (the latter exist only once
    // their replacement is in place), each with a plain DROP DATABASE, which refuses a database
    // anybody is connected to; that one is left alone.
    void lockCompany() {
        const QVariantList key{kLockClass,
                               static_cast<qint32>(nameHash(m_target.company).toUInt(nullptr, 16))};
        const bool alone =
            m_admin.scalar(u"SELECT pg_try_advisory_lock(CAST($1 AS integer), CAST($2 AS integer))"_s, key) ==
            u"t"_s;
        if (alone) {
            dropLeftovers();
        }
        m_admin.exec(u"SELECT pg_advisory_lock_shared(CAST($1 AS integer), CAST($2 AS integer))"_s, key);
        if (alone) {
            m_admin.exec(u"SELECT pg_advisory_unlock(CAST($1 AS integer), CAST($2 AS integer))"_s, key);
        }
    }
    // Every company's leftovers: this company's under the lock taken alone; another company's
    // only when its lock can be taken alone too (no run of it is under way).
    void dropLeftovers() {
        static const QRegularExpression leftover(uR"(^kalvo_(kopya|eski)_([0-9a-f]{8})_[0-9a-f]{16}$)"_s);
        const QString own = nameHash(m_target.company);
        const auto found =
            m_admin.rows(u"SELECT datname FROM pg_database WHERE starts_with(datname, 'kalvo_kopya_') OR "
                         u"starts_with(datname, 'kalvo_eski_')"_s);
        for (const QStringList& row : found) {
            const QString name = row.value(0);
            const auto m = leftover.match(name);
            if (!m.hasMatch()) {
                continue;
            }
            const QVariantList key{kLockClass, static_cast<qint32>(m.captured(2).toUInt(nullptr, 16))};
            const bool other = m.captured(2) != own;
            if (other &&
                m_admin.scalar(u"SELECT pg_try_advisory_lock(CAST($1 AS integer), CAST($2 AS integer))"_s,
                               key) != u"t"_s) {
                continue;
            }
            try {
                m_admin.exec(u"DROP DATABASE %1"_s.arg(db::Dialect::quoteIdentifier(name)));
            } catch (const Error&) {
                // In use (or not ours to drop): left as it is.
            }
            if (other) {
                m_admin.exec(u"SELECT pg_advisory_unlock(CAST($1 AS integer), CAST($2 AS integer))"_s, key);
            }
        }
    }
    // The first key of the lock above: the program's own, apart from any other use of the
    // server's advisory locks.
    static constexpr qint32 kLockClass = 0x4b4c5642;

    CompanyRef m_target;
    PgLink m_admin;
    QString m_building;
    bool m_created = false;
};

// What killed runs left on a store (staging folders, half-built companies), whichever company
// they were for: cleared by any later command on the store.
void clearStoreLeftovers(const CompanyRef& ref) {
    if (ref.server.backend == db::Backend::Sqlite) {
        removeStagingLeftovers(ref.server.folder);
    }
    db::CompanyStore(ref.server, ref.user, ref.password).removeLeftovers();
}

std::unique_ptr<CompanyData> openSource(const CompanyRef& ref) {
    if (ref.server.backend == db::Backend::Sqlite) {
        return CompanyData::sqlite(db::sqliteFilePath(ref.server, ref.company), SqliteHandle::Mode::ReadOnly);
    }
    return CompanyData::postgres(ref.server, ref.user, ref.password,
                                 db::Dialect::companyDatabaseName(ref.company));
}

// The logins of an embedded company (from) kept by the one built from it (file).
void copyLogins(CompanyData& from, SqliteHandle& file) {
    if (from.scalar(u"SELECT COUNT(*) FROM sqlite_master WHERE name = 'KalvoKullanici'"_s).toInt() == 0) {
        return;
    }
    file.exec(kLoginTable);
    for (const QStringList& login : from.rows(u"SELECT Ad, ParolaOzet FROM KalvoKullanici"_s)) {
        if (!login.value(0).isNull() && !login.value(1).isNull()) {
            file.exec(u"INSERT OR REPLACE INTO KalvoKullanici (Ad, ParolaOzet) VALUES (?, ?)"_s,
                      {login.value(0), login.value(1)});
        }
    }
}

// What the company built records in its change history as one record: a restore or a move,
// naming the source and what its history held (for the owner to compare with a copy).
struct BuildNote {
    db::HistoryEvent event;
    QString description;
    QVariantMap details;
};

BuildNote historyNote(db::HistoryEvent event, const QString& description, CompanyData& from) {
    BuildNote note{event, description, {}};
    note.details.insert(u"KaynakKayitSayisi"_s,
                        from.scalar(u"SELECT COUNT(*) FROM TBLDegisiklik"_s).toLongLong());
    const auto last = from.rows(u"SELECT Ozet FROM TBLDegisiklikZincir ORDER BY Id DESC LIMIT 1"_s);
    note.details.insert(u"KaynakSonHalka"_s, last.empty() ? QString() : last.front().value(0));
    return note;
}

// Writes the note into the built company, through the program's own connection (so that it
// is linked into the chain like any save), before the company gets its name.
void recordBuild(const CompanyRef& target, const QString& serverDatabase, const BuildNote& note) {
    db::Connection c;
    c.open(target.server, target.user, target.password, target.company, serverDatabase);
    db::ChangeHistory::recordEvent(c, note.event, note.description, note.details);
    c.close();
}

// Copies from into a new company of target (built, checked, then named). A restore keeps the
// logins of the backup (an embedded company) beside the restoring one.
void buildCompany(CompanyData& from, const CompanyRef& target, bool replace, Progress& progress,
                  const BuildNote& note, bool keepLogins = false) {
    if (target.server.backend == db::Backend::Postgres) {
        PostgresBuild build(target);
        {
            auto to = build.open();
            copyCompanyData(from, *to, progress);
            QString note;
            const QStringList problems = to->storeCheck(&note);
            if (!problems.isEmpty()) {
                throw Error(u"Kopya denetimden geçmedi:\n"_s + problems.join(u'\n'));
            }
        }
        recordBuild(target, build.name(), note);
        progress.step(u"Firma yerine konuluyor"_s);
        build.publish(replace);
        return;
    }
    if (!QDir().mkpath(target.server.folder)) {
        throw Error(u"Veri klasörü oluşturulamadı: %1"_s.arg(target.server.folder));
    }
    const QString path = db::sqliteFilePath(target.server, target.company);
    clearStoreLeftovers(target);
    // Beside the company files, so that the finished file is linked into place, never copied.
    const StagingFolder staging(target.server.folder, copyStagingPrefix(target.company));
    const QString built = staging.companyFile(target.company);
    { SqliteHandle probe(built, SqliteHandle::Mode::Create); }
    {
        auto to = CompanyData::sqlite(built, SqliteHandle::Mode::ReadWrite);
        copyCompanyData(from, *to, progress);
    }
    {
        SqliteHandle f(built, SqliteHandle::Mode::ReadWrite);
        if (keepLogins) {
            copyLogins(from, f);
        }
        addLogin(f, target.user, target.password);
    }
    {
        db::ServerAddress here;
        here.backend = db::Backend::Sqlite;
        here.folder = staging.path();
        recordBuild({here, target.user, target.password, target.company}, {}, note);
    }
    progress.step(u"Kopya denetleniyor"_s);
    finishFile(built, FileCheck::Full);
    progress.step(u"Firma yerine konuluyor"_s);
    if (replace && QFile::exists(path)) {
        publishReplacing(built, path, target.company);
    } else {
        publishNew(built, path, target.company);
    }
}

// The schema version of a backup file; refuses a file that is no backup and one of a newer
// release.
int backupVersion(SqliteHandle& backup, const QString& backupFile) {
    int version = 0;
    try {
        version = backup.scalar(u"SELECT MAX(Surum) FROM KalvoSurum"_s).toInt();
    } catch (const Error&) {
    }
    if (version <= 0) {
        throw Error(u"Bu dosya bir Kalvo yedeği değil: %1"_s.arg(backupFile), Error::Category::File);
    }
    if (version > db::Schema::version()) {
        throw Error(
            u"Bu yedek Kalvo'nun daha yeni bir sürümüyle alınmış (veritabanı sürümü %1, bu programınki "
            u"%2). Geri yüklemek için programı güncelleyin."_s.arg(version)
                .arg(db::Schema::version()));
    }
    return version;
}

} // namespace

QString buildingPrefix(const QString& company) {
    return u"kalvo_kopya_"_s + nameHash(company) + u'_';
}

QString asidePrefix(const QString& company) {
    return u"kalvo_eski_"_s + nameHash(company) + u'_';
}

QString copyStagingPrefix(const QString& company) {
    return u".kalvo_yeni_"_s + nameHash(company) + u'_';
}

QString restoreStagingPrefix(const QString& company) {
    return u".kalvo_geri_"_s + nameHash(company) + u'_';
}

QString backupFileName(const QString& company, const QDateTime& when) {
    db::Dialect::companyDatabaseName(company); // refuses names that are no file names
    return u"%1_%2.db"_s.arg(company, when.toString(u"yyyyMMdd_HHmmss"_s));
}

QString backupCompany(const CompanyRef& source, const QString& folder, Progress& progress) {
    const QString name = backupFileName(source.company, QDateTime::currentDateTime());
    const QFileInfo dir(folder);
    if (folder.isEmpty() || !dir.isDir()) {
        throw Error(u"Yedek klasörü bulunamadı: %1"_s.arg(folder), Error::Category::File);
    }
    const QString path = QDir(dir.absoluteFilePath()).filePath(name);
    // The name is the company's, checked above: it never leaves the chosen folder.
    if (QFileInfo(path).absolutePath() != dir.absoluteFilePath()) {
        throw Error(u"Yedek dosyası adı geçersiz: %1"_s.arg(name), Error::Category::File);
    }
    progress.step(u"Giriş denetleniyor"_s);
    checkLogin(source);
    removeBackupLeftovers(dir.absoluteFilePath(), source.company);
    clearStoreLeftovers(source);
    const QString built =
        QDir(dir.absoluteFilePath()).filePath(u"."_s + name + u"."_s + randomTag() + u".tmp"_s);
    const BuildingFile held(built);
    try {
        if (source.server.backend == db::Backend::Sqlite) {
            progress.step(u"Yedek alınıyor"_s);
            SqliteHandle from(db::sqliteFilePath(source.server, source.company),
                              SqliteHandle::Mode::ReadOnly);
            onlineCopy(from.get(), built, progress);
        } else {
            auto from = openSource(source);
            { SqliteHandle probe(built, SqliteHandle::Mode::Create); }
            auto to = CompanyData::sqlite(built, SqliteHandle::Mode::ReadWrite);
            copyCompanyData(*from, *to, progress);
            to.reset();
            SqliteHandle f(built, SqliteHandle::Mode::ReadWrite);
            addLogin(f, source.user, source.password);
        }
        progress.step(u"Yedek denetleniyor"_s);
        finishFile(built, FileCheck::Quick);
        {
            auto check = CompanyData::sqlite(built, SqliteHandle::Mode::ReadOnly);
            if (storedVersion(*check) != db::Schema::version()) {
                throw Error(u"Yedeğin sürüm kaydı beklenenden farklı."_s);
            }
        }
        return publishBackup(built, path);
    } catch (...) {
        removeSqliteFile(built);
        throw;
    }
}

QString backupHistorySummary(const QString& backupFile) {
    auto data = CompanyData::sqlite(backupFile, SqliteHandle::Mode::ReadOnly);
    db::history::ChainState s;
    s.records = data->scalar(u"SELECT COUNT(*) FROM TBLDegisiklik"_s).toLongLong();
    s.links = data->scalar(u"SELECT COUNT(*) FROM TBLDegisiklikZincir"_s).toLongLong();
    s.lastHash = data->scalar(u"SELECT Ozet FROM TBLDegisiklikZincir ORDER BY Id DESC LIMIT 1"_s);
    return db::history::summaryLine(s);
}

namespace {
// The company a restore replaces, backed up first: a restore of the wrong file (or of a
// crafted one) must not cost the books it replaces.
QString backupReplaced(const CompanyRef& company, const QString& folder, Progress& progress) {
    try {
        return backupCompany(company, folder, progress);
    } catch (const Cancelled&) {
        throw;
    } catch (const Error& e) {
        throw Error(
            u"Geri yüklenecek firmanın şimdiki hâli yedeklenemedi, geri yükleme yapılmadı: %1\nYedeği "
            u"başka bir firma adıyla geri yükleyebilirsiniz."_s.arg(e.message()),
            e.category());
    }
}
} // namespace

QString restoreCompany(const QString& backupFile, const CompanyRef& requested, bool replace,
                       Progress& progress, const QString& replacedBackups) {
    db::Dialect::companyDatabaseName(requested.company);
    progress.step(u"Yedek denetleniyor"_s);
    SqliteHandle backup(backupFile, SqliteHandle::Mode::ReadOnly);
    const int version = backupVersion(backup, backupFile);
    // An existing company is replaced under its stored spelling ("loru" replaces "LORU").
    CompanyRef target = requested;
    const auto existing = db::CompanyStore(target.server, target.user, target.password).find(target.company);
    const bool exists = existing.has_value();
    if (exists && !replace) {
        throw Error(u"Firma zaten var: %1"_s.arg(*existing));
    }
    if (exists) {
        target.company = *existing;
    }
    // What killed restores of this company left (the server's databases go when it is built).
    const QString stagingParent =
        target.server.backend == db::Backend::Sqlite ? target.server.folder : QDir::tempPath();
    if (target.server.backend == db::Backend::Sqlite && !QDir().mkpath(stagingParent)) {
        throw Error(u"Veri klasörü oluşturulamadı: %1"_s.arg(stagingParent));
    }
    removeStagingLeftovers(stagingParent);
    clearStoreLeftovers(target);
    QString replacedBackup;
    if (exists) {
        replacedBackup = backupReplaced(
            target, replacedBackups.isEmpty() ? QFileInfo(backupFile).absolutePath() : replacedBackups,
            progress);
    }

    // The backup is outside input: a page copy of it in a staging folder is checked and stripped
    // of everything that could run (prepareBackupCopy), upgraded when older, and only its rows
    // are then copied into a company built fresh from the program's own schema, on either store.
    const StagingFolder staging(stagingParent, restoreStagingPrefix(target.company));
    db::ServerAddress stagingStore;
    stagingStore.backend = db::Backend::Sqlite;
    stagingStore.folder = staging.path();
    const QString staged = staging.companyFile(target.company);
    progress.step(u"Yedek açılıyor"_s);
    onlineCopy(backup.get(), staged, progress);
    backup.close();
    {
        SqliteHandle f(staged, SqliteHandle::Mode::ReadWrite);
        progress.step(u"Yedek denetleniyor"_s);
        prepareBackupCopy(f, version);
        addLogin(f, target.user, target.password);
    }
    if (version != db::Schema::version()) {
        progress.step(u"Veritabanı sürümü yükseltiliyor"_s);
        checkLogin({stagingStore, target.user, target.password, target.company});
    }
    auto from = CompanyData::sqlite(staged, SqliteHandle::Mode::ReadOnly);
    const BuildNote note = historyNote(
        db::HistoryEvent::Restore, u"Yedek geri yüklendi: %1"_s.arg(QFileInfo(backupFile).fileName()), *from);
    buildCompany(*from, target, replace, progress, note, true);
    return replacedBackup;
}

void copyCompany(const CompanyRef& source, const CompanyRef& target, Progress& progress) {
    db::Dialect::companyDatabaseName(target.company);
    progress.step(u"Giriş denetleniyor"_s);
    checkLogin(source);
    if (const auto existing =
            db::CompanyStore(target.server, target.user, target.password).find(target.company)) {
        throw Error(u"Firma zaten var: %1"_s.arg(*existing));
    }
    auto from = openSource(source);
    const BuildNote note = historyNote(db::HistoryEvent::Move,
                                       u"Firma taşındı: %1 firmasından (%2)"_s.arg(
                                           source.company, source.server.backend == db::Backend::Sqlite
                                                               ? u"gömülü veritabanı"_s
                                                               : u"PostgreSQL sunucusu"_s),
                                       *from);
    buildCompany(*from, target, false, progress, note);
}

} // namespace kalvo::backup
