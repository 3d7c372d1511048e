#pragma once
// The checks and the writes of each kind of import, called by planImport() and applyImport().
#include "app/RowLocks.h"
#include "db/Connection.h"
#include "import/ImportPlan.h"

#include <QHash>

namespace kalvo::import::detail {

// Reads the mapped cells of a row into out.values as the fields' types want them. Refuses the
// row (status, reason, field) at the first cell that cannot be stored; false then.
bool readCells(const KindInfo& kind, const ColumnMap& map, const TableRow& row, RowOutcome& out);
// Refuses the row with a reason about one field (-1: the row).
void refuse(RowOutcome& out, int field, const QString& reason);
// The text of a value (empty for null).
QString textValue(const QVariant& v);
// The key by which the database tells codes and names apart: Turkish, ignoring case.
QString keyOf(const QString& s);
// Adds a missing definition once (compared as keys).
void addMissing(QStringList& list, const QString& name);
// Calls progress; throws Error (Cancelled) when it says stop.
void step(const std::function<bool(qint64, qint64)>& progress, qint64 done, qint64 total);

void planAccounts(db::Connection& c, const TableData& table, const PlanOptions& options, ImportPlan& plan);
void planStock(db::Connection& c, const TableData& table, const PlanOptions& options, ImportPlan& plan);
void planPrices(db::Connection& c, const TableData& table, const PlanOptions& options, ImportPlan& plan);
void planOpenings(db::Connection& c, const TableData& table, const PlanOptions& options, ImportPlan& plan);

// Each takes its locks, then writes; the caller holds the transaction and has checked the plan
// again.
void lockAccountsFor(db::Connection& c, const ImportPlan& plan);
void writeAccounts(db::Connection& c, const ImportPlan& plan, const ApplyOptions& options,
                   ApplyResult& result);
void lockStockFor(db::Connection& c, const ImportPlan& plan);
void writeStock(db::Connection& c, const ImportPlan& plan, const ApplyOptions& options, ApplyResult& result);
void lockPricesFor(db::Connection& c, const ImportPlan& plan);
void writePrices(db::Connection& c, const ImportPlan& plan, const ApplyOptions& options, ApplyResult& result);
void lockOpeningsFor(db::Connection& c, const ImportPlan& plan);
void writeOpenings(db::Connection& c, const ImportPlan& plan, const ApplyOptions& options,
                   ApplyResult& result);

// Locks the accounts (TBLCari) or stock items (TBLStok) with these codes in Id order, as
// locks::lockAccounts and locks::lockStockItems do; past a few hundred codes every row of the
// table is locked instead, in the same order, which costs one statement rather than one
// parameter per code. Which codes exist is the plan's check, made again after the locks.
void lockCodes(db::Connection& c, const QString& table, const QStringList& codes, locks::Mode mode);

// Locks the rows of table with these Ids (idColumn: "Id", "StkId"; 0 and repeats are ignored) in
// Id order; past kMaxBoundIds every row of the table is locked instead, in the same order, which
// costs one statement rather than one parameter per Id.
inline constexpr int kMaxBoundIds = 500;
void lockIds(db::Connection& c, const QString& table, const QString& idColumn, QVector<int> ids,
             locks::Mode mode);

// Creates the missing definitions of the plan; returns what it created.
MissingDefinitions createDefinitions(db::Connection& c, const MissingDefinitions& missing);

} // namespace kalvo::import::detail
