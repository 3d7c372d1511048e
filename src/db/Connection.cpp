#include "db/Connection.h"

#include "base/Error.h"
#include "base/Money.h"
#include "db/ChangeHistory.h"
#include "db/CompanyStore.h"
#include "db/DriverSupport.h"
#include "db/HistoryChain.h"
#include "db/KeyLimit.h"
#include "db/NetworkFolder.h"
#include "db/OpenDebtSums.h"
#include "db/PasswordHash.h"
#include "db/Schema.h"
#include "db/SearchIndex.h"
#include "db/SqlNames.h"
#include "db/SqliteFunctions.h"
#include "db/TurkishText.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QSysInfo>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <libpq-fe.h>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <unordered_map>

using namespace Qt::StringLiterals;

namespace kalvo::db {
namespace {

bool looksLikeLoginFailure(const QString& message) {
    static const QRegularExpression re(
        u"(authentication failed|password|28P01|28000|no pg_hba\\.conf entry|role .* does not exist)"_s,
        QRegularExpression::CaseInsensitiveOption);
    return re.match(message).hasMatch();
}

// The stored spelling of a company whose name differs from the typed one only in case, by
// Turkish rules; nothing when there is none or the store cannot be listed.
std::optional<QString> storedSpelling(const ServerAddress& server, const QString& user,
                                      const QString& password, const QString& company) {
    try {
        const auto stored = CompanyStore(server, user, password).find(company);
        if (stored && *stored != company) {
            return stored;
        }
    } catch (const Error&) {
    }
    return std::nullopt;
}

// Decides why a PostgreSQL connection to the company database failed, by the SQLSTATE the
// server gave (a user who may not connect to the maintenance database is told the same), and by
// the message's wording only when no code came back (the server was not reached).
Error classifyPostgresFailure(const ServerAddress& s, const QString& user, const QString& password,
                              const QString& database, const QString& message) {
    const QString code = postgresConnectFailureCode(s, user, password, database);
    // Said in Turkish, with the server's own words after it for whoever looks after the server.
    const QString said = u"\nSunucunun iletisi: "_s + message.trimmed();
    if (code == u"3D000"_s) {
        return Error(u"Firma sunucuda bulunamadı (veritabanı %1)."_s.arg(database) + said,
                     Error::Category::DatabaseMissing);
    }
    if (code == u"28P01"_s || code == u"28000"_s || (code.isEmpty() && looksLikeLoginFailure(message))) {
        return Error(u"'%1' kullanıcısının girişi sunucu tarafından reddedildi."_s.arg(user) + said,
                     Error::Category::LoginFailed);
    }
    return Error(u"Sunucuya bağlanılamadı (%1:%2). Sunucunun çalıştığını ve adresin doğru olduğunu "
                 u"denetleyin."_s.arg(s.host)
                     .arg(s.port) +
                 said);
}

using Converter = QVariant (*)(const QVariant&);

// "yyyy-MM-dd", "yyyy-MM-dd HH:mm", "yyyy-MM-dd HH:mm:ss" or "yyyy-MM-dd HH:mm:ss.zzz"; nothing
// for anything else (the general parser then decides).
std::optional<QDateTime> readCanonicalDateTime(const QString& s) {
    const qsizetype n = s.size();
    if (n != 10 && n != 16 && n != 19 && n != 23) {
        return std::nullopt;
    }
    auto number = [&](qsizetype at, int digits, int& out) {
        out = 0;
        for (int i = 0; i < digits; ++i) {
            const char16_t c = s[at + i].unicode();
            if (c < u'0' || c > u'9') {
                return false;
            }
            out = out * 10 + (c - u'0');
        }
        return true;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0;
    if (s[4] != u'-' || s[7] != u'-' || !number(0, 4, y) || !number(5, 2, mo) || !number(8, 2, d)) {
        return std::nullopt;
    }
    if (n >= 16 && (s[10] != u' ' || s[13] != u':' || !number(11, 2, h) || !number(14, 2, mi))) {
        return std::nullopt;
    }
    if (n >= 19 && (s[16] != u':' || !number(17, 2, sec))) {
        return std::nullopt;
    }
    if (n == 23 && (s[19] != u'.' || !number(20, 3, ms))) {
        return std::nullopt;
    }
    const QDate date(y, mo, d);
    const QTime time(h, mi, sec, ms);
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    return QDateTime(date, time);
}

QVariant asDateTime(const QVariant& v) {
    if (v.isNull()) {
        return QVariant(QMetaType(QMetaType::QDateTime));
    }
    if (v.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = v.toDateTime();
        return QDateTime(dt.date(), dt.time());
    }
    if (v.typeId() == QMetaType::QDate) {
        return QDateTime(v.toDate(), QTime(0, 0));
    }
    QString s = v.toString().trimmed();
    s.replace(u'T', u' ');
    // The form every date is written in, read without the general parser: reports read
    // a hundred thousand of them at a time.
    if (const auto dt = readCanonicalDateTime(s)) {
        return *dt;
    }
    for (const auto* fmt :
         {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(s, QString::fromLatin1(fmt));
        if (dt.isValid()) {
            return dt;
        }
    }
    return v;
}

QVariant asMoney(const QVariant& v) {
    if (v.isNull()) {
        return QVariant(QMetaType(QMetaType::Double));
    }
    try {
        const auto m = Money::fromVariant(v);
        return m ? QVariant(m->toDouble()) : v;
    } catch (const Error&) {
        return v; // past the money range (written by another program): as stored, never wrapped
    }
}

QVariant asDouble(const QVariant& v) {
    if (v.isNull()) {
        return QVariant(QMetaType(QMetaType::Double));
    }
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? QVariant(d) : v;
}

// Whole numbers become int; anything else (12.5 from a computed column) is kept as it came.
QVariant asInt(const QVariant& v) {
    if (v.isNull()) {
        return QVariant(QMetaType(QMetaType::Int));
    }
    bool ok = false;
    qlonglong i = 0;
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const double d = v.toDouble();
        if (std::trunc(d) != d || std::fabs(d) > 2147483647.0) {
            return v;
        }
        i = static_cast<qlonglong>(d);
        ok = true;
    } else if (v.typeId() == QMetaType::QString) {
        i = v.toString().trimmed().toLongLong(&ok);
    } else {
        i = v.toLongLong(&ok);
    }
    if (ok && i >= INT_MIN && i <= INT_MAX) {
        return QVariant(static_cast<int>(i));
    }
    return v;
}

QVariant asBool(const QVariant& v) {
    if (v.isNull()) {
        return QVariant(QMetaType(QMetaType::Bool));
    }
    return QVariant(v.toBool());
}

QVariant asIs(const QVariant& v) {
    return v;
}

Converter converterFor(std::optional<ColumnType> type) {
    if (!type) {
        return asIs;
    }
    switch (*type) {
    case ColumnType::DateTime:
        return asDateTime;
    case ColumnType::Money:
        return asMoney;
    case ColumnType::Float:
        return asDouble;
    case ColumnType::Int:
    case ColumnType::Identity:
        return asInt;
    case ColumnType::Bit:
        return asBool;
    case ColumnType::Text:
    case ColumnType::WideFixedText:
    case ColumnType::Binary:
        return asIs;
    }
    return asIs;
}

ColumnType fromSchema(ColumnType t) {
    return t == ColumnType::Identity ? ColumnType::Int : t;
}

// What the database returned for a computed column, refined by the type its name has in the
// schema: a fraction named like a whole-number column is a fraction; a date the embedded store
// returns as text is a date; an amount keeps its four decimals.
std::optional<ColumnType> refine(std::optional<ColumnType> named, QMetaType::Type returned) {
    switch (returned) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        if (named && (*named == ColumnType::Int || *named == ColumnType::Money ||
                      *named == ColumnType::Float || *named == ColumnType::Bit)) {
            return named;
        }
        return std::nullopt;
    case QMetaType::Double:
    case QMetaType::Float:
        if (named && (*named == ColumnType::Int || *named == ColumnType::Float)) {
            return ColumnType::Float;
        }
        if (named && *named == ColumnType::Money) {
            return named;
        }
        return std::nullopt;
    case QMetaType::QString:
        if (named && (*named == ColumnType::DateTime || *named == ColumnType::Text ||
                      *named == ColumnType::WideFixedText)) {
            return named;
        }
        return std::nullopt;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return ColumnType::DateTime;
    case QMetaType::Bool:
        return ColumnType::Bit;
    default:
        // Nothing returned to go by (no rows, or NULL first): the name decides, converting losslessly.
        return named;
    }
}

// The type a declared column type of the embedded store stands for, when it says.
std::optional<ColumnType> fromDeclared(const QString& declared) {
    const QString d = declared.toUpper();
    if (d.startsWith(u"NUMERIC(19"_s)) {
        return ColumnType::Money;
    }
    if (d.contains(u"INT"_s)) {
        return ColumnType::Int;
    }
    if (d.contains(u"CHAR"_s) || d.contains(u"TEXT"_s) || d.contains(u"CLOB"_s)) {
        return ColumnType::Text;
    }
    if (d.contains(u"REAL"_s) || d.contains(u"FLOA"_s) || d.contains(u"DOUB"_s)) {
        return ColumnType::Float;
    }
    if (d.startsWith(u"DATE"_s)) {
        return ColumnType::DateTime;
    }
    if (d.startsWith(u"BOOL"_s)) {
        return ColumnType::Bit;
    }
    return std::nullopt;
}

// A driver failure as the program's error: a lock waited for too long, a deadlock the server
// broke and a cancelled statement get their categories (and, the lock, a Turkish text: SQLite's
// is "database is locked").
Error driverError(const QSqlError& e, Backend backend) {
    const QString code = e.nativeErrorCode();
    if (backend == Backend::Postgres) {
        if (code == u"55P03"_s) {
            return Error(
                u"Kayıt başka bir kullanıcı tarafından kullanılıyor; beklenen süre doldu. Biraz sonra "
                u"yeniden deneyiniz."_s,
                Error::Category::Busy);
        }
        if (code == u"40P01"_s || code == u"40001"_s) {
            return Error(errorText(e), Error::Category::Deadlock);
        }
        if (code == u"57014"_s) {
            return Error(u"İşlem durduruldu."_s, Error::Category::Cancelled);
        }
    } else {
        const int primary = code.toInt() & 0xff;
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
            return Error(
                u"Firma dosyası başka bir program tarafından kullanılıyor; beklenen süre doldu. Biraz "
                u"sonra yeniden deneyiniz."_s,
                Error::Category::Busy);
        }
        if (primary == SQLITE_INTERRUPT) {
            return Error(u"İşlem durduruldu."_s, Error::Category::Cancelled);
        }
    }
    return Error(errorText(e));
}

sqlite3_stmt* sqliteStatement(const QSqlQuery& q) {
    const QVariant handle = q.result() ? q.result()->handle() : QVariant();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3_stmt*") == 0) {
        return *static_cast<sqlite3_stmt* const*>(handle.constData());
    }
    return nullptr;
}

} // namespace

