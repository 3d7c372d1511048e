// Prices of a day (TBLFiyat) from a file, as the stock card records them: one row per item and
// day; the item's latest day also sets its current sale and purchase prices on the card.
#include "app/RowLocks.h"
#include "import/KindRows.h"

using namespace Qt::StringLiterals;

namespace kalvo::import::detail {
namespace {

struct Item {
    int id = 0;
    QString code;
    Money sale;
    Money purchase;
    QDate latest; // the latest day of its stored prices
};

struct StoredPrice {
    int id = 0;
    Money sale;
    Money purchase;
};

struct Company {
    QHash<QString, Item> items;         // keyOf(code)
    QHash<QString, StoredPrice> prices; // keyOf(code) + "|" + ISO day
};

QString dayKey(const QString& code, const QDate& d) {
    return keyOf(code) + u'|' + d.toString(Qt::ISODate);
}

Company readCompany(db::Connection& c) {
    Company co;
    c.forEachRow(u"SELECT StkId, StkKodu, StkSatis, StkAlis FROM TBLStok"_s, {},
                 [&](const QVector<QVariant>& r) {
                     Item i{r[0].toInt(),
                            textValue(r[1]),
                            Money::fromVariant(r[2]).value_or(Money()),
                            Money::fromVariant(r[3]).value_or(Money()),
                            {}};
                     co.items.insert(keyOf(i.code), i);
                     return true;
                 });
    c.forEachRow(u"SELECT Id, StokKod, Tarih, Fiyat1, Fiyat2 FROM TBLFiyat"_s, {},
                 [&](const QVector<QVariant>& r) {
                     const QDate day = r[2].toDateTime().date();
                     co.prices.insert(dayKey(textValue(r[1]), day),
                                      {r[0].toInt(), Money::fromVariant(r[3]).value_or(Money()),
                                       Money::fromVariant(r[4]).value_or(Money())});
                     const auto it = co.items.find(keyOf(textValue(r[1])));
                     if (it != co.items.end() && (!it->latest.isValid() || day > it->latest)) {
                         it->latest = day;
                     }
                     return true;
                 });
    return co;
}

} // namespace

void planPrices(db::Connection& c, const TableData& table, const PlanOptions& options, ImportPlan& plan) {
    const KindInfo& kind = KindInfo::of(ImportKind::Prices);
    const Company co = readCompany(c);
    const int fDate = 1;
    const int fSale = 2;
    const int fPurchase = 3;
    QHash<QString, int> daysInFile;
    QHash<QString, int> latestRow; // keyOf(code) → index in plan.rows of its latest accepted day
    for (qsizetype i = 0; i < table.rows.size(); ++i) {
        if (i % 1000 == 0) {
            step(options.progress, i, table.rows.size());
        }
        const TableRow& row = table.rows[i];
        RowOutcome out;
        out.fileRow = row.number;
        const auto done = [&] { plan.rows.append(std::move(out)); };
        if (!readCells(kind, plan.map, row, out)) {
            done();
            continue;
        }
        const QString code = textValue(out.values[0]);
        const auto item = co.items.constFind(keyOf(code));
        if (code.isEmpty()) {
            refuse(out, 0, u"Stok Kodu boş olamaz!"_s);
        } else if (item == co.items.constEnd()) {
            refuse(out, 0, u"Stok Kodu: bilinmeyen stok kodu \"%1\"."_s.arg(code));
        } else if (out.values[fDate].isNull()) {
            refuse(out, fDate, u"Tarih boş olamaz."_s);
        } else if (out.values[fSale].isNull() && out.values[fPurchase].isNull()) {
            refuse(out, fSale, u"Satış ya da Alış fiyatı verilmeli."_s);
        } else if (!out.values[fSale].isNull() && out.values[fSale].value<Money>().isNegative()) {
            refuse(out, fSale, u"Satış: fiyat eksi olamaz."_s);
        } else if (!out.values[fPurchase].isNull() && out.values[fPurchase].value<Money>().isNegative()) {
            refuse(out, fPurchase, u"Alış: fiyat eksi olamaz."_s);
        }
        if (out.status == RowStatus::Refused && !out.reason.isEmpty()) {
            done();
            continue;
        }
        const QDate day = out.values[fDate].toDate();
        const QString key = dayKey(code, day);
        if (const auto seen = daysInFile.constFind(key); seen != daysInFile.constEnd()) {
            refuse(out, fDate, u"Bu ürünün bu günkü fiyatı dosyanın %1. satırında da var."_s.arg(*seen));
            done();
            continue;
        }
        daysInFile.insert(key, row.number);
        out.values[0] = item->code; // as the item spells it
        const auto stored = co.prices.constFind(key);
        const bool exists = stored != co.prices.constEnd();
        if (out.values[fSale].isNull()) {
            out.values[fSale] = QVariant::fromValue(exists ? stored->sale : item->sale);
        }
        if (out.values[fPurchase].isNull()) {
            out.values[fPurchase] = QVariant::fromValue(exists ? stored->purchase : item->purchase);
        }
        if (!exists) {
            out.status = RowStatus::New;
        } else {
            out.existingId = stored->id;
            if (out.values[fSale].value<Money>() != stored->sale) {
                out.changed << kind.fields[fSale].names.first();
            }
            if (out.values[fPurchase].value<Money>() != stored->purchase) {
                out.changed << kind.fields[fPurchase].names.first();
            }
            out.status = out.changed.isEmpty() ? RowStatus::Unchanged : RowStatus::Update;
        }
        const auto latest = latestRow.constFind(keyOf(code));
        if (latest == latestRow.constEnd() || plan.rows[*latest].values[fDate].toDate() < day) {
            latestRow.insert(keyOf(code), static_cast<int>(plan.rows.size()));
        }
        done();
    }
    // The latest day of an item, when no stored day is later, sets the card's prices too.
    for (auto it = latestRow.cbegin(); it != latestRow.cend(); ++it) {
        RowOutcome& r = plan.rows[it.value()];
        const Item& item = co.items[it.key()];
        if (item.latest.isValid() && item.latest > r.values[fDate].toDate()) {
            continue;
        }
        if (r.values[fSale].value<Money>() == item.sale &&
            r.values[fPurchase].value<Money>() == item.purchase) {
            continue;
        }
        r.note = u"kartın fiyatı da değişir"_s;
        if (r.status == RowStatus::Unchanged) {
            r.status = RowStatus::Update;
            r.changed << u"Satış Fiyatı"_s;
        }
    }
}

void lockPricesFor(db::Connection& c, const ImportPlan& plan) {
    QStringList codes;
    for (const RowOutcome& r : plan.rows) {
        if (!r.note.isEmpty() && r.status != RowStatus::Refused) {
            codes << textValue(r.values[0]);
        }
    }
    lockCodes(c, u"TBLStok"_s, codes, locks::Mode::Update);
}

void writePrices(db::Connection& c, const ImportPlan& plan, const ApplyOptions& options,
                 ApplyResult& result) {
    QHash<QString, int> ids;
    c.forEachRow(u"SELECT StkId, StkKodu FROM TBLStok"_s, {}, [&](const QVector<QVariant>& r) {
        ids.insert(keyOf(textValue(r[1])), r[0].toInt());
        return true;
    });
    const QString stamp = u"Fiyat "_s + options.now.toString(options.stampDateForm) + u' ';
    QList<db::Params> rows;
    QList<db::Params> cards;
    for (const RowOutcome& r : plan.rows) {
        if (r.status != RowStatus::New && r.status != RowStatus::Update) {
            continue;
        }
        const QString code = textValue(r.values[0]);
        const int id = ids.value(keyOf(code));
        rows.append({{u"pStkId"_s, id},
                     {u"pStkKod"_s, code},
                     {u"pTarih"_s, r.values[1].toDate()},
                     {u"pFiyat1"_s, r.values[2]},
                     {u"pFiyat2"_s, r.values[3]},
                     {u"pCreaInf"_s, stamp}});
        if (!r.note.isEmpty()) {
            cards.append({{u"pSatis"_s, r.values[2]}, {u"pAlis"_s, r.values[3]}, {u"pId"_s, id}});
        }
    }
    step(options.progress, 0, 1);
    if (!rows.isEmpty()) {
        c.execEach(
            u"INSERT INTO TBLFiyat (StokId,StokKod,Tarih,Fiyat1,Fiyat2,CreaInf) "
            u"VALUES (:pStkId,:pStkKod,:pTarih,:pFiyat1,:pFiyat2,:pCreaInf) "
            u"ON CONFLICT (StokKod, Tarih) DO UPDATE SET StokId = excluded.StokId, Fiyat1 = excluded.Fiyat1, "
            u"Fiyat2 = excluded.Fiyat2, CreaInf = excluded.CreaInf"_s,
            rows);
    }
    if (!cards.isEmpty()) {
        c.execEach(u"UPDATE TBLStok SET StkSatis=:pSatis, StkAlis=:pAlis WHERE StkId=:pId"_s, cards);
    }
    result.inserted = plan.count(RowStatus::New);
    result.updated = plan.count(RowStatus::Update);
}

} // namespace kalvo::import::detail
