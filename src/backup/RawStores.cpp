/*
 * Wraps a SQLite file and a libpq connection behind the same small set of calls: exec, rows and
 * scalar, with COPY streaming on the PostgreSQL side. Every failure becomes a thrown Error, and
 * each handle is released in its destructor. Results come back as rows of text, with SQL NULL as a
 * null QString. SqliteHandle binds values by their QVariant type, while PgLink sends every value
 * as text and lets the server infer its type. A COPY into PostgreSQL must go through copyInStart,
 * then any number of copyInSend calls, then copyInFinish.
 */
#include "backup/RawStores.h"

#include "base/Error.h"
#include "db/DriverSupport.h"
#include "db/SqliteFunctions.h"

#include <QFile>
#include <libpq-fe.h>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace kalvo::backup {

// The connection is opened without SQLite's own mutex, so one handle must not be used from two
// threads at once.
SqliteHandle::SqliteHandle(const QString& path, Mode mode) : m_path(path) {
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
    case Mode::ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    case Mode::ReadWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case Mode::Create:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    }
    // Only Create may make a new file; for the other modes a missing path is reported as a File
    // error before SQLite is asked to open it.
    if (mode != Mode::Create && !QFile::exists(path)) {
        throw Error(u"Dosya bulunamadı: %1"_s.arg(path), Error::Category::File);
    }
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString why =
            m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
        // sqlite3_open_v2 usually returns a handle even when it fails, so the message is read from
        // that handle first and the handle is then closed.
        sqlite3_close(m_db);
        m_db = nullptr;
        throw Error(u"Dosya açılamadı: %1 (%2)"_s.arg(path, why), Error::Category::File);
    }
    // A locked file is retried for up to 10 seconds before a statement fails as busy.
    sqlite3_busy_timeout(m_db, 10000);
    db::distrustSchema(m_db);
    db::installSqliteFunctions(m_db);
}

SqliteHandle::~SqliteHandle() {
    close();
}

void SqliteHandle::close() {
    if (m_db) {
        // sqlite3_close_v2 defers the real close until every statement still open has been
        // finalized, so closing while a Statement lives does not fail.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void SqliteHandle::fail(const QString& what) const {
    // The message comes from the handle's latest error, so this must be called right after the
    // failing SQLite call.
    throw Error(u"%1: %2"_s.arg(what, QString::fromUtf8(sqlite3_errmsg(m_db))));
}

void SqliteHandle::exec(const QString& sql) {
    char* message = nullptr;
    // sqlite3_exec runs each statement in the string in turn and stops at the first one that
    // fails; the message it allocates is released with sqlite3_free.
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        const QString why = QString::fromUtf8(message ? message : sqlite3_errmsg(m_db));
        sqlite3_free(message);
        throw Error(why);
    }
}

void SqliteHandle::exec(const QString& sql, const QVariantList& params) {
    // Goes through rows, so only the first statement in sql is compiled and any rows it yields are
    // discarded.
    rows(sql, params);
}

sqlite3_stmt* SqliteHandle::prepare(const QString& sql) {
    sqlite3_stmt* s = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(m_db, text.constData(), static_cast<int>(text.size()), &s, nullptr) != SQLITE_OK) {
        // The error is named by the first 60 characters of the statement.
        fail(sql.left(60));
    }
    return s;
}

std::vector<QStringList> SqliteHandle::rows(const QString& sql, const QVariantList& params) {
    sqlite3_stmt* s = prepare(sql);
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& v = params[i];
        int rc = SQLITE_OK;
        // A null QVariant binds NULL whatever its type. Parameters are 1-based, so for {5, 2.5,
        // "a"} ?1 gets the integer 5, ?2 the real 2.5 and ?3 the text "a".
        switch (v.isNull() ? QMetaType::UnknownType : v.typeId()) {
        case QMetaType::UnknownType:
            rc = sqlite3_bind_null(s, i + 1);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Long:
            // UInt and Long values fit in 64 bits; ULongLong, Bool and every other type fall to
            // the text case below (a bool binds as "true" or "false").
            rc = sqlite3_bind_int64(s, i + 1, v.toLongLong());
            break;
        case QMetaType::Double:
            rc = sqlite3_bind_double(s, i + 1, v.toDouble());
            break;
        default: {
            const QByteArray text = v.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, because text is destroyed when this
            // case ends.
            rc = sqlite3_bind_text(s, i + 1, text.constData(), static_cast<int>(text.size()),
                                   SQLITE_TRANSIENT);
            break;
        }
        }
        if (rc != SQLITE_OK) {
            // The statement is finalized here because fail never returns.
            sqlite3_finalize(s);
            fail(sql.left(60));
        }
    }
    std::vector<QStringList> out;
    int rc = SQLITE_ROW;
    // Stepping ends on SQLITE_DONE after the last row; any other code is a failure and is reported
    // after the statement is finalized.
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        QStringList row;
        for (int i = 0; i < sqlite3_column_count(s); ++i) {
            // sqlite3_column_text converts every column type to text and gives null only for NULL.
            // sqlite3_column_bytes is read after it, so the length is that of the UTF-8 text.
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
            row << (t ? QString::fromUtf8(t, sqlite3_column_bytes(s, i)) : QString());
        }
        out.push_back(row);
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) {
        fail(sql.left(60));
    }
    return out;
}

