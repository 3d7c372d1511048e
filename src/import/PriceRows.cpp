// Prices of a day (TBLFiyat) from a file, as the stock card records them: one row per item and
// day; the item's latest day also sets its current sale and purchase prices on the card.
#include "app/RowLocks.h"
#include "import/KindRows.h"

using namespace Qt::StringLiterals;

namespace kalvo::import::detail {
namespace {

// Checks and writes daily price rows and keeps each stock card's current prices in step with the
// newest of them. begin() loads every card keyed by keyOf(code), and every stored TBLFiyat row
// keyed by dayKey(); it also records each item's latest stored day. check() reads that state for
// each file row and records, per item, the file row with the latest day in m_latest. end(),
// agrees(), agreesAtEnd(), lock() and finish() all derive the card changes from m_latest through
// setsCard(), so begin() and every check() must run before them. write() only queues upserts, and
// finish() sends them.
const int fCode = 0;
const int fDate = 1;
const int fSale = 2;
const int fPurchase = 3;
// Marks the rows that also change their card. agrees(), agreesAtEnd() and lock() find those rows
// only by comparing a row's note with this text.
const QString kCardNote = QStringLiteral("kartın fiyatı da değişir");

// A stock card as begin() reads it, holding the prices it has now; setsCard() compares a file row
// against those prices.
struct Item {
    int id = 0;
    QString code;
    Money sale;
    Money purchase;
    QDate latest; // the latest day of its stored prices
};

// A stored TBLFiyat row for one item and day; its id becomes existingId of a file row for the same
// pair.
struct StoredPrice {
    int id = 0;
    Money sale;
    Money purchase;
};

// An item's latest day in the file so far.
struct LatestDay {
    qsizetype index = 0; // the row's index in the plan
    QDate day;
    Money sale;
    Money purchase;
};

// The key for one item on one day is keyOf(code), a '|', and the day in yyyy-MM-dd form; m_prices
// and m_daysInFile use it.
QString dayKey(const QString& code, const QDate& d) {
    return keyOf(code) + u'|' + d.toString(Qt::ISODate);
}

class PriceRows : public KindRows {
public:
    using KindRows::KindRows;

    void begin(db::Connection& c) override {
        m_items.clear();
        m_prices.clear();
        c.forEachRow(u"SELECT StkId, StkKodu, StkSatis, StkAlis FROM TBLStok"_s, {},
                     [&](const QVector<QVariant>& r) {
                         Item i{r[0].toInt(), textValue(r[1]), moneyValue(r[2]), moneyValue(r[3]), {}};
                         m_items.insert(keyOf(i.code), i);
                         return true;
                     });
        c.forEachRow(u"SELECT Id, StokKod, Tarih, Fiyat1, Fiyat2 FROM TBLFiyat"_s, {},
                     [&](const QVector<QVariant>& r) {
                         // A stored price whose code has no card still goes into m_prices, but it
                         // sets no latest day.
                         const QDate day = dayValue(r[2]);
                         m_prices.insert(dayKey(textValue(r[1]), day),
                                         {r[0].toInt(), moneyValue(r[3]), moneyValue(r[4])});
                         const auto it = m_items.find(keyOf(textValue(r[1])));
                         // Keeps the greatest stored day for each item, so setsCard() can refuse
                         // to let an older file day overwrite the card.
                         if (it != m_items.end() && (!it->latest.isValid() || day > it->latest)) {
                             it->latest = day;
                         }
                         return true;
                     });
    }

