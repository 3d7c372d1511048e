/*
 * Helpers that the connection and company-store code share when they drive Qt's SQL drivers. The
 * PostgreSQL options come from one list, postgresOptions. configurePostgres hands that list to
 * Qt's driver, and PostgresConnectParams hands it to libpq directly, so the SQLSTATE probe
 * connects the way the Qt driver does. On a SQLite handle, the file's schema is distrusted before
 * the program's functions are registered. ScopedDatabase pairs a fresh registry name with the
 * connection and removes both together when it goes.
 */
#include "db/DriverSupport.h"

#include "db/Dialect.h"
#include "db/SqliteFunctions.h"

#include <QAtomicInt>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSysInfo>
#include <libpq-fe.h>
#include <poll.h>
#include <sqlite3.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace kalvo::db {

namespace {
// One counter for the whole process. The atomic fetch-and-add gives each call its own number even
// across threads, so names run "kalvo-0", "kalvo-1", and so on.
QAtomicInt g_connectionCounter;
} // namespace

QString uniqueConnectionName() {
    return u"kalvo-%1"_s.arg(g_connectionCounter.fetchAndAddRelaxed(1));
}

QString errorText(const QSqlError& e) {
    QString t = e.databaseText().trimmed();
    if (t.isEmpty()) {
        t = e.driverText().trimmed();
    }
    // The embedded driver gives SQLite's result code (a server's SQLSTATE has five characters):
    // SQLITE_CORRUPT or SQLITE_NOTADB is a damaged company file, which only a backup mends.
    bool numeric = false;
    // SQLite keeps the primary result code in the low byte of an extended code, so an extended
    // corruption code masked with 0xFF still reads as SQLITE_CORRUPT. The size test keeps out an
    // all-digit five-character SQLSTATE such as "23505", which would otherwise pass toInt.
    const int code = e.nativeErrorCode().toInt(&numeric);
    if (numeric && e.nativeErrorCode().size() < 5 &&
        ((code & 0xFF) == SQLITE_CORRUPT || (code & 0xFF) == SQLITE_NOTADB)) {
        return u"Firma dosyası bozuk, kayıtları okunamıyor. Firmanın son sağlam yedeğini geri yükleyin "
               u"(İşlemler > Geri Yükle ya da kalvo restore). (SQLite: %1)"_s.arg(t);
    }
    return t;
}

QString sqliteFilePath(const ServerAddress& server, const QString& company) {
    return QDir(server.folder).filePath(Dialect::companyDatabaseName(company) + u".db"_s);
}

void distrustSchema(sqlite3* handle) {
    sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
}

void installFunctions(QSqlDatabase& db) {
    const QVariant handle = db.driver()->handle();
    // The driver handle holds a sqlite3* only for the SQLite driver, so other drivers are left
    // alone. A handle that is still null, because the connection is not open, is skipped.
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        if (sqlite3* h = *static_cast<sqlite3* const*>(handle.constData())) {
            distrustSchema(h);
            installSqliteFunctions(h);
        }
    }
}

bool isReadOnly(QSqlDatabase& db) {
    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        if (sqlite3* h = *static_cast<sqlite3* const*>(handle.constData())) {
            // sqlite3_db_readonly gives 1 for read-only, 0 for writable and -1 when there is no
            // such database; only 1 counts as read-only.
            return sqlite3_db_readonly(h, "main") == 1;
        }
    }
    return false;
}

void configurePostgres(QSqlDatabase& db, const ServerAddress& s, const QString& user, const QString& password,
                       const QString& database) {
    db.setHostName(s.host);
    db.setPort(s.port);
    db.setUserName(user);
    db.setPassword(password);
    db.setDatabaseName(database);
    // Others see who holds a row by this name (a message names the workstation that keeps them
    // waiting); kept to characters a connection string takes unquoted.
    QString who = user + u'@' + QSysInfo::machineHostName();
    // Anything outside printable ASCII, or outside letters, digits and "@.-_", becomes an
    // underscore. For example, "ayşe@PC 01" becomes "ay_e@PC_01".
    for (QChar& ch : who) {
        if (ch.unicode() > 0x7e ||
            !(ch.isLetterOrNumber() || ch == u'@' || ch == u'.' || ch == u'-' || ch == u'_')) {
            ch = u'_';
        }
    }
    QStringList options = postgresOptions(s);
    // The fixed application_name of the shared option list is swapped for this user-and-host name,
    // cut to 60 characters.
    options.replaceInStrings(u"application_name=Kalvo"_s, u"application_name="_s + who.left(60));
    db.setConnectOptions(options.join(u';'));
}

