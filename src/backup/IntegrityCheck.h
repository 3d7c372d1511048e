#pragma once
// "Veritabanını Denetle": the store's own check (PRAGMA integrity_check on the embedded store,
// amcheck on PostgreSQL where the server has it) and the books' own rules:
// - no sale line settled beyond its quantity (nor below zero);
// - each purchase, sale and collection slip has exactly one ledger entry written by its own
//   window, for its total; no slip entry points to a slip that is gone;
// - every line settled by a collection points to an existing collection and has that
//   collection's undo row;
// - per customer, at most one collection can still be deleted;
// - the open quantities kept per account and item (db/OpenDebtSums.h) equal a recount of their
//   lines, and their triggers are there as the program makes them;
// - the change history's chain adds up and the program's history triggers are all there as it
//   makes them (db/HistoryChain.h); the last link and the record count are given for the owner
//   to compare with a copy kept elsewhere.
// Each violation is one Turkish line naming the rows concerned.
#include <QString>
#include <QStringList>

namespace kalvo::db {
class Connection;
}

namespace kalvo::backup {

struct CheckReport {
    QStringList problems;   // what is wrong, one line each; past 200 of a kind, one line for the rest
    QStringList notes;      // what could not be checked
    qint64 count = 0;       // problems found, the ones only counted included
    QString historySummary; // the change history's record count and last link
    bool ok() const { return count == 0; }
    QString text() const; // everything, for a window or the terminal
};

// Reads only. Throws Error when the database cannot be read at all.
CheckReport checkCompany(db::Connection& connection);

} // namespace kalvo::backup