    void check(RowOutcome& out, qsizetype index, ImportPlan&) override {
        const KindInfo& kind = KindInfo::of(ImportKind::Prices);
        const QString code = textValue(out.values[fCode]);
        const auto item = m_items.constFind(keyOf(code));
        if (code.isEmpty()) {
            refuse(out, fCode, u"Stok Kodu boş olamaz!"_s);
        } else if (item == m_items.constEnd()) {
            refuse(out, fCode, u"Stok Kodu: bilinmeyen stok kodu \"%1\"."_s.arg(code));
        } else if (out.values[fDate].isNull()) {
            refuse(out, fDate, u"Tarih boş olamaz."_s);
        } else if (out.values[fSale].isNull() && out.values[fPurchase].isNull()) {
            refuse(out, fSale, u"Satış ya da Alış fiyatı verilmeli."_s);
        } else if (!out.values[fSale].isNull() && out.values[fSale].value<Money>().isNegative()) {
            refuse(out, fSale, u"Satış: fiyat eksi olamaz."_s);
        } else if (!out.values[fPurchase].isNull() && out.values[fPurchase].value<Money>().isNegative()) {
            refuse(out, fPurchase, u"Alış: fiyat eksi olamaz."_s);
        }
        // Any refusal above leaves a reason, and the row then gets no item id, no status and no
        // latest-day tracking.
        if (!out.reason.isEmpty()) {
            return;
        }
        const QDate day = out.values[fDate].toDate();
        const QString key = dayKey(code, day);
        // A non-zero result is the file row that already gave this item and day, so a second row
        // for that pair is refused and the message cites the earlier row.
        if (const int seen = m_daysInFile.firstRow(key, out.fileRow); seen != 0) {
            refuse(out, fDate, u"Bu ürünün bu günkü fiyatı dosyanın %1. satırında da var."_s.arg(seen));
            return;
        }
        out.values[fCode] = item->code; // as the item spells it
        out.itemId = item->id;
        const auto stored = m_prices.constFind(key);
        const bool exists = stored != m_prices.constEnd();
        // An empty price takes the stored day's value, or the card's value when that day is not
        // stored. For example, a row that gives only sale 12 for a stored day with purchase 8
        // keeps purchase 8 and can change only the sale.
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
            // A stored day with both prices equal is Unchanged; with any difference it is an
            // Update that lists the fields that differ.
            out.status = out.changed.isEmpty() ? RowStatus::Unchanged : RowStatus::Update;
        }
        // Only a strictly later day replaces the tracked row. With rows for the 1st and the 5th,
        // the 5th's index and prices stay. Two rows for the same day never reach this point.
        const auto latest = m_latest.constFind(keyOf(code));
        if (latest == m_latest.constEnd() || latest->day < day) {
            m_latest.insert(keyOf(code), {index, day, out.values[fSale].value<Money>(),
                                          out.values[fPurchase].value<Money>()});
        }
    }

    // The latest day of an item, when no stored day is later, sets the card's prices too.
    void end(ImportPlan& plan) override {
        // cardRows() gives at most one row per item, and each is a row whose prices would change
        // the card. Such a row is marked even when its own day's price is unchanged, and it is
        // then turned into an Update so that it shows a change.
        for (const qsizetype index : cardRows()) {
            RowOutcome r = plan.row(index);
            r.note = kCardNote;
            if (r.status == RowStatus::Unchanged) {
                r.status = RowStatus::Update;
                r.changed << u"Satış Fiyatı"_s;
            }
            plan.replaceRow(index, r);
        }
    }

    // A row the plan shows as updating only the card is unchanged when checked again: end()
    // decided it, and agreesAtEnd() decides it again.
    bool agrees(const RowOutcome& planned, const RowOutcome& now) const override {
        // This matches only the case end() creates: the plan holds end()'s Update with exactly the
        // one added name, and a fresh check gives Unchanged for the same stored row. Every other
        // case goes to the base comparison.
        if (planned.note == kCardNote && planned.status == RowStatus::Update &&
            now.status == RowStatus::Unchanged) {
            return planned.changed == QStringList{u"Satış Fiyatı"_s} && planned.existingId == now.existingId;
        }
        return KindRows::agrees(planned, now);
    }

    bool agreesAtEnd(const ImportPlan& plan) const override {
        // The marked rows must be exactly the fresh set. If the plan marks {3,7}, a fresh {3,7}
        // agrees, {3} fails at row 7, and {3,7,9} fails on the count.
        const QSet<qsizetype> now = cardRows();
        qsizetype marked = 0;
        for (qsizetype i = 0; i < plan.rowCount(); ++i) {
            if (plan.row(i).note == kCardNote) {
                ++marked;
                if (!now.contains(i)) {
                    return false;
                }
            }
        }
        return marked == now.size();
    }