QStringList postgresOptions(const ServerAddress& s) {
    QStringList options{
        u"connect_timeout=5"_s,      u"application_name=Kalvo"_s, u"keepalives=1"_s,
        u"keepalives_idle=10"_s,     u"keepalives_interval=5"_s,  u"keepalives_count=3"_s,
        u"tcp_user_timeout=30000"_s, // also when a statement is sent into a dropped network
    };
    // With no sslMode given, no sslmode option is passed and libpq's own default applies.
    if (!s.sslMode.isEmpty()) {
        options << u"sslmode="_s + s.sslMode;
    }
    return options;
}

PostgresConnectParams::PostgresConnectParams(const ServerAddress& s, const QString& user,
                                             const QString& password, const QString& database,
                                             const QList<std::pair<QByteArray, QByteArray>>& extra)
    : m_keywords{"host", "port", "user", "password", "dbname"}, m_values{s.host.toUtf8(),
                                                                         QByteArray::number(s.port),
                                                                         user.toUtf8(), password.toUtf8(),
                                                                         database.toUtf8()} {
    for (const QString& option : postgresOptions(s)) {
        // Each option is split at its first '=', so a value may itself contain '='.
        const qsizetype eq = option.indexOf(u'=');
        m_keywords << option.left(eq).toUtf8();
        m_values << option.mid(eq + 1).toUtf8();
    }
    for (const auto& [keyword, value] : extra) {
        m_keywords << keyword;
        m_values << value;
    }
    // The pointers are taken only after both lists are complete and point into the QByteArrays
    // this object owns. They stay usable for as long as the object lives.
    for (qsizetype i = 0; i < m_keywords.size(); ++i) {
        m_keywordPointers.push_back(m_keywords[i].constData());
        m_valuePointers.push_back(m_values[i].constData());
    }
    // libpq expects each array to end with a null entry.
    m_keywordPointers.push_back(nullptr);
    m_valuePointers.push_back(nullptr);
}

QString postgresConnectFailureCode(const ServerAddress& s, const QString& user, const QString& password,
                                   const QString& database) {
    const PostgresConnectParams params(s, user, password, database);
    // expand_dbname is 0, so the database name is taken as a plain name and not as a connection
    // string.
    PGconn* c = PQconnectStartParams(params.keywords(), params.values(), 0);
    if (!c) {
        return {};
    }
    // The verbose form puts the SQLSTATE into the message: "FATAL:  3D000: database ...".
    PQsetErrorVerbosity(c, PQERRORS_VERBOSE);
    QElapsedTimer clock;
    clock.start();
    // libpq's asynchronous connect starts as though the last poll had asked to write.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (PQstatus(c) != CONNECTION_BAD && state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
        // All waiting shares one 5-second budget. A timeout or a poll error ends the loop, and the
        // message is then whatever libpq has gathered so far.
        const qint64 left = 5000 - clock.elapsed(); // as connect_timeout
        pollfd p{PQsocket(c), short(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) {
            break;
        }
        state = PQconnectPoll(c);
    }
    // The message is copied before PQfinish frees the connection that owns it.
    const QString message = QString::fromUtf8(PQerrorMessage(c));
    PQfinish(c);
    // Every SQLSTATE has a digit; the severity before it ("FATAL") has none.
    static const QRegularExpression code(uR"(:\s+([0-9A-Z]{5})(?=:\s))"_s);
    // For example, in "FATAL:  3D000: database …" the regular expression captures "3D000".
    for (const QRegularExpressionMatch& m : code.globalMatch(message)) {
        if (m.captured(1).contains(QRegularExpression(u"[0-9]"_s))) {
            return m.captured(1);
        }
    }
    return {};
}

ScopedDatabase::ScopedDatabase(const QString& driver) : m_name(uniqueConnectionName()) {
    // Each object registers its own connection under a fresh name, so two objects never share one
    // registry entry.
    m_db = QSqlDatabase::addDatabase(driver, m_name);
}

ScopedDatabase::~ScopedDatabase() {
    m_db.close();
    // The member's reference is released before removeDatabase, so no handle to the connection is
    // still alive when Qt drops it from the registry.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

} // namespace kalvo::db
