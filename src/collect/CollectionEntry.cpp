/*
 * Keeps a collection's working state on the session's connection. analyse() reads the header
 * customer's open sale and purchase lines once and keeps them in m_seen. It groups them into rows,
 * writes the rows to a fresh temporary table and opens qAnaliz1 on it. distribute() fills
 * YeniTutar, and request() and save() pass the rows and the seen lines to saveCollection().
 * showStored() instead opens a read-only copy of a stored collection's lines. Each path that opens
 * new rows first closes the dataset and drops both tables.
 */
#include "collect/CollectionEntry.h"

#include "app/Session.h"
#include "base/Kurus.h"
#include "db/Dataset.h"
#include "db/Schema.h"
#include "db/TurkishText.h"
#include "slips/SlipEntry.h"
#include "slips/SlipKind.h"
#include "slips/SlipLines.h"

#include <QHash>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace kalvo::collect {

const QString CollectionEntry::kQuantityField = u"YeniMiktar"_s;

namespace {

db::Column column(const char* name, db::ColumnType type, int width = 0) {
    return {QString::fromLatin1(name), type, width, {}};
}

// One analysis row while it is being added up.
struct AnalysisRow {
    QString code, name, group, unit;
    // This is kept as a QVariant so that a null sale price reaches the table as null and the row
    // gets no value.
    QVariant price; // StkSatis, null without a stock card
    QVariant vat;
    double open = 0;
    double collected = 0;
    // This stays empty when the price is null or the value is past money's range.
    std::optional<Money> value;
};

// An amount as it is booked: in whole kuruş, as its cell shows it.
Money bookedAmount(const QVariant& v) {
    // A null or unreadable amount is taken as 0. An amount that toKurus refuses also counts as 0.
    try {
        return toKurus(Money::fromVariant(v).value_or(Money()));
    } catch (const Error&) {
        return {};
    }
}

} // namespace

// The table is built once and shared. Sira is an identity column, so the inserts leave it out and
// it numbers the rows in insert order.
const db::Table& CollectionEntry::analysisTable() {
    using T = db::ColumnType;
    // Sira keeps the rows in the order the analysis made them (ascending value), which the
    // distribution and the save follow; the other columns are the analysis's own.
    static const db::Table table{
        u"VTTah"_s,
        {column("Sira", T::Identity), column("StokKod", T::Text, 50), column("StokAdi", T::Text, 250),
         column("Miktar", T::Float), column("KMiktar", T::Float), column("Satis", T::Money),
         column("StkGrup", T::Text, 50), column("StkKdv", T::Int), column("StkBirim", T::Text, 50),
         column("Tutar", T::Money), column("YeniTutar", T::Money)},
        {}};
    return table;
}

CollectionEntry::CollectionEntry(Session& session, QObject* parent)
    : QObject(parent), m_session(session),
      m_rows(new db::Dataset(session.connection(), u"qAnaliz1"_s, this)) {
    // The quantity is worked out from the row's current cells. For example, Miktar 2.5, Satis
    // 0.333 and YeniTutar 0.83 gives 2.5, because 0.83 is the row's whole value.
    m_rows->setCalculatedFields({kQuantityField}, [](db::RowRef& row) {
        // What the save settles for this row: its open quantity when the amount is its whole
        // value, else amount ÷ price.
        const Money price = Money::fromVariant(row.value(u"Satis"_s)).value_or(Money());
        const Money amount = bookedAmount(row.value(u"YeniTutar"_s));
        const auto q = collectedQuantity(row.value(u"Miktar"_s).toDouble(), price, amount);
        row.setValue(kQuantityField, q ? QVariant(*q) : QVariant());
    });
}

CollectionEntry::~CollectionEntry() {
    // Failures are only logged, because an exception leaving a destructor would end the program.
    try {
        m_rows->close();
        dropTables();
    } catch (const Error& e) {
        qWarning("%s", e.what());
    }
}

db::Dataset& CollectionEntry::headers() const {
    return m_session.slipHeaders();
}

