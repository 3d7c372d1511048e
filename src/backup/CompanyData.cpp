/*
 * Moves every row of a company between two stores, the embedded SQLite file and a PostgreSQL
 * server, through one CompanyData interface with one implementation per store. copyCompanyData
 * drives the whole path. It opens a read snapshot on the source, insists on the program's schema
 * version, and takes a fingerprint that also gives the progress total. Inside one load transaction
 * on the target it then runs the creation script's table statements, streams each table through
 * copyTable, creates the held-back indexes and other objects, rebuilds the open debt sums and
 * carries the identity counters before committing. Last, it compares the target's fingerprint with
 * the source's. copyTable reads on a thread of its own and hands rows to the caller's thread in
 * RowPipe batches. On each store, startTable, then append per row, then finishTable must come in
 * that order, inside beginLoad and commit or rollback.
 */
#include "backup/CompanyData.h"

#include "backup/Progress.h"
#include "backup/RowChecks.h"
#include "base/Error.h"
#include "db/Dialect.h"
#include "db/OpenDebtSums.h"
#include "db/SqlNames.h"

#include <QRegularExpression>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <sqlite3.h>
#include <thread>
#include <tuple>

using namespace Qt::StringLiterals;

namespace kalvo::backup {

using db::ColumnType;

// Takes the first column of the first row, or an empty QString when the query gives no rows or the
// first row has no columns.
QString CompanyData::scalar(const QString& sql) {
    const auto r = rows(sql);
    return r.empty() || r.front().isEmpty() ? QString() : r.front().front();
}

namespace {

// Gives one type per requested column, in the same order, so index i here matches field i of a
// COPY line and value i of a row. A name the table does not declare is treated as Text rather than
// dropped, which keeps that alignment.
std::vector<ColumnType> typesOf(const db::Table& table, const QStringList& columns) {
    std::vector<ColumnType> types;
    for (const QString& c : columns) {
        const db::Column* column = table.column(c);
        types.push_back(column ? column->type : ColumnType::Text);
    }
    return types;
}

// ---- the embedded store -------------------------------------------------------------------

class SqliteData final : public CompanyData {
public:
    // The destructor finalizes a pending insert statement in its body, so this runs before m_db's
    // own destructor closes the handle.
    SqliteData(const QString& path, SqliteHandle::Mode mode) : m_db(path, mode) {}
    ~SqliteData() override { finalizeInsert(); }

    db::Backend backend() const override { return db::Backend::Sqlite; }
    // Quotes identifiers the SQLite way; names() joins them with commas for a column list.
    static QString name(const QString& n) { return db::quotedName(db::Backend::Sqlite, n); }
    static QString names(const QStringList& n) { return db::quotedNames(db::Backend::Sqlite, n).join(u','); }
    void exec(const QString& sql) override { m_db.exec(sql); }
    std::vector<QStringList> rows(const QString& sql) override { return m_db.rows(sql); }

    void beginSnapshot() override {
        // In WAL mode a read transaction sees the moment of its first read until it ends.
        m_db.exec(u"BEGIN"_s);
        // BEGIN alone takes no read lock until something is read, so this first read is what fixes
        // the snapshot's moment. It also fails on a file without the version table.
        m_db.scalar(u"SELECT COUNT(*) FROM KalvoSurum"_s);
    }
    void beginLoad() override {
        // A new file that nobody sees until it is complete and checked: no journal is needed
        // (a failed load throws the file away), and it is synced once at the end.
        m_db.exec(u"PRAGMA journal_mode=OFF"_s);
        m_db.exec(u"PRAGMA synchronous=OFF"_s);
        // The indexes are built once the rows are in: their sorts run in memory up to this much
        // (64 MB) instead of spilling to temporary files in small runs.
        m_db.exec(u"PRAGMA cache_size=-65536"_s);
        m_db.exec(u"BEGIN"_s);
    }
    // The current table's insert statement is finalized first, so no statement of the load is
    // still prepared when the transaction ends.
    void commit() override {
        finalizeInsert();
        m_db.exec(u"COMMIT"_s);
    }
    // Errors of ROLLBACK are dropped because it runs on failure paths and may be called twice. For
    // example, copyCompanyData rolls the source back after the load and again if the fingerprint
    // check throws, when no transaction is left open.
    void rollback() override {
        finalizeInsert();
        try {
            m_db.exec(u"ROLLBACK"_s);
        } catch (const Error&) {
        }
    }

    // One SELECT of the columns in the order given, stepped row by row. The same values vector is
    // refilled for every row, so the callback's row is only valid during that call. Each value's
    // kind follows what the row actually stores, not the declared column type.
    void readTable(const db::Table& table, const QStringList& columns, const RowCallback& row) override {
        sqlite3_stmt* s = m_db.prepare(u"SELECT %1 FROM %2"_s.arg(names(columns), name(table.name)));
        std::vector<Value> values(static_cast<size_t>(columns.size()));
        int rc = SQLITE_ROW;
        try {
            while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
                for (int i = 0; i < columns.size(); ++i) {
                    Value& v = values[static_cast<size_t>(i)];
                    switch (sqlite3_column_type(s, i)) {
                    case SQLITE_INTEGER:
                        v.kind = Value::Kind::Int;
                        v.i = sqlite3_column_int64(s, i);
                        break;
                    case SQLITE_FLOAT:
                        v.kind = Value::Kind::Real;
                        v.d = sqlite3_column_double(s, i);
                        break;
                    case SQLITE_TEXT:
                    case SQLITE_BLOB: {
                        const bool text = sqlite3_column_type(s, i) == SQLITE_TEXT;
                        // The text or blob pointer is fetched before sqlite3_column_bytes, so the
                        // byte count is that of the form just fetched.
                        const void* p = text ? static_cast<const void*>(sqlite3_column_text(s, i))
                                             : sqlite3_column_blob(s, i);
                        const int n = sqlite3_column_bytes(s, i);
                        v.kind = text ? Value::Kind::Text : Value::Kind::Blob;
                        v.bytes.resize(n);
                        if (n > 0) {
                            std::memcpy(v.bytes.data(), p, static_cast<size_t>(n));
                        }
                        break;
                    }
                    default:
                        v.kind = Value::Kind::Null;
                        break;
                    }
                }
                row(values);
            }
        } catch (...) {
            sqlite3_finalize(s);
            throw;
        }
        sqlite3_finalize(s);
        // The loop ends on the first step that is not a row; anything but SQLITE_DONE is an error
        // and is reported with the table's name.
        if (rc != SQLITE_DONE) {
            m_db.fail(table.name);
        }
    }

