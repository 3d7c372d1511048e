// Stock items (TBLStok) from a file, by the stock card's rules: a code of its own; a saved item
// records the day's prices in TBLFiyat and carries its name into its slip lines.
#include "app/RowLocks.h"
#include "cards/StockCard.h"
#include "import/KindRows.h"

using namespace Qt::StringLiterals;

namespace kalvo::import::detail {
namespace {

const QStringList kColumns = {u"StkKodu"_s, u"StkAciklama"_s, u"StkBirim"_s, u"StkKdv"_s,
                              u"StkGrup"_s, u"StkSatis"_s,    u"StkAlis"_s,  u"StkMiktar"_s};

struct StoredItem {
    int id = 0;
    QVariantList values; // kColumns
};

QHash<QString, StoredItem> readItems(db::Connection& c) {
    QHash<QString, StoredItem> items;
    c.forEachRow(u"SELECT StkId, %1 FROM TBLStok"_s.arg(kColumns.join(u", "_s)), {},
                 [&](const QVector<QVariant>& r) {
                     StoredItem s;
                     s.id = r[0].toInt();
                     for (int i = 1; i < r.size(); ++i) {
                         s.values << r[i];
                     }
                     items.insert(keyOf(textValue(s.values[0])), s);
                     return true;
                 });
    return items;
}

bool sameValue(FieldType type, const QVariant& given, const QVariant& stored) {
    switch (type) {
    case FieldType::Amount:
        return !stored.isNull() && Money::fromVariant(stored) == given.value<Money>();
    case FieldType::Quantity:
        return !stored.isNull() && stored.toDouble() == given.toDouble();
    case FieldType::Whole:
        return !stored.isNull() && stored.toInt() == given.toInt();
    default:
        return textValue(stored) == textValue(given);
    }
}

} // namespace

void planStock(db::Connection& c, const TableData& table, const PlanOptions& options, ImportPlan& plan) {
    const KindInfo& kind = KindInfo::of(ImportKind::Stock);
    const QHash<QString, StoredItem> items = readItems(c);
    QHash<QString, int> codesInFile;
    const int fKdv = kind.fieldIndex(u"StkKdv"_s);
    plan.rows.reserve(table.rows.size());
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
        if (code.isEmpty()) {
            refuse(out, 0, cards::StockCard::kEmptyCode);
            done();
            continue;
        }
        if (const auto seen = codesInFile.constFind(keyOf(code)); seen != codesInFile.constEnd()) {
            refuse(out, 0, u"Bu stok kodu dosyanın %1. satırında da var."_s.arg(*seen));
            done();
            continue;
        }
        codesInFile.insert(keyOf(code), row.number);
        if (!out.values[fKdv].isNull() && (out.values[fKdv].toInt() < 0 || out.values[fKdv].toInt() > 100)) {
            refuse(out, fKdv, u"Kdv: 0 ile 100 arasında olmalı."_s);
            done();
            continue;
        }
        bool negative = false;
        for (const char* price : {"StkSatis", "StkAlis"}) {
            const int f = kind.fieldIndex(QString::fromLatin1(price));
            if (!negative && !out.values[f].isNull() && out.values[f].value<Money>().isNegative()) {
                refuse(out, f, u"%1: fiyat eksi olamaz."_s.arg(kind.fields[f].names.first()));
                negative = true;
            }
        }
        if (negative) {
            done();
            continue;
        }
        const auto stored = items.constFind(keyOf(code));
        if (stored == items.constEnd()) {
            out.status = RowStatus::New;
        } else {
            out.existingId = stored->id;
            for (int f = 1; f < kColumns.size(); ++f) {
                if (!out.values[f].isNull() &&
                    !sameValue(kind.fields[f].type, out.values[f], stored->values[f])) {
                    out.changed << kind.fields[f].names.first();
                }
            }
            out.status = out.changed.isEmpty() ? RowStatus::Unchanged : RowStatus::Update;
        }
        done();
    }
}

void lockStockFor(db::Connection& c, const ImportPlan& plan) {
    QStringList codes;
    for (const RowOutcome& r : plan.rows) {
        if (r.status == RowStatus::Update) {
            codes << textValue(r.values[0]);
        }
    }
    lockCodes(c, u"TBLStok"_s, codes, locks::Mode::Update);
}

