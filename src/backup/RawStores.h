#pragma once
// Direct handles on a company's store for copying it whole: a SQLite file opened by its path
// with the program's collation and functions, and a libpq connection that can COPY in and out.
// Neither checks a login or upgrades anything: callers open the company through db::Connection
// first when a login must be checked. Failures throw kalvo::Error; no password is ever put into
// a message.
#include "db/ServerAddress.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct pg_conn;
struct pg_result;

namespace kalvo::backup {

// One value on its way from one store to the other.
struct Value {
    enum class Kind { Null, Int, Real, Text, Blob };
    Kind kind = Kind::Null;
    qint64 i = 0;
    double d = 0;
    QByteArray bytes; // UTF-8 text or blob
};

class SqliteHandle {
public:
    enum class Mode { ReadOnly, ReadWrite, Create };
    SqliteHandle(const QString& path, Mode mode);
    ~SqliteHandle();
    SqliteHandle(const SqliteHandle&) = delete;
    SqliteHandle& operator=(const SqliteHandle&) = delete;

    sqlite3* get() const { return m_db; }
    const QString& path() const { return m_path; }
    // One or more statements without values.
    void exec(const QString& sql);
    // One statement with its values bound to the ?s (or ?1, ?2 …) in order: integers as
    // integers, doubles as reals, a null QVariant as NULL, anything else as text.
    void exec(const QString& sql, const QVariantList& params);
    // Rows of a statement as text (NULL as a null QString); for small results.
    std::vector<QStringList> rows(const QString& sql, const QVariantList& params = {});
    QString scalar(const QString& sql, const QVariantList& params = {});
    // A prepared statement; the caller steps and finalizes it (Statement does both).
    sqlite3_stmt* prepare(const QString& sql);
    [[noreturn]] void fail(const QString& what) const;
    // PRAGMA integrity_check: the problems found, empty when the file is sound. The quick form
    // checks the file's structure without comparing every index with its table.
    QStringList integrityCheck(bool quick = false);
    void close();

private:
    QString m_path;
    sqlite3* m_db = nullptr;
};

class PgLink {
public:
    PgLink(const db::ServerAddress& server, const QString& user, const QString& password,
           const QString& database);
    ~PgLink();
    PgLink(const PgLink&) = delete;
    PgLink& operator=(const PgLink&) = delete;

    void exec(const QString& sql);
    // One statement with its values bound to $1, $2 … (sent as text beside the statement, null
    // QVariants as NULL; the server infers their types, so cast where it cannot).
    void exec(const QString& sql, const QVariantList& params);
    // The SQLSTATE of the last failure, empty when none.
    const QString& lastState() const { return m_lastState; }
    std::vector<QStringList> rows(const QString& sql, const QVariantList& params = {});
    QString scalar(const QString& sql, const QVariantList& params = {});
    // COPY … TO STDOUT: each row in the text format, without its line end.
    void copyOut(const QString& sql, const std::function<void(const char* data, int size)>& row);
    // COPY … FROM STDIN: start, send rows in the text format (ending in "\n"), finish.
    void copyInStart(const QString& sql);
    void copyInSend(const QByteArray& data);
    void copyInFinish();

private:
    [[noreturn]] void fail(const QString& what);
    // PQexec, or PQexecParams when there are values.
    pg_result* run(const QString& sql, const QVariantList& params);
    pg_conn* m_conn = nullptr;
    QString m_lastState;
};

} // namespace kalvo::backup
