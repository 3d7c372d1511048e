/*
 * Builds the "Kapatılan Satışlar" list for one collection. prepare() first sums what the
 * collection's own lines booked per item. It then reads the undo rows the collection left on sale
 * lines, in undo-row order, and values each settled quantity at the old and the new price. Each
 * item's last row is adjusted so that the item's new values add up to its booked sum, and all rows
 * go into a temporary table whose name is returned. statement() and columns() read that table back
 * in insertion order, and headerStatement() reads the collection row itself. The caller runs
 * prepare() first, passes its result to statement() and drops the table afterwards.
 */
#include "collect/SettledSales.h"

#include "base/Kurus.h"
#include "collect/Allocation.h"
#include "db/Connection.h"
#include "db/Schema.h"
#include "slips/SlipKind.h"
#include "slips/SlipLines.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace kalvo::collect {

namespace {

// The temporary table's layout, built once. The identity column Sira numbers rows in insertion
// order, which statement() sorts by.
const db::Table& listTable() {
    using T = db::ColumnType;
    static const db::Table table{u"VTKS"_s,
                                 {{u"Sira"_s, T::Identity, 0, {}},
                                  {u"FisNo"_s, T::Int, 0, {}},
                                  {u"Tarih"_s, T::DateTime, 0, {}},
                                  {u"StokKod"_s, T::Text, 50, {}},
                                  {u"StokAdi"_s, T::Text, 250, {}},
                                  {u"Miktar"_s, T::Float, 0, {}},
                                  {u"EskiTutar"_s, T::Money, 0, {}},
                                  {u"YeniTutar"_s, T::Money, 0, {}}},
                                 {},
                                 {}};
    return table;
}

// One list row per undo row, with its two values in kuruş.
struct Row {
    QVariant slip, date;
    QString code, name;
    double quantity = 0;
    Money oldValue, newValue;
};

// Multiplies as doubles, and a product Money cannot hold becomes zero. It is then rounded to
// kuruş: quantity 3 at price 0.334 gives 1.002, stored as 1.00.
Money valueOf(double quantity, const QVariant& price) {
    return toKurus(Money::tryFromDouble(quantity * price.toDouble()).value_or(Money()));
}

} // namespace

QString SettledSales::prepare(db::Connection& c, int collectionId) {
    const db::Params id{{u"pId"_s, collectionId}};
    // What the collection booked per item: its collection lines' amounts.
    QHash<QString, Money> booked;
    // Only the collection's own lines count here: those referring to it and of the collection slip
    // type.
    for (const auto& r : c.select(u"SELECT StokKod, StokBTutar FROM TBLHarDetay WHERE RefId=:pId AND "
                                  u"IslemTuru=:pType"_s,
                                  id + db::Params{{u"pType"_s, slips::kCollectionSlipType}})
                             .rows) {
        // Sums per item key, so lines whose codes map to the same key add up together; a null or
        // unreadable amount adds zero.
        booked[itemKey(r[0].toString())] += Money::fromVariant(r[1]).value_or(Money());
    }
    // One row per undo row, in the order the collection settled the lines.
    const db::ResultSet rs = c.select(
        u"SELECT d.RefId, d.Tarih, d.StokKod, d.StokAdi, u.StkKMiktarY - u.StkKMiktarE, u.StkBFiyatE, "
        u"u.StkBFiyatY FROM UndoTBL u JOIN TBLHarDetay d ON d.Id = u.RefId WHERE u.KaynakId = :pId AND "
        u"u.UndoTable = 'TBLHarDetay' ORDER BY u.Id"_s,
        id);
    QVector<Row> rows;
    QHash<QString, int> lastOfItem;
    QHash<QString, Money> sumOfItem;
    for (const auto& r : rs.rows) {
        // Column 4 is the quantity this collection settled: the collected quantity after minus
        // before.
        Row row{r[0], r[1], r[2].toString(), r[3].toString(), r[4].toDouble(), {}, {}};
        row.oldValue = valueOf(row.quantity, r[5]);
        row.newValue = valueOf(row.quantity, r[6]);
        const QString key = itemKey(row.code);
        // Insert overwrites, so when the loop ends this holds the index of each item's last row.
        lastOfItem.insert(key, static_cast<int>(rows.size()));
        sumOfItem[key] += row.newValue;
        rows.append(row);
    }
    // The item's last row takes what rounding left over.
    for (auto it = lastOfItem.constBegin(); it != lastOfItem.constEnd(); ++it) {
        if (booked.contains(it.key())) {
            rows[it.value()].newValue += booked.value(it.key()) - sumOfItem.value(it.key());
        }
    }

    // The temporary table's name is drawn from the "#VTKS" base and is returned to the caller, who
    // drops it.
    const QString table = slips::WorkingLines::drawName(c, u"#VTKS"_s, 99999);
    c.createTempTableOf(listTable(), table);
    QList<db::Params> inserts;
    for (const Row& row : rows) {
        inserts.append({{u"pFisNo"_s, row.slip},
                        {u"pTarih"_s, row.date},
                        {u"pStokKod"_s, row.code},
                        {u"pStokAdi"_s, row.name},
                        {u"pMiktar"_s, row.quantity},
                        {u"pEski"_s, QVariant::fromValue(row.oldValue)},
                        {u"pYeni"_s, QVariant::fromValue(row.newValue)}});
    }
    // With no undo rows the table is still created and returned, just empty.
    if (!inserts.isEmpty()) {
        c.execEach(u"INSERT INTO %1 (FisNo, Tarih, StokKod, StokAdi, Miktar, EskiTutar, YeniTutar) VALUES "
                   u"(:pFisNo, :pTarih, :pStokKod, :pStokAdi, :pMiktar, :pEski, :pYeni)"_s.arg(table),
                   inserts);
    }
    return table;
}

// Expects the name prepare() returned; the column order matches columns().
QString SettledSales::statement(const QString& table) {
    return u"SELECT FisNo, Tarih, StokKod, StokAdi, Miktar, EskiTutar, YeniTutar FROM %1 ORDER BY Sira"_s.arg(
        table);
}

QStringList SettledSales::columns() {
    return {u"FisNo"_s, u"Tarih"_s, u"StokKod"_s, u"StokAdi"_s, u"Miktar"_s, u"EskiTutar"_s, u"YeniTutar"_s};
}

// Binds the collection's Id as :pId; the result has no row when that collection no longer exists.
QString SettledSales::headerStatement() {
    return u"SELECT Id, Tarih, CariKod, CariUnv, Toplam, Aciklama FROM TBLHareket WHERE Id = :pId"_s;
}

QStringList SettledSales::headerColumns() {
    return {u"Id"_s, u"Tarih"_s, u"CariKod"_s, u"CariUnv"_s, u"Toplam"_s, u"Aciklama"_s};
}

} // namespace kalvo::collect