QString SqliteHandle::scalar(const QString& sql, const QVariantList& params) {
    const auto r = rows(sql, params);
    // A statement with no rows and a first value that is NULL both yield a null QString, so
    // callers cannot tell them apart.
    return r.empty() || r.front().isEmpty() ? QString() : r.front().front();
}

QStringList SqliteHandle::integrityCheck(bool quick) {
    QStringList problems;
    // Each result row is one message; a sound file yields the single row "ok", which is filtered
    // out, leaving an empty list.
    for (const QStringList& row : rows(quick ? u"PRAGMA quick_check"_s : u"PRAGMA integrity_check"_s)) {
        if (row.value(0) != u"ok"_s) {
            problems << row.value(0);
        }
    }
    return problems;
}

namespace {
QString pgMessage(pg_conn* c, const PGresult* r) {
    // The result's message is preferred; the connection's message is used when there is no result
    // or its message is empty. trimmed drops libpq's trailing newline.
    QString m = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(c)).trimmed();
    if (m.isEmpty()) {
        m = QString::fromUtf8(PQerrorMessage(c)).trimmed();
    }
    return m;
}
} // namespace

PgLink::PgLink(const db::ServerAddress& server, const QString& user, const QString& password,
               const QString& database) {
    // client_encoding is set to UTF8 so that every value read back can be decoded with fromUtf8.
    const db::PostgresConnectParams params(server, user, password, database, {{"client_encoding", "UTF8"}});
    m_conn = PQconnectdbParams(params.keywords(), params.values(), 0);
    // A null connection means libpq could not allocate one; otherwise the status shows whether the
    // login succeeded. The failed connection object is still freed with PQfinish.
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        const QString why = m_conn ? pgMessage(m_conn, nullptr) : u"bellek yetersiz"_s;
        PQfinish(m_conn);
        m_conn = nullptr;
        throw Error(u"Sunucuya bağlanılamadı (%1): %2"_s.arg(database, why));
    }
}

PgLink::~PgLink() {
    PQfinish(m_conn);
}

void PgLink::fail(const QString& what) {
    const QString m = pgMessage(m_conn, nullptr);
    // With an empty what, the libpq message stands alone.
    throw Error(what.isEmpty() ? m : u"%1: %2"_s.arg(what, m));
}

PGresult* PgLink::run(const QString& sql, const QVariantList& params) {
    // Without values, PQexec is used and may run several statements separated by semicolons;
    // PQexecParams accepts only one.
    if (params.isEmpty()) {
        return PQexec(m_conn, sql.toUtf8().constData());
    }
    QList<QByteArray> texts;
    std::vector<const char*> values;
    texts.reserve(params.size());
    for (const QVariant& v : params) {
        // texts keeps each UTF-8 buffer alive until PQexecParams returns, because values only
        // points into it. A null QVariant becomes a null pointer, which libpq sends as NULL.
        texts << (v.isNull() ? QByteArray() : v.toString().toUtf8());
        values.push_back(v.isNull() ? nullptr : texts.back().constData());
    }
    return PQexecParams(m_conn, sql.toUtf8().constData(), static_cast<int>(values.size()), nullptr,
                        values.data(), nullptr, nullptr, 0);
}

void PgLink::exec(const QString& sql) {
    exec(sql, {});
}