    // Ends the previous table's insert and prepares one INSERT with a placeholder per column. The
    // table name is kept only for error messages from append.
    void startTable(const db::Table& table, const QStringList& columns) override {
        finalizeInsert();
        m_table = table.name;
        m_insert = m_db.prepare(u"INSERT INTO %1 (%2) VALUES (%3)"_s.arg(
            name(table.name), names(columns), QStringList(columns.size(), u"?"_s).join(u',')));
    }
    // Binds each value by position, starting at 1. Text and blobs are bound SQLITE_STATIC without
    // a copy, which holds because the step below runs before the row's buffers can change.
    void append(const std::vector<Value>& row) override {
        for (size_t i = 0; i < row.size(); ++i) {
            const Value& v = row[i];
            const int p = static_cast<int>(i) + 1;
            switch (v.kind) {
            case Value::Kind::Null:
                sqlite3_bind_null(m_insert, p);
                break;
            case Value::Kind::Int:
                sqlite3_bind_int64(m_insert, p, v.i);
                break;
            case Value::Kind::Real:
                sqlite3_bind_double(m_insert, p, v.d);
                break;
            case Value::Kind::Text:
                sqlite3_bind_text(m_insert, p, v.bytes.constData(), static_cast<int>(v.bytes.size()),
                                  SQLITE_STATIC);
                break;
            case Value::Kind::Blob:
                sqlite3_bind_blob(m_insert, p, v.bytes.constData(), static_cast<int>(v.bytes.size()),
                                  SQLITE_STATIC);
                break;
            }
        }
        // The error text is read before the reset, and the reset makes the statement usable again
        // before the Error leaves.
        if (sqlite3_step(m_insert) != SQLITE_DONE) {
            const QString why = QString::fromUtf8(sqlite3_errmsg(m_db.get()));
            sqlite3_reset(m_insert);
            throw Error(u"%1: %2"_s.arg(m_table, why));
        }
        // Reset after each row; the next row rebinds every parameter, so no old binding carries
        // over.
        sqlite3_reset(m_insert);
    }
    void finishTable() override { finalizeInsert(); }

