// Stock items (TBLStok) from a file, by the stock card's rules: a code of its own; a saved item
// records the day's prices in TBLFiyat and carries its name into its slip lines.
#include "app/RowLocks.h"
#include "cards/StockCard.h"
#include "import/KindRows.h"

#include <QSet>
#include <map>

using namespace Qt::StringLiterals;

namespace kalvo::import::detail {
namespace {

// Checks stock card rows against the stored cards, then inserts or updates them. begin() loads the
// kColumns of every card keyed by keyOf(code). check() refuses bad rows and marks the rest New,
// Unchanged or Update, comparing field by field through sameValue(). write() queues inserts and
// updates and records each saved code and each changed name. finish() flushes the card batches
// first, then writes today's price row for each saved item from the prices now stored, and then
// copies the new names into slip lines. The order of kColumns is the index order of row values,
// StoredItem::values and the parameter names.
const QStringList kColumns = {u"StkKodu"_s, u"StkAciklama"_s, u"StkBirim"_s, u"StkKdv"_s,
                              u"StkGrup"_s, u"StkSatis"_s,    u"StkAlis"_s,  u"StkMiktar"_s};
// These index both kColumns and the kind's field list. Columns 2, 4 and 7 are only compared and
// written, never checked.
const int fCode = 0;
const int fName = 1;
const int fKdv = 3;
const int fSale = 5;
const int fPurchase = 6;

struct StoredItem {
    int id = 0;
    QVariantList values; // kColumns
};

// A stored NULL never equals a given number, so a value given for a NULL numeric column counts as
// a change. Quantities compare as doubles, so stored 2.5 equals a given "2.5". Text compares after
// textValue() on both sides.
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

// The parameters' names, made once rather than for every row.
const QStringList& markers() {
    static const QStringList m = parameterNames(kColumns);
    return m;
}

class StockRows : public KindRows {
public:
    using KindRows::KindRows;

    void begin(db::Connection& c) override {
        m_items.clear();
        // The columns follow StkId in kColumns order, so r[i] lands at values[i-1], and
        // values[fCode] holds the code.
        c.forEachRow(u"SELECT StkId, %1 FROM TBLStok"_s.arg(kColumns.join(u", "_s)), {},
                     [&](const QVector<QVariant>& r) {
                         StoredItem s;
                         s.id = r[0].toInt();
                         for (int i = 1; i < r.size(); ++i) {
                             s.values << r[i];
                         }
                         m_items.insert(keyOf(textValue(s.values[fCode])), s);
                         return true;
                     });
    }

    void check(RowOutcome& out, qsizetype, ImportPlan&) override {
        const KindInfo& kind = KindInfo::of(ImportKind::Stock);
        const QString code = textValue(out.values[fCode]);
        if (code.isEmpty()) {
            refuse(out, fCode, cards::StockCard::kEmptyCode);
            return;
        }
        // A repeated code is refused before any other check, and the message names the file row
        // where it first appeared.
        if (const int seen = m_codesInFile.firstRow(keyOf(code), out.fileRow); seen != 0) {
            refuse(out, fCode, u"Bu stok kodu dosyanın %1. satırında da var."_s.arg(seen));
            return;
        }
        // Kdv accepts 0 to 100 inclusive; an empty cell is not checked.
        if (!out.values[fKdv].isNull() && (out.values[fKdv].toInt() < 0 || out.values[fKdv].toInt() > 100)) {
            refuse(out, fKdv, u"Kdv: 0 ile 100 arasında olmalı."_s);
            return;
        }
        // The first negative price refuses the row, named by that field's first name.
        for (const int f : {fSale, fPurchase}) {
            if (!out.values[f].isNull() && out.values[f].value<Money>().isNegative()) {
                refuse(out, f, u"%1: fiyat eksi olamaz."_s.arg(kind.fields[f].names.first()));
                return;
            }
        }
        const auto stored = m_items.constFind(keyOf(code));
        if (stored == m_items.constEnd()) {
            out.status = RowStatus::New;
            return;
        }
        out.existingId = stored->id;
        out.itemId = stored->id;
        // Column 0 is the code, which is already matched. An empty cell is not compared, so it
        // never counts as a change.
        for (int f = 1; f < kColumns.size(); ++f) {
            if (!out.values[f].isNull() &&
                !sameValue(kind.fields[f].type, out.values[f], stored->values[f])) {
                out.changed << kind.fields[f].names.first();
            }
        }
        out.status = out.changed.isEmpty() ? RowStatus::Unchanged : RowStatus::Update;
    }

    void lock(db::Connection& c, const ImportPlan& plan) override {
        lockUpdatedRows(c, plan, u"TBLStok"_s, u"StkId"_s);
    }