void PgLink::exec(const QString& sql, const QVariantList& params) {
    PGresult* r = run(sql, params);
    const auto status = PQresultStatus(r);
    // A statement that returns rows is also accepted, and its rows are dropped.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        // Only exec records the SQLSTATE; it is set before the throw and cleared after each
        // success, while rows, scalar and the COPY calls leave it unchanged.
        m_lastState = state ? QString::fromLatin1(state) : QString();
        const QString m = pgMessage(m_conn, r);
        PQclear(r);
        throw Error(m);
    }
    m_lastState.clear();
    PQclear(r);
}

std::vector<QStringList> PgLink::rows(const QString& sql, const QVariantList& params) {
    PGresult* r = run(sql, params);
    // A command that returns no rows, such as an INSERT without RETURNING, fails here because its
    // status is COMMAND_OK.
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        const QString m = pgMessage(m_conn, r);
        PQclear(r);
        throw Error(m);
    }
    std::vector<QStringList> out;
    for (int row = 0; row < PQntuples(r); ++row) {
        QStringList values;
        for (int c = 0; c < PQnfields(r); ++c) {
            // PQgetvalue gives an empty string for NULL, so PQgetisnull is what tells NULL apart
            // from an empty text.
            values << (PQgetisnull(r, row, c) ? QString() : QString::fromUtf8(PQgetvalue(r, row, c)));
        }
        out.push_back(values);
    }
    PQclear(r);
    return out;
}

QString PgLink::scalar(const QString& sql, const QVariantList& params) {
    const auto r = rows(sql, params);
    return r.empty() || r.front().isEmpty() ? QString() : r.front().front();
}

void PgLink::copyOut(const QString& sql, const std::function<void(const char*, int)>& row) {
    PGresult* r = PQexec(m_conn, sql.toUtf8().constData());
    if (PQresultStatus(r) != PGRES_COPY_OUT) {
        const QString m = pgMessage(m_conn, r);
        PQclear(r);
        throw Error(m);
    }
    PQclear(r);
    char* buffer = nullptr;
    int n = 0;
    std::exception_ptr stopped;
    // With async set to 0 the call blocks until a row arrives. It returns the row's byte count, -1
    // after the last row and -2 on error. A row "1\tAli\n" gives n = 6, and the callback gets size
    // 5.
    while ((n = PQgetCopyData(m_conn, &buffer, 0)) > 0) {
        if (!stopped) {
            try {
                row(buffer, buffer[n - 1] == '\n' ? n - 1 : n);
            } catch (...) {
                // Drain the rest so that the connection stays usable, then pass it on.
                stopped = std::current_exception();
            }
        }
        PQfreemem(buffer);
    }
    // -2 means the transfer broke off, and the connection's message is thrown.
    if (n == -2) {
        fail(u"COPY"_s);
    }
    // After the last row, the next result carries the COPY's own outcome; results are then read
    // until none is left so the connection can take its next command.
    r = PQgetResult(m_conn);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    const QString m = ok ? QString() : pgMessage(m_conn, r);
    PQclear(r);
    while ((r = PQgetResult(m_conn)) != nullptr) {
        PQclear(r);
    }
    // An exception from the callback is rethrown ahead of any server error.
    if (stopped) {
        std::rethrow_exception(stopped);
    }
    if (!ok) {
        throw Error(m);
    }
}

void PgLink::copyInStart(const QString& sql) {
    PGresult* r = PQexec(m_conn, sql.toUtf8().constData());
    // The statement must be a COPY ... FROM STDIN; anything else is rejected here before any data
    // is sent.
    if (PQresultStatus(r) != PGRES_COPY_IN) {
        const QString m = pgMessage(m_conn, r);
        PQclear(r);
        throw Error(m);
    }
    PQclear(r);
}

void PgLink::copyInSend(const QByteArray& data) {
    // On a blocking connection PQputCopyData returns 1 once the data is queued and -1 on failure.
    if (PQputCopyData(m_conn, data.constData(), static_cast<int>(data.size())) != 1) {
        fail(u"COPY"_s);
    }
}

void PgLink::copyInFinish() {
    // Ending without an error message asks the server to commit the copied rows.
    if (PQputCopyEnd(m_conn, nullptr) != 1) {
        fail(u"COPY"_s);
    }
    // Rows the server rejects, such as constraint violations, are reported only in this final
    // result; the remaining results are drained so the connection stays usable.
    PGresult* r = PQgetResult(m_conn);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    const QString m = ok ? QString() : pgMessage(m_conn, r);
    PQclear(r);
    while ((r = PQgetResult(m_conn)) != nullptr) {
        PQclear(r);
    }
    if (!ok) {
        throw Error(m);
    }
}

} // namespace kalvo::backup