    // Reads the AUTOINCREMENT counter from sqlite_sequence. A table with no row there gives an
    // empty result, which converts to 0.
    qint64 lastIdentity(const db::Table& table) override {
        return m_db.scalar(u"SELECT seq FROM sqlite_sequence WHERE name = ?"_s, {table.name}).toLongLong();
    }
    // Values of zero or below are skipped, and the counter is only ever raised. For example, a
    // stored seq of 50 with value 40 stays 50; with value 70 it becomes 70.
    void setLastIdentity(const db::Table& table, qint64 value) override {
        if (value <= 0) {
            return;
        }
        const QVariantList params{table.name, value};
        m_db.exec(u"UPDATE sqlite_sequence SET seq = max(seq, ?2) WHERE name = ?1"_s, params);
        // The row is inserted only when the table has none yet, so together with the UPDATE above
        // exactly one row results.
        m_db.exec(u"INSERT INTO sqlite_sequence (name, seq) SELECT ?1, ?2 WHERE NOT EXISTS "
                  u"(SELECT 1 FROM sqlite_sequence WHERE name = ?1)"_s,
                  params);
    }
    // The index is looked up by its exact name in sqlite_master.
    bool hasIndex(const QString& name) override {
        return m_db.scalar(u"SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ?"_s, {name})
                   .toInt() > 0;
    }
    // The note is not used here; the result is the file's integrity check.
    QStringList storeCheck(QString*) override { return m_db.integrityCheck(); }

private:
    // Safe to call repeatedly. It is called from startTable, finishTable, commit, rollback and the
    // destructor.
    void finalizeInsert() {
        if (m_insert) {
            sqlite3_finalize(m_insert);
            m_insert = nullptr;
        }
    }
    SqliteHandle m_db;
    sqlite3_stmt* m_insert = nullptr;
    QString m_table;
};

// ---- PostgreSQL ---------------------------------------------------------------------------

// The COPY text format: fields split by tabs, \N for NULL, backslash escapes.
void unescapeCopy(const char* p, const char* end, QByteArray& out) {
    // Sized to the input first because unescaping only shrinks the text: each escape of two to
    // four bytes becomes one byte. The size is trimmed to what was written at the end.
    out.resize(end - p);
    char* o = out.data();
    while (p < end) {
        // Runs without a backslash (most of any text, JSON included) are copied as they are.
        const auto* slash = static_cast<const char*>(std::memchr(p, '\\', static_cast<size_t>(end - p)));
        const char* runEnd = slash ? slash : end;
        std::memcpy(o, p, static_cast<size_t>(runEnd - p));
        o += runEnd - p;
        p = runEnd;
        if (p == end) {
            break;
        }
        char c = *p++;
        // A backslash that is the very last byte is kept as it is.
        if (c == '\\' && p < end) {
            c = *p++;
            switch (c) {
            case 'n':
                c = '\n';
                break;
            case 'r':
                c = '\r';
                break;
            case 't':
                c = '\t';
                break;
            case 'b':
                c = '\b';
                break;
            case 'f':
                c = '\f';
                break;
            case 'v':
                c = '\v';
                break;
            // Takes up to two hex digits, so "\x7f" gives 127 and "\x4" gives 4.
            case 'x': {
                int v = 0;
                for (int k = 0; k < 2 && p < end && std::isxdigit(static_cast<unsigned char>(*p)); ++k, ++p) {
                    v = v * 16 + (std::isdigit(static_cast<unsigned char>(*p))
                                      ? *p - '0'
                                      : (std::tolower(*p) - 'a' + 10));
                }
                c = static_cast<char>(v);
                break;
            }
            // Up to three octal digits make one byte, so "\101" gives 65. Any other character
            // after a backslash stands for itself, so a doubled backslash gives one backslash.
            default:
                if (c >= '0' && c <= '7') {
                    int v = c - '0';
                    for (int k = 0; k < 2 && p < end && *p >= '0' && *p <= '7'; ++k, ++p) {
                        v = v * 8 + (*p - '0');
                    }
                    c = static_cast<char>(v);
                }
                break;
            }
        }
        *o++ = c;
    }
    out.resize(o - out.data());
}

// Appends to out without clearing it. Only backslash, newline, carriage return and tab are
// escaped, the bytes that would otherwise start an escape or end a field or row. For example, a
// tab in the text becomes backslash and t.
void escapeCopy(const char* p, qsizetype n, QByteArray& out) {
    for (qsizetype i = 0; i < n; ++i) {
        const char c = p[i];
        switch (c) {
        case '\\':
            out.append("\\\\", 2);
            break;
        case '\n':
            out.append("\\n", 2);
            break;
        case '\r':
            out.append("\\r", 2);
            break;
        case '\t':
            out.append("\\t", 2);
            break;
        default:
            out.append(c);
        }
    }
}

// The digit's value, or -1 for any byte that is not a hex digit.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// "2018-03-07 12:34:56.5" as the embedded store keeps every date: "2018-03-07 12:34:56.500".
void canonicalDate(QByteArray& text) {
    // Only text with a space at index 10 and at least 19 bytes is touched. "2018-03-07 12:34:56"
    // gets ".000" appended, and a fraction shorter than three digits is padded with zeros. A
    // longer fraction, such as six digits, is left as it is.
    if (text.size() < 19 || text[10] != ' ') {
        return;
    }
    if (text.size() == 19) {
        text.append(".000");
        return;
    }
    if (text[19] == '.') {
        while (text.size() < 23) {
            text.append('0');
        }
    }
}

// One connection to the company's database. Rows are read with COPY ... TO STDOUT and written with
// COPY ... FROM STDIN, both in the text format.
class PostgresData final : public CompanyData {
public:
    PostgresData(const db::ServerAddress& server, const QString& user, const QString& password,
                 const QString& database)
        : m_link(server, user, password, database) {}

    db::Backend backend() const override { return db::Backend::Postgres; }
    static QString name(const QString& n) { return db::quotedName(db::Backend::Postgres, n); }
    static QString names(const QStringList& n) {
        return db::quotedNames(db::Backend::Postgres, n).join(u',');
    }
    void exec(const QString& sql) override { m_link.exec(sql); }
    std::vector<QStringList> rows(const QString& sql) override { return m_link.rows(sql); }

    // The fingerprint, the version and every table are read inside this one transaction, so they
    // all describe the same moment while others keep working.
    void beginSnapshot() override { m_link.exec(u"BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"_s); }
    // The whole load is one transaction; nothing of it is visible until commit().
    void beginLoad() override { m_link.exec(u"BEGIN"_s); }
    void commit() override { m_link.exec(u"COMMIT"_s); }
    void rollback() override {
        try {
            m_link.exec(u"ROLLBACK"_s);
        } catch (const Error&) {
        }
    }

    // Each call of the copyOut callback is taken as one row. Its fields are split at tabs in
    // column order and parsed by the column's declared type into the reused values vector.
    void readTable(const db::Table& table, const QStringList& columns, const RowCallback& row) override {
        const std::vector<ColumnType> types = typesOf(table, columns);
        std::vector<Value> values(types.size());
        m_link.copyOut(u"COPY %1 (%2) TO STDOUT"_s.arg(name(table.name), names(columns)),
                       [&](const char* data, int size) {
                           const char* p = data;
                           const char* end = data + size;
                           for (size_t i = 0; i < types.size(); ++i) {
                               const char* tab = static_cast<const char*>(std::memchr(p, '\t', end - p));
                               const char* fieldEnd = tab ? tab : end;
                               parseField(p, fieldEnd, types[i], values[i]);
                               p = tab ? tab + 1 : end;
                           }
                           row(values);
                       });
    }

