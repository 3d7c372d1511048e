#pragma once
// The one connection a run shares. Every statement goes through it: the dialect turns the
// statement into the backend's SQL, named parameters (":pCarKod") are bound, never pasted, and
// driver failures become kalvo::Error with the server's message and a category. Temporary
// tables ("#VTHD…") live on this connection until dropped or until it closes.
#include "db/Dialect.h"
#include "db/ServerAddress.h"

#include <QByteArrayView>
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QSqlQuery;

namespace kalvo::db {

using Params = QList<std::pair<QString, QVariant>>;

// Rows read by a statement, values already in their program types (dates as QDateTime, money
// as the double of a Money amount, bits as bool) and column names in the schema's spelling.
// A column is typed by its table's definition when the statement selects a table's column, and
// otherwise by what the database returned (a computed "Sum(…) As Miktar" that holds 12.5 stays
// 12.5 although TBLHesap.Miktar is a whole number); nothing when neither tells.
struct ResultSet {
    QStringList columns;
    QVector<std::optional<ColumnType>> types;
    QVector<QVector<QVariant>> rows;
    int columnIndex(const QString& name) const; // case-insensitive, -1 when absent
    QVariant value(int row, const QString& column) const;
};

// How long a save waits for rows another workstation (or program) holds; see db/SaveRetry.h.
struct LockWaits {
    int limitMs = 15000; // then the save stops with a message (also any statement outside a save)
    int stepMs = 250;    // one attempt of a save waits this long for a lock
    // Between two attempts, with the time waited so far: false when the user gave up.
    std::function<bool(int elapsedMs, int limitMs)> waiting;
    std::function<void()> finished; // the save ended, after waiting at least once
};

class Connection {
public:
    // What the embedded store's history triggers ask the program for and hand to it: the login,
    // the rows its transactions write (written as records before the link) and the records for
    // the link (see db/ChangeHistory.h).
    struct HistorySession;

    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens company's database. Throws Error: LoginFailed, DatabaseMissing, InvalidName or Other.
    // A server company being built under another database name (a restore, a move) is opened
    // by that name before it is given the company's.
    void open(const ServerAddress& server, const QString& user, const QString& password,
              const QString& company, const QString& serverDatabase = {});
    // Opens the company for a login that a connection of this program has opened it with (a
    // thread's connection of its own beside the session's, db/ConnectionThread.h): the embedded
    // store's password hash, slow to check on purpose, is not checked again, and the opening's
    // upkeep of the schema (unique codes, the open debt's sums) is left to that first
    // connection. The schema's version is still checked. Throws Error as open().
    void openAlongside(const ServerAddress& server, const QString& user, const QString& password,
                       const QString& company);
    void close();
    bool isOpen() const;

    Backend backend() const { return m_dialect->backend(); }
    const Dialect& dialect() const { return *m_dialect; }
    const QString& company() const { return m_company; }
    const ServerAddress& server() const { return m_server; }

    // A statement run for its effect. Returns the number of rows affected where known.
    int exec(const QString& sql, const Params& params = {});
    // One statement run once for each set of values, prepared once: many rows written by the
    // same statement (a slip's lines) cost one round trip each, not three. Each run is checked
    // and reported to the statement hook as exec() does. Returns the rows affected in all.
    int execEach(const QString& sql, const QList<Params>& rows);
    // Rows inserted into table, every value bound: what one INSERT per row writes (keys given in
    // the order of rows). On PostgreSQL in multi-row INSERTs of 128, 64, … 1 rows (few round
    // trips, the change history's trigger run once per statement, few texts in the statement
    // cache); on the embedded store one prepared INSERT run for each row. Each row's texts are
    // checked against their widths as insert() checks them. Returns the rows inserted.
    int insertRows(const QString& table, const QStringList& columns, const QList<QVariantList>& rows);
    // A statement whose rows are read whole.
    ResultSet select(const QString& sql, const Params& params = {});
    // Reads rows one at a time without keeping them; the callback returns false to stop. The
    // columns callback gets the names and types (see ResultSet) before the first row.
    using ColumnsCallback =
        std::function<void(const QStringList&, const QVector<std::optional<ColumnType>>&)>;
    void forEachRow(const QString& sql, const Params& params,
                    const std::function<bool(const QVector<QVariant>&)>& row,
                    const ColumnsCallback& columns = {});
    // PostgreSQL: a statement in the server's own text (markers $1, $2, … for values given as
    // UTF-8 texts) whose rows are handed over as the server's texts, a null as a null view,
    // straight from libpq on this connection: large texts read once are not converted. False,
    // with nothing sent, on the embedded store or while the connection is busy with another
    // statement's rows; the statement's error throws.
    bool forEachServerText(const char* sql, const QList<QByteArray>& values,
                           const std::function<void(const std::vector<QByteArrayView>&)>& row);
    // The first column of the first row, or an invalid QVariant when there is none.
    QVariant scalar(const QString& sql, const Params& params = {});
    // Inserts a row and returns the generated key (key empty: no key read back).
    QVariant insert(const QString& table, const QStringList& columns, const QVariantList& values,
                    const QString& key);

