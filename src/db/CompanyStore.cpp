/*
 * Lists, finds and creates the companies of a store: a folder of SQLite files named ULK_<name>.db,
 * or a PostgreSQL server whose company databases are named ULK_<name>. A creation first clears
 * leftovers, then builds the company under a random kalvo_yeni_ name that it keeps locked. It runs
 * the dialect's creation script in one transaction and only afterwards gives the result its real
 * name. find() is built on companies(), and both creators call find() first. A company made
 * meanwhile by another workstation is still caught at the final rename or publish.
 */
#include "db/CompanyStore.h"

#include "base/Error.h"
#include "db/Dialect.h"
#include "db/DriverSupport.h"
#include "db/PasswordHash.h"
#include "db/PublishFile.h"
#include "db/TurkishText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kalvo::db {

CompanyStore::CompanyStore(ServerAddress server, QString user, QString password)
    : m_server(std::move(server)), m_user(std::move(user)), m_password(std::move(password)) {}

QStringList CompanyStore::companies() const {
    const ServerAddress& server = m_server;
    const QString& user = m_user;
    const QString& password = m_password;
    QStringList names;
    if (server.backend == Backend::Sqlite) {
        const QDir dir(server.folder);
        for (const QString& f : dir.entryList({u"ULK_*.db"_s}, QDir::Files, QDir::Name)) {
            // Drops the four characters of "ULK_" and the three of ".db": "ULK_LORU.db" has 11
            // characters, so mid(4, 4) gives "LORU".
            names << f.mid(4, f.size() - 7);
        }
    } else {
        ScopedDatabase s(u"QPSQL"_s);
        configurePostgres(s.db(), server, user, password, u"postgres"_s);
        if (!s.db().open()) {
            throw Error(errorText(s.db().lastError()));
        }
        QSqlQuery q(s.db());
        // SQL substr is 1-based, so position 5 skips "ULK_". The backslash makes the underscore
        // literal, since LIKE otherwise takes it as any one character.
        if (!q.exec(u"SELECT substr(datname, 5) FROM pg_database WHERE datname LIKE 'ULK\\_%'"_s)) {
            throw Error(errorText(q.lastError()));
        }
        while (q.next()) {
            names << q.value(0).toString();
        }
    }
    // Both branches come back in code-point order, so the list is sorted again by Turkish rules.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return tr::compare(a, b) < 0; });
    return names;
}

std::optional<QString> CompanyStore::find(const QString& company) const {
    const QStringList names = companies();
    // An exact match is tried first, so it wins over another stored name that differs only in
    // case.
    if (names.contains(company)) {
        return company;
    }
    for (const QString& n : names) {
        if (tr::compare(n, company) == 0) {
            return n;
        }
    }
    return std::nullopt;
}

namespace {
// A name for a company under construction that no listing takes for a company; it gets its
// ULK_ name only once complete, so a run killed half-way leaves no half-made company.
QString constructionName() {
    // 64 random bits as 16 lowercase hex digits, zero-padded: exactly the form the leftover
    // patterns below accept.
    return u"kalvo_yeni_%1"_s.arg(QRandomGenerator::system()->generate64(), 16, 16, QChar(u'0'));
}

// The first key of the advisory lock a creation on the server holds on its building name.
constexpr int kCreationLock = 0x4b4c5643;
// A building file younger than this may be one whose run has not locked it yet.
constexpr int kSettledSeconds = 60;

void removeEmbeddedLeftovers(const QString& folder) {
    // The regex narrows what the glob below finds to names constructionName() makes, so no other
    // hidden file is removed.
    static const QRegularExpression name(uR"(^\.kalvo_yeni_[0-9a-f]{16}\.db$)"_s);
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return;
    }
    const auto closeDir = qScopeGuard([dir] { ::close(dir); });
    // Files changed in the last 60 seconds are skipped. createEmbedded creates its file before it
    // flocks it, so a very new file may belong to a live run that has no lock yet.
    const qint64 settled = QDateTime::currentSecsSinceEpoch() - kSettledSeconds;
    const QStringList found = QDir(folder).entryList({u".kalvo_yeni_*.db"_s}, QDir::Files | QDir::Hidden);
    for (const QString& f : found) {
        if (!name.match(f).hasMatch()) {
            continue;
        }
        // Checked and removed through the folder's descriptor, never by a path that a link
        // swapped in meanwhile could lead elsewhere.
        const QByteArray file = QFile::encodeName(f);
        const int fd = ::openat(dir, file.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat st {};
        // Removed only when it is a regular file, older than settled, and its exclusive lock is
        // free. A running createEmbedded holds that lock, so LOCK_NB fails and its file stays.
        // O_NOFOLLOW makes openat fail on a symlink.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime < settled &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The journal, WAL and shared-memory files go first, then the database file itself
            // (empty suffix); unlink failures are ignored.
            for (const char* suffix : {"-journal", "-wal", "-shm", ""}) {
                ::unlinkat(dir, (file + suffix).constData(), 0);
            }
        }
        ::close(fd);
    }
}

