/*
 * Lists the accounts that owe money on the ledger, then the entries of each one. accounts builds a
 * filtered, grouped statement through Where and keeps only the rows whose balance is above the
 * threshold. entries fetches one listed account's ledger rows under the same period, ASG and type
 * filters.
 */
#include "reports/AsgReport.h"

#include "base/Money.h"
#include "reports/Filters.h"

using namespace Qt::StringLiterals;

namespace kalvo::reports {

Rows AsgReport::accounts(db::Connection& connection, const AsgOptions& o) {
    Where w;
    w.addTitle(u"TBLCari.CariUnv"_s, o.title);
    w.addPeriod(u"TBLHesap.Tarih"_s, o.start, o.end);
    w.addEquals(u"TBLCari.CariGrup1"_s, o.group, u"pGroup"_s);
    w.addEquals(u"TBLHesap.AsgAdiSoyadi"_s, o.asg, u"pAsg"_s);
    w.addEquals(u"TBLCari.CariTipi"_s, o.type, u"pType"_s);
    // Starting from TBLHesap with a LEFT JOIN keeps the entries whose account row is missing.
    // Their TBLCari columns come back null, so HesapKod carries the code.
    db::ResultSet all = connection.select(
        u"SELECT TBLCari.CariKod,TBLCari.CariUnv,TBLCari.CariTel,TBLCari.CariGSM,TBLCari.CariGrup1,"
        u"TBLCari.CariTipi,(SUM(ISNULL(TBLHesap.Borc,0))-SUM(ISNULL(TBLHesap.Alacak,0))) AS TBakiye,"
        u"TBLHesap.CariKod AS HesapKod "
        u"FROM TBLHesap LEFT JOIN TBLCari ON TBLCari.CariKod=TBLHesap.CariKod WHERE %1 "
        u"GROUP BY TBLCari.CariKod,TBLCari.CariUnv,TBLCari.CariTel,TBLCari.CariGSM,TBLCari.CariGrup1,"
        u"TBLCari.CariTipi,TBLHesap.CariKod ORDER BY TBLCari.CariUnv,TBLHesap.CariKod"_s.arg(w.text()),
        w.params());
    spellColumns(all, {u"TBakiye"_s, u"HesapKod"_s});
    auto owing = std::make_shared<db::ResultSet>();
    owing->columns = all.columns;
    owing->types = all.types;
    const Money threshold = Money::fromUnits(100); // 0.01
    for (auto& row : all.rows) {
        // Index 6 is TBakiye. A null or unreadable balance counts as zero and is dropped.
        if (Money::fromVariant(row[6]).value_or(Money()) > threshold) {
            owing->rows << std::move(row);
        }
    }
    return owing;
}

Rows AsgReport::entries(db::Connection& connection, const AsgOptions& o, const QString& ledgerCode) {
    Where w;
    // This condition is added even when ledgerCode is empty, unlike the optional filters below.
    w.add(u"CariKod = :pCariKod"_s, {{u"pCariKod"_s, ledgerCode}});
    w.addPeriod(u"Tarih"_s, o.start, o.end);
    w.addEquals(u"AsgAdiSoyadi"_s, o.asg, u"pAsg"_s);
    w.addEquals(u"CariTipi"_s, o.type, u"pType"_s);
    return std::make_shared<db::ResultSet>(
        connection.select(u"SELECT * FROM TBLHesap WHERE %1 ORDER BY Tarih,Id"_s.arg(w.text()), w.params()));
}

} // namespace kalvo::reports