void CollectionEntry::dropTables() {
    db::Connection& c = m_session.connection();
    // The names are copied and the members cleared before dropping, so a failing drop still leaves
    // the entry holding no table name.
    const QString table = m_table;
    const QString copy = m_storedCopy;
    m_table.clear();
    m_storedCopy.clear();
    slips::WorkingLines::drop(c, table);
    slips::WorkingLines::drop(c, copy);
}

void CollectionEntry::analyse() {
    db::Connection& c = m_session.connection();
    // The dataset is closed before its table is dropped.
    m_rows->close();
    dropTables();
    m_seen.clear();
    m_customer = headers().field(u"CariKod"_s).toString();

    // The customer's open lines, read once: the analysis adds them up and the save later checks
    // that they are still what the user saw.
    const db::ResultSet rs = c.select(
        u"SELECT TBLHarDetay.Id, StokKod, IslemTuru, StokMiktar, StokKMiktar, StokAdi, StokCikan, StokGiren, "
        u"StkSatis, StkGrup, StkKdv, StkBirim, StokBFiyat FROM TBLHarDetay LEFT JOIN TBLStok ON "
        u"TBLHarDetay.StokKod=TBLStok.StkKodu WHERE CariKod=:pCariKod AND StokMiktar>StokKMiktar AND "
        u"(IslemTuru=:pSale OR IslemTuru=:pPurchase) ORDER BY TBLHarDetay.Id"_s,
        {{u"pCariKod"_s, m_customer}, {u"pSale"_s, u"Satış"_s}, {u"pPurchase"_s, u"Alış"_s}});
    QVector<AnalysisRow> rows;
    QHash<QString, int> byKey;
    int lastId = 0;
    for (const auto& r : rs.rows) {
        const int id = r[0].toInt();
        // The LEFT JOIN repeats a line once for each stock card matching its code. Ordering by Id
        // puts the repeats next to each other, so only the first is kept.
        if (id == lastId) {
            continue; // an item code that two stock cards share: the line counts once
        }
        lastId = id;
        const OpenLine line{id,
                            r[1].toString(),
                            r[2].toString(),
                            r[3].toDouble(),
                            r[4].toDouble(),
                            r[5].toString(),
                            Money::fromVariant(r[12]).value_or(Money())};
        if (isClosedRest(line)) {
            continue; // a rest worth less than half a kuruş counts as closed
        }
        m_seen.append(line);
        // One row per item, name, price, group, VAT and unit, as the database groups them.
        const QString key = QStringList{itemKey(r[1].toString()),
                                        tr::lower(r[5].toString()),
                                        r[8].isNull() ? u"∅"_s : QString::number(r[8].toDouble(), 'g', 17),
                                        tr::lower(r[9].toString()),
                                        r[10].toString(),
                                        tr::lower(r[11].toString())}
                                .join(QChar(0x1f));
        // A null price gets the key ∅ so that it never shares a row with a price of 0. Prices are
        // printed to 17 significant digits so that different doubles never merge.
        auto it = byKey.find(key);
        if (it == byKey.end()) {
            AnalysisRow row;
            row.code = r[1].toString();
            row.name = r[5].toString();
            // The first line of a row fixes the code, name, group and unit as they are shown.
            row.price = r[8];
            row.group = r[9].toString();
            row.vat = r[10];
            row.unit = r[11].toString();
            it = byKey.insert(key, static_cast<int>(rows.size()));
            rows.append(row);
        }
        AnalysisRow& row = rows[*it];
        // Sales add their open rest and purchases subtract. KMiktar adds up the collected
        // quantities of both.
        row.open += analysisQuantity(line);
        row.collected += r[4].toDouble();
    }
    for (AnalysisRow& row : rows) {
        // A row without a price keeps no value and goes into the table with a null Tutar.
        if (const auto price = Money::fromVariant(row.price)) {
            row.value = openValue(row.open, *price);
        }
    }
    // Smallest value first; rows without a value (no stock card) first, as the database sorts them.
    std::stable_sort(rows.begin(), rows.end(), [](const AnalysisRow& a, const AnalysisRow& b) {
        if (a.value != b.value) {
            // Rows without a value sort before any value. Equal values fall back to the
            // Turkish-collated code, then the name.
            return !a.value || (b.value && *a.value < *b.value);
        }
        if (const int byCode = tr::compare(a.code, b.code)) {
            return byCode < 0;
        }
        return tr::compare(a.name, b.name) < 0;
    });

    const QString table = slips::WorkingLines::drawName(c, u"#VTTah"_s, 9999);
    c.createTempTableOf(analysisTable(), table);
    // m_table is set only after the table exists, so a failed create leaves isAnalysed() false.
    m_table = table;
    for (const AnalysisRow& row : rows) {
        // Every row starts with YeniTutar 0. A missing Tutar is sent as a typed null double.
        c.exec(u"INSERT INTO %1 (StokKod, StokAdi, Miktar, KMiktar, Satis, StkGrup, StkKdv, StkBirim, Tutar, "
               u"YeniTutar) VALUES (:pKod, :pAdi, :pMiktar, :pKMiktar, :pSatis, :pGrup, :pKdv, :pBirim, "
               u":pTutar, "
               u":pYeni)"_s.arg(table),
               {{u"pKod"_s, row.code},
                {u"pAdi"_s, row.name},
                {u"pMiktar"_s, row.open},
                {u"pKMiktar"_s, row.collected},
                {u"pSatis"_s, row.price},
                {u"pGrup"_s, row.group},
                {u"pKdv"_s, row.vat},
                {u"pBirim"_s, row.unit},
                {u"pTutar"_s,
                 row.value ? QVariant::fromValue(*row.value) : QVariant(QMetaType(QMetaType::Double))},
                {u"pYeni"_s, QVariant::fromValue(Money())}});
    }
    // Only items worth more than 0.01 are shown: those without a price and those whose
    // purchases outweigh their sales are left out.
    m_rows->setReadOnly(false);
    // Ordering by Sira shows the rows in the sorted insert order.
    m_rows->setSql(u"Select * From %1 Where Tutar>0.01 Order By Sira"_s.arg(table));
    m_rows->open();
}

