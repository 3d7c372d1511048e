#pragma once
// The day at a glance that the main window shows: today's sales and collections, the open litre
// debt per item and the accounts owing most, and the sales of the last 30 days. Each figure is
// one statement over the whole company (nothing read row by row), so the panel costs the same
// at a shop's tenth year as in its first; the panel runs them on a connection of its own, in a
// thread, so that a slow server never holds up the window.
//
// Open debt follows the balance list's valuation: over the litre and corporate accounts' sale
// and purchase lines still open, (sold − bought − settled) per item, valued at the item's
// current sale price (`StkSatis`). It is read from the open quantities kept per account and
// item (db/OpenDebtSums.h, TBLAcikBorc), so its cost follows the accounts and items with open
// lines, not the lines; they meet the account and stock cards by their Ids, never comparing codes.
// Collections are the ledger's credits of the day written by litre-account collections and by cash
// collections.
#include "base/Money.h"
#include "db/Connection.h"

#include <QDate>
#include <QString>
#include <QVector>

namespace kalvo::home {

struct ItemQuantity {
    QString code;
    QString name;
    double quantity = 0;
    Money amount; // today's sales: the lines' amounts; open debt: the value at today's price
};

struct Debtor {
    QString code;
    QString title;
    Money value; // open quantities at today's prices
};

struct DaySales {
    QDate day;
    double quantity = 0; // litres (every item's quantity) sold that day
    Money amount;        // the sale slips' totals
};

struct DayFigures {
    QDate today;
    QVector<ItemQuantity> salesByItem; // today's sale lines per item, by code
    int saleSlips = 0;
    Money salesTotal; // today's sale slips' totals
    int collections = 0;
    Money collectionsTotal;
    QVector<ItemQuantity> openByItem; // litre and corporate accounts' open quantity per item
    Money openTotal;
    QVector<Debtor> topDebtors; // the ten owing most, most first
    QVector<DaySales> lastDays; // the 30 days ending today, oldest first, each day present
};

// Reads every figure for `today`. Throws kalvo::Error.
DayFigures readDayFigures(db::Connection& c, const QDate& today);

// The statements readDayFigures runs, in its order, with their values (benchmarks time them
// bare beside it).
struct DayStatement {
    QString sql;
    db::Params params;
};
QList<DayStatement> dayFigureStatements(db::Backend backend, const QDate& today);

} // namespace kalvo::home