// The login, the workstation and the open transaction's number, handed to the embedded store's
// history triggers through functions registered on this connection's handle.
struct Connection::HistorySession {
    QByteArray user;
    QByteArray station;
    QByteArray transaction; // empty until the transaction's first record
    bool wrote = false;
    // The canonical forms of the transaction's records as the history's own trigger hands them
    // over when they are written, in Id order, each followed by a newline: the link hashes them
    // without reading the records back (db/HistoryChain.h). Not to be trusted once a savepoint
    // took records back or a record came out of order; the link then reads the records.
    QByteArray written;
    qint64 writtenCount = 0;
    qint64 lastWrittenId = 0;
    bool writtenBroken = false;

    // The rows the open transaction wrote, as the triggers hand them over (kalvo_al) instead of
    // writing a record each: written as records before the link, one per run of rows of one
    // table and action (db/ChangeHistory.h). Their values' JSON texts lie in `values`.
    struct Taken {
        const Table* table = nullptr;
        char action = 0; // the first letter of the stored action
        qint64 key = 0;
        std::size_t eskiAt = 0, eskiSize = 0, yeniAt = 0, yeniSize = 0; // sizes 0: none
    };
    std::vector<Taken> taken;
    std::string values;
    struct Mark {
        std::size_t rows = 0;
        std::size_t bytes = 0;
    };
    std::vector<Mark> savepoints; // what was taken when each open savepoint began
    Mark mark() const { return {taken.size(), values.size()}; }
    void dropSince(Mark m) {
        taken.resize(std::min(taken.size(), m.rows));
        values.resize(std::min(values.size(), m.bytes));
    }
    void clearTaken() {
        taken.clear();
        values.clear();
        savepoints.clear();
    }
    // The tables seen, by name: the schema's table (none for one it does not describe) and its
    // columns as the JSON's members, in its order. The last one asked for first.
    struct TakenTable {
        const Table* table = nullptr;
        std::vector<std::string> members;
        std::vector<std::string_view> views;
    };
    std::unordered_map<std::string, TakenTable> tables;
    std::string lastName;
    const TakenTable* last = nullptr;
    std::string eski, yeni; // a change's two sides while being built
};

