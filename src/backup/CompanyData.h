#pragma once
// A company's database reached directly, to be copied whole: read in one consistent snapshot,
// or loaded into a new, empty database. One implementation per store: the SQLite file through
// its own handle, PostgreSQL through libpq's COPY. Copying goes through Value, so any store
// copies to any other and identity values are kept as they are.
#include "backup/RawStores.h"
#include "db/Schema.h"

#include <functional>
#include <memory>
#include <vector>

namespace kalvo::backup {

class CompanyData {
public:
    virtual ~CompanyData() = default;
    virtual db::Backend backend() const = 0;

    virtual void exec(const QString& sql) = 0;
    virtual std::vector<QStringList> rows(const QString& sql) = 0;
    QString scalar(const QString& sql);

    // A read-only transaction whose reads all see one moment, while others go on writing.
    virtual void beginSnapshot() = 0;
    // One transaction that loads a new company; nothing of it stays unless committed.
    virtual void beginLoad() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    using RowCallback = std::function<void(const std::vector<Value>&)>;
    // May run on another thread than the one that opened the store (copyCompanyData reads on a
    // thread of its own), never at the same time as another call on it.
    virtual void readTable(const db::Table& table, const QStringList& columns, const RowCallback& row) = 0;
    virtual void startTable(const db::Table& table, const QStringList& columns) = 0;
    virtual void append(const std::vector<Value>& row) = 0;
    virtual void finishTable() = 0;

    // The highest identity value the table ever handed out (rows since deleted included), so
    // that a copy never gives a deleted slip's number again; 0 when unknown.
    virtual qint64 lastIdentity(const db::Table& table) = 0;
    virtual void setLastIdentity(const db::Table& table, qint64 value) = 0;
    virtual bool hasIndex(const QString& name) = 0;
    // The store's own consistency check: problems found, empty when sound (and, on PostgreSQL,
    // when amcheck is not available: then only the note says so).
    virtual QStringList storeCheck(QString* note) = 0;

    static std::unique_ptr<CompanyData> sqlite(const QString& path, SqliteHandle::Mode mode);
    static std::unique_ptr<CompanyData> postgres(const db::ServerAddress& server, const QString& user,
                                                 const QString& password, const QString& database);
};

// What a copy must have in common with its original: rows, highest keys and the sums of the
// amounts and quantities that balances are made of, per table.
struct Fingerprint {
    QStringList lines; // "TBLHesap satır 10", … in a fixed order
    qint64 rows = 0;   // the rows of every table together
    static Fingerprint of(CompanyData& data);
    // Differences, in Turkish; empty when the two agree.
    static QStringList compare(const Fingerprint& original, const Fingerprint& copy);
};

// Copies every table of the company in from (read in one snapshot; its schema version must be
// the program's) into to, an empty database: tables, rows with their identity values, indexes,
// identity positions, the schema version. Each table is read on a thread of its own while to
// writes the rows read before it; progress is told on the caller's thread. Then checks the copy against the
// original's fingerprint. Throws Error, or Cancelled; to is rolled back then, and must be thrown away.
void copyCompanyData(CompanyData& from, CompanyData& to, class Progress& progress);

// The schema version stored in a company database; throws Error when it is not one.
int storedVersion(CompanyData& data);

} // namespace kalvo::backup
