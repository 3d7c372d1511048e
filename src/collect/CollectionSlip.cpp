/*
 * Saves a purchase slip built from a working table of stock lines and then, on a fresh header, the
 * collection, all in one transaction. It also drives the editing of that table.
 * CollectionSlipEntry creates the temporary table in start(), keeps StokGiren in step with
 * StokBTutar and StokBFiyat while the user types, sums the amounts, and in save() posts any
 * pending edit before handing the table's name to saveCollectionSlip. That function reads only
 * lines with a non-zero amount, checks and locks them, and writes the header, the lines and the
 * credit. It then calls saveCollection with ownSlip set to the new slip. finish() closes the
 * dataset and drops the table.
 */
#include "collect/CollectionSlip.h"

#include "app/Openings.h"
#include "app/RowLocks.h"
#include "app/Session.h"
#include "base/Kurus.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/SaveRetry.h"
#include "slips/SlipKind.h"
#include "slips/SlipLines.h"
#include "slips/SlipSave.h"

using namespace Qt::StringLiterals;

namespace kalvo::collect {

namespace {

using Reason = CollectionRefused::Reason;
using slips::headerText;
using slips::lineText;

constexpr int kLineDocumentWidth = 50; // the lines' BelgeNo, as wide as the header's

// A working line that has an amount, as read for saving. position is the line's place among all
// lines of the table, so refusals can point at it.
struct SlipLine {
    int position = 0; // 1-based, in Id order over every line
    QString code, name, unit, group;
    int vat = 0;
    Money price;
    Money amount;
    // Falls back to the bare position when the line has neither code nor name.
    QString label() const {
        const QString item = (code + u' ' + name).trimmed();
        return item.isEmpty() ? u"%1. satır"_s.arg(position) : u"%1. satır (%2)"_s.arg(position).arg(item);
    }
};

QVector<SlipLine> readLines(db::Connection& c, const QString& table) {
    // ROW_NUMBER is computed in the inner query over every line, before the amount filter. A
    // line's number therefore stays its place in the table: with amounts only on the 2nd and 5th
    // lines, the positions are 2 and 5.
    const db::ResultSet rs = c.select(
        u"SELECT * FROM (SELECT ROW_NUMBER() OVER (ORDER BY Id) AS Sira, StokKod, StokAdi, StokBirim, Grup, "
        u"StokBKdv, StokBFiyat, StokBTutar FROM %1) kalvo_lines WHERE StokBTutar IS NOT NULL AND "
        u"StokBTutar <> 0 ORDER BY Sira"_s.arg(table));
    QVector<SlipLine> lines;
    for (const auto& r : rs.rows) {
        SlipLine l;
        l.position = r[0].toInt();
        l.code = r[1].toString();
        l.name = r[2].toString();
        l.unit = r[3].toString();
        l.group = r[4].toString();
        l.vat = r[5].toInt();
        // A null or unconvertible price or amount becomes zero; a zero price is then refused
        // below.
        l.price = Money::fromVariant(r[6]).value_or(Money());
        l.amount = Money::fromVariant(r[7]).value_or(Money());
        lines.append(l);
    }
    return lines;
}

} // namespace

// Declared ahead so saveCollectionSlip can call it through runSave before its definition.
static CollectionSlipResult storeCollectionSlip(db::Connection& c, const QString& workingTable,
                                                const CollectionRequest& collection);

CollectionSlipResult saveCollectionSlip(db::Connection& c, const QString& workingTable,
                                        const CollectionRequest& collection) {
    CollectionSlipResult result;
    // result is captured by reference, so the value set by the run that completes is the one
    // returned.
    db::runSave(c, [&] { result = storeCollectionSlip(c, workingTable, collection); });
    return result;
}

static CollectionSlipResult storeCollectionSlip(db::Connection& c, const QString& workingTable,
                                                const CollectionRequest& collection) {
    const slips::SlipHeader& h = collection.header;
    // The same header checks as the collection's own, made before the lines are read or a
    // transaction opens.
    if (h.customerCode.isEmpty()) {
        throw CollectionRefused(Reason::NoCustomer, slips::SlipMessages::kNoCustomer);
    }
    if (openings::isOpeningDocumentNo(h.documentNo)) {
        throw CollectionRefused(Reason::DocumentNumber, openings::kReservedDocumentNo);
    }
    if (static_cast<int>(h.documentNo.toUcs4().size()) > kLineDocumentWidth) {
        throw CollectionRefused(Reason::DocumentNumber,
                                u"Belge No en fazla %1 karakter olabilir."_s.arg(kLineDocumentWidth));
    }
    const QVector<SlipLine> lines = readLines(c, workingTable);
    Money total;
    // Every line here has a non-zero amount, since readLines filters the rest out, so each one
    // needs a positive price for its quantity.
    for (const SlipLine& l : lines) {
        if (l.amount.isNegative()) {
            throw CollectionRefused(Reason::NegativeAmount, u"%1: tutar eksi olamaz."_s.arg(l.label()),
                                    l.position - 1);
        }
        if (!(l.price > Money())) {
            throw CollectionRefused(
                Reason::NoPrice,
                u"%1: fiyat 0 iken tutardan miktar hesaplanamaz. Fiyatı giriniz."_s.arg(l.label()),
                l.position - 1);
        }
        // Summed unrounded; the rounding happens once, on the total.
        try {
            total += l.amount;
        } catch (const Error&) {
            throw CollectionRefused(Reason::AmountOutOfRange, u"Fiş toplamı çok büyük."_s, l.position - 1);
        }
    }
    try {
        total = toKurus(total); // the lines keep their four decimals, the booked total is kuruş
    } catch (const Error&) {
        throw CollectionRefused(Reason::AmountOutOfRange, u"Fiş toplamı çok büyük."_s);
    }
    // Tested after the loop; with no lines the loop does nothing and the total stays zero.
    if (lines.isEmpty()) {
        throw CollectionRefused(Reason::Empty,
                                u"Hiçbir ürüne tutar girilmemiş. Tahsilat tutarını bir ürünün satırına "
                                u"\"Tutar Hesapla\" ile ya da \"Tutar\" sütununa yazarak veriniz."_s);
    }
    // Decides only whether the collection is saved at all; its amounts are rounded and checked
    // later by saveCollection.
    bool collects = false;
    for (const CollectionItem& item : collection.items) {
        collects = collects || !item.amount.isZero();
    }

    // The slip header's ModiInf uses the display form and the lines' CreaInf the statement form,
    // both stamping the same moment.
    const QString modified = collection.user + u' ' + collection.displayForm.formatDateTime(collection.now);
    const QString lineStamp = collection.user + u' ' + DateForm::statement().formatDateTime(collection.now);
    const QDate day = h.date.date();

    // The outer transaction. saveCollection runs inside it below, so a refusal or failure there
    // also discards the purchase slip.
    db::Transaction transaction(c);
    // The account and the items first, in the order every writer locks them.
    if (!locks::lockAccounts(c, {h.customerCode}, locks::Mode::Update).isEmpty()) {
        throw CollectionRefused(Reason::AccountMissing,
                                slips::SlipMessages::kAccountMissing.arg(h.customerTitle));
    }
    // Every line's item is locked, shared, because each line refers to it.
    QStringList codes;
    for (const SlipLine& l : lines) {
        codes << l.code;
    }
    const QStringList missing = locks::lockStockItems(c, codes, locks::Mode::Share);
    for (const SlipLine& l : lines) {
        if (missing.contains(l.code)) {
            throw CollectionRefused(Reason::ItemMissing, slips::SlipMessages::kItemMissing.arg(l.label()),
                                    l.position - 1);
        }
    }
    CollectionSlipResult result;
    // An "Alış" header with the rounded total in Toplam and Alacak and ModiInf set at creation.
    const int id =
        c.insert(u"TBLHareket"_s,
                 {u"Tarih"_s, u"CariKod"_s, u"CariUnv"_s, u"BelgeNo"_s, u"IslemTuru"_s, u"Grup"_s,
                  u"Toplam"_s, u"Alacak"_s, u"CariTipi"_s, u"Aciklama"_s, u"Arac"_s, u"CreaInf"_s,
                  u"ModiInf"_s},
                 {h.date, headerText(h.customerCode), headerText(h.customerTitle), headerText(h.documentNo),
                  u"Alış"_s, headerText(h.group), QVariant::fromValue(total), QVariant::fromValue(total),
                  headerText(h.customerType), headerText(h.note), headerText(h.vehicle),
                  headerText(h.createdStamp), modified},
                 u"Id"_s)
            .toInt();
    result.slipId = id;
    result.slipTotal = total;
    for (const SlipLine& l : lines) {
        // The price is above zero by the check above; an amount of 100 at price 40 gives 2.5.
        const double quantity = l.amount.toDouble() / l.price.toDouble();
        // One statement per line. StokGiren and StokMiktar both hold the quantity and StokCikan is
        // zero; the line's amount stays unrounded.
        c.exec(
            u"Insert Into TBLHarDetay (RefId,Tarih,CariKod,CariUnv,CariTipi,Arac,BelgeNo,StokKod,StokAdi,"
            u"StokGiren,StokCikan,StokMiktar,StokBirim,StokBKdv,StokBFiyat,StokBKdvTutar,StokBTutar,"
            u"IslemTuru,"
            u"StokGrup,KaynakId,KaynakAdi,Grup,CreaInf) "
            u"Values(:pRefId,:pTarih,:pCariKod,:pCariUnv,:pCariTipi,"
            u":pArac,:pBelgeNo,:pStokKod,:pStokAdi,:pGiren,:pCikan,:pMiktar,:pBirim,:pKdv,:pFiyat,:pKdvTutar,"
            u":pTutar,:pIslemTuru,:pStokGrup,:pKaynakId,:pKaynakAdi,:pGrup,:pCreaInf)"_s,
            slips::lineHeaderParams(h, id, day) + db::Params{{u"pStokKod"_s, lineText(l.code)},
                                                             {u"pStokAdi"_s, lineText(l.name)},
                                                             {u"pGiren"_s, quantity},
                                                             {u"pCikan"_s, 0.0},
                                                             {u"pMiktar"_s, quantity},
                                                             {u"pBirim"_s, lineText(l.unit)},
                                                             {u"pKdv"_s, l.vat},
                                                             {u"pFiyat"_s, QVariant::fromValue(l.price)},
                                                             {u"pKdvTutar"_s, QVariant::fromValue(Money())},
                                                             {u"pTutar"_s, QVariant::fromValue(l.amount)},
                                                             {u"pIslemTuru"_s, u"Alış"_s},
                                                             {u"pStokGrup"_s, lineText(l.group)},
                                                             {u"pKaynakId"_s, id},
                                                             {u"pKaynakAdi"_s, slips::kCollectionSlipSource},
                                                             {u"pGrup"_s, lineText(h.group)},
                                                             {u"pCreaInf"_s, lineStamp}});
        ++result.slipLines;
    }
    // The slip's credit uses the same rounded total as its header.
    insertCredit(c, h, id, total, u"T. Alacak"_s, slips::kCollectionSlipSource);

    // The collection on a header of its own; one without any amount would only lock the
    // customer's earlier collections, so the stock alone is recorded then.
    if (collects) {
        // A copy, so the caller's request is untouched; the document number, note and vehicle stay
        // only on the purchase slip.
        CollectionRequest own = collection;
        own.header.documentNo.clear();
        own.header.note.clear();
        own.header.vehicle.clear();
        // Leaves the new slip's lines out of the comparison with the analysis, which was made
        // before they existed.
        own.ownSlip = id;
        try {
            result.collection = saveCollection(c, own);
        } catch (const CollectionRefused& e) {
            // Its row is one of the collection's analysis, not of this slip's lines.
            throw CollectionRefused(e.reason(), e.message());
        }
    }
    // Commits the slip and the nested collection together.
    transaction.commit();
    return result;
}

// The dataset is parented to this object, so it is deleted along with it.
CollectionSlipEntry::CollectionSlipEntry(Session& session, QObject* parent)
    : QObject(parent), m_session(session),
      m_lines(new db::Dataset(session.connection(), u"ADOQuery1"_s, this)) {}

// finish() can throw a database error; it is logged here rather than allowed to leave the
// destructor.
CollectionSlipEntry::~CollectionSlipEntry() {
    try {
        finish();
    } catch (const Error& e) {
        qWarning("%s", e.what());
    }
}

void CollectionSlipEntry::start(Money amount) {
    // Drops any earlier working table first, so one entry holds at most one table at a time.
    finish();
    db::Connection& c = m_session.connection();
    const QString t = slips::WorkingLines::drawName(c, u"#VTHD"_s, 99999);
    // SELECT INTO creates the table with TBLHarDetay's columns, copying at most one row, which the
    // Delete below removes.
    c.exec(u"Select TOP 1 * INTO %1 From TBLHarDetay"_s.arg(t));
    // Recorded right after the table is created, so finish() drops it even if a later statement
    // throws.
    m_table = t;
    c.exec(u"Delete From %1 "_s.arg(t));
    // One line per stock item, priced at its sale price and with no amount yet.
    c.exec(u"Insert Into %1 (StokKod,StokAdi,StokBirim,StokBKdv,StokBFiyat,StokGrup) "
           u"SELECT StkKodu,StkAciklama,StkBirim,StkKdv,StkSatis,StkGrup From TBLStok "_s.arg(t));
    m_lines->setSql(u"Select * From %1"_s.arg(t));
    m_lines->open();
    m_amount = amount;
}

void CollectionSlipEntry::putAmount() {
    // Nothing is done without an open dataset or a current row.
    if (!m_lines->isOpen() || m_lines->currentRow() < 0) {
        return;
    }
    if (!m_lines->isEditing()) {
        m_lines->edit();
    }
    m_lines->setField(u"StokBTutar"_s, QVariant::fromValue(m_amount));
    // Runs the same recalculation as a typed amount, so the quantity follows.
    fieldTyped(u"StokBTutar"_s);
}

void CollectionSlipEntry::fieldTyped(const QString& field) {
    if (!m_lines->isOpen() || m_lines->currentRow() < 0) {
        return;
    }
    if (!m_lines->isEditing()) {
        m_lines->edit();
    }
    const Money price = Money::fromVariant(m_lines->field(u"StokBFiyat"_s)).value_or(Money());
    // A typed quantity first becomes the amount, quantity × price. A null quantity, or a product
    // outside Money's range, empties the amount instead.
    if (field.compare(u"StokGiren"_s, Qt::CaseInsensitive) == 0) {
        const QVariant q = m_lines->field(u"StokGiren"_s);
        const auto amount = Money::tryFromDouble(q.toDouble() * price.toDouble());
        m_lines->setField(u"StokBTutar"_s, q.isNull() || !amount ? QVariant(QMetaType(QMetaType::Double))
                                                                 : QVariant::fromValue(*amount));
    }
    // Whichever field was typed, the quantity is then recomputed from the amount: 100 at price 40
    // shows 2.5. If the amount or the price is not above zero, the quantity is left empty.
    const Money amount = Money::fromVariant(m_lines->field(u"StokBTutar"_s)).value_or(Money());
    if (amount > Money() && price > Money()) {
        m_lines->setField(u"StokGiren"_s, amount.toDouble() / price.toDouble());
    } else {
        m_lines->setField(u"StokGiren"_s, QVariant(QMetaType(QMetaType::Double)));
    }
}

Money CollectionSlipEntry::total() const {
    if (!isActive()) {
        return {};
    }
    // The table's sum misses an edit that has not been posted yet.
    Money sum =
        Money::fromVariant(m_session.connection().scalar(
                               u"SELECT SUM(StokBTutar) FROM %1 WHERE StokBTutar IS NOT NULL"_s.arg(m_table)))
            .value_or(Money());
    if (m_lines->isEditing() && m_lines->state() == db::Dataset::State::Edit) {
        // The line being typed counts as it stands now.
        const QVariant id = m_lines->field(u"Id"_s);
        // Swaps the stored value of the row being edited for its edited value: a sum of 300 with
        // that row stored at 100 and edited to 150 gives 350.
        sum -= Money::fromVariant(
                   m_session.connection().scalar(u"SELECT StokBTutar FROM %1 WHERE Id=:pId"_s.arg(m_table),
                                                 {{u"pId"_s, id}}))
                   .value_or(Money());
        sum += Money::fromVariant(m_lines->field(u"StokBTutar"_s)).value_or(Money());
    }
    return sum;
}

CollectionSlipResult CollectionSlipEntry::save(const CollectionRequest& collection) {
    // Posting first puts the value being typed into the table that saveCollectionSlip reads.
    if (m_lines->isEditing()) {
        m_lines->post();
    }
    return saveCollectionSlip(m_session.connection(), m_table, collection);
}

void CollectionSlipEntry::finish() {
    // The dataset is closed before its table is dropped, and m_table is cleared first so
    // isActive() turns false.
    m_lines->close();
    const QString t = m_table;
    m_table.clear();
    slips::WorkingLines::drop(m_session.connection(), t);
}

} // namespace kalvo::collect