namespace {

void historyText(sqlite3_context* ctx, const QByteArray& text) {
    sqlite3_result_text(ctx, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

template <QByteArray Connection::HistorySession::*Field>
void historyField(sqlite3_context* ctx, int, sqlite3_value**) {
    historyText(ctx, static_cast<Connection::HistorySession*>(sqlite3_user_data(ctx))->*Field);
}

void historyTransaction(sqlite3_context* ctx, int, sqlite3_value**) {
    auto* s = static_cast<Connection::HistorySession*>(sqlite3_user_data(ctx));
    if (s->transaction.isEmpty()) {
        s->transaction =
            QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0') +
            QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0');
    }
    s->wrote = true;
    historyText(ctx, s->transaction);
}

QVariant historyArgument(sqlite3_value* v, bool number) {
    if (sqlite3_value_type(v) == SQLITE_NULL) {
        return {};
    }
    if (number) {
        return static_cast<qint64>(sqlite3_value_int64(v));
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
}

QByteArrayView historyText(sqlite3_value* v) {
    if (sqlite3_value_type(v) == SQLITE_NULL) {
        return {};
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return QByteArrayView(text ? text : "", sqlite3_value_bytes(v));
}

// A record's canonical form from its values as the trigger has them.
QByteArray historyCanonical(int argc, sqlite3_value** argv) {
    history::StoredRecord r;
    r.id = sqlite3_value_int64(argv[0]);
    if (sqlite3_value_type(argv[5]) != SQLITE_NULL) {
        r.anahtar = sqlite3_value_int64(argv[5]);
    }
    r.zaman = historyText(argv[1]);
    r.kullanici = historyText(argv[2]);
    r.istasyon = historyText(argv[3]);
    r.tablo = historyText(argv[4]);
    r.islem = historyText(argv[6]);
    r.eski = historyText(argv[7]);
    r.yeni = historyText(argv[8]);
    r.islemNo = historyText(argv[9]);
    if (auto fast = history::canonicalRecord(r)) {
        return *std::move(fast);
    }
    QVector<QVariant> values;
    values.reserve(argc);
    for (int i = 0; i < argc; ++i) {
        values << historyArgument(argv[i], i == 0 || i == 5);
    }
    return history::canonicalRecord(values);
}

constexpr qsizetype kMostWrittenBytes = 16 * 1024 * 1024;

// kalvo_zincir(Id, Zaman, Kullanici, IsIstasyonu, Tablo, Anahtar, Islem, Eski, Yeni, IslemNo): a
// record of the open transaction just written, its canonical form kept for the link.
void historyWritten(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    auto* s = static_cast<Connection::HistorySession*>(sqlite3_user_data(ctx));
    sqlite3_result_null(ctx);
    if (argc != 10 || s->writtenBroken || s->transaction.isEmpty() ||
        historyText(argv[9]) != s->transaction) {
        return; // a record copied from elsewhere (a restore) or one the link reads anyway
    }
    const qint64 id = sqlite3_value_int64(argv[0]);
    if (id <= s->lastWrittenId) {
        s->writtenBroken = true;
        return;
    }
    s->written += historyCanonical(argc, argv);
    s->written += '\n';
    if (s->written.size() > kMostWrittenBytes) {
        // A transaction of a big import: its link reads its records back rather than hold them.
        s->writtenBroken = true;
        s->written = QByteArray();
        return;
    }
    ++s->writtenCount;
    s->lastWrittenId = id;
}

// Bytes of rows taken before a statement's end makes the connection write their records.
constexpr std::size_t kMostTakenBytes = 4 * 1024 * 1024;

// The table of a row taken, by the name the trigger gives.
const Connection::HistorySession::TakenTable& takenTable(Connection::HistorySession& s,
                                                         std::string_view name) {
    if (s.last && name == s.lastName) {
        return *s.last;
    }
    auto it = s.tables.find(std::string(name));
    if (it == s.tables.end()) {
        it = s.tables.emplace(std::string(name), Connection::HistorySession::TakenTable{}).first;
        Connection::HistorySession::TakenTable& t = it->second; // in place: views of its own texts
        t.table = Schema::table(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
        if (t.table) {
            for (const Column& c : t.table->columns) {
                t.members.push_back(historyMember(c.name.toStdString()));
            }
            for (const std::string& m : t.members) {
                t.views.emplace_back(m);
            }
        }
    }
    s.lastName = name;
    s.last = &it->second;
    return it->second;
}

// kalvo_al(table, action, key, values…): a row written in the open transaction, taken for its
// run's record. Null (the trigger then writes the row's record itself) outside a transaction or
// for a row this program's schema does not describe.
void historyTake(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    auto* s = static_cast<Connection::HistorySession*>(sqlite3_user_data(ctx));
    if (argc < 3 || sqlite3_get_autocommit(sqlite3_context_db_handle(ctx)) ||
        sqlite3_value_type(argv[0]) != SQLITE_TEXT || sqlite3_value_type(argv[2]) != SQLITE_INTEGER) {
        sqlite3_result_null(ctx);
        return;
    }
    const Connection::HistorySession::TakenTable& taken =
        takenTable(*s, std::string_view(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                                        static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))));
    const Table* table = taken.table;
    const auto* action = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const char letter = action ? action[0] : 0;
    const int columns = static_cast<int>(taken.views.size());
    const bool change = letter == 'D';
    if (!table || (letter != 'E' && letter != 'D' && letter != 'S') ||
        argc - 3 != (change ? 2 * columns : columns)) {
        sqlite3_result_null(ctx);
        return;
    }
    Connection::HistorySession::Taken row{table, letter, sqlite3_value_int64(argv[2])};
    if (change) {
        s->eski.clear();
        s->yeni.clear();
        if (appendHistoryChange(s->eski, s->yeni, taken.views.data(), argv + 3, columns)) {
            row.eskiAt = s->values.size();
            row.eskiSize = s->eski.size();
            s->values += s->eski;
            row.yeniAt = s->values.size();
            row.yeniSize = s->yeni.size();
            s->values += s->yeni;
            s->taken.push_back(row);
        }
    } else {
        const std::size_t at = s->values.size();
        appendHistoryRow(s->values, taken.views.data(), argv + 3, columns);
        (letter == 'E' ? row.yeniAt : row.eskiAt) = at;
        (letter == 'E' ? row.yeniSize : row.eskiSize) = s->values.size() - at;
        s->taken.push_back(row);
    }
    sqlite3_result_int(ctx, 1);
}

// Refuses a commit while rows taken from the triggers have no records yet: a COMMIT that went
// past the connection's own (commitTransaction writes them first).
int historyCommit(void* session) {
    return static_cast<Connection::HistorySession*>(session)->taken.empty() ? 0 : 1;
}

void historyRollback(void* session) {
    static_cast<Connection::HistorySession*>(session)->clearTaken();
}

} // namespace

int ResultSet::columnIndex(const QString& name) const {
    for (int i = 0; i < columns.size(); ++i) {
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

QVariant ResultSet::value(int row, const QString& column) const {
    const int c = columnIndex(column);
    if (c < 0 || row < 0 || row >= rows.size()) {
        return {};
    }
    return rows[row][c];
}

struct Connection::StatementCache {
    static constexpr int kMost = 64;
    struct Entry {
        std::shared_ptr<QSqlQuery> query;
        bool busy = false;
        quint64 used = 0;
    };
    QHash<QString, Entry> entries;
    quint64 clock = 0;
    QHash<QString, QString> translations; // statement as written → the backend's text

    void evictOne() {
        auto oldest = entries.end();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (!it->busy && (oldest == entries.end() || it->used < oldest->used)) {
                oldest = it;
            }
        }
        if (oldest != entries.end()) {
            entries.erase(oldest);
        }
    }
};

Connection::Connection()
    : m_dialect(Dialect::create(Backend::Sqlite)), m_statements(std::make_unique<StatementCache>()),
      m_history(std::make_unique<HistorySession>()) {}

Connection::~Connection() {
    close();
}

QSqlDatabase Connection::database() const {
    return m_connectionName.isEmpty() ? QSqlDatabase() : QSqlDatabase::database(m_connectionName, false);
}

bool Connection::isOpen() const {
    return !m_connectionName.isEmpty() && database().isOpen();
}

void Connection::close() {
    if (m_connectionName.isEmpty()) {
        return;
    }
    if (m_pgCancel) {
        PQfreeCancel(static_cast<PGcancel*>(m_pgCancel));
        m_pgCancel = nullptr;
    }
    m_pgHandle = nullptr;
    m_sqliteHandle = nullptr;
    m_statements->entries.clear();
    m_statements->translations.clear();
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    m_connectionName.clear();
    m_depth = 0;
    m_tempCopies.clear();
    m_searchIndex = false;
}

void Connection::open(const ServerAddress& server, const QString& user, const QString& password,
                      const QString& company, const QString& serverDatabase) {
    close();
    const QString databaseName = serverDatabase.isEmpty() || server.backend != Backend::Postgres
                                     ? Dialect::companyDatabaseName(company)
                                     : serverDatabase;
    m_dialect = Dialect::create(server.backend);
    m_server = server;
    m_company = company;
    const QString name = uniqueConnectionName();
    bool ok = false;
    {
        QSqlDatabase db;
        if (server.backend == Backend::Postgres) {
            db = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
            configurePostgres(db, server, user, password, databaseName);
            ok = db.open();
            if (!ok) {
                const QString message = errorText(db.lastError());
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(name);
                Error failure = classifyPostgresFailure(server, user, password, databaseName, message);
                if (failure.category() == Error::Category::DatabaseMissing) {
                    // "loru" opens "LORU", as company names compare on the server of old.
                    if (const auto stored = storedSpelling(server, user, password, company)) {
                        open(server, user, password, *stored);
                        return;
                    }
                }
                throw failure;
            }
        } else {
            const QString path = sqliteFilePath(server, company);
            if (!QFileInfo::exists(path)) {
                if (const auto stored = storedSpelling(server, user, password, company)) {
                    open(server, user, password, *stored);
                    return;
                }
                throw Error(u"Firma veritabanı bulunamadı: %1"_s.arg(path), Error::Category::DatabaseMissing);
            }
            db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
            db.setDatabaseName(path);
            db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=%1"_s.arg(m_lockWaits.limitMs));
            ok = db.open();
            if (!ok) {
                const QString message = errorText(db.lastError());
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(name);
                throw Error(message);
            }
            installFunctions(db);
            // SQLite falls back to reading when it may not write, and every save would then fail
            // with "attempt to write a readonly database": refuse at the login instead.
            if (isReadOnly(db)) {
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(name);
                throw Error(
                    u"Firma dosyasına yazılamıyor (salt okunur): %1\nDosyaya ve bulunduğu klasöre yazma "
                    u"izni verin ya da firmayı yazılabilir bir klasöre kopyalayın."_s.arg(path));
            }
            // The embedded store checks the login itself, against the hash kept in the company
            // file, before anything is written to the file (journal mode, schema upgrades).
            std::optional<Error> refused;
            if (!m_alongside) {
                QSqlQuery q(db);
                q.prepare(u"SELECT ParolaOzet FROM KalvoKullanici WHERE Ad = ?"_s);
                q.addBindValue(user);
                if (!q.exec()) {
                    // An empty file, or another program's database, has no table of logins.
                    QSqlQuery ours(db);
                    const bool isCompany =
                        ours.exec(
                            u"SELECT 1 FROM sqlite_master WHERE type='table' AND name='KalvoKullanici'"_s) &&
                        ours.next();
                    refused = isCompany
                                  ? Error(u"Firma dosyası okunamadı: %1"_s.arg(errorText(q.lastError())))
                                  : Error(u"Firma dosyası bir Kalvo firması değil ya da boş: %1\nFirmanın "
                                          u"bir yedeğini geri yükleyin."_s.arg(path),
                                          Error::Category::File);
                } else if (!q.next() || !PasswordHash::verify(q.value(0).toString(), password)) {
                    refused = Error(u"'%1' kullanıcısının girişi reddedildi."_s.arg(user),
                                    Error::Category::LoginFailed);
                }
            }
            if (refused) {
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(name);
                throw *refused;
            }
            // Readers do not block the writer, nor it them; the mode stays with the file.
            QSqlQuery wal(db);
            if (!wal.exec(u"PRAGMA journal_mode=WAL"_s)) {
                qWarning("journal_mode=WAL: %s", qPrintable(errorText(wal.lastError())));
            }
        }
        db.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
        keepHandles(db);
    }
    m_connectionName = name;
    try {
        applyLockLimit();
        startHistorySession(user);
        upgradeSchema();
        if (!m_alongside) {
            enforceUniqueCodes();
        }
        // Its state decides how this connection's filters read: looked at alongside as well.
        SearchIndex::ensure(*this, m_schemaNotices);
        if (!m_alongside) {
            OpenDebtSums::ensure(*this);
        }
        if (server.backend == Backend::Sqlite && !m_alongside) {
            if (const QString kind = networkFileSystemOf(server.folder); !kind.isEmpty()) {
                m_schemaNotices << kNetworkFolderWarning.arg(kind, QDir::toNativeSeparators(server.folder));
            }
        }
    } catch (const Error&) {
        close();
        throw;
    }
}

void Connection::openAlongside(const ServerAddress& server, const QString& user, const QString& password,
                               const QString& company) {
    m_alongside = true;
    try {
        open(server, user, password, company);
    } catch (...) {
        m_alongside = false;
        throw;
    }
    m_alongside = false;
}

void Connection::upgradeSchema() {
    const QVariant stored = scalar(u"SELECT MAX(Surum) FROM KalvoSurum"_s);
    const int version = stored.isNull() ? 0 : stored.toInt();
    if (version > Schema::version()) {
        throw Error(u"Bu firma Kalvo'nun daha yeni bir sürümüyle açılmış (veritabanı sürümü %1); programı "
                    "güncelleyin."_s.arg(version));
    }
    // Each step brings the database one version up, in a transaction of its own.
    for (int v = version; v < Schema::version(); ++v) {
        Transaction t(*this);
        for (const QString& statement : Schema::upgradeSteps(backend(), v)) {
            exec(statement);
        }
        exec(u"UPDATE KalvoSurum SET Surum = :pSurum"_s, {{u"pSurum"_s, v + 1}});
        t.commit();
    }
}

void Connection::enforceUniqueCodes() {
    m_schemaNotices.clear();
    for (const UniqueCode& code : Schema::uniqueCodes()) {
        if (scalar(dialect().indexExistsStatement(), {{u"pIndex"_s, code.index}}).toInt() > 0) {
            continue;
        }
        // Codes as the column compares them (Turkish, ignoring case); blank ones do not count.
        QStringList shared;
        forEachRow(u"SELECT %1 FROM %2 WHERE %1 <> '' GROUP BY %1 HAVING COUNT(*) > 1 ORDER BY %1"_s.arg(
                       code.column, code.table),
                   {}, [&shared](const QVector<QVariant>& row) {
                       shared << u'[' + row.value(0).toString() + u']';
                       return shared.size() < 50;
                   });
        if (shared.isEmpty()) {
            try {
                Transaction t(*this);
                exec(Schema::uniqueCodeIndexStatement(code));
                t.commit();
                continue;
            } catch (const Error& e) {
                // Another workstation saved a duplicate a moment ago; the next opening tries again.
                qWarning("%s", e.what());
            }
        } else {
            m_schemaNotices << u"Aynı %1 birden fazla kartta kullanılmış: %2. Bu kartlara %3 üzerinden "
                               u"(Düzenle) yeni kodlar verin; o zamana kadar bu kodların hareketleri "
                               u"birbirine karışır."_s.arg(code.what, shared.join(u", "_s), code.card);
        }
    }
}

QString Connection::positionalMarkers(const QString& sql, QStringList& markers) {
    QString out;
    out.reserve(sql.size());
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"') {
            qsizetype j = i + 1;
            while (j < sql.size() && sql[j] != c) {
                ++j;
            }
            out.append(sql.mid(i, j - i + 1));
            i = j;
            continue;
        }
        if (c == u':' && i + 1 < sql.size() && (sql[i + 1].isLetter() || sql[i + 1] == u'_') &&
            (i == 0 || sql[i - 1] != u':') && (i + 1 >= sql.size() || sql[i + 1] != u':')) {
            qsizetype j = i + 1;
            while (j < sql.size() && (sql[j].isLetterOrNumber() || sql[j] == u'_')) {
                ++j;
            }
            markers << sql.mid(i + 1, j - i - 1).toLower();
            out.append(u'?');
            i = j - 1;
            continue;
        }
        out.append(c);
    }
    return out;
}

QString Connection::bindNamed(const QString& sql, const Params& params, QVariantList& ordered) {
    QStringList markers;
    QString out = positionalMarkers(sql, markers);
    for (const QString& name : markers) {
        auto it = std::find_if(params.begin(), params.end(), [&](const auto& p) {
            const QString n = p.first.startsWith(u':') ? p.first.mid(1) : p.first;
            return n.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (it == params.end()) {
            throw Error(u"Parametre değeri verilmedi: :%1"_s.arg(name));
        }
        ordered.append(it->second);
    }
    return out;
}

namespace {

// Statements kept prepared: those with values, on the program's own tables. Temporary tables
// come and go under names of their own, which would only fill the cache.
bool keepPrepared(const QString& text) {
    return !text.contains(u'#');
}

// Statements that may change what a kept statement reads (its columns' types, a dropped
// table): the kept ones are prepared again after them.
bool changesSchema(const QString& text) {
    static const QRegularExpression ddl(uR"(^\s*(CREATE|ALTER|DROP)\b)"_s,
                                        QRegularExpression::CaseInsensitiveOption);
    return ddl.match(text).hasMatch() && keepPrepared(text);
}

} // namespace

Connection::Statement::Statement(Connection& c, const QString& text, bool withValues)
    : m_connection(c), m_text(text) {
    StatementCache& cache = *c.m_statements;
    if (withValues && keepPrepared(text)) {
        auto it = cache.entries.find(text);
        if (it == cache.entries.end()) {
            if (cache.entries.size() >= StatementCache::kMost) {
                cache.evictOne();
            }
            it = cache.entries.insert(text, {std::make_shared<QSqlQuery>(c.database()), false, 0});
        } else if (!it->busy) {
            m_prepared = true;
        }
        if (!it->busy) {
            it->busy = true;
            it->used = ++cache.clock;
            m_query = it->query.get();
            m_cached = true;
            return;
        }
    }
    m_query = new QSqlQuery(c.database());
}

QSqlQuery& Connection::Statement::prepareOnce(const QString& text, bool lowPrecisionDoubles) {
    if (!m_prepared) {
        m_query->setForwardOnly(true);
        if (lowPrecisionDoubles) {
            m_query->setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
        }
        if (!m_query->prepare(text)) {
            m_failed = true;
            throw driverError(m_query->lastError(), m_connection.backend());
        }
        m_prepared = true;
    }
    return *m_query;
}

Connection::Statement::~Statement() {
    m_query->finish();
    if (!m_cached) {
        delete m_query;
        return;
    }
    StatementCache& cache = *m_connection.m_statements;
    const auto it = cache.entries.find(m_text);
    if (it == cache.entries.end()) {
        return;
    }
    if (!m_prepared || m_failed) {
        cache.entries.erase(it); // not prepared (ran without values), or failed: prepared afresh
    } else {
        it->busy = false;
    }
}

QString Connection::translated(const QString& sql) {
    auto& translations = m_statements->translations;
    if (const auto it = translations.constFind(sql); it != translations.constEnd()) {
        return *it;
    }
    const QString text = m_dialect->translate(sql);
    if (translations.size() >= 512) {
        translations.clear();
    }
    translations.insert(sql, text);
    return text;
}

void Connection::forgetStatements() {
    if (!m_statements) {
        return;
    }
    for (auto it = m_statements->entries.begin(); it != m_statements->entries.end();) {
        it = it->busy ? std::next(it) : m_statements->entries.erase(it);
    }
}

void Connection::runPrepared(Statement& s, const QString& sql, const Params& params) {
    if (!isOpen()) {
        throw Error(u"Veritabanı bağlantısı açık değil."_s);
    }
    QVariantList ordered;
    const QString text = bindNamed(translated(sql), params, ordered);
    runTranslated(s, ordered, text);
}

void Connection::runTranslated(Statement& s, const QVariantList& ordered, const QString& text) {
    if (!isOpen()) {
        throw Error(u"Veritabanı bağlantısı açık değil."_s);
    }
    if (m_hook) {
        m_hook(text);
    }
    QSqlQuery& q = s.query();
    bool ok = false;
    const HistorySession::Mark taken = m_history->mark(); // a failed statement's rows are undone
    if (ordered.isEmpty()) {
        // PostgreSQL cannot prepare DDL or transaction statements; these carry no values anyway.
        q.setForwardOnly(true);
        q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
        ok = q.exec(text);
        if (ok && changesSchema(text)) {
            forgetStatements();
        }
    } else {
        s.prepareOnce(text, true);
        for (int i = 0; i < ordered.size(); ++i) {
            q.bindValue(i, m_dialect->bindValue(ordered[i]));
        }
        ok = q.exec();
    }
    if (!ok) {
        s.fail();
        m_history->dropSince(taken);
        const Error failure = driverError(q.lastError(), backend());
        q.finish();
        throw failure;
    }
}

int Connection::exec(const QString& sql, const Params& params) {
    if (m_depth == 0 && writesBooks(sql) && isOpen()) {
        Transaction t(*this);
        const int affected = exec(sql, params);
        t.commit();
        return affected;
    }
    if (const auto into = Dialect::selectInto(sql); into && into->temporary && isOpen()) {
        return createTempTable(sql, params);
    }
    checkWidthsOf(sql, params);
    int affected = 0;
    {
        Statement st(*this, sql, !params.isEmpty());
        runPrepared(st, sql, params);
        affected = st.query().numRowsAffected();
    }
    if (m_depth > 0 && m_history->values.size() > kMostTakenBytes) {
        writeTakenRecords(); // a big transaction's rows do not wait in memory for its end
    }
    if (m_depth == 0) {
        ++m_committedWrites;
        if (m_history->wrote) {
            // A write of the books in a form writesBooks() did not tell (the embedded store says
            // so through its triggers): its records get their link at once.
            const QByteArray number = m_history->transaction;
            Transaction t(*this);
            m_history->transaction = number;
            m_history->wrote = true;
            t.commit();
        }
    }
    static const QRegularExpression drop(uR"(^\s*DROP\s+TABLE\s+(?:IF\s+EXISTS\s+)?\[?(#\w+)\]?\s*;?\s*$)"_s,
                                         QRegularExpression::CaseInsensitiveOption);
    if (const auto m = drop.match(sql); m.hasMatch()) {
        m_tempCopies.remove(m.captured(1).toLower());
    }
    return affected;
}

int Connection::execEach(const QString& sql, const QList<Params>& rows) {
    if (m_depth == 0 && writesBooks(sql) && isOpen()) {
        Transaction t(*this);
        const int affected = execEach(sql, rows);
        t.commit();
        return affected;
    }
    if (!isOpen()) {
        throw Error(u"Veritabanı bağlantısı açık değil."_s);
    }
    // What every row shares is worked out once: the backend's text, the markers in order, the
    // columns whose widths are checked.
    const WidthChecks widths = widthChecksOf(sql);
    QStringList markers;
    const QString text = positionalMarkers(translated(sql), markers);
    Statement st(*this, sql, !markers.isEmpty());
    QSqlQuery& q = st.query();
    int affected = 0;
    for (const Params& params : rows) {
        checkWidths(widths, params);
        QHash<QString, QVariant> byName;
        for (const auto& p : params) {
            const QString n = (p.first.startsWith(u':') ? p.first.mid(1) : p.first).toLower();
            if (!byName.contains(n)) {
                byName.insert(n, p.second);
            }
        }
        if (m_hook) {
            m_hook(text);
        }
        st.prepareOnce(text, true);
        for (int i = 0; i < markers.size(); ++i) {
            const auto it = byName.constFind(markers[i]);
            if (it == byName.constEnd()) {
                throw Error(u"Parametre değeri verilmedi: :%1"_s.arg(markers[i]));
            }
            q.bindValue(i, m_dialect->bindValue(*it));
        }
        const HistorySession::Mark taken = m_history->mark();
        if (!q.exec()) {
            st.fail();
            m_history->dropSince(taken);
            const Error failure = driverError(q.lastError(), backend());
            q.finish();
            throw failure;
        }
        affected += std::max(0, q.numRowsAffected());
        if (m_depth > 0 && m_history->values.size() > kMostTakenBytes) {
            writeTakenRecords();
        }
    }
    if (m_depth == 0) {
        ++m_committedWrites;
    }
    return affected;
}

int Connection::execTranslated(const QString& text, const QVariantList& ordered) {
    Statement st(*this, text, false);
    runTranslated(st, ordered, text);
    return st.query().numRowsAffected();
}

int Connection::createTempTable(const QString& sql, const Params& params) {
    const Dialect::SelectInto into = *Dialect::selectInto(sql);
    const QString target = Dialect::tempTableIdentifier(into.target);
    QVariantList ordered;
    const QString query = bindNamed(translated(into.select), params, ordered);
    const bool sqlite = backend() == Backend::Sqlite;
    int rows = 0;
    if (into.copyOf) {
        // A working copy of a schema table gets the table's own definition: its identity key
        // (so that a dataset over it is updatable and new lines are numbered), its defaults and
        // the Turkish comparison of its text columns.
        execTranslated(m_dialect->createTableStatement(target, *into.copyOf, true));
        try {
            QStringList columns;
            for (const Column& c : into.copyOf->columns) {
                columns << c.name;
            }
            rows = execTranslated(u"INSERT INTO %1 (%2) SELECT %2 FROM (%3) kalvo_copy"_s.arg(
                                      target, columns.join(u", "_s), query),
                                  ordered);
            const QString key = into.copyOf->identityColumn();
            if (!sqlite && !key.isEmpty()) {
                // Rows copied with their own numbers: new ones are numbered after them.
                execTranslated(
                    u"SELECT setval(pg_get_serial_sequence('%1', '%2'), COALESCE(MAX(%3), 0) + 1, false) "
                    u"FROM %4"_s.arg(QString(target).replace(u'\'', u"''"_s), key.toLower(), key, target));
            }
        } catch (...) {
            try {
                execTranslated(u"DROP TABLE "_s + target);
            } catch (const Error&) {
            }
            throw;
        }
        m_tempCopies.insert(u'#' + into.target.mid(1).toLower(), into.copyOf);
        return rows;
    }
    if (sqlite) {
        // CREATE TABLE AS would drop the collation: declare every column with the Turkish one
        // (numbers are not affected by it) and the declared type of the column it comes from.
        sqlite3* handle = nullptr;
        const QVariant h = database().driver()->handle();
        if (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0) {
            handle = *static_cast<sqlite3* const*>(h.constData());
        }
        QStringList columns;
        bool distinct = true;
        if (handle) {
            sqlite3_stmt* stmt = nullptr;
            const QByteArray utf8 = query.toUtf8();
            if (sqlite3_prepare_v2(handle, utf8.constData(), static_cast<int>(utf8.size()), &stmt, nullptr) !=
                    SQLITE_OK ||
                !stmt) {
                const QString message = QString::fromUtf8(sqlite3_errmsg(handle));
                sqlite3_finalize(stmt);
                throw Error(message);
            }
            QSet<QString> seen;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const QString name = QString::fromUtf8(sqlite3_column_name(stmt, i));
                const QString declared = QString::fromUtf8(sqlite3_column_decltype(stmt, i));
                distinct = distinct && !seen.contains(name.toLower());
                seen.insert(name.toLower());
                columns << u"%1 %2 COLLATE TR_CI"_s.arg(Dialect::quoteIdentifier(name), declared);
            }
            sqlite3_finalize(stmt);
        }
        if (handle && distinct && !columns.isEmpty()) {
            execTranslated(u"CREATE TEMP TABLE %1 (%2)"_s.arg(target, columns.join(u", "_s)));
            try {
                rows = execTranslated(u"INSERT INTO %1 %2"_s.arg(target, query), ordered);
            } catch (...) {
                try {
                    execTranslated(u"DROP TABLE "_s + target);
                } catch (const Error&) {
                }
                throw;
            }
            return rows;
        }
        return execTranslated(u"CREATE TEMP TABLE %1 AS %2"_s.arg(target, query), ordered);
    }
    QVariantList whole;
    rows = execTranslated(bindNamed(translated(sql), params, whole), whole);
    // Text computed in the statement ('' As StokKod) comes with the default collation: give every
    // text column the Turkish one.
    const ResultSet text =
        select(u"SELECT a.attname, format_type(a.atttypid, a.atttypmod) FROM pg_attribute a "
               u"WHERE a.attrelid = CAST(:pTable AS regclass) AND a.attnum > 0 AND NOT a.attisdropped "
               u"AND a.atttypid IN (25, 1042, 1043) AND a.attcollation <> "
               u"(SELECT oid FROM pg_collation WHERE collname = 'kalvo_tr_ci')"_s,
               {{u"pTable"_s, target}});
    for (const auto& r : text.rows) {
        execTranslated(u"ALTER TABLE %1 ALTER COLUMN %2 TYPE %3 COLLATE kalvo_tr_ci"_s.arg(
            target, Dialect::quoteIdentifier(r[0].toString()), r[1].toString()));
    }
    return rows;
}

const Table* Connection::tableDefinition(const QString& name) const {
    QString n = name;
    n.remove(u'"');
    if (n.startsWith(u'#')) {
        return m_tempCopies.value(n.toLower(), nullptr);
    }
    return Schema::table(n);
}

void Connection::createTempTableOf(const Table& definition, const QString& hashName) {
    if (!hashName.startsWith(u'#')) {
        throw Error(u"Geçici tablo adı # ile başlamalı: %1"_s.arg(hashName));
    }
    execTranslated(m_dialect->createTableStatement(Dialect::tempTableIdentifier(hashName), definition, true));
    m_tempCopies.insert(hashName.toLower(), &definition);
}

void Connection::checkTextWidths(const Table& table, const QStringList& columns, const QVariantList& values) {
    for (int i = 0; i < columns.size() && i < values.size(); ++i) {
        const Column* c = table.column(columns[i]);
        if (!c || c->width <= 0 || (c->type != ColumnType::Text && c->type != ColumnType::WideFixedText) ||
            values[i].isNull() || values[i].typeId() != QMetaType::QString) {
            continue;
        }
        const QString text = values[i].toString();
        const int length = static_cast<int>(text.toUcs4().size());
        if (length > c->width) {
            // Never cut it to fit: the user decides what to leave out.
            throw Error(u"\"%1\" alanı en fazla %2 karakter alabilir; yazılan %3 karakter."_s.arg(c->name)
                            .arg(c->width)
                            .arg(length));
        }
    }
}

Connection::WidthChecks Connection::widthChecksOf(const QString& sql) const {
    // The statements that write bound values into columns: INSERT … (cols) VALUES (:p, …) and
    // UPDATE … SET col = :p, …. Values computed in SQL are checked by the server, or not at all.
    static const QRegularExpression insert(
        uR"(^\s*INSERT\s+INTO\s+\[?(#?\w+)\]?\s*\(([^)]*)\)\s*VALUES\s*\(([^)]*)\))"_s,
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression update(uR"(^\s*UPDATE\s+\[?(#?\w+)\]?\s+SET\s+(.*?)(?:\s+WHERE\b.*)?$)"_s,
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression assignment(uR"((?:^|,)\s*\[?(\w+)\]?\s*=\s*:(\w+)\s*(?=,|$))"_s);
    WidthChecks checks;
    if (const auto m = insert.match(sql); m.hasMatch()) {
        checks.table = tableDefinition(m.captured(1));
        const QStringList cols = m.captured(2).split(u',');
        const QStringList vals = m.captured(3).split(u',');
        if (!checks.table || cols.size() != vals.size()) {
            return {};
        }
        for (int i = 0; i < cols.size(); ++i) {
            const QString v = vals[i].trimmed();
            if (v.startsWith(u':')) {
                checks.columns.append({cols[i].trimmed().remove(u'[').remove(u']'), v.mid(1).toLower()});
            }
        }
    } else if (const auto u = update.match(sql); u.hasMatch()) {
        checks.table = tableDefinition(u.captured(1));
        if (!checks.table) {
            return {};
        }
        for (auto it = assignment.globalMatch(u.captured(2).trimmed()); it.hasNext();) {
            const auto a = it.next();
            checks.columns.append({a.captured(1), a.captured(2).toLower()});
        }
    }
    return checks;
}

void Connection::checkWidths(const WidthChecks& checks, const Params& params) {
    if (!checks.table) {
        return;
    }
    QStringList columns;
    QVariantList values;
    for (const auto& [column, marker] : checks.columns) {
        for (const auto& p : params) {
            const QString n = p.first.startsWith(u':') ? p.first.mid(1) : p.first;
            if (n.compare(marker, Qt::CaseInsensitive) == 0) {
                columns << column;
                values << p.second;
                break;
            }
        }
    }
    checkTextWidths(*checks.table, columns, values);
}

void Connection::checkWidthsOf(const QString& sql, const Params& params) const {
    checkWidths(widthChecksOf(sql), params);
}

void Connection::setBusyTimeout(int ms) {
    // Set on the handle, not by a statement: a save switching between short and long waits
    // sends nothing that could fail between its COMMIT and the reading after it.
    if (auto* handle = static_cast<sqlite3*>(m_sqliteHandle.load()); handle && isOpen()) {
        sqlite3_busy_timeout(handle, ms);
    }
}

void Connection::keepHandles(const QSqlDatabase& db) {
    const QVariant handle = db.driver()->handle();

    if (!handle.isValid()) {
        return;
    }
    if (qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        m_sqliteHandle = *static_cast<sqlite3* const*>(handle.constData());
    } else if (qstrcmp(handle.typeName(), "PGconn*") == 0 || qstrcmp(handle.typeName(), "pg_conn*") == 0) {
        // The driver names the handle by the struct behind libpq's typedef.
        if (PGconn* pg = *static_cast<PGconn* const*>(handle.constData())) {
            m_pgCancel = PQgetCancel(pg);
            m_pgHandle = pg;
        }
    }
}

void Connection::applyLockLimit() {
    if (!isOpen()) {
        return;
    }
    const int ms = m_shortWaits ? m_lockWaits.stepMs : m_lockWaits.limitMs;
    if (backend() == Backend::Sqlite) {
        setBusyTimeout(ms);
    } else {
        execTranslated(u"SET lock_timeout = %1"_s.arg(m_lockWaits.limitMs));
    }
}

void Connection::setLockWaits(LockWaits waits) {
    waits.limitMs = std::max(waits.limitMs, 1);
    waits.stepMs = std::clamp(waits.stepMs, 1, waits.limitMs);
    m_lockWaits = std::move(waits);
    applyLockLimit();
}

void Connection::setShortLockWaits(bool on) {
    m_shortWaits = on;
    if (backend() == Backend::Sqlite) {
        applyLockLimit(); // the server's short wait is set per transaction instead
    }
}

QStringList Connection::lockHolders() {
    if (backend() != Backend::Postgres || !isOpen()) {
        return {};
    }
    QStringList holders;
    // Only a transaction that wrote or locked a row has a transaction id; ours is not counted.
    forEachRow(u"SELECT DISTINCT application_name FROM pg_stat_activity WHERE datname = current_database() "
               u"AND pid <> pg_backend_pid() AND backend_xid IS NOT NULL ORDER BY 1"_s,
               {}, [&holders](const QVector<QVariant>& row) {
                   const QString name = row.value(0).toString().left(64);
                   if (!name.isEmpty()) {
                       holders << name;
                   }
                   return holders.size() < 5;
               });
    return holders;
}

void Connection::cancelRunning() {
    if (void* h = m_sqliteHandle.load()) {
        sqlite3_interrupt(static_cast<sqlite3*>(h));
    } else if (m_pgCancel) {
        char message[256];
        PQcancel(static_cast<PGcancel*>(m_pgCancel), message, sizeof message);
    }
}

void Connection::forEachRow(const QString& sql, const Params& params,
                            const std::function<bool(const QVector<QVariant>&)>& row,
                            const ColumnsCallback& columns) {
    Statement st(*this, sql, !params.isEmpty());
    runPrepared(st, sql, params);
    QSqlQuery& q = st.query();
    const QSqlRecord rec = q.record();
    const int n = rec.count();
    QStringList names;
    QVector<std::optional<ColumnType>> types;
    std::vector<Converter> conv;
    sqlite3_stmt* stmt = sqliteStatement(q);
    for (int i = 0; i < n; ++i) {
        const QString name = rec.fieldName(i);
        const auto named = Schema::typeOfColumn(name);
        std::optional<ColumnType> type;
        const char* table = stmt ? sqlite3_column_table_name(stmt, i) : nullptr;
        const char* origin = stmt ? sqlite3_column_origin_name(stmt, i) : nullptr;
        if (table && origin) {
            // A table's own column: its definition decides.
            const Table* t = tableDefinition(QString::fromUtf8(table));
            const Column* c = t ? t->column(QString::fromUtf8(origin)) : nullptr;
            if (c) {
                type = fromSchema(c->type);
            } else if (const auto declared =
                           fromDeclared(QString::fromUtf8(sqlite3_column_decltype(stmt, i)))) {
                type = declared;
            } else {
                type = refine(named, static_cast<QMetaType::Type>(rec.field(i).metaType().id()));
            }
        } else {
            type = refine(named, static_cast<QMetaType::Type>(rec.field(i).metaType().id()));
        }
        names << Schema::canonicalColumnName(name);
        types << type;
        conv.push_back(converterFor(type));
    }
    if (columns) {
        columns(names, types);
    }
    QVector<QVariant> values(n);
    while (q.next()) {
        for (int i = 0; i < n; ++i) {
            values[i] = conv[static_cast<size_t>(i)](q.value(i));
        }
        if (!row(values)) {
            break;
        }
    }
    // An unfinished SQLite read holds a lock; let it go as soon as the rows are copied.
    q.finish();
}

ResultSet Connection::select(const QString& sql, const Params& params) {
    ResultSet rs;
    forEachRow(
        sql, params,
        [&rs](const QVector<QVariant>& values) {
            rs.rows.append(values);
            return true;
        },
        [&rs](const QStringList& names, const QVector<std::optional<ColumnType>>& types) {
            rs.columns = names;
            rs.types = types;
        });
    return rs;
}

bool Connection::forEachServerText(const char* sql, const QList<QByteArray>& values,
                                   const std::function<void(const std::vector<QByteArrayView>&)>& row) {
    auto* pg = static_cast<PGconn*>(m_pgHandle);
    if (!pg || backend() != Backend::Postgres || !isOpen() || PQtransactionStatus(pg) == PQTRANS_ACTIVE ||
        PQisBusy(pg)) {
        return false;
    }
    if (m_hook) {
        m_hook(QString::fromUtf8(sql));
    }
    std::vector<const char*> texts;
    for (const QByteArray& v : values) {
        texts.push_back(v.constData());
    }
    const std::unique_ptr<PGresult, decltype(&PQclear)> result(
        PQexecParams(pg, sql, static_cast<int>(texts.size()), nullptr, texts.data(), nullptr, nullptr, 0),
        &PQclear);
    if (!result || PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
        throw Error(u"Sunucudan okunamadı: %1"_s.arg(
            QString::fromUtf8(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(pg)).trimmed()));
    }
    const int rows = PQntuples(result.get());
    const int columns = PQnfields(result.get());
    std::vector<QByteArrayView> fields(static_cast<std::size_t>(columns));
    for (int r = 0; r < rows; ++r) {
        for (int f = 0; f < columns; ++f) {
            fields[static_cast<std::size_t>(f)] =
                PQgetisnull(result.get(), r, f)
                    ? QByteArrayView()
                    : QByteArrayView(PQgetvalue(result.get(), r, f), PQgetlength(result.get(), r, f));
        }
        row(fields);
    }
    return true;
}

QVariant Connection::scalar(const QString& sql, const Params& params) {
    QVariant result;
    forEachRow(sql, params, [&result](const QVector<QVariant>& values) {
        result = values.value(0);
        return false;
    });
    return result;
}

QVariant Connection::insert(const QString& table, const QStringList& columns, const QVariantList& values,
                            const QString& key) {
    if (!isOpen()) {
        throw Error(u"Veritabanı bağlantısı açık değil."_s);
    }
    if (m_depth == 0 && !table.startsWith(u'#') && Schema::table(QString(table).remove(u'"'))) {
        Transaction t(*this); // a write of the books gets its history link (see writesBooks)
        QVariant key64 = insert(table, columns, values, key);
        t.commit();
        return key64;
    }
    if (const Table* t = tableDefinition(table)) {
        checkTextWidths(*t, columns, values);
    }
    const QString text = translated(m_dialect->insertStatement(table, quotedNames(backend(), columns), key));
    if (m_hook) {
        m_hook(text);
    }
    Statement st(*this, text, !values.isEmpty());
    QSqlQuery& q = st.query();
    st.prepareOnce(text, false);
    for (int i = 0; i < values.size(); ++i) {
        q.bindValue(i, m_dialect->bindValue(values[i]));
    }
    const HistorySession::Mark taken = m_history->mark();
    if (!q.exec()) {
        st.fail();
        m_history->dropSince(taken);
        throw driverError(q.lastError(), backend());
    }
    QVariant id;
    if (!key.isEmpty()) {
        if (backend() == Backend::Postgres) {
            if (q.next()) {
                id = q.value(0);
            }
        } else {
            id = q.lastInsertId();
        }
    }
    q.finish();
    if (m_depth == 0) {
        ++m_committedWrites;
    }
    if (!id.isValid()) {
        return id;
    }
    // Keys are read as 64-bit numbers; the stores' key columns and the slips' references are
    // 32-bit, so a key past that would point lines and ledger entries at another row: refused,
    // and the caller's transaction rolls back.
    const qint64 key64 = id.toLongLong();
    if (key64 > kMaxKey) {
        throw Error(u"%1 tablosunda kayıt numaraları tükendi (en büyük numara %2). Kayıt yazılmadı."_s.arg(
            table, QLocale(QLocale::Turkish).toString(kMaxKey)));
    }
    return QVariant(key64);
}

int Connection::insertRows(const QString& table, const QStringList& columns,
                           const QList<QVariantList>& rows) {
    if (!isOpen()) {
        throw Error(u"Veritabanı bağlantısı açık değil."_s);
    }
    if (rows.isEmpty()) {
        return 0;
    }
    if (m_depth == 0 && !table.startsWith(u'#') && Schema::table(QString(table).remove(u'"'))) {
        Transaction t(*this); // a write of the books gets its history link (see writesBooks)
        const int inserted = insertRows(table, columns, rows);
        t.commit();
        return inserted;
    }
    if (const Table* t = tableDefinition(table)) {
        for (const QVariantList& row : rows) {
            checkTextWidths(*t, columns, row);
        }
    }
    const QString one = u'(' + QStringList(columns.size(), u"?"_s).join(u',') + u')';
    const QString head = m_dialect->insertStatement(table, quotedNames(backend(), columns), {});
    const QString start = head.left(head.lastIndexOf(u"VALUES"_s, -1, Qt::CaseInsensitive) + 6) + u' ';
    // On the embedded store a row costs no round trip, and the driver binds a statement's values
    // in time that grows faster than their number: one prepared statement runs for each row.
    const qsizetype mostRows = backend() == Backend::Postgres ? 128 : 1;
    qsizetype at = 0;
    while (at < rows.size()) {
        qsizetype group = mostRows;
        while (group > rows.size() - at) {
            group /= 2;
        }
        const QString text = translated(start + QStringList(group, one).join(u','));
        if (m_hook) {
            m_hook(text);
        }
        Statement st(*this, text, true);
        QSqlQuery& q = st.query();
        st.prepareOnce(text, false);
        int marker = 0;
        for (qsizetype r = at; r < at + group; ++r) {
            const QVariantList& row = rows[r];
            for (qsizetype i = 0; i < columns.size(); ++i) {
                q.bindValue(marker++, m_dialect->bindValue(row.value(i)));
            }
        }
        if (!q.exec()) {
            st.fail();
            throw driverError(q.lastError(), backend());
        }
        q.finish();
        at += group;
    }
    if (m_depth == 0) {
        ++m_committedWrites;
    }
    return static_cast<int>(rows.size());
}

QString Connection::newTempTableName(const QString& prefix) {
    for (;;) {
        const QString name = prefix + QString::number(QRandomGenerator::global()->bounded(10000, 100000000));
        if (!tempTableExists(name)) {
            return name;
        }
    }
}

bool Connection::tempTableExists(const QString& hashName) {
    const QString stored = hashName.startsWith(u'#') ? hashName : u'#' + hashName;
    if (backend() == Backend::Postgres) {
        return scalar(u"SELECT 1 FROM pg_tables WHERE schemaname = pg_my_temp_schema()::regnamespace::text "
                      "AND tablename = :pName"_s,
                      {{u"pName"_s, stored}})
            .isValid();
    }
    return scalar(u"SELECT 1 FROM sqlite_temp_master WHERE type = 'table' AND name = :pName"_s,
                  {{u"pName"_s, stored}})
        .isValid();
}

void Connection::beginTransaction() {
    if (m_depth == 0) {
        endHistoryTransaction();
        // IMMEDIATE takes the embedded store's write lock now, so a second program waits here
        // (busy timeout) rather than failing between two statements of a save.
        execTranslated(backend() == Backend::Sqlite ? u"BEGIN IMMEDIATE"_s : u"BEGIN"_s);
        if (companyFileMoved()) {
            // Saves would go into a file no other program sees and that is gone at the exit.
            execTranslated(u"ROLLBACK"_s);
            throw Error(u"Firma dosyası program açıkken silinmiş ya da yerine başka bir dosya konmuş; "
                        u"kayıt yapılmadı. Programı kapatıp firmaya yeniden girin."_s);
        }
        if (m_shortWaits && backend() == Backend::Postgres) {
            try {
                execTranslated(u"SET LOCAL lock_timeout = %1"_s.arg(m_lockWaits.stepMs));
            } catch (const Error&) {
                execTranslated(u"ROLLBACK"_s);
                throw;
            }
        }
    } else {
        execTranslated(u"SAVEPOINT kalvo_sp%1"_s.arg(m_depth));
        m_history->savepoints.push_back(m_history->mark());
    }
    ++m_depth;
}

bool Connection::companyFileMoved() const {
    auto* handle = static_cast<sqlite3*>(m_sqliteHandle.load());
    int moved = 0;
    return handle && sqlite3_file_control(handle, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
           moved != 0;
}

void Connection::commitTransaction() {
    if (m_depth <= 0) {
        return;
    }
    if (m_depth > 1) {
        --m_depth;
        execTranslated(u"RELEASE SAVEPOINT kalvo_sp%1"_s.arg(m_depth));
        if (!m_history->savepoints.empty()) {
            m_history->savepoints.pop_back();
        }
        return;
    }
    try {
        if (m_searchIndex && backend() == Backend::Sqlite) {
            SearchIndex::catchUp(*this); // what the transaction wrote, into the search index
        }
        // The history's link is the transaction's last step (and its lock the last one taken).
        linkHistory();
        m_depth = 0;
        endHistoryTransaction();
        execTranslated(u"COMMIT"_s);
        ++m_committedWrites;
    } catch (const Error& e) {
        m_depth = 0;
        endHistoryTransaction();
        // A COMMIT that fails (the file busy, a check made at the end) may leave the transaction
        // open and the company file locked for every other program: end it, nothing is stored.
        try {
            execTranslated(u"ROLLBACK"_s);
        } catch (const Error&) {
        }
        throw Error(u"Kayıt tamamlanamadı, değişiklikler geri alındı: %1"_s.arg(e.message()), e.category());
    }
}

void Connection::rollbackTransaction() {
    if (m_depth <= 0) {
        return;
    }
    --m_depth;
    if (m_depth == 0) {
        endHistoryTransaction();
        execTranslated(u"ROLLBACK"_s);
    } else {
        m_history->writtenBroken = true; // records may be taken back
        if (!m_history->savepoints.empty()) {
            m_history->dropSince(m_history->savepoints.back()); // and rows taken since
            m_history->savepoints.pop_back();
        }
        execTranslated(u"ROLLBACK TO SAVEPOINT kalvo_sp%1"_s.arg(m_depth));
        execTranslated(u"RELEASE SAVEPOINT kalvo_sp%1"_s.arg(m_depth));
    }
}

} // namespace kalvo::db

namespace kalvo::db {

void Connection::startHistorySession(const QString& user) {
    m_history->user = user.toUtf8();
    m_history->station = QSysInfo::machineHostName().toUtf8();
    endHistoryTransaction();
    if (backend() == Backend::Postgres) {
        // For the whole session; the transaction's number is set by its first record.
        scalar(
            u"SELECT set_config('kalvo.kullanici', :pUser, false), set_config('kalvo.istasyon', :pHost, false)"_s,
            {{u"pUser"_s, user}, {u"pHost"_s, QString::fromUtf8(m_history->station)}});
        return;
    }
    auto* handle = static_cast<sqlite3*>(m_sqliteHandle.load());
    if (!handle) {
        throw Error(u"Firma dosyasının bağlantısı alınamadı."_s);
    }
    constexpr int flags = SQLITE_UTF8 | SQLITE_INNOCUOUS;
    HistorySession* s = m_history.get();
    sqlite3_create_function(handle, "kalvo_kullanici", 0, flags, s, historyField<&HistorySession::user>,
                            nullptr, nullptr);
    sqlite3_create_function(handle, "kalvo_istasyon", 0, flags, s, historyField<&HistorySession::station>,
                            nullptr, nullptr);
    sqlite3_create_function(handle, "kalvo_islem", 0, flags, s, historyTransaction, nullptr, nullptr);
    sqlite3_create_function(handle, "kalvo_zincir", 10, flags, s, historyWritten, nullptr, nullptr);
    sqlite3_create_function(handle, "kalvo_al", -1, flags, s, historyTake, nullptr, nullptr);
    sqlite3_commit_hook(handle, historyCommit, s);
    sqlite3_rollback_hook(handle, historyRollback, s);
}

void Connection::endHistoryTransaction() {
    m_history->transaction.clear();
    m_history->wrote = false;
    m_history->written.clear();
    m_history->writtenCount = 0;
    m_history->lastWrittenId = 0;
    m_history->writtenBroken = false;
    m_history->clearTaken();
}

namespace {

class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const char* sql) : m_db(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_s, nullptr) != SQLITE_OK) {
            fail();
        }
    }
    ~SqliteStatement() { sqlite3_finalize(m_s); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    sqlite3_stmt* operator*() const { return m_s; }
    void run() {
        const int rc = sqlite3_step(m_s);
        sqlite3_reset(m_s);
        if (rc != SQLITE_DONE) {
            fail();
        }
    }
    [[noreturn]] void fail() const {
        throw Error(u"Değişiklik geçmişi yazılamadı: %1"_s.arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_s = nullptr;
};

void bindText(sqlite3_stmt* s, int at, std::string_view text) {
    sqlite3_bind_text(s, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

const char* actionName(char letter) {
    return letter == 'E' ? "Ekleme" : letter == 'S' ? "Silme" : "Degisiklik";
}

// The runs of taken rows, from `from`: rows of one table and action in a row, none twice (a row
// written twice starts the next run, so that each record lists a row once, in order).
std::size_t runEnd(const std::vector<Connection::HistorySession::Taken>& rows, std::size_t from) {
    QSet<qint64> keys{rows[from].key};
    std::size_t end = from + 1;
    while (end < rows.size() && rows[end].table == rows[from].table &&
           rows[end].action == rows[from].action && !keys.contains(rows[end].key)) {
        keys.insert(rows[end].key);
        ++end;
    }
    return end;
}

} // namespace

void Connection::writeTakenRecords() {
    HistorySession& h = *m_history;
    if (h.taken.empty()) {
        return;
    }
    auto* handle = static_cast<sqlite3*>(m_sqliteHandle.load());
    SqliteStatement record(
        handle, "INSERT INTO TBLDegisiklik (Zaman, Kullanici, IsIstasyonu, Tablo, Anahtar, Islem, Eski, "
                "Yeni, IslemNo) VALUES (strftime('%Y-%m-%d %H:%M:%f', 'now'), kalvo_kullanici(), "
                "kalvo_istasyon(), ?1, ?2, ?3, ?4, ?5, kalvo_islem())");
    std::optional<SqliteStatement> key;
    std::string eski, yeni, keys;
    const std::string_view values(h.values);
    for (std::size_t from = 0; from < h.taken.size();) {
        const std::size_t end = runEnd(h.taken, from);
        const HistorySession::Taken& first = h.taken[from];
        const QByteArray table = first.table->name.toUtf8();
        bindText(*record, 1, std::string_view(table.constData(), static_cast<std::size_t>(table.size())));
        sqlite3_bind_text(*record, 3, actionName(first.action), -1, SQLITE_STATIC);
        const auto side = [&](int at, std::size_t HistorySession::Taken::*start,
                              std::size_t HistorySession::Taken::*size, std::string& several) {
            if (first.*size == 0) {
                sqlite3_bind_null(*record, at);
            } else if (end - from == 1) {
                bindText(*record, at, values.substr(first.*start, first.*size));
            } else {
                several.assign(1, '{');
                for (std::size_t i = from; i < end; ++i) {
                    several += i == from ? "\"" : ",\"";
                    several += std::to_string(h.taken[i].key);
                    several += "\":";
                    several += values.substr(h.taken[i].*start, h.taken[i].*size);
                }
                several += '}';
                bindText(*record, at, several);
            }
        };
        side(4, &HistorySession::Taken::eskiAt, &HistorySession::Taken::eskiSize, eski);
        side(5, &HistorySession::Taken::yeniAt, &HistorySession::Taken::yeniSize, yeni);
        if (end - from == 1) {
            sqlite3_bind_int64(*record, 2, first.key);
        } else {
            sqlite3_bind_null(*record, 2);
        }
        record.run();
        if (end - from > 1) {
            const sqlite3_int64 id = sqlite3_last_insert_rowid(handle);
            // The run's keys in one statement, as a JSON array: no step of the program's per row.
            if (!key) {
                key.emplace(handle,
                            "INSERT INTO TBLDegisiklikAnahtar (KayitId, Tablo, Anahtar) SELECT ?1, ?2, "
                            "value FROM json_each(?3)");
            }
            keys.assign(1, '[');
            for (std::size_t i = from; i < end; ++i) {
                char number[24];
                const auto r = std::to_chars(number, number + sizeof number, h.taken[i].key);
                keys.append(number, r.ptr).append(1, ',');
            }
            keys.back() = ']';
            sqlite3_bind_int64(**key, 1, id);
            bindText(**key, 2, std::string_view(table.constData(), static_cast<std::size_t>(table.size())));
            bindText(**key, 3, keys);
            key->run();
        }
        from = end;
    }
    h.taken.clear();
    h.values.clear();
    for (HistorySession::Mark& m : h.savepoints) {
        m = {}; // what is written a savepoint's rollback takes back itself
    }
}

void Connection::linkHistory() {
    QString number;
    if (backend() == Backend::Postgres) {
        if (history::linkServerTransaction(*this)) {
            return;
        }
        number = scalar(u"SELECT current_setting('kalvo.islem', true)"_s).toString();
    } else {
        writeTakenRecords();
    }
    if (backend() == Backend::Sqlite && m_history->wrote) {
        number = QString::fromLatin1(m_history->transaction);
        if (!m_history->writtenBroken) {
            history::linkTransaction(*this, number, {m_history->written, m_history->writtenCount});
            return;
        }
    }
    history::linkTransaction(*this, number);
}

bool Connection::writesBooks(const QString& sql) {
    static const QRegularExpression write(
        uR"((?:INSERT\s+(?:OR\s+\w+\s+)?INTO|REPLACE\s+INTO|UPDATE(?:\s+OR\s+\w+)?|DELETE\s+FROM)\s+[\["]?(#?\w+))"_s,
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression with(uR"(^\s*WITH\b)"_s, QRegularExpression::CaseInsensitiveOption);
    // The statement's own verb, or, after common table expressions, the first verb that writes.
    qsizetype start = 0;
    while (start < sql.size() && sql[start].isSpace()) {
        ++start;
    }
    const auto m = with.match(sql).hasMatch() ? write.match(sql)
                                              : write.match(sql, start, QRegularExpression::NormalMatch,
                                                            QRegularExpression::AnchorAtOffsetMatchOption);
    if (!m.hasMatch() || m.captured(1).startsWith(u'#')) {
        return false;
    }
    return Schema::table(m.captured(1)) != nullptr;
}

} // namespace kalvo::db
