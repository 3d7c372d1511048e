#include "reports/MovementReport.h"

#include "reports/Filters.h"

#include "app/Openings.h"

using namespace Qt::StringLiterals;

namespace kalvo::reports {

namespace {

// Title, group, ASG person and account type: every part of the report is chosen by them.
Where choices(const MovementOptions& o) {
    Where w;
    w.addTitle(u"CariUnv"_s, o.title);
    w.addEquals(u"Grup"_s, o.group, u"pGroup"_s);
    w.addEquals(u"AsgAdiSoyadi"_s, o.asg, u"pAsg"_s);
    w.addEquals(u"CariTipi"_s, o.type, u"pType"_s);
    return w;
}

// Open quantities per item valued at today's sale price; items worth between 0 and 0.05 are
// left out, negative ones (more bought than sold) stay.
Rows openQuantities(db::Connection& connection, const Where& where) {
    const QString open = u"SUM((StokCikan-StokGiren)-StokKMiktar)"_s;
    db::ResultSet all = connection.select(
        u"SELECT StokKod,StokAdi,%1 AS Miktar,SUM(StokKMiktar) AS KMiktar,StkSatis AS Satis,StkGrup,"
        u"StkKdv,StkBirim,(%1*StkSatis) AS Tutar,0 AS YeniMiktar,0 AS YeniTutar "
        u"FROM TBLHarDetay LEFT JOIN TBLStok ON TBLHarDetay.StokKod=TBLStok.StkKodu "
        u"WHERE %2 AND StokMiktar>StokKMiktar AND (IslemTuru='Satış' OR IslemTuru='Alış') "
        u"GROUP BY StokKod,StokAdi,StkSatis,StkGrup,StkKdv,StkBirim ORDER BY Tutar"_s.arg(open, where.text()),
        where.params());
    spellColumns(all, MovementReport::quantityColumns());
    auto kept = std::make_shared<db::ResultSet>();
    kept->columns = all.columns;
    kept->types = all.types;
    const int tutar = all.columnIndex(u"Tutar"_s);
    for (auto& row : all.rows) {
        const QVariant v = row[tutar];
        if (!v.isNull() && (v.toDouble() > 0.05 || v.toDouble() < 0)) {
            kept->rows << std::move(row);
        }
    }
    return kept;
}

} // namespace

const QStringList MovementReport::kKinds = {kAll, u"Tahsilat"_s, u"Alış"_s, u"Satış"_s};

QStringList MovementReport::quantityColumns() {
    return {u"StokKod"_s, u"StokAdi"_s,  u"Miktar"_s, u"KMiktar"_s,    u"Satis"_s,    u"StkGrup"_s,
            u"StkKdv"_s,  u"StkBirim"_s, u"Tutar"_s,  u"YeniMiktar"_s, u"YeniTutar"_s};
}

MovementResult MovementReport::run(db::Connection& connection, const MovementOptions& o) {
    MovementResult result;

    // Carry-forward: only with a start date. Both quantity lists are what the chosen accounts
    // owe in open quantities (sales less purchases not yet collected), before the period and
    // within it; the movement kind chooses the listed movements only, since a kind alone has no
    // open quantity (collections never have one, purchases only negative ones).
    if (o.start.isValid()) {
        Where before = choices(o);
        // Opening balances are debts carried in, whatever day they were booked on.
        before.add(u"(Tarih < :pStart OR NOT %1)"_s.arg(openings::notOpeningSlip()),
                   {{u"pStart"_s, dayStart(o.start)}});
        result.carried = openQuantities(connection, before);
    } else {
        result.carried = std::make_shared<db::ResultSet>();
        std::const_pointer_cast<db::ResultSet>(result.carried)->columns = quantityColumns();
    }

    // Sale lines are debits, purchase and collection lines credits; of the ledger only the
    // manual entries, since the slips are there as their lines. Opening balances are no
    // movement of the period.
    Where lines = choices(o);
    lines.addPeriod(u"Tarih"_s, o.start, o.end);
    lines.add(openings::notOpeningSlip());
    lines.addEquals(u"IslemTuru"_s, o.kind, u"pKind"_s);
    Where ledger = choices(o);
    ledger.addPeriod(u"Tarih"_s, o.start, o.end);
    if (!isAll(o.kind)) {
        ledger.add(o.kind == u"Alış"_s || o.kind == u"Tahsilat"_s
                       ? u"(Tipi='Cari Alacak' OR Tipi='C/H Tahsil')"_s
                       : u"Tipi='Cari Borç'"_s);
    }
    ledger.add(u"KaynakAdi IS NULL"_s);
    ledger.add(openings::notOpeningLedger());
    const QString lineColumns =
        u"Id,Tarih,CariKod,CariUnv,CariTipi,Arac,StokKod,StokAdi,'' AS Aciklama,IslemTuru,'' AS Tipi,"
        u"StokGiren,StokCikan,StokMiktar,StokBirim,StokBFiyat,"_s;
    db::Params params = lines.params(); // the ledger's are the same names and values
    auto movements = std::make_shared<db::ResultSet>(connection.select(
        u"SELECT %1StokBTutar AS Borc,0 AS Alacak,Grup,BelgeNo,AsgAdiSoyadi FROM TBLHarDetay "
        u"WHERE IslemTuru='Satış' AND %2 "
        u"UNION ALL "
        u"SELECT %1 0 AS Borc,StokBTutar AS Alacak,Grup,BelgeNo,AsgAdiSoyadi FROM TBLHarDetay "
        u"WHERE (IslemTuru='Alış' OR IslemTuru='Tahsilat') AND %2 "
        u"UNION ALL "
        u"SELECT Id,Tarih,CariKod,CariUnv,CariTipi,Arac,'' AS StokKod,'' AS StokAdi,Aciklama,IslemTuru,Tipi,"
        u"0 AS StokGiren,0 AS StokCikan,0 AS StokMiktar,'' AS StokBirim,0 AS StokBFiyat,Borc,Alacak,Grup,"
        u"BelgeNo,AsgAdiSoyadi FROM TBLHesap WHERE %3 "
        u"ORDER BY Tarih,Id"_s.arg(lineColumns, lines.text(), ledger.text()),
        params));
    shareTexts(*movements);
    result.movements = movements;

    Where period = choices(o);
    period.addPeriod(u"Tarih"_s, o.start, o.end);
    if (o.start.isValid()) {
        period.add(openings::notOpeningSlip()); // in the carried list instead
    }
    result.period = openQuantities(connection, period);
    return result;
}

} // namespace kalvo::reports