    void write(db::Connection& c, const RowOutcome& r, const ApplyOptions&) override {
        const KindInfo& kind = KindInfo::of(ImportKind::Stock);
        // Every code written here, new or updated, gets today's price row in finish().
        m_saved.insert(keyOf(textValue(r.values[fCode])));
        if (r.status == RowStatus::New) {
            db::Params p;
            for (int f = 0; f < kColumns.size(); ++f) {
                QVariant v = r.values[f];
                if (v.isNull()) {
                    v = kind.fields[f].type == FieldType::Text ? QVariant(QMetaType(QMetaType::QString))
                                                               : QVariant();
                }
                p.append({markers()[f], v});
            }
            m_inserts.add(c, std::move(p));
            ++m_inserted;
            return;
        }
        m_updates.add(c, kColumns, r.values, r.existingId);
        ++m_updated;
        // Only a changed name is copied into slip lines. finish() reads p[1] as the code, so the
        // code must stay second.
        if (r.changed.contains(kind.fields[fName].names.first())) {
            m_renamed.append({{u"pStkAdi"_s, r.values[fName]}, {u"pStkKod"_s, r.values[fCode]}});
        }
    }

    void finish(db::Connection& c, const ImportPlan&, const ApplyOptions& options,
                ApplyResult& result) override {
        // The cards are flushed first so that writeDayPrices() reads the prices just saved. Slip
        // lines are locked one code at a time before the single batched rename.
        m_inserts.flush(c);
        m_updates.flush(c);
        writeDayPrices(c, options);
        for (const db::Params& p : m_renamed) {
            locks::lockLines(c, u"StokKod=:pStkKod"_s, {p[1]});
        }
        if (!m_renamed.isEmpty()) {
            c.execEach(u"UPDATE TBLHarDetay SET StokAdi=:pStkAdi Where StokKod=:pStkKod"_s, m_renamed);
        }
        result.inserted = m_inserted;
        result.updated = m_updated;
    }

private:
    // The day's price row of every item saved, as the card's save writes it.
    void writeDayPrices(db::Connection& c, const ApplyOptions& options) {
        // Because the prices come from TBLStok after the flush, a price left empty in the file
        // still records the stored one. Today's date and the conflict clause make a second apply
        // on the same day replace that day's row.
        const QDate today = options.now.date();
        const QString stamp = u"Fiyat "_s + options.now.toString(options.stampDateForm) + u' ';
        Batch prices(u"INSERT INTO TBLFiyat (StokId,StokKod,Tarih,Fiyat1,Fiyat2,CreaInf) "
                     u"VALUES (:pStkId,:pStkKod,:pTarih,:pFiyat1,:pFiyat2,:pCreaInf) "
                     u"ON CONFLICT (StokKod, Tarih) DO UPDATE SET StokId = excluded.StokId, "
                     u"Fiyat1 = excluded.Fiyat1, Fiyat2 = excluded.Fiyat2, CreaInf = excluded.CreaInf"_s);
        QList<db::Params> rows;
        c.forEachRow(u"SELECT StkId, StkKodu, StkSatis, StkAlis FROM TBLStok"_s, {},
                     [&](const QVector<QVariant>& r) {
                         if (m_saved.contains(keyOf(textValue(r[1])))) {
                             rows.append({{u"pStkId"_s, r[0].toInt()},
                                          {u"pStkKod"_s, textValue(r[1])},
                                          {u"pTarih"_s, today},
                                          {u"pFiyat1"_s, QVariant::fromValue(moneyValue(r[2]))},
                                          {u"pFiyat2"_s, QVariant::fromValue(moneyValue(r[3]))},
                                          {u"pCreaInf"_s, stamp}});
                         }
                         return true;
                     });
        for (db::Params& p : rows) { // written once the reading is done
            prices.add(c, std::move(p));
        }
        prices.flush(c);
    }

    QHash<QString, StoredItem> m_items; // keyOf(code)
    SeenKeys m_codesInFile;
    Batch m_inserts{
        u"INSERT INTO TBLStok (%1) VALUES (:%2)"_s.arg(kColumns.join(u", "_s), markers().join(u", :"_s))};
    UpdateBatches m_updates{u"TBLStok"_s, u"StkId"_s};
    QList<db::Params> m_renamed;
    QSet<QString> m_saved; // keyOf(code) of the items whose price row of the day is written
    // These count the writes as they are made, and finish() reports them as the result.
    int m_inserted = 0;
    int m_updated = 0;
};

} // namespace

// Creates the handler for the Stock kind with the plan's options.
std::unique_ptr<KindRows> stockRows(const PlanOptions& options) {
    return std::make_unique<StockRows>(options);
}

} // namespace kalvo::import::detail