    // The column types are kept for append, the send buffer is emptied and the COPY is opened;
    // rows can only be sent until finishTable.
    void startTable(const db::Table& table, const QStringList& columns) override {
        m_types = typesOf(table, columns);
        m_buffer.clear();
        m_link.copyInStart(u"COPY %1 (%2) FROM STDIN"_s.arg(name(table.name), names(columns)));
    }
    // Builds one COPY text line per row into m_buffer, converting each value by both its kind and
    // the target column's type.
    void append(const std::vector<Value>& row) override {
        char number[64];
        for (size_t i = 0; i < row.size(); ++i) {
            if (i > 0) {
                m_buffer.append('\t');
            }
            const Value& v = row[i];
            const ColumnType type = m_types[i];
            switch (v.kind) {
            case Value::Kind::Null:
                m_buffer.append("\\N", 2);
                break;
            case Value::Kind::Int:
                // An integer going to a Bit column is written as t or f, any non-zero value being
                // t.
                if (type == ColumnType::Bit) {
                    m_buffer.append(v.i != 0 ? 't' : 'f');
                } else {
                    const auto r = std::to_chars(number, number + sizeof number, v.i);
                    m_buffer.append(number, r.ptr - number);
                }
                break;
            case Value::Kind::Real: {
                // Money goes out with four decimals, so 12.5 is sent as "12.5000".
                if (type == ColumnType::Money) {
                    // The copy checked the range (RowChecks): a value that still does not fit the
                    // buffer is refused, never sent cut short.
                    const int n = std::snprintf(number, sizeof number, "%.4f", v.d);
                    if (n <= 0 || n >= static_cast<int>(sizeof number)) {
                        throw Error(u"Tutar sunucuya yazılamadı: %1"_s.arg(v.d));
                    }
                    m_buffer.append(number, n);
                } else if ((type == ColumnType::Int || type == ColumnType::Identity) &&
                           std::trunc(v.d) == v.d && std::fabs(v.d) < 9e15) {
                    const auto r = std::to_chars(number, number + sizeof number, static_cast<qint64>(v.d));
                    m_buffer.append(number, r.ptr - number);
                } else if (type == ColumnType::Bit) {
                    m_buffer.append(v.d != 0 ? 't' : 'f');
                } else if (std::isnan(v.d)) {
                    m_buffer.append("NaN");
                } else if (std::isinf(v.d)) {
                    m_buffer.append(v.d > 0 ? "Infinity" : "-Infinity");
                } else {
                    // Any other real is written with the shortest digits that read back to the
                    // same double.
                    const auto r = std::to_chars(number, number + sizeof number, v.d);
                    m_buffer.append(number, r.ptr - number);
                }
                break;
            }
            case Value::Kind::Text:
                escapeCopy(v.bytes.constData(), v.bytes.size(), m_buffer);
                break;
            case Value::Kind::Blob: {
                static const char hex[] = "0123456789abcdef";
                // bytea goes out in hex form; the backslash is doubled because COPY removes one
                // level of escaping before the value is read.
                m_buffer.append("\\\\x", 3);
                for (const char c : v.bytes) {
                    const auto b = static_cast<unsigned char>(c);
                    m_buffer.append(hex[b >> 4]);
                    m_buffer.append(hex[b & 15]);
                }
                break;
            }
            }
        }
        m_buffer.append('\n');
        // Sent in chunks of about 1 MiB, so a large table never sits whole in memory.
        if (m_buffer.size() >= (1 << 20)) {
            m_link.copyInSend(m_buffer);
            m_buffer.clear();
        }
    }
    // Sends whatever is left in the buffer, then ends the COPY; the table's rows are not in until
    // this is done.
    void finishTable() override {
        if (!m_buffer.isEmpty()) {
            m_link.copyInSend(m_buffer);
            m_buffer.clear();
        }
        m_link.copyInFinish();
    }