void removeServerLeftovers(QSqlDatabase& admin) {
    QSqlQuery q(admin);
    // A query failure simply means no cleanup, as removeLeftovers promises.
    if (!q.exec(u"SELECT datname FROM pg_database WHERE datname ~ '^kalvo_yeni_[0-9a-f]{16}$'"_s)) {
        return;
    }
    QStringList found;
    while (q.next()) {
        found << q.value(0).toString();
    }
    for (const QString& name : found) {
        QSqlQuery lock(admin);
        // Same key pair that create() locks for its building name, so a database still being built
        // is skipped. Here the lock is only tried, never waited for.
        lock.prepare(u"SELECT pg_try_advisory_lock(CAST(? AS integer), hashtext(?))"_s);
        lock.addBindValue(kCreationLock);
        lock.addBindValue(name);
        if (!lock.exec() || !lock.next() || !lock.value(0).toBool()) {
            continue;
        }
        // Refused while anybody is connected to it: then it is left as it is.
        QSqlQuery drop(admin);
        drop.exec(u"DROP DATABASE IF EXISTS %1"_s.arg(Dialect::quoteIdentifier(name)));
        QSqlQuery unlock(admin);
        // Released whatever the DROP did; a session-level advisory lock would otherwise stay until
        // the admin connection ends.
        unlock.prepare(u"SELECT pg_advisory_unlock(CAST(? AS integer), hashtext(?))"_s);
        unlock.addBindValue(kCreationLock);
        unlock.addBindValue(name);
        unlock.exec();
    }
}
} // namespace

void CompanyStore::removeLeftovers() const {
    if (m_server.backend == Backend::Sqlite) {
        removeEmbeddedLeftovers(m_server.folder);
        return;
    }
    ScopedDatabase admin(u"QPSQL"_s);
    configurePostgres(admin.db(), m_server, m_user, m_password, u"postgres"_s);
    // Not reaching the server is ignored: the leftovers stay.
    if (admin.db().open()) {
        removeServerLeftovers(admin.db());
    }
}

void CompanyStore::create(const QString& company) const {
    const QString databaseName = Dialect::companyDatabaseName(company);
    const auto dialect = Dialect::create(m_server.backend);
    if (m_server.backend == Backend::Sqlite) {
        createEmbedded(company, *dialect);
        return;
    }
    ScopedDatabase admin(u"QPSQL"_s);
    configurePostgres(admin.db(), m_server, m_user, m_password, u"postgres"_s);
    if (!admin.db().open()) {
        throw Error(errorText(admin.db().lastError()));
    }
    // A first check against existing names. A creation finishing meanwhile is caught only at the
    // rename.
    if (const auto existing = find(company)) {
        throw Error(u"Firma zaten var: %1"_s.arg(*existing));
    }
    removeLeftovers();
    const QString building = constructionName();
    // Held while this run builds it, so that another run's removeLeftovers() leaves it alone.
    {
        QSqlQuery q(admin.db());
        // Session-level lock on the admin connection. No unlock follows in create(), so it lasts
        // as long as that session.
        q.prepare(u"SELECT pg_advisory_lock(CAST(? AS integer), hashtext(?))"_s);
        q.addBindValue(kCreationLock);
        q.addBindValue(building);
        if (!q.exec()) {
            throw Error(errorText(q.lastError()));
        }
    }
    // Ignores its own failure, so the error that led here is the one rethrown.
    auto dropBuilding = [&] {
        QSqlQuery q(admin.db());
        q.exec(u"DROP DATABASE IF EXISTS %1"_s.arg(Dialect::quoteIdentifier(building)));
    };
    {
        QSqlQuery q(admin.db());
        // template0 with UTF8, so the new database's encoding does not depend on what template1
        // holds.
        if (!q.exec(u"CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'"_s.arg(
                Dialect::quoteIdentifier(building)))) {
            throw Error(errorText(q.lastError()));
        }
    }
    // Any throw inside (the open, a script statement, the commit) drops the building database
    // before the error goes on.
    try {
        ScopedDatabase s(u"QPSQL"_s);
        configurePostgres(s.db(), m_server, m_user, m_password, building);
        if (!s.db().open()) {
            throw Error(errorText(s.db().lastError()));
        }
        QSqlQuery q(s.db());
        if (!s.db().transaction()) {
            throw Error(errorText(s.db().lastError()));
        }
        for (const QString& statement : dialect->creationScript()) {
            if (!q.exec(statement)) {
                // The message is taken before rollback(), which could replace lastError.
                const QString message = errorText(q.lastError());
                s.db().rollback();
                throw Error(message);
            }
        }
        if (!s.db().commit()) {
            throw Error(errorText(s.db().lastError()));
        }
    } catch (...) {
        dropBuilding();
        throw;
    }
    // Complete: now it becomes the company. Two workstations creating the same company at once
    // meet here, and the second is told it exists.
    QSqlQuery q(admin.db());
    if (!q.exec(u"ALTER DATABASE %1 RENAME TO %2"_s.arg(Dialect::quoteIdentifier(building),
                                                        Dialect::quoteIdentifier(databaseName)))) {
        const QSqlError e = q.lastError();
        dropBuilding();
        // 42P04 is PostgreSQL's duplicate_database: another run renamed its database to this name
        // first. This run's copy is dropped and the caller gets the same "exists" error as find()
        // gives.
        if (e.nativeErrorCode() == u"42P04"_s) {
            throw Error(u"Firma zaten var: %1"_s.arg(company));
        }
        throw Error(errorText(e));
    }
}

