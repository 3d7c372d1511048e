#pragma once
// The one order in which every writer locks rows, so that two workstations saving at once wait
// for each other instead of deadlocking: account rows by Id, then stock rows by StkId, then slip
// headers by Id, then slip lines by Id, then ledger rows by Id. Each step locks its rows with one
// "… ORDER BY … FOR UPDATE" (or FOR SHARE) before anything of that kind is changed or deleted;
// a writer that needs a later kind first takes every earlier kind it needs.
//
// On the embedded store the locks are no-ops (a transaction holds the whole file's write lock);
// the existence checks still run. Call them inside the save's transaction.
#include "db/Connection.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace kalvo::locks {

enum class Mode {
    Share,  // FOR SHARE: the row must stay as it is (a slip line names the item)
    Update, // FOR UPDATE: the row itself is changed or deleted
};

// Locks the accounts with these codes (empty codes are ignored), in Id order. Returns the codes
// that have no account, as given.
QStringList lockAccounts(db::Connection& c, const QStringList& codes, Mode mode);
// Locks one account by Id; false when it is gone.
bool lockAccountById(db::Connection& c, int id);

// Locks the stock items with these codes (empty codes are ignored), in StkId order. Returns the
// codes that have no stock item, as given.
QStringList lockStockItems(db::Connection& c, const QStringList& codes, Mode mode);
// Locks one stock item by StkId; false when it is gone.
bool lockStockItemById(db::Connection& c, int id);

// Locks slip headers (TBLHareket) matching `where` (a condition over the table's columns with
// bound parameters), in Id order, FOR UPDATE. Returns their Ids.
QVector<int> lockHeaders(db::Connection& c, const QString& where, const db::Params& params);
// The same for slip lines (TBLHarDetay) and for ledger rows (TBLHesap).
QVector<int> lockLines(db::Connection& c, const QString& where, const db::Params& params);
QVector<int> lockLedgerRows(db::Connection& c, const QString& where, const db::Params& params);

} // namespace kalvo::locks