    // Gives 0 when the table has no sequence. When is_called is false the next key handed out is
    // last_value itself, so the last key used is one less. A fresh sequence, last_value 1 and not
    // called, therefore gives 0.
    qint64 lastIdentity(const db::Table& table) override {
        const QString sequence = sequenceOf(table);
        if (sequence.isEmpty()) {
            return 0;
        }
        const auto r = m_link.rows(u"SELECT last_value, is_called FROM %1"_s.arg(sequence));
        if (r.empty()) {
            return 0;
        }
        const qint64 last = r.front().value(0).toLongLong();
        return r.front().value(1) == u"t"_s ? last : last - 1;
    }
    // Sets the sequence to the greatest of the value copied, the highest key now in the table and
    // 1. It is marked as called only when the value or the highest key is above zero. For example,
    // value 0 and a highest key of 120 give setval(120, true), next key 121. An empty table with
    // value 0 gives setval(1, false), next key 1.
    void setLastIdentity(const db::Table& table, qint64 value) override {
        const QString sequence = sequenceOf(table);
        if (sequence.isEmpty()) {
            return;
        }
        const QString id = name(table.identityColumn());
        // At least the highest key copied, whatever the original's sequence said.
        m_link.exec(
            u"SELECT setval(CAST($1 AS regclass), GREATEST(CAST($2 AS bigint), (SELECT COALESCE(MAX(%1), "
            u"0) FROM %2), 1), GREATEST(CAST($2 AS bigint), (SELECT COALESCE(MAX(%1), 0) FROM %2)) > 0)"_s
                .arg(id, name(table.name)),
            {sequence, value});
    }
    // The index is looked up in lower case within the current schema.
    bool hasIndex(const QString& name) override {
        return m_link
                   .scalar(
                       u"SELECT COUNT(*) FROM pg_indexes WHERE schemaname = current_schema() AND indexname = $1"_s,
                       {name.toLower()})
                   .toInt() > 0;
    }
    // Needs the amcheck extension. Without it the note is filled (when one is given) and an empty
    // list is returned, no index having been checked.
    QStringList storeCheck(QString* note) override {
        const bool available =
            m_link.scalar(u"SELECT COUNT(*) FROM pg_extension WHERE extname = 'amcheck'"_s).toInt() > 0;
        if (!available) {
            if (note) {
                *note = u"Sunucuda amcheck eklentisi kurulu değil: indeksler denetlenmedi."_s;
            }
            return {};
        }
        QStringList problems;
        const auto indexes = m_link.rows(
            u"SELECT c.relname, c.oid FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid JOIN pg_am a "
            u"ON "
            u"a.oid = c.relam JOIN pg_namespace n ON n.oid = c.relnamespace WHERE a.amname = 'btree' AND "
            u"n.nspname = current_schema()"_s);
        // Every btree index of the current schema is checked with its heap; each failure becomes a
        // line "index: message" and the loop goes on to the next index.
        for (const QStringList& index : indexes) {
            try {
                m_link.exec(u"SELECT bt_index_check(CAST(CAST($1 AS oid) AS regclass), true)"_s,
                            {index.value(1)});
            } catch (const Error& e) {
                problems << u"%1: %2"_s.arg(index.value(0), e.message());
            }
        }
        return problems;
    }

private:
    // The identity column's sequence, schema and name each quoted; empty when there is none.
    QString sequenceOf(const db::Table& table) {
        // pg_get_serial_sequence gives the sequence owned by the identity column, or NULL. A NULL
        // matches no oid, so the query gives no row and the result is empty. Otherwise schema and
        // name are read back and each is quoted for use in FROM and setval.
        const QString id = table.identityColumn();
        if (id.isEmpty()) {
            return {};
        }
        const auto r =
            m_link.rows(u"SELECT n.nspname, s.relname FROM pg_class s JOIN pg_namespace n ON n.oid = "
                        u"s.relnamespace WHERE s.oid = CAST(pg_get_serial_sequence($1, $2) AS regclass)"_s,
                        {table.name, id.toLower()});
        if (r.empty()) {
            return {};
        }
        return db::Dialect::quoteIdentifier(r.front().value(0)) + u'.' +
               db::Dialect::quoteIdentifier(r.front().value(1));
    }

    static void parseField(const char* p, const char* end, ColumnType type, Value& v) {
        // Only a field of exactly the two bytes backslash and N is NULL; anything else is parsed
        // by the column type.
        if (end - p == 2 && p[0] == '\\' && p[1] == 'N') {
            v.kind = Value::Kind::Null;
            return;
        }
        switch (type) {
        case ColumnType::Identity:
        case ColumnType::Int: {
            v.kind = Value::Kind::Int;
            // Whole integers are read as they come; COPY text holds no escapes for them.
            std::from_chars(p, end, v.i);
            return;
        }
        case ColumnType::Float:
        case ColumnType::Money: {
            v.kind = Value::Kind::Real;
            // Shortest round-trip digits (float8) or the numeric's decimals: both read exactly as
            // strtod reads them; what from_chars does not take ("NaN", "Infinity") goes to strtod.
            const auto r = std::from_chars(p, end, v.d);
            if (r.ec != std::errc() || r.ptr != end) {
                std::string s(p, end);
                v.d = std::strtod(s.c_str(), nullptr);
            }
            return;
        }
        case ColumnType::Bit:
            v.kind = Value::Kind::Int;
            // PostgreSQL writes booleans as t or f; only t counts as 1.
            v.i = (p < end && *p == 't') ? 1 : 0;
            return;
        case ColumnType::Binary: {
            // bytea comes as "\\x0a0b…" (the backslash doubled by COPY).
            v.kind = Value::Kind::Blob;
            QByteArray raw;
            // After unescaping, the optional "\x" is skipped and the digits are taken in pairs.
            // For example "\x0a0b" gives the two bytes 0x0a and 0x0b; an odd trailing digit is
            // dropped by the integer halving.
            unescapeCopy(p, end, raw);
            const qsizetype start = raw.startsWith("\\x") ? 2 : 0;
            v.bytes.resize((raw.size() - start) / 2);
            for (qsizetype i = 0; i < v.bytes.size(); ++i) {
                v.bytes[i] =
                    static_cast<char>(hexDigit(raw[start + 2 * i]) * 16 + hexDigit(raw[start + 2 * i + 1]));
            }
            return;
        }
        case ColumnType::DateTime:
            v.kind = Value::Kind::Text;
            // Dates are kept as text in the same form the embedded store uses, so both stores give
            // equal fingerprints and equal copies.
            unescapeCopy(p, end, v.bytes);
            canonicalDate(v.bytes);
            return;
        case ColumnType::Text:
        case ColumnType::WideFixedText:
            v.kind = Value::Kind::Text;
            unescapeCopy(p, end, v.bytes);
            return;
        }
    }

