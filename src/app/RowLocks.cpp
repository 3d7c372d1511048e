/*
 * Builds the lock statements for the order the header lays down. Accounts and stock items are
 * locked by code, FOR SHARE or FOR UPDATE. Slip headers, lines and ledger rows are locked by a
 * caller's condition, always FOR UPDATE. The by-code path drops empty and repeated codes, binds
 * each code as its own parameter and locks the matches in id-column order. Only when fewer rows
 * come back than codes were asked does it query the database code by code for the missing ones.
 * Table and column names are fixed here; only the `where` text of the Id lockers comes from
 * callers.
 */
#include "app/RowLocks.h"

#include "db/Connection.h"

using namespace Qt::StringLiterals;

namespace kalvo::locks {

namespace {

QString lockClause(Mode mode) {
    return mode == Mode::Share ? u" FOR SHARE"_s : u" FOR UPDATE"_s;
}

// Keeps the first occurrence and its order, so {"A", "", "A", "B"} gives {"A", "B"}. The
// comparison is exact, so "a" and "A" both stay, each with its own marker.
QStringList distinctCodes(const QStringList& codes) {
    QStringList out;
    for (const QString& code : codes) {
        if (!code.isEmpty() && !out.contains(code)) {
            out << code;
        }
    }
    return out;
}

// Locks the rows of `table` whose `codeColumn` is one of `codes` in `idColumn` order, then tells
// which codes have no row. The existence test compares as the column does (Turkish, ignoring
// case), so it asks the database rather than comparing here.
QStringList lockByCode(db::Connection& c, const QString& table, const QString& idColumn,
                       const QString& codeColumn, const QStringList& codes, Mode mode) {
    const QStringList wanted = distinctCodes(codes);
    if (wanted.isEmpty()) {
        return {};
    }
    db::Params params;
    QStringList markers;
    // Each code gets its own named marker: three codes make IN (:pKod0,:pKod1,:pKod2), and no code
    // text enters the statement.
    for (int i = 0; i < wanted.size(); ++i) {
        params << std::pair(u"pKod%1"_s.arg(i), QVariant(wanted[i]));
        markers << u":pKod%1"_s.arg(i);
    }
    const db::ResultSet locked =
        c.select(u"SELECT %1 FROM %2 WHERE %3 IN (%4) ORDER BY %1%5"_s.arg(
                     idColumn, table, codeColumn, markers.join(u','), lockClause(mode)),
                 params);
    // If two kept codes differ only in case, the column's case-blind match returns one row for
    // both. The count then falls short and the per-code check below still finds both, so nothing
    // is reported missing.
    if (locked.rows.size() >= wanted.size()) {
        return {}; // codes are unique: every code has its row
    }
    QStringList missing;
    for (const QString& code : wanted) {
        // Each check is its own query using the column's comparison, without FOR SHARE or FOR
        // UPDATE; the rows it finds were already locked above.
        if (!c.scalar(u"SELECT 1 FROM %1 WHERE %2 = :pKod"_s.arg(table, codeColumn), {{u"pKod"_s, code}})
                 .isValid()) {
            missing << code;
        }
    }
    return missing;
}

// Pastes the caller's condition in as given, binds its values from params, and returns the Ids in
// the order they were locked; empty when nothing matched.
QVector<int> lockIds(db::Connection& c, const QString& table, const QString& where,
                     const db::Params& params) {
    QVector<int> ids;
    for (const auto& row :
         c.select(u"SELECT Id FROM %1 WHERE %2 ORDER BY Id FOR UPDATE"_s.arg(table, where), params).rows) {
        ids.append(row.value(0).toInt());
    }
    return ids;
}

} // namespace

QStringList lockAccounts(db::Connection& c, const QStringList& codes, Mode mode) {
    return lockByCode(c, u"TBLCari"_s, u"Id"_s, u"CariKod"_s, codes, mode);
}

// A single row needs no ordering; a valid scalar means the row exists and is now locked.
bool lockAccountById(db::Connection& c, int id) {
    return c.scalar(u"SELECT Id FROM TBLCari WHERE Id = :pId FOR UPDATE"_s, {{u"pId"_s, id}}).isValid();
}

QStringList lockStockItems(db::Connection& c, const QStringList& codes, Mode mode) {
    return lockByCode(c, u"TBLStok"_s, u"StkId"_s, u"StkKodu"_s, codes, mode);
}

bool lockStockItemById(db::Connection& c, int id) {
    return c.scalar(u"SELECT StkId FROM TBLStok WHERE StkId = :pId FOR UPDATE"_s, {{u"pId"_s, id}}).isValid();
}

QVector<int> lockHeaders(db::Connection& c, const QString& where, const db::Params& params) {
    return lockIds(c, u"TBLHareket"_s, where, params);
}

QVector<int> lockLines(db::Connection& c, const QString& where, const db::Params& params) {
    return lockIds(c, u"TBLHarDetay"_s, where, params);
}

QVector<int> lockLedgerRows(db::Connection& c, const QString& where, const db::Params& params) {
    return lockIds(c, u"TBLHesap"_s, where, params);
}

} // namespace kalvo::locks