    // A fresh temporary table name such as "#VTHD48213" that no table of this connection uses.
    QString newTempTableName(const QString& prefix);
    bool tempTableExists(const QString& hashName);
    // The definition of a schema table, or of a temporary table this connection copied from one
    // ("Select * INTO #VTHD1 From TBLHarDetay"); nullptr for any other table.
    const Table* tableDefinition(const QString& name) const;
    // A temporary table ("#VTTah12") of a shape the program defines itself rather than a schema
    // table's, created with that definition (identity key, defaults, Turkish text comparison) so
    // that a dataset over it is updatable. The definition must outlive the table.
    void createTempTableOf(const Table& definition, const QString& hashName);

    // Refuses (Error naming the field and its limit) a text longer than its column allows; the
    // statements and inserts of this connection check what they bind before writing it.
    static void checkTextWidths(const Table& table, const QStringList& columns, const QVariantList& values);

    // Tests: called with each statement (as sent) before it runs; throwing stops it there.
    void setStatementHook(std::function<void(const QString& sql)> hook) { m_hook = std::move(hook); }

    // Transactions; nested levels become savepoints. Use Transaction rather than these. On the
    // embedded store a transaction takes the write lock at its start (a second program waits for
    // the first, up to the busy timeout, instead of failing half-way), and is refused when the
    // company file was deleted or replaced since it was opened. A COMMIT that fails rolls
    // the whole transaction back before the Error is thrown, so the connection stays usable.
    void beginTransaction();
    void commitTransaction();
    void rollbackTransaction();
    int transactionDepth() const { return m_depth; }
    // Grows with every write this connection made lasting: a COMMIT, or a statement run for its
    // effect outside a transaction. A view of the books compares it to know when to read again.
    quint64 committedWrites() const { return m_committedWrites; }

    QSqlDatabase database() const;

    // Whether sql writes a table of the books (INSERT, UPDATE or DELETE on a schema table): such
    // a statement outside a transaction gets one of its own, so that its history records are
    // linked like any save's (db/HistoryChain.h).
    static bool writesBooks(const QString& sql);

    // What opening the company found for the user to put right (codes that several cards
    // share, for one; an embedded company in a network folder), in Turkish; empty when nothing.
    const QStringList& schemaNotices() const { return m_schemaNotices; }
    // Whether searches may narrow by the company's search index (db/SearchIndex.h).
    bool hasSearchIndex() const { return m_searchIndex; }

    // Converts named parameters to positional ones after translation; exposed for tests.
    static QString bindNamed(const QString& sql, const Params& params, QVariantList& ordered);

    // How long the embedded store waits for another program's write lock (milliseconds).
    void setBusyTimeout(int ms);