void CompanyStore::createEmbedded(const QString& company, const Dialect& dialect) const {
    const QString path = sqliteFilePath(m_server, company);
    if (!QDir().mkpath(m_server.folder)) {
        throw Error(u"Veri klasörü oluşturulamadı: %1"_s.arg(m_server.folder));
    }
    if (const auto existing = find(company)) {
        throw Error(u"Firma zaten var: %1"_s.arg(*existing));
    }
    removeLeftovers();
    // Built as a hidden file beside the others, which no listing takes for a company, held
    // locked while it is built (see removeLeftovers).
    const QString building = QDir(m_server.folder).filePath(u"."_s + constructionName() + u".db"_s);
    // O_EXCL fails if the name already exists, O_NOFOLLOW refuses a symlink, and mode 0600 limits
    // access to the owner. The flock is the lock removeEmbeddedLeftovers tests. errno is saved
    // before close() can change it.
    const int held = ::open(QFile::encodeName(building).constData(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (held < 0 || ::flock(held, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        if (held >= 0) {
            ::close(held);
        }
        throw Error(
            u"Firma dosyası yazılamadı: %1 (%2)"_s.arg(building, QString::fromLocal8Bit(std::strerror(why))));
    }
    // Closing the descriptor drops the flock. Both removeBuilding calls below run while it is
    // still held, so no cleanup in another run can race them.
    const auto release = qScopeGuard([held] { ::close(held); });
    auto removeBuilding = [&building] {
        for (const QString& suffix : {u""_s, u"-journal"_s, u"-wal"_s, u"-shm"_s}) {
            QFile::remove(building + suffix);
        }
    };
    try {
        ScopedDatabase s(u"QSQLITE"_s);
        s.db().setDatabaseName(building);
        if (!s.db().open()) {
            throw Error(errorText(s.db().lastError()));
        }
        installFunctions(s.db());
        QSqlQuery q(s.db());
        auto run = [&q](const QString& sql) {
            if (!q.exec(sql)) {
                throw Error(errorText(q.lastError()));
            }
        };
        // The script, the login table and its first row are stored together or not at all.
        run(u"BEGIN"_s);
        for (const QString& statement : dialect.creationScript()) {
            run(statement);
        }
        run(u"CREATE TABLE KalvoKullanici (Ad VARCHAR(128) COLLATE TR_CI PRIMARY KEY, ParolaOzet "
            u"VARCHAR(255) "
            "NOT NULL)"_s);
        q.prepare(u"INSERT INTO KalvoKullanici (Ad, ParolaOzet) VALUES (?, ?)"_s);
        q.addBindValue(m_user);
        // Only PasswordHash::hash of the password is stored. Connection::open checks the typed
        // password against it before writing anything to the file.
        q.addBindValue(PasswordHash::hash(m_password));
        if (!q.exec()) {
            throw Error(errorText(q.lastError()));
        }
        run(u"COMMIT"_s);
        // Releases the statement before the file is published.
        q.finish();
    } catch (...) {
        removeBuilding();
        throw;
    }
    // Never over a company made meanwhile by another workstation.
    bool published = false;
    try {
        removeStrayJournals(path);
        published = publishFile(building, path);
    } catch (...) {
        removeBuilding();
        throw;
    }
    // Runs whether or not publishFile succeeded, clearing whatever remains under the building name
    // with its journal suffixes. On false, the built copy is discarded and the company is reported
    // as existing.
    removeBuilding();
    if (!published) {
        throw Error(u"Firma zaten var: %1"_s.arg(company));
    }
}

} // namespace kalvo::db
