#pragma once
// Writing what a collection settles (planCollection(), Allocation.h) on the customer's sale
// lines: each line revalued at the collection's price, its values before kept on it (Onceki…)
// for the reversal, and one UndoTBL row each. The figures are worked out here, by the
// books-exact rules, whatever way they are written:
//
// - writeSettlements(): two statements whatever the number of lines: the undo rows with one
//   INSERT … SELECT from the lines as they are (in the plan's order), then the lines with one
//   UPDATE. The plan's figures are joined in as one bound table of whole numbers (amounts in
//   ten-thousandths); the few quantities the plan computes (the rest of a line settled in part)
//   are bound one by one; everything else is the line's own, so the stores write exactly what
//   one statement per line would.
// - writeSettlementsRowByRow(): one UPDATE and one INSERT per line, in the same order; the
//   reference the tests hold the set statements to.
//
// Both expect the lines locked in the caller's transaction (CollectionSave.h's lock order) and
// return the number of lines settled.
#include "collect/Allocation.h"

#include <QString>
#include <QVariant>
#include <QVector>

namespace kalvo::db {
class Connection;
}

namespace kalvo::collect {

// An open line as read under lock, with what a settlement writes besides.
struct SettlingLine {
    OpenLine open;
    int vatRate = 0; // StokBKdv
    QVariant price;  // StokBFiyat
    QVariant vat;    // StokBKdvTutar
    QVariant amount; // StokBTutar
    QVariant source; // KaynakId
    int slip = 0;    // RefId
};

// The customer's open "Satış" and "Alış" lines (StokMiktar above StokKMiktar, closed rests left
// out) in Id order; with lock, locked FOR UPDATE for the caller's transaction.
QVector<SettlingLine> readSettlingLines(db::Connection& c, const QString& customerCode, bool lock);

// The plan's settlements written for collection `id`; `lines` holds every line the plan settles.
// stamp is the lines' ModiInf and the undo rows' CreaInf.
int writeSettlements(db::Connection& c, const QVector<SettlingLine>& lines, const CollectionPlan& plan,
                     int id, const QString& stamp);
int writeSettlementsRowByRow(db::Connection& c, const QVector<SettlingLine>& lines,
                             const CollectionPlan& plan, int id, const QString& stamp);

} // namespace kalvo::collect
