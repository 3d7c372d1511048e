#pragma once
// What the connection and the company store share when they talk to Qt's SQL drivers: unique
// connection names, the server's error text, where a company's embedded file lives, and the
// driver set-up each backend needs. Internal to the database layer.
#include "db/ServerAddress.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

class QSqlError;
struct sqlite3;

namespace kalvo::db {

QString uniqueConnectionName();
// The server's own text where it gave one, else the driver's; a damaged embedded file gets a
// Turkish text that says so and what to do.
QString errorText(const QSqlError& e);
// The embedded store's file of a company.
QString sqliteFilePath(const ServerAddress& server, const QString& company);
// A company file may come from outside: its triggers, views and index expressions may call
// only SQLite's own harmless functions, never the program's nor those with side effects.
void distrustSchema(sqlite3* handle);
// Turkish collation and the SQL functions the schema relies on, on a SQLite handle (which
// distrusts the file's schema, as above).
void installFunctions(QSqlDatabase& db);
// True when SQLite could open the file for reading only (the file or its disk is write-protected).
bool isReadOnly(QSqlDatabase& db);
// Host, port, login, database and the connection options: a few seconds to connect, and
// keepalives so that a server lost mid-run is noticed in about half a minute instead of never.
// The connection is named "user@host" (application_name), so that others can tell who holds a row.
void configurePostgres(QSqlDatabase& db, const ServerAddress& s, const QString& user, const QString& password,
                       const QString& database);
// The options configurePostgres gives the driver, as "key=value" pairs.
QStringList postgresOptions(const ServerAddress& s);
// The keywords and values libpq's PQconnect…Params take for a connection as configurePostgres
// makes it (plus `extra` pairs), each list ended by a null. They point into this object.
class PostgresConnectParams {
public:
    PostgresConnectParams(const ServerAddress& s, const QString& user, const QString& password,
                          const QString& database,
                          const QList<std::pair<QByteArray, QByteArray>>& extra = {});
    const char* const* keywords() const { return m_keywordPointers.data(); }
    const char* const* values() const { return m_valuePointers.data(); }

private:
    QList<QByteArray> m_keywords, m_values;
    std::vector<const char*> m_keywordPointers, m_valuePointers;
};
// Connects once more, directly through libpq, to learn the SQLSTATE the server gave for a
// refused connection ("3D000": no such database, "28P01": wrong password); Qt's driver keeps
// only the message, whose wording follows the server's language. Empty when the connection
// succeeds or the server gave no code.
QString postgresConnectFailureCode(const ServerAddress& s, const QString& user, const QString& password,
                                   const QString& database);

// A connection handle that removes itself from Qt's registry when it goes.
class ScopedDatabase {
public:
    explicit ScopedDatabase(const QString& driver);
    ~ScopedDatabase();
    ScopedDatabase(const ScopedDatabase&) = delete;
    ScopedDatabase& operator=(const ScopedDatabase&) = delete;
    QSqlDatabase& db() { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

} // namespace kalvo::db
