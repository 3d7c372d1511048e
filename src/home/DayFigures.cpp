#include "home/DayFigures.h"

using namespace Qt::StringLiterals;

namespace kalvo::home {

namespace {

enum Statement { SalesByItem, SaleSlips, Collections, OpenByItem, TopDebtors, DayAmounts, DayLitres };

Money money(const QVariant& v) {
    return v.isNull() ? Money() : Money::fromDouble(v.toDouble());
}

db::Params dayRange(const QDate& from, const QDate& toExclusive) {
    return {{u"pFrom"_s, from.startOfDay()}, {u"pTo"_s, toExclusive.startOfDay()}};
}

// The calendar day of a slip's date (which may carry a time of day), as each store writes it.
QString dayOf(db::Backend backend, const QString& column) {
    return backend == db::Backend::Sqlite ? u"substr(%1,1,10)"_s.arg(column)
                                          : u"CAST(%1 AS date)"_s.arg(column);
}

void readTodaysSales(db::Connection& c, const QList<DayStatement>& s, DayFigures& f) {
    const db::ResultSet items = c.select(s[SalesByItem].sql, s[SalesByItem].params);
    for (const auto& row : items.rows) {
        f.salesByItem.push_back({row[0].toString(), row[1].toString(), row[2].toDouble(), money(row[3])});
    }
    const db::ResultSet slips = c.select(s[SaleSlips].sql, s[SaleSlips].params);
    f.saleSlips = slips.rows.value(0).value(0).toInt();
    f.salesTotal = money(slips.rows.value(0).value(1));
}

void readTodaysCollections(db::Connection& c, const QList<DayStatement>& s, DayFigures& f) {
    const db::ResultSet r = c.select(s[Collections].sql, s[Collections].params);
    f.collections = r.rows.value(0).value(0).toInt();
    f.collectionsTotal = money(r.rows.value(0).value(1));
}

void readOpenDebt(db::Connection& c, const QList<DayStatement>& s, DayFigures& f) {
    const db::ResultSet items = c.select(s[OpenByItem].sql, s[OpenByItem].params);
    for (const auto& row : items.rows) {
        const ItemQuantity item{row[0].toString(), row[1].toString(), row[2].toDouble(), money(row[3])};
        f.openTotal += item.amount;
        f.openByItem.push_back(item);
    }
    const db::ResultSet top = c.select(s[TopDebtors].sql, s[TopDebtors].params);
    for (const auto& row : top.rows) {
        const Money value = money(row[2]);
        if (value > Money()) {
            f.topDebtors.push_back({row[0].toString(), row[1].toString(), value});
        }
    }
}

void readLastDays(db::Connection& c, const QList<DayStatement>& s, DayFigures& f) {
    const QDate first = f.today.addDays(-29);
    for (int i = 0; i < 30; ++i) {
        f.lastDays.push_back({first.addDays(i), 0, Money()});
    }
    auto at = [&](const QVariant& v) -> DaySales* {
        const qint64 i = first.daysTo(v.toDate());
        return i >= 0 && i < 30 ? &f.lastDays[int(i)] : nullptr;
    };
    for (const auto& row : c.select(s[DayAmounts].sql, s[DayAmounts].params).rows) {
        if (DaySales* d = at(row[0])) {
            d->amount = money(row[1]);
        }
    }
    for (const auto& row : c.select(s[DayLitres].sql, s[DayLitres].params).rows) {
        if (DaySales* d = at(row[0])) {
            d->quantity = row[1].toDouble();
        }
    }
}

} // namespace

QList<DayStatement> dayFigureStatements(db::Backend backend, const QDate& today) {
    const db::Params day = dayRange(today, today.addDays(1));
    const db::Params month = dayRange(today.addDays(-29), today.addDays(1));
    const QString slipDay = dayOf(backend, u"TBLHareket.Tarih"_s);
    QList<DayStatement> s;
    // The day's sales leave out opening balances (BelgeNo "DEVİR", app/Openings.h): debts
    // carried in, not trade of their day. The open debt counts them.
    s.append({u"SELECT TBLHarDetay.StokKod,MAX(TBLHarDetay.StokAdi) AS StokAdi,SUM(TBLHarDetay.StokCikan) AS "
              u"Miktar,"
              u"SUM(TBLHarDetay.StokBTutar) AS Tutar FROM TBLHareket INNER JOIN TBLHarDetay "
              u"ON TBLHarDetay.RefId=TBLHareket.Id WHERE TBLHareket.IslemTuru='Satış' AND "
              u"COALESCE(TBLHareket.BelgeNo,'')<>'DEVİR' "
              u"AND TBLHareket.Tarih>=:pFrom AND TBLHareket.Tarih<:pTo "
              u"GROUP BY TBLHarDetay.StokKod ORDER BY TBLHarDetay.StokKod"_s,
              day});
    s.append({u"SELECT COUNT(*) AS Adet,SUM(Toplam) AS Tutar FROM TBLHareket "
              u"WHERE IslemTuru='Satış' AND COALESCE(BelgeNo,'')<>'DEVİR' AND Tarih>=:pFrom AND Tarih<:pTo"_s,
              day});
    s.append(
        {u"SELECT COUNT(*) AS Adet,SUM(Alacak) AS Tutar FROM TBLHesap WHERE Tarih>=:pFrom AND Tarih<:pTo "
         u"AND (KaynakAdi='THForm1' OR Tipi='C/H Tahsil')"_s,
         day});
    // The litre and corporate accounts (by their type's index), each with its sums, which are
    // kept by account; the items' quantities summed by the item card's Id, or for an item no card
    // has (StkId 0) by its code, which groups as its column; only the items' totals meet the
    // prices. Items of a card by its code first, then those of none.
    const QString orphanCode = backend == db::Backend::Sqlite
                                   ? u"CASE WHEN a.StkId=0 THEN a.StokKod END COLLATE TR_CI"_s
                                   : u"CASE WHEN a.StkId=0 THEN a.StokKod END"_s;
    s.append(
        {u"SELECT COALESCE(TBLStok.StkKodu,o.StokKod) AS StokKod,TBLStok.StkAciklama AS StokAdi,o.Miktar,"
         u"o.Miktar*TBLStok.StkSatis AS Tutar FROM (SELECT a.StkId,%1 AS StokKod,SUM(a.Miktar) AS Miktar "
         u"FROM TBLCari c CROSS JOIN TBLAcikBorc a WHERE a.CariId=c.Id AND (c.CariTipi='LİTRE' OR "
         u"c.CariTipi='KURUMSAL') GROUP BY 1,2) o LEFT JOIN TBLStok ON TBLStok.StkId=o.StkId "
         u"ORDER BY CASE WHEN o.StkId=0 THEN 1 ELSE 0 END,TBLStok.StkKodu,o.StokKod"_s.arg(orphanCode),
         {}});
    // Every account's sums valued in the order they are kept (by account), each meeting its
    // item's price by Id; then the litre and corporate accounts owing anything, the ten owing
    // most sorted.
    s.append({u"SELECT TOP 10 TBLCari.CariKod,TBLCari.CariUnv,v.Tutar FROM (SELECT a.CariId,"
              u"SUM(a.Miktar*TBLStok.StkSatis) AS Tutar FROM TBLAcikBorc a LEFT JOIN TBLStok ON "
              u"TBLStok.StkId=a.StkId GROUP BY a.CariId HAVING SUM(a.Miktar*TBLStok.StkSatis)>0) v "
              u"INNER JOIN TBLCari ON TBLCari.Id=v.CariId WHERE TBLCari.CariTipi='LİTRE' OR "
              u"TBLCari.CariTipi='KURUMSAL' ORDER BY v.Tutar DESC,TBLCari.CariKod"_s,
              {}});
    s.append({u"SELECT %1 AS Gun,SUM(TBLHareket.Toplam) AS Tutar FROM TBLHareket "
              u"WHERE TBLHareket.IslemTuru='Satış' AND COALESCE(TBLHareket.BelgeNo,'')<>'DEVİR' AND "
              u"TBLHareket.Tarih>=:pFrom AND TBLHareket.Tarih<:pTo "
              u"GROUP BY %1"_s.arg(slipDay),
              month});
    s.append({u"SELECT %1 AS Gun,SUM(TBLHarDetay.StokCikan) AS Miktar FROM TBLHareket INNER JOIN TBLHarDetay "
              u"ON TBLHarDetay.RefId=TBLHareket.Id WHERE TBLHareket.IslemTuru='Satış' AND "
              u"COALESCE(TBLHareket.BelgeNo,'')<>'DEVİR' "
              u"AND TBLHareket.Tarih>=:pFrom AND TBLHareket.Tarih<:pTo GROUP BY %1"_s.arg(slipDay),
              month});
    return s;
}

DayFigures readDayFigures(db::Connection& c, const QDate& today) {
    const QList<DayStatement> s = dayFigureStatements(c.backend(), today);
    DayFigures f;
    f.today = today;
    readTodaysSales(c, s, f);
    readTodaysCollections(c, s, f);
    readOpenDebt(c, s, f);
    readLastDays(c, s, f);
    return f;
}

} // namespace kalvo::home