Money CollectionEntry::distribute(Money amount) {
    // With no analysis open nothing is placed, and the whole amount comes back.
    if (!m_rows->isOpen()) {
        return amount;
    }
    // A pending edit is posted before the loop starts moving the current row.
    if (m_rows->isEditing()) {
        m_rows->post();
    }
    // The amount is rounded to kuruş first. For example, 250 over values 40, 100 and 150 gives 40
    // and 100 in full, then 110 of the 150, with nothing left over.
    Money left = bookedAmount(QVariant::fromValue(amount));
    const int current = m_rows->currentRow();
    for (int i = 0; i < m_rows->rowCount(); ++i) {
        m_rows->setCurrentRow(i);
        const Money value = m_rows->money(u"Tutar"_s);
        Money share;
        // Once nothing is left, every further row is written 0, which clears amounts typed
        // earlier.
        if (left > Money()) {
            share = value > left ? left : value;
            left -= share;
        }
        m_rows->edit();
        m_rows->setField(u"YeniTutar"_s, QVariant::fromValue(share));
        m_rows->post();
    }
    // The row that was current before is restored if it still exists.
    if (current >= 0 && current < m_rows->rowCount()) {
        m_rows->setCurrentRow(current);
    }
    return left;
}

Money CollectionEntry::totalValue() const {
    Money sum;
    // A null Tutar counts as 0, and a closed dataset sums to 0.
    for (int i = 0; m_rows->isOpen() && i < m_rows->rowCount(); ++i) {
        sum += Money::fromVariant(m_rows->value(i, u"Tutar"_s)).value_or(Money());
    }
    return sum;
}

Money CollectionEntry::totalCollected() const {
    Money sum;
    for (int i = 0; m_rows->isOpen() && i < m_rows->rowCount(); ++i) {
        // The current row's unposted edit is read through field(), so the sum follows what is
        // being typed.
        const bool editing = i == m_rows->currentRow() && m_rows->isEditing();
        const QVariant v = editing ? m_rows->field(u"YeniTutar"_s) : m_rows->value(i, u"YeniTutar"_s);
        sum += bookedAmount(v);
    }
    return sum;
}