    // m_types belongs to the table started last and must match the rows passed to append; m_buffer
    // holds COPY data not yet sent.
    PgLink m_link;
    std::vector<ColumnType> m_types;
    QByteArray m_buffer;
};

bool isIndexStatement(const QString& s) {
    return s.startsWith(u"CREATE INDEX"_s, Qt::CaseInsensitive) ||
           s.startsWith(u"CREATE UNIQUE INDEX"_s, Qt::CaseInsensitive);
}

// The name of the index a CREATE [UNIQUE] INDEX statement makes.
QString indexName(const QString& statement) {
    // Skips UNIQUE and IF NOT EXISTS and captures the next word. For example "CREATE UNIQUE INDEX
    // IF NOT EXISTS IX_A ON ..." gives "IX_A"; a statement that does not match gives an empty
    // string.
    static const QRegularExpression re(uR"(^CREATE\s+(?:UNIQUE\s+)?INDEX\s+(?:IF\s+NOT\s+EXISTS\s+)?(\w+))"_s,
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(statement).captured(1);
}

} // namespace

// The store is opened with the mode given, in the same way as the SqliteHandle it wraps.
std::unique_ptr<CompanyData> CompanyData::sqlite(const QString& path, SqliteHandle::Mode mode) {
    return std::make_unique<SqliteData>(path, mode);
}

// Connects to the database named by the last argument with the login given.
std::unique_ptr<CompanyData> CompanyData::postgres(const db::ServerAddress& server, const QString& user,
                                                   const QString& password, const QString& database) {
    return std::make_unique<PostgresData>(server, user, password, database);
}

// The highest version recorded in the version table. A failing query (no such table) and a value
// that is not a number (an empty table gives an empty MAX) both become the same File-category
// Error.
int storedVersion(CompanyData& data) {
    QString v;
    try {
        v = data.scalar(u"SELECT MAX(Surum) FROM KalvoSurum"_s);
    } catch (const Error&) {
        throw Error(u"Bu dosya bir Kalvo firması değil (sürüm kaydı yok)."_s, Error::Category::File);
    }
    bool ok = false;
    const int version = v.toInt(&ok);
    if (!ok) {
        throw Error(u"Bu dosya bir Kalvo firması değil (sürüm kaydı yok)."_s, Error::Category::File);
    }
    return version;
}

// One SELECT per schema table with the row count, the highest identity value when there is one,
// and the sums listed below. The lines come out in schema order, each "table label<TAB>value", so
// compare can pair them by position. rows adds up the counts and gives the progress total.
Fingerprint Fingerprint::of(CompanyData& data) {
    // Amounts and quantities that balances, statements and open quantities are made of.
    static const QHash<QString, QStringList> sums = {
        {u"TBLHesap"_s, {u"Borc"_s, u"Alacak"_s}},
        {u"TBLHareket"_s, {u"Toplam"_s}},
        {u"TBLHarDetay"_s, {u"StokMiktar"_s, u"StokKMiktar"_s, u"StokBTutar"_s}},
    };
    Fingerprint f;
    const db::Backend b = data.backend();
    for (const db::Table& t : db::Schema::tables()) {
        QStringList parts{u"COUNT(*)"_s};
        QStringList labels{u"satır"_s};
        if (const QString id = t.identityColumn(); !id.isEmpty()) {
            parts << u"MAX(%1)"_s.arg(db::quotedName(b, id));
            labels << u"en büyük %1"_s.arg(id);
        }
        for (const QString& c : sums.value(t.name)) {
            parts << u"SUM(%1)"_s.arg(db::quotedName(b, c));
            labels << u"%1 toplamı"_s.arg(c);
        }
        const auto r = data.rows(u"SELECT %1 FROM %2"_s.arg(parts.join(u", "_s), db::quotedName(b, t.name)));
        const QStringList values = r.empty() ? QStringList() : r.front();
        f.rows += values.value(0).toLongLong();
        for (int i = 0; i < labels.size(); ++i) {
            f.lines << u"%1 %2\t%3"_s.arg(t.name, labels[i], values.value(i));
        }
    }
    return f;
}

// The original's lines are paired with the copy's by position. Equal text passes, as do two
// numbers within a relative 1e-9: 1000.0000000001 against 1000 differs by 1e-10, under the allowed
// 1e-6. An empty original value against a copy's 0 passes too. Lines beyond the original's count
// are not looked at.
QStringList Fingerprint::compare(const Fingerprint& original, const Fingerprint& copy) {
    QStringList differences;
    for (int i = 0; i < original.lines.size(); ++i) {
        const QString a = original.lines[i];
        const QString b = copy.lines.value(i);
        const QString what = a.section(u'\t', 0, 0);
        const QString va = a.section(u'\t', 1);
        const QString vb = b.section(u'\t', 1);
        if (va == vb) {
            continue;
        }
        bool okA = false;
        bool okB = false;
        const double da = va.toDouble(&okA);
        const double db = vb.toDouble(&okB);
        // Sums of quantities may differ in their last binary digit between the two stores.
        if (okA && okB && std::fabs(da - db) <= 1e-9 * std::max(1.0, std::fabs(da))) {
            continue;
        }
        if (va.isEmpty() && okB && db == 0) {
            continue;
        }
        differences << u"%1: asıl %2, kopya %3"_s.arg(what, va.isEmpty() ? u"boş"_s : va,
                                                      vb.isEmpty() ? u"boş"_s : vb);
    }
    return differences;
}

namespace {

// Statements of the creation script that make the tables the rows go into; the rest (indexes,
// and whatever else the program keeps up to date from the rows: its triggers, search tables)
// is made once the rows are in, so that nothing of it runs while they are copied.
bool isBeforeRows(const QString& s) {
    // Matches CREATE TABLE, CREATE TEMP TABLE, CREATE COLLATION and INSERT, case-insensitively and
    // after leading whitespace. Every other statement waits until the rows are in.
    static const QRegularExpression re(uR"(^\s*(CREATE\s+(TEMP\s+)?TABLE|CREATE\s+COLLATION|INSERT)\b)"_s,
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(s).hasMatch();
}

// Rows of one table on their way from the thread that reads them to the one that writes them,
// in a few batches that go back and forth: their values' buffers are reused, so nothing is
// allocated per row. The writer (the caller's thread, which also tells the progress) stops the
// reader by stop(); a failure of the reader reaches the writer through next().
class RowPipe {
public:
    using Batch = std::vector<std::vector<Value>>;
    // At most four batches of 256 rows, 1024 rows, are in flight between the two threads at any
    // time.
    static constexpr size_t kRows = 256;

    // All four batches start on the free list; the reader takes them, and the writer gives them
    // back once their rows are written.
    RowPipe() {
        for (auto& b : m_batches) {
            m_free.push_back(&b);
        }
    }
    // Reader: an empty batch to fill, nullptr once the writer stopped.
    Batch* take() {
        std::unique_lock lock(m_mutex);
        // A stop is seen even while free batches are waiting, so the reader gives up at its next
        // take.
        m_changed.wait(lock, [&] { return m_stopped || !m_free.empty(); });
        if (m_stopped) {
            return nullptr;
        }
        Batch* b = m_free.front();
        m_free.pop_front();
        return b;
    }
    // The count can be below kRows for the last batch; the slots beyond it keep rows of earlier
    // use and must not be read.
    void pass(Batch* b, size_t rows) {
        {
            const std::lock_guard lock(m_mutex);
            m_full.emplace_back(b, rows);
        }
        m_changed.notify_all();
    }
    // A null failure means the table was read to its end, or the reader left because the writer
    // stopped it.
    void finish(std::exception_ptr failure) {
        {
            const std::lock_guard lock(m_mutex);
            m_finished = true;
            m_failure = std::move(failure);
        }
        m_changed.notify_all();
    }
    // Writer: the next batch and its row count; false when the reader is done.
    bool next(Batch*& b, size_t& rows) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_finished || !m_full.empty(); });
        // Full batches are handed out before the end or a failure is reported. The rows read
        // before a reader failure are therefore still written, and then the failure is rethrown
        // here on the writer's thread.
        if (!m_full.empty()) {
            std::tie(b, rows) = m_full.front();
            m_full.pop_front();
            return true;
        }
        if (m_failure) {
            std::rethrow_exception(m_failure);
        }
        return false;
    }
    // The batch goes back to the free list with its slots and their buffers, ready for the reader
    // to refill.
    void giveBack(Batch* b) {
        {
            const std::lock_guard lock(m_mutex);
            m_free.push_back(b);
        }
        m_changed.notify_all();
    }
    // From now on take() returns nullptr; the writer calls this before joining the reader on any
    // failure of its own.
    void stop() {
        {
            const std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
    }

    // A row copied into a batch's slot, into the buffers the slot has.
    static void copyRow(const std::vector<Value>& row, std::vector<Value>& slot) {
        // Resizing existing slots and buffers reuses their memory once a batch has held rows,
        // which is how no allocation per row is made.
        slot.resize(row.size());
        for (size_t i = 0; i < row.size(); ++i) {
            const Value& v = row[i];
            Value& to = slot[i];
            to.kind = v.kind;
            to.i = v.i;
            to.d = v.d;
            if (v.kind == Value::Kind::Text || v.kind == Value::Kind::Blob) {
                to.bytes.resize(v.bytes.size());
                if (!v.bytes.isEmpty()) {
                    std::memcpy(to.bytes.data(), v.bytes.constData(), static_cast<size_t>(v.bytes.size()));
                }
            }
        }
    }

private:
    // The batches live in the pipe; m_free and m_full only move pointers to them between the
    // threads.
    std::array<Batch, 4> m_batches;
    std::deque<Batch*> m_free;
    std::deque<std::pair<Batch*, size_t>> m_full;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopped = false;
    bool m_finished = false;
    std::exception_ptr m_failure;
};

// The writer stopped the reader (a refused row, a cancel): not a failure of its own.
struct ReaderStopped {};

// One table read by from on a thread of its own while to writes the rows read before: the
// server (or the source file) and the target work at once. Each row is checked on its way.
void copyTable(CompanyData& from, CompanyData& to, const db::Table& t, const QStringList& columns,
               Progress& progress) {
    // The checks are built for the target store's rules, and the target's table is opened before
    // the reader starts.
    const RowChecks checks(t, columns, to.backend());
    to.startTable(t, columns);
    RowPipe pipe;
    // The reader captures the locals by reference, which is why every path out of this function
    // joins it first.
    std::thread reader([&] {
        try {
            RowPipe::Batch* batch = nullptr;
            size_t filled = 0;
            from.readTable(t, columns, [&](const std::vector<Value>& row) {
                if (!batch) {
                    // A null batch means the writer stopped; throwing unwinds out of readTable,
                    // which ends the source's statement or COPY.
                    batch = pipe.take();
                    if (!batch) {
                        throw ReaderStopped{};
                    }
                    filled = 0;
                }
                // A batch only grows the first time it is filled this far; later fills reuse its
                // slots.
                if (batch->size() <= filled) {
                    batch->resize(filled + 1);
                }
                RowPipe::copyRow(row, (*batch)[filled]);
                if (++filled == RowPipe::kRows) {
                    pipe.pass(batch, filled);
                    batch = nullptr;
                }
            });
            // A last batch with fewer than kRows rows is still passed on.
            if (batch) {
                pipe.pass(batch, filled);
            }
            pipe.finish(nullptr);
        } catch (const ReaderStopped&) {
            // A stop asked for by the writer ends the reader without a failure; the writer already
            // holds its own exception.
            pipe.finish(nullptr);
        } catch (...) {
            // Any other exception, from the source or from copying a row, is carried to the writer
            // through next().
            pipe.finish(std::current_exception());
        }
    });
    // Each row is checked before it reaches the target, so a refused row is never written; the
    // progress advances once per row written.
    try {
        RowPipe::Batch* batch = nullptr;
        size_t rows = 0;
        while (pipe.next(batch, rows)) {
            for (size_t r = 0; r < rows; ++r) {
                checks.check((*batch)[r]);
                to.append((*batch)[r]);
                progress.advance();
            }
            pipe.giveBack(batch);
        }
    } catch (...) {
        // The reader is stopped and joined before the exception leaves. Leaving a joinable
        // std::thread would terminate the program, and the reader still uses this frame's locals.
        pipe.stop();
        reader.join();
        throw;
    }
    reader.join();
    // Reached only after every row was written; only then is the table's insert or COPY ended.
    to.finishTable();
}

// Every table of the schema, column by column under the program's names.
void copyRows(CompanyData& from, CompanyData& to, Progress& progress) {
    // Every column the schema declares is copied under its own name, table by table in schema
    // order, with a progress step per table.
    for (const db::Table& t : db::Schema::tables()) {
        progress.step(u"%1 kopyalanıyor"_s.arg(t.name));
        QStringList columns;
        for (const db::Column& c : t.columns) {
            columns << c.name;
        }
        copyTable(from, to, t, columns, progress);
    }
}

// The program's own objects of the creation script that were held back; a unique code index
// only where the original has it (an older company may still hold duplicate codes, which its
// own opening reports).
void createAfterRows(CompanyData& from, CompanyData& to, const QStringList& statements) {
    // Statements run in script order. A unique code index is made only when the source has an
    // index of that name; every other statement, indexes included, runs as it stands.
    for (const QString& statement : statements) {
        bool uniqueCode = false;
        if (isIndexStatement(statement)) {
            for (const db::UniqueCode& code : db::Schema::uniqueCodes()) {
                uniqueCode = uniqueCode || indexName(statement).compare(code.index, Qt::CaseInsensitive) == 0;
            }
        }
        if (uniqueCode && !from.hasIndex(indexName(statement))) {
            continue;
        }
        to.exec(statement);
    }
}

// Runs after the rows are in, so PostgreSQL's setval also sees the highest key copied. Each source
// counter passes checkLastIdentity before it is set on the target.
void copyIdentities(CompanyData& from, CompanyData& to) {
    for (const db::Table& t : db::Schema::tables()) {
        if (!t.identityColumn().isEmpty()) {
            const qint64 last = from.lastIdentity(t);
            checkLastIdentity(t, last);
            to.setLastIdentity(t, last);
        }
    }
}

} // namespace