    // Waiting for locks: the limit applies to every statement from now on (a lock timeout on
    // the server, the busy timeout on the embedded store); failures then carry Error::Busy, a
    // deadlock the server broke Error::Deadlock.
    void setLockWaits(LockWaits waits);
    const LockWaits& lockWaits() const { return m_lockWaits; }
    // While on, a lock is waited for LockWaits::stepMs only (runSave redoes the save instead).
    void setShortLockWaits(bool on);
    bool shortLockWaits() const { return m_shortWaits; }
    // Who holds rows of this company now: the other connections' names (user@host) that are in
    // a transaction that wrote or locked something. Empty on the embedded store or when unknown.
    QStringList lockHolders();
    // Stops the statement this connection is running, from any thread; it fails with
    // Error::Cancelled. Does nothing when none runs.
    void cancelRunning();

private:
    friend class SearchIndex;
    // Statements with values are prepared once per connection and kept, by their text, for the
    // next run (on the server a statement prepared, run and deallocated each time costs three
    // round trips); one in use (a read whose rows are being handed out) is not shared.
    struct StatementCache;
    class Statement {
    public:
        Statement(Connection& c, const QString& text, bool withValues);
        ~Statement();
        QSqlQuery& query() { return *m_query; }
        // Prepares text (the statement's, as sent) unless it was prepared before, forward only;
        // throws the driver's error.
        QSqlQuery& prepareOnce(const QString& text, bool lowPrecisionDoubles);
        void fail() { m_failed = true; }
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

    private:
        Connection& m_connection;
        QString m_text;
        QSqlQuery* m_query = nullptr;
        bool m_cached = false;
        bool m_prepared = false;
        bool m_failed = false;
    };
    QString translated(const QString& sql);
    void forgetStatements();
    void runPrepared(Statement& s, const QString& sql, const Params& params);
    void runTranslated(Statement& s, const QVariantList& ordered, const QString& text);
    int execTranslated(const QString& text, const QVariantList& ordered = {});
    void upgradeSchema();
    int createTempTable(const QString& sql, const Params& params);
    // The columns a statement writes bound values into, with the markers of those values.
    struct WidthChecks {
        const Table* table = nullptr;
        QList<std::pair<QString, QString>> columns; // column, marker (lower case, without ':')
    };
    WidthChecks widthChecksOf(const QString& sql) const;
    static void checkWidths(const WidthChecks& checks, const Params& params);
    void checkWidthsOf(const QString& sql, const Params& params) const;
    // The statement with its named markers made positional ("?"), and the names in order.
    static QString positionalMarkers(const QString& sql, QStringList& markers);
    void enforceUniqueCodes();
    void keepHandles(const QSqlDatabase& db);
    void applyLockLimit();
    bool companyFileMoved() const; // the embedded company's file deleted or replaced under it
    void startHistorySession(const QString& user);
    void linkHistory();
    void writeTakenRecords(); // the embedded store's rows taken from the triggers, as records
    void endHistoryTransaction();

    QString m_connectionName;
    std::unique_ptr<Dialect> m_dialect;
    QString m_company;
    ServerAddress m_server;
    int m_depth = 0;
    quint64 m_committedWrites = 0;
    QHash<QString, const Table*> m_tempCopies; // lower-case "#name" → the schema table copied
    std::function<void(const QString&)> m_hook;
    QStringList m_schemaNotices;
    bool m_searchIndex = false;
    bool m_alongside = false; // openAlongside() under way
    LockWaits m_lockWaits;
    bool m_shortWaits = false;
    std::unique_ptr<StatementCache> m_statements;
    void* m_pgCancel = nullptr;                 // PGcancel of the open server connection
    void* m_pgHandle = nullptr;                 // its PGconn, owned by the driver
    std::atomic<void*> m_sqliteHandle{nullptr}; // sqlite3 of the open embedded connection
    std::unique_ptr<HistorySession> m_history;
};

// Commits when told; rolls back when it goes out of scope otherwise. Nested scopes are savepoints.
class Transaction {
public:
    explicit Transaction(Connection& c) : m_connection(c) { m_connection.beginTransaction(); }
    ~Transaction() {
        if (!m_done) {
            try {
                m_connection.rollbackTransaction();
            } catch (...) {
            }
        }
    }
    void commit() {
        m_connection.commitTransaction();
        m_done = true;
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    Connection& m_connection;
    bool m_done = false;
};

} // namespace kalvo::db