    void lock(db::Connection& c, const ImportPlan& plan) override {
        QVector<int> ids;
        for (qsizetype i = 0; i < plan.rowCount(); ++i) {
            const RowOutcome r = plan.row(i);
            // Locks the cards that finish() will update, taken from the marked rows that are not
            // refused, before anything is written.
            if (r.note == kCardNote && r.status != RowStatus::Refused) {
                ids << r.itemId;
            }
        }
        lockIds(c, u"TBLStok"_s, u"StkId"_s, ids, locks::Mode::Update);
    }

    void write(db::Connection& c, const RowOutcome& r, const ApplyOptions& options) override {
        // Upserts by code and day, so a row for a stored day overwrites its prices. CreaInf holds
        // the apply time in the configured form, followed by a space.
        m_rows.add(c, {{u"pStkId"_s, r.itemId},
                       {u"pStkKod"_s, r.values[fCode]},
                       {u"pTarih"_s, r.values[fDate].toDate()},
                       {u"pFiyat1"_s, r.values[fSale]},
                       {u"pFiyat2"_s, r.values[fPurchase]},
                       {u"pCreaInf"_s, u"Fiyat "_s + options.now.toString(options.stampDateForm) + u' '}});
    }

    void finish(db::Connection& c, const ImportPlan& plan, const ApplyOptions&,
                ApplyResult& result) override {
        m_rows.flush(c);
        QList<db::Params> cards;
        // This repeats end()'s setsCard() test on the same m_latest and card prices, so the cards
        // updated are the ones whose rows were marked in the plan.
        for (auto it = m_latest.cbegin(); it != m_latest.cend(); ++it) {
            if (setsCard(it.key(), *it)) {
                cards.append({{u"pSatis"_s, QVariant::fromValue(it->sale)},
                              {u"pAlis"_s, QVariant::fromValue(it->purchase)},
                              {u"pId"_s, m_items[it.key()].id}});
            }
        }
        // execEach runs the update once for each parameter set; when no card changes, the
        // statement is skipped.
        if (!cards.isEmpty()) {
            c.execEach(u"UPDATE TBLStok SET StkSatis=:pSatis, StkAlis=:pAlis WHERE StkId=:pId"_s, cards);
        }
        // The counts come from the plan's statuses, so a row that end() turned into an Update
        // counts as updated.
        result.inserted = plan.count(RowStatus::New);
        result.updated = plan.count(RowStatus::Update);
    }

private:
    // A file day earlier than the stored latest day never touches the card; an equal or later day
    // sets it only when a price differs. For example, card 10/5 and a later file row 10/6 gives
    // true.
    bool setsCard(const QString& itemKey, const LatestDay& latest) const {
        const Item& item = m_items[itemKey];
        if (item.latest.isValid() && item.latest > latest.day) {
            return false;
        }
        return latest.sale != item.sale || latest.purchase != item.purchase;
    }

    // Gives the plan indexes of the rows that set their item's card, one per item at most.
    QSet<qsizetype> cardRows() const {
        QSet<qsizetype> rows;
        for (auto it = m_latest.cbegin(); it != m_latest.cend(); ++it) {
            if (setsCard(it.key(), *it)) {
                rows.insert(it->index);
            }
        }
        return rows;
    }

    QHash<QString, Item> m_items;         // keyOf(code)
    QHash<QString, StoredPrice> m_prices; // dayKey()
    // Remembers the first file row for each item-day key.
    SeenKeys m_daysInFile;
    QHash<QString, LatestDay> m_latest; // keyOf(code)
    // Conflicts on (StokKod, Tarih), so a price already stored for that item and day has its
    // prices and stamp replaced instead of a second row being added.
    Batch m_rows{
        u"INSERT INTO TBLFiyat (StokId,StokKod,Tarih,Fiyat1,Fiyat2,CreaInf) "
        u"VALUES (:pStkId,:pStkKod,:pTarih,:pFiyat1,:pFiyat2,:pCreaInf) "
        u"ON CONFLICT (StokKod, Tarih) DO UPDATE SET StokId = excluded.StokId, Fiyat1 = excluded.Fiyat1, "
        u"Fiyat2 = excluded.Fiyat2, CreaInf = excluded.CreaInf"_s};
};

} // namespace

// Creates the handler for the Prices kind with the plan's options.
std::unique_ptr<KindRows> priceRows(const PlanOptions& options) {
    return std::make_unique<PriceRows>(options);
}

} // namespace kalvo::import::detail