CollectionRequest CollectionEntry::request() const {
    const db::Dataset& h = headers();
    auto text = [&h](const char* field) { return h.field(QString::fromLatin1(field)).toString(); };
    CollectionRequest r;
    r.header.date = h.field(u"Tarih"_s).toDateTime();
    r.header.customerCode = text("CariKod");
    r.header.customerTitle = text("CariUnv");
    r.header.customerType = text("CariTipi");
    r.header.group = text("Grup");
    r.header.documentNo = text("BelgeNo");
    r.header.vehicle = text("Arac");
    r.header.note = text("Aciklama");
    r.header.createdStamp = text("CreaInf");
    // Without an analysis, the request names no customer and carries no items.
    r.analysedCustomer = isAnalysed() ? m_customer : QString();
    r.seen = m_seen;
    r.user = m_session.user();
    r.now = m_session.clock().now();
    r.displayForm = DateForm::display();
    for (int i = 0; isAnalysed() && m_rows->isOpen() && i < m_rows->rowCount(); ++i) {
        CollectionItem item;
        item.code = m_rows->value(i, u"StokKod"_s).toString();
        item.name = m_rows->value(i, u"StokAdi"_s).toString();
        item.unit = m_rows->value(i, u"StkBirim"_s).toString();
        item.group = m_rows->value(i, u"StkGrup"_s).toString();
        item.vat = m_rows->value(i, u"StkKdv"_s).toInt();
        item.price = Money::fromVariant(m_rows->value(i, u"Satis"_s)).value_or(Money());
        item.amount = Money::fromVariant(m_rows->value(i, u"YeniTutar"_s)).value_or(Money());
        r.items.append(item);
    }
    return r;
}

CollectionResult CollectionEntry::save() {
    if (m_rows->isEditing()) {
        m_rows->post();
    }
    CollectionResult result;
    try {
        // The request is built after the post, so a row still being edited is included.
        result = saveCollection(m_session.connection(), request());
    } catch (const CollectionRefused& e) {
        // Every refusal is rethrown as it is. Only a ChangedElsewhere refusal first refreshes the
        // analysis.
        if (e.reason() == CollectionRefused::Reason::ChangedElsewhere) {
            // What the user saw is out of date: show what is open now.
            analyse();
        }
        throw;
    }
    // This is reached only after a successful save.
    showSaved(result.id);
    return result;
}

void CollectionEntry::showSaved(int id) {
    // Stored. What follows only brings the list up to date: a failure there must not make the
    // user save the collection again.
    try {
        db::Dataset& h = headers();
        if (h.isEditing()) {
            h.cancel();
        }
        // If the stored row cannot be shown, the list moves to its last row.
        if (!h.showStored(id, true)) {
            h.last();
        }
    } catch (const Error& e) {
        qWarning("%s", e.what());
    }
}

// The header's Id selects the stored collection. Its lines are copied into a working table and
// mapped onto the analysis column names so the same grid shows them. StokMiktar stands for both
// Miktar and KMiktar, and StokBTutar for both Tutar and YeniTutar.
void CollectionEntry::showStored() {
    db::Connection& c = m_session.connection();
    m_rows->close();
    dropTables();
    m_seen.clear();
    m_customer.clear();
    const int id = headers().field(u"Id"_s).toInt();
    m_storedCopy = slips::WorkingLines::copyStored(c, id);
    m_rows->setSql(
        u"Select StokKod,StokAdi,StokMiktar As Miktar,StokMiktar AS KMiktar,StokBFiyat,StokBFiyat As "
        u"Satis,StokBKdv as StkKdv,StokBirim As StkBirim,StokGrup As StkGrup,StokBTutar as Tutar,"
        u"StokBTutar As YeniTutar From %1 Where RefId=:pId Order By Id"_s.arg(m_storedCopy),
        {{u"pId"_s, id}});
    // The stored lines are shown without editing. isShowingStored() stays true until the copy is
    // dropped.
    m_rows->setReadOnly(true);
    m_rows->open();
}

// The header's pending changes are cancelled before the tables are dropped. Clearing m_customer
// leaves analysedCustomer() empty.
void CollectionEntry::finish() {
    db::Dataset& h = headers();
    if (h.isEditing()) {
        h.cancel();
    }
    m_rows->close();
    m_seen.clear();
    m_customer.clear();
    // Dropping comes last, after the dataset reading the table has been closed.
    dropTables();
}

} // namespace kalvo::collect