void writeStock(db::Connection& c, const ImportPlan& plan, const ApplyOptions& options, ApplyResult& result) {
    static const QStringList markers = [] {
        QStringList m; // the parameters' names, made once rather than for every row
        for (const QString& column : kColumns) {
            m << u"p"_s + column;
        }
        return m;
    }();
    const KindInfo& kind = KindInfo::of(ImportKind::Stock);
    QList<db::Params> inserts;
    QHash<QString, QList<db::Params>> updates;
    QList<db::Params> renamed;
    QStringList saved; // codes whose price row of the day is written
    for (const RowOutcome& r : plan.rows) {
        if (r.status == RowStatus::New) {
            db::Params p;
            for (int f = 0; f < kColumns.size(); ++f) {
                QVariant v = r.values[f];
                if (v.isNull()) {
                    v = kind.fields[f].type == FieldType::Text ? QVariant(QMetaType(QMetaType::QString))
                                                               : QVariant();
                }
                p.append({markers[f], v});
            }
            inserts.append(p);
            saved << textValue(r.values[0]);
        } else if (r.status == RowStatus::Update) {
            QStringList set;
            db::Params p;
            for (int f = 1; f < kColumns.size(); ++f) {
                if (!r.values[f].isNull()) {
                    set << u"%1=:p%1"_s.arg(kColumns[f]);
                    p.append({markers[f], r.values[f]});
                }
            }
            p.append({u"pId"_s, r.existingId});
            updates[u"UPDATE TBLStok SET %1 WHERE StkId=:pId"_s.arg(set.join(u", "_s))].append(p);
            saved << textValue(r.values[0]);
            if (r.changed.contains(kind.fields[1].names.first())) {
                renamed.append({{u"pStkAdi"_s, r.values[1]}, {u"pStkKod"_s, r.values[0]}});
            }
        }
    }
    step(options.progress, 0, 1);
    if (!inserts.isEmpty()) {
        QStringList placeholders;
        for (const QString& col : kColumns) {
            placeholders << u":p"_s + col;
        }
        c.execEach(
            u"INSERT INTO TBLStok (%1) VALUES (%2)"_s.arg(kColumns.join(u", "_s), placeholders.join(u", "_s)),
            inserts);
    }
    for (auto it = updates.cbegin(); it != updates.cend(); ++it) {
        c.execEach(it.key(), it.value());
    }
    // The day's price row of every item saved, as the card's save writes it.
    QHash<QString, bool> wanted;
    for (const QString& code : saved) {
        wanted.insert(keyOf(code), true);
    }
    QList<db::Params> prices;
    const QDate today = options.now.date();
    const QString stamp = u"Fiyat "_s + options.now.toString(options.stampDateForm) + u' ';
    c.forEachRow(u"SELECT StkId, StkKodu, StkSatis, StkAlis FROM TBLStok"_s, {},
                 [&](const QVector<QVariant>& r) {
                     if (wanted.contains(keyOf(textValue(r[1])))) {
                         prices.append(
                             {{u"pStkId"_s, r[0].toInt()},
                              {u"pStkKod"_s, textValue(r[1])},
                              {u"pTarih"_s, today},
                              {u"pFiyat1"_s, QVariant::fromValue(Money::fromVariant(r[2]).value_or(Money()))},
                              {u"pFiyat2"_s, QVariant::fromValue(Money::fromVariant(r[3]).value_or(Money()))},
                              {u"pCreaInf"_s, stamp}});
                     }
                     return true;
                 });
    if (!prices.isEmpty()) {
        c.execEach(
            u"INSERT INTO TBLFiyat (StokId,StokKod,Tarih,Fiyat1,Fiyat2,CreaInf) "
            u"VALUES (:pStkId,:pStkKod,:pTarih,:pFiyat1,:pFiyat2,:pCreaInf) "
            u"ON CONFLICT (StokKod, Tarih) DO UPDATE SET StokId = excluded.StokId, Fiyat1 = excluded.Fiyat1, "
            u"Fiyat2 = excluded.Fiyat2, CreaInf = excluded.CreaInf"_s,
            prices);
    }
    for (const db::Params& p : renamed) {
        locks::lockLines(c, u"StokKod=:pStkKod"_s, {p[1]});
    }
    if (!renamed.isEmpty()) {
        c.execEach(u"UPDATE TBLHarDetay SET StokAdi=:pStkAdi Where StokKod=:pStkKod"_s, renamed);
    }
    result.inserted = static_cast<int>(inserts.size());
    result.updated = plan.count(RowStatus::Update);
}

} // namespace kalvo::import::detail