void copyCompanyData(CompanyData& from, CompanyData& to, Progress& progress) {
    progress.step(u"Kaynak okunuyor"_s);
    // The snapshot opens first, so the version, the fingerprint and every table come from one
    // moment.
    from.beginSnapshot();
    try {
        const int version = storedVersion(from);
        // Only the exact schema version is copied, older ones included, because the target is
        // built from this program's own creation script.
        if (version != db::Schema::version()) {
            throw Error(
                u"Kaynak firmanın veritabanı sürümü %1, programınki %2: önce firmayı bu sürümle açın."_s
                    .arg(version)
                    .arg(db::Schema::version()));
        }
        // One pass over the original's tables: its fingerprint also counts the rows to copy.
        const Fingerprint original = Fingerprint::of(from);
        progress.setTotal(original.rows);

        // Tables first; indexes and the rest after the rows (much faster than keeping them up to
        // date row by row, and nothing runs on the rows while they come in).
        QStringList afterRows;
        to.beginLoad();
        try {
            // The script of the target's own store is split in two: table statements run now, and
            // the rest is held back in script order.
            for (const QString& statement : db::Dialect::create(to.backend())->creationScript()) {
                if (isBeforeRows(statement)) {
                    to.exec(statement);
                } else {
                    afterRows << statement;
                }
            }
            copyRows(from, to, progress);
            progress.step(u"İndeksler oluşturuluyor"_s);
            createAfterRows(from, to, afterRows);
            // The open debt's sums: made from the copied lines, never taken from the source.
            for (const QString& statement : db::OpenDebtSums::rebuildStatements(to.backend())) {
                to.exec(statement);
            }
            copyIdentities(from, to);
            // Committing ends the load; on SQLite this is also the single sync of the file.
            to.commit();
        } catch (...) {
            // The target's load is undone on any failure before the exception goes on to the outer
            // catch, which ends the source's snapshot.
            to.rollback();
            throw;
        }
        // The source's snapshot is ended before the copy is checked. If the check throws, the
        // outer catch rolls back again, and that second rollback's error is dropped.
        from.rollback();
        progress.step(u"Kopya denetleniyor"_s);
        // The copy's fingerprint is read after the commit, so the check covers what was actually
        // stored.
        const QStringList differences = Fingerprint::compare(original, Fingerprint::of(to));
        if (!differences.isEmpty()) {
            // This throws after the commit, so the rows written stay in the target when it does.
            throw Error(u"Kopya asılla aynı değil:\n"_s + differences.join(u'\n'));
        }
    } catch (...) {
        from.rollback();
        throw;
    }
}

} // namespace kalvo::backup
