#pragma once
// The checks and the writes of each kind of import. planImport() and applyImport() walk the file
// and hand each row, its cells read by readCells() into RowOutcome::values, to the kind's
// KindRows:
// - planning: begin(), then check() for every row in order, then end();
// - importing, in the transaction: lock(), begin(), then check() for every row in order and
//   write() for each accepted one, then agreesAtEnd() and finish().
// The checks keep what they need across rows (codes seen in the file, the latest day of an item)
// in the KindRows, never the rows themselves.
#include "app/RowLocks.h"
#include "db/Connection.h"
#include "import/ImportPlan.h"

#include <QHash>
#include <map>
#include <memory>

namespace kalvo::import::detail {

class KindRows {
public:
    explicit KindRows(const PlanOptions& options) : m_options(options) {}
    virtual ~KindRows() = default;
    KindRows(const KindRows&) = delete;
    KindRows& operator=(const KindRows&) = delete;

    // Reads what the rows are checked against: the company's rows as they are now.
    virtual void begin(db::Connection& c) = 0;
    // Checks the row at index (its cells read into out.values): status, reason, changed, note and
    // the Ids; definitions the company lacks go into plan.missing.
    virtual void check(RowOutcome& out, qsizetype index, ImportPlan& plan) = 0;
    // After the last row: what only the whole file decides, marked in the plan's rows.
    virtual void end(ImportPlan& plan) { Q_UNUSED(plan); }

    // Importing: the row checked again has the outcome the plan shows.
    virtual bool agrees(const RowOutcome& planned, const RowOutcome& now) const;
    // Importing, after the last row: end() would mark the plan as it is.
    virtual bool agreesAtEnd(const ImportPlan& plan) const {
        Q_UNUSED(plan);
        return true;
    }
    // Locks what the plan's accepted rows write or name; the transaction's first step.
    virtual void lock(db::Connection& c, const ImportPlan& plan) = 0;
    // Writes an accepted row (checked again), or keeps what it needs for a later batch.
    virtual void write(db::Connection& c, const RowOutcome& row, const ApplyOptions& options) = 0;
    // Writes what is kept and what the rows decide together; the counts of result.
    virtual void finish(db::Connection& c, const ImportPlan& plan, const ApplyOptions& options,
                        ApplyResult& result) = 0;

protected:
    PlanOptions m_options;
};

std::unique_ptr<KindRows> accountRows(const PlanOptions& options);
std::unique_ptr<KindRows> stockRows(const PlanOptions& options);
std::unique_ptr<KindRows> priceRows(const PlanOptions& options);
std::unique_ptr<KindRows> openingRows(const PlanOptions& options);

// Reads the mapped cells of a row into out.values as the fields' types want them. Refuses the
// row (status, reason, field) at the first cell that cannot be stored; false then.
bool readCells(const KindInfo& kind, const ColumnMap& map, const TableRow& row, RowOutcome& out);
// Refuses the row with a reason about one field (-1: the row).
void refuse(RowOutcome& out, int field, const QString& reason);
// A stored value read back: the text (empty for null), the amount (zero for null), the day of a
// date and time.
QString textValue(const QVariant& v);
Money moneyValue(const QVariant& v);
QDate dayValue(const QVariant& v);
// The key by which the database tells codes and names apart: Turkish, ignoring case.
QString keyOf(const QString& s);
// Adds a missing definition once (compared as keys).
void addMissing(QStringList& list, const QString& name);
// Calls progress; throws Error (Cancelled) when it says stop.
void step(const std::function<bool(qint64, qint64)>& progress, qint64 done, qint64 total);

// Keys met in a file (codes, titles), each with the file row it was first met on. A key is held
// as a 128-bit digest of its text (two independently seeded hashes), not the text: a file near
// the size bound holds a million of them, and two keys of one file sharing a digest is far
// beyond any file's size.
class SeenKeys {
public:
    // The row the key was met on before, or 0 (and the key is remembered on row).
    int firstRow(const QString& key, int row);

private:
    struct Digest {
        size_t a = 0;
        size_t b = 0;
        friend bool operator==(const Digest& x, const Digest& y) { return x.a == y.a && x.b == y.b; }
        friend size_t qHash(const Digest& d, size_t seed = 0) { return d.a ^ seed; }
    };
    QHash<Digest, int> m_rows;
};

// Statements of one text sent in batches through Connection::execEach, so that a big file's
// rows are written as they are read rather than gathered first.
class Batch {
public:
    static constexpr int kRows = 1000;
    explicit Batch(QString sql) : m_sql(std::move(sql)) {}
    void add(db::Connection& c, db::Params params);
    void flush(db::Connection& c);
    const QString& sql() const { return m_sql; }

private:
    QString m_sql;
    QList<db::Params> m_rows;
};
// Changes of existing rows of one table that set only the columns a row gives (its values that
// are not null; the first column, the code, never), batched by the columns they set.
class UpdateBatches {
public:
    UpdateBatches(QString table, QString idColumn)
        : m_table(std::move(table)), m_idColumn(std::move(idColumn)) {}
    // columns and values side by side; parameters named "p" + column.
    void add(db::Connection& c, const QStringList& columns, const QVariantList& values, int id);
    void flush(db::Connection& c);

private:
    QString m_table;
    QString m_idColumn;
    std::map<QString, Batch> m_batches; // by the statement, that is by the columns they set
};

// "p" + each column: the parameters' names insertStatement() reads columns from.
QStringList parameterNames(const QStringList& columns);
// "INSERT INTO table (A, B) VALUES (:pA, :pB)" for parameters named ":p" + column ("pA", …).
QString insertStatement(const QString& table, const db::Params& params);

// Locks the rows of table with these Ids (idColumn: "Id", "StkId"; 0 and repeats are ignored) in
// Id order; past kMaxBoundIds every row of the table is locked instead, in the same order, which
// costs one statement rather than one parameter per Id.
inline constexpr int kMaxBoundIds = 500;
void lockIds(db::Connection& c, const QString& table, const QString& idColumn, QVector<int> ids,
             locks::Mode mode);

// Locks for update the stored rows the plan's rows change (their existingId), in Id order.
void lockUpdatedRows(db::Connection& c, const ImportPlan& plan, const QString& table,
                     const QString& idColumn);

// Creates the missing definitions of the plan that the tables do not hold by now (another
// workstation may have made some since the preview); returns what it created.
MissingDefinitions createDefinitions(db::Connection& c, const MissingDefinitions& missing);

} // namespace kalvo::import::detail
