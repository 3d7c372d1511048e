/*
 * Stores one litre-account collection inside a transaction. checkRequest validates and rounds the
 * rows before anything is written. storeCollection then takes its locks in a fixed order, marks
 * the customer's earlier collections, checks that the open lines still match what the analysis
 * showed, and asks planCollection how each row's quantity settles them. The header, its collection
 * lines, the settlements and the ledger credit follow in that order, all keyed by the header's new
 * Id. saveCollection runs the whole through db::runSave, and insertCredit is shared with the
 * collection slip's save.
 */
#include "collect/CollectionSave.h"

#include "app/Openings.h"
#include "app/RowLocks.h"
#include "base/Kurus.h"
#include "collect/SettlementWrites.h"
#include "db/Connection.h"
#include "db/SaveRetry.h"
#include "slips/SlipKind.h"
#include "slips/SlipLines.h"

#include <QLocale>
#include <cmath>

using namespace Qt::StringLiterals;

namespace kalvo::collect {

// Texts for the Empty, ChangedElsewhere and CustomerChanged refusals, defined once so every
// refusal of that kind shows the same wording.
const QString CollectionMessages::kEmpty =
    u"Tahsilat tutarı girilmemiş: hiçbir ürünün \"Yeni Tutar\" değeri yok. Kaydedilecek bir tahsilat "
    u"olmadığı için kaydedilmedi."_s;
const QString CollectionMessages::kChangedElsewhere =
    u"Bu carinin açık satışları siz analiz ettikten sonra değişmiş (başka bir kullanıcı tahsilat "
    u"ya da satış kaydetmiş olabilir). Tahsilat kaydedilmedi; analiz yenilendi, tutarı yeniden "
    u"dağıtınız."_s;
const QString CollectionMessages::kCustomerChanged =
    u"Tahsilat analizi başka bir cari için yapılmış. Ünvan kutusunda Enter'a basarak bu carinin "
    u"analizini başlatınız."_s;

namespace {

using Reason = CollectionRefused::Reason;
using slips::headerText;
using slips::lineText;

constexpr int kLineDocumentWidth = 50; // the lines' BelgeNo, as wide as the header's

// Quantities in refusal messages use the Turkish locale with three decimals, so 1234.5 reads
// "1.234,500".
QString quantityText(double q) {
    QLocale tr(QLocale::Turkish, QLocale::Turkey);
    return tr.toString(q, 'f', 3);
}

// Names a row for messages, 1-based as the user counts. Trimming drops the joining space when code
// or name is empty, so row 0 with code "M1" and no name gives "1. satır (M1)".
QString itemLabel(const CollectionItem& item, int row) {
    const QString name = (item.code + u' ' + item.name).trimmed();
    return u"%1. satır (%2)"_s.arg(row + 1).arg(name);
}

// The customer's account and the stock items that get an amount, locked in the order every
// writer uses. A customer or an item deleted meanwhile is refused: the settled lines would
// point at nothing.
void lockAccountAndItems(db::Connection& c, const slips::SlipHeader& h,
                         const QVector<CollectionItem>& items) {
    // lockAccounts returns the codes it could not find, so any entry means the customer's account
    // row is gone and nothing may be written against it.
    if (!locks::lockAccounts(c, {h.customerCode}, locks::Mode::Update).isEmpty()) {
        throw CollectionRefused(Reason::AccountMissing,
                                slips::SlipMessages::kAccountMissing.arg(h.customerTitle));
    }
    // Only items with an amount are locked, in shared mode; rows without an amount write nothing
    // that refers to their item.
    QStringList codes;
    for (const CollectionItem& item : items) {
        if (!item.amount.isZero()) {
            codes << item.code;
        }
    }
    const QStringList missing = locks::lockStockItems(c, codes, locks::Mode::Share);
    // Walking the items by index, rather than the missing list, keeps the refusal's row on the
    // analysis row: the first row with an amount whose code is missing.
    for (int i = 0; i < items.size(); ++i) {
        if (!items[i].amount.isZero() && missing.contains(items[i].code)) {
            throw CollectionRefused(Reason::ItemMissing,
                                    slips::SlipMessages::kItemMissing.arg(itemLabel(items[i], i)), i);
        }
    }
}

} // namespace

// Keeps only each settling line's open part, in the order readSettlingLines returns the lines.
QVector<OpenLine> readOpenLines(db::Connection& c, const QString& customerCode, bool lock) {
    QVector<OpenLine> open;
    for (const SettlingLine& l : readSettlingLines(c, customerCode, lock)) {
        open.append(l.open);
    }
    return open;
}

// The ledger's credit entry of a collection or of the collection slip's purchase.
void insertCredit(db::Connection& c, const slips::SlipHeader& h, int id, Money total, const QString& kind,
                  const QString& source) {
    // The total goes to Alacak, with Borc, KdvTutar, KdvOran and Miktar all zero. Tarih takes only
    // the date part of the header's timestamp, and Aciklama names the slip by id: id 57 gives "57
    // Nolu Alış Fişi".
    c.insert(u"TBLHesap"_s,
             {u"Tarih"_s, u"IslemTuru"_s, u"CariKod"_s, u"CariUnv"_s, u"CariTipi"_s, u"Aciklama"_s, u"Borc"_s,
              u"Alacak"_s, u"KdvTutar"_s, u"KdvOran"_s, u"Tipi"_s, u"KaynakId"_s, u"KaynakAdi"_s, u"Arac"_s,
              u"Miktar"_s, u"BelgeNo"_s, u"Grup"_s},
             {h.date.date(), u"Tahsilat İşlem"_s, lineText(h.customerCode), lineText(h.customerTitle),
              lineText(h.customerType), QString::number(id) + u" Nolu Alış Fişi"_s,
              QVariant::fromValue(Money()), QVariant::fromValue(total), QVariant::fromValue(Money()), 0, kind,
              id, source, lineText(h.vehicle), 0, lineText(h.documentNo), lineText(h.group)},
             {});
}

namespace {

// The rows as they are booked (amounts in whole kuruş, as their cells show them) and their
// total, after the checks on what the user typed.
struct CheckedRows {
    QVector<CollectionItem> items;
    Money total;
};

// Runs entirely before the transaction opens, so every refusal here leaves the database untouched.
// It works on a copy of the rows, so the request keeps what the user typed.
CheckedRows checkRequest(const CollectionRequest& r) {
    const slips::SlipHeader& h = r.header;
    if (h.customerCode.isEmpty()) {
        throw CollectionRefused(Reason::NoCustomer, slips::SlipMessages::kNoCustomer);
    }
    if (h.customerCode != r.analysedCustomer) {
        throw CollectionRefused(Reason::CustomerChanged, CollectionMessages::kCustomerChanged);
    }
    if (openings::isOpeningDocumentNo(h.documentNo)) {
        throw CollectionRefused(Reason::DocumentNumber, openings::kReservedDocumentNo);
    }
    // Counted in code points rather than UTF-16 units, so a character outside the basic plane
    // counts once against the 50-wide column.
    if (static_cast<int>(h.documentNo.toUcs4().size()) > kLineDocumentWidth) {
        throw CollectionRefused(Reason::DocumentNumber,
                                u"Belge No en fazla %1 karakter olabilir."_s.arg(kLineDocumentWidth));
    }
    CheckedRows checked;
    checked.items = r.items;
    bool any = false;
    for (int i = 0; i < checked.items.size(); ++i) {
        CollectionItem& item = checked.items[i];
        try {
            // Rounded before the sign and zero tests. An amount that rounds to nothing is skipped
            // like an empty cell, and the total sums exactly the kuruş values written to the
            // lines.
            item.amount = toKurus(item.amount);
        } catch (const Error&) {
            throw CollectionRefused(Reason::AmountOutOfRange, u"Tahsilat toplamı çok büyük."_s, i);
        }
        if (item.amount.isNegative()) {
            throw CollectionRefused(Reason::NegativeAmount,
                                    u"%1: \"Yeni Tutar\" eksi olamaz."_s.arg(itemLabel(item, i)), i);
        }
        if (item.amount.isZero()) {
            continue;
        }
        // Only rows with an amount need a price, because their collected quantity is worked out
        // from amount and price.
        if (!(item.price > Money())) {
            throw CollectionRefused(
                Reason::NoPrice,
                u"%1: \"Geçerli Fiyat\" 0 iken tutardan miktar hesaplanamaz. Fiyatı giriniz."_s.arg(
                    itemLabel(item, i)),
                i);
        }
        try {
            // Money addition throws on overflow; the row reported is the one whose addition
            // overflowed.
            checked.total += item.amount;
        } catch (const Error&) {
            throw CollectionRefused(Reason::AmountOutOfRange, u"Tahsilat toplamı çok büyük."_s, i);
        }
        any = true;
    }
    // Reached when every row is zero after rounding, which includes an empty item list.
    if (!any) {
        throw CollectionRefused(Reason::Empty, CollectionMessages::kEmpty);
    }
    return checked;
}

// The customer's open lines under lock, which must be those the analysis showed.
QVector<SettlingLine> lockOpenLines(db::Connection& c, const CollectionRequest& r) {
    // Read with lock, so no other saver can change these lines until this transaction ends.
    QVector<SettlingLine> locked = readSettlingLines(c, r.header.customerCode, true);
    // Lines of a slip saved earlier in the same transaction did not exist when the analysis ran;
    // dropping them keeps the comparison to what the user saw.
    if (r.ownSlip != 0) {
        locked.removeIf([&r](const SettlingLine& l) { return l.slip == r.ownSlip; });
    }
    QVector<OpenLine> now;
    now.reserve(locked.size());
    for (const SettlingLine& l : locked) {
        now.append(l.open);
    }
    // Compared element by element, so a difference in count, in order or in any OpenLine's value
    // refuses the save.
    if (now != r.seen) {
        throw CollectionRefused(Reason::ChangedElsewhere, CollectionMessages::kChangedElsewhere);
    }
    return locked;
}

// planCollection yields either a plan or a BeyondOpen naming the row, with the collected and open
// quantities, that exceeds what is open.
CollectionPlan planOrRefuse(const QVector<SettlingLine>& locked, const QVector<CollectionItem>& items) {
    QVector<OpenLine> open;
    open.reserve(locked.size());
    for (const SettlingLine& l : locked) {
        open.append(l.open);
    }
    auto plan = planCollection(open, items);
    if (const auto* beyond = std::get_if<BeyondOpen>(&plan)) {
        const CollectionItem& item = items[beyond->row];
        throw CollectionRefused(
            Reason::BeyondOpen,
            u"%1: tahsil edilen miktar (%2) bu ürünün açık satış miktarından (%3) fazla. Tutarı "
            u"düşürünüz; fazlası stoklu tahsilat fişiyle kaydedilebilir."_s.arg(
                itemLabel(item, beyond->row), quantityText(beyond->collected), quantityText(beyond->open)),
            beyond->row);
    }
    // Only reached when the variant holds a plan, so std::get cannot throw here.
    return std::get<CollectionPlan>(std::move(plan));
}

// Toplam and Alacak both carry the rounded total; the new row's Id is read back and returned.
int insertHeader(db::Connection& c, const slips::SlipHeader& h, Money total) {
    const QStringList headerColumns = {u"Tarih"_s,     u"CariKod"_s,  u"CariUnv"_s, u"BelgeNo"_s,
                                       u"IslemTuru"_s, u"Grup"_s,     u"Toplam"_s,  u"Alacak"_s,
                                       u"CariTipi"_s,  u"Aciklama"_s, u"Arac"_s,    u"CreaInf"_s};
    const QVariantList headerValues = {h.date,
                                       headerText(h.customerCode),
                                       headerText(h.customerTitle),
                                       headerText(h.documentNo),
                                       slips::kCollectionSlipType,
                                       headerText(h.group),
                                       QVariant::fromValue(total),
                                       QVariant::fromValue(total),
                                       headerText(h.customerType),
                                       headerText(h.note),
                                       headerText(h.vehicle),
                                       headerText(h.createdStamp)};
    return c.insert(u"TBLHareket"_s, headerColumns, headerValues, u"Id"_s).toInt();
}

// One collection line per row with an amount; its quantity is what the row settled. Written
// together (on the server in a few multi-row INSERTs, which the change history records as one
// record listing them).
int insertCollectionLines(db::Connection& c, const slips::SlipHeader& h, int id,
                          const QVector<CollectionItem>& items, const QVector<double>& quantities,
                          const QString& stamp) {
    // Columns are rebuilt from each row's parameter names. Every row builds the same parameter
    // list, so the names kept from the last row fit all rows.
    QStringList columns;
    QList<QVariantList> rows;
    for (int i = 0; i < items.size(); ++i) {
        const CollectionItem& item = items[i];
        // Zero rows are skipped; negative amounts never get here, because checkRequest refuses
        // them.
        if (!(item.amount > Money())) {
            continue;
        }
        // quantities is indexed by the item's row, so plan.rowQuantities must hold one entry per
        // item, in the items' order.
        const db::Params p = slips::lineHeaderParams(h, id, h.date) +
                             db::Params{{u"pStokKod"_s, lineText(item.code)},
                                        {u"pStokAdi"_s, lineText(item.name)},
                                        {u"pStokGiren"_s, 0},
                                        {u"pStokCikan"_s, 0},
                                        {u"pStokMiktar"_s, quantities[i]},
                                        {u"pStokBirim"_s, lineText(item.unit)},
                                        {u"pStokBKdv"_s, item.vat},
                                        {u"pStokBFiyat"_s, QVariant::fromValue(item.price)},
                                        {u"pStokBKdvTutar"_s, QVariant::fromValue(Money())},
                                        {u"pStokBTutar"_s, QVariant::fromValue(item.amount)},
                                        {u"pIslemTuru"_s, slips::kCollectionSlipType},
                                        {u"pStokGrup"_s, lineText(item.group)},
                                        {u"pGrup"_s, lineText(h.group)},
                                        {u"pCreaInf"_s, stamp}};
        columns.clear();
        QVariantList values;
        for (const auto& [name, value] : p) {
            columns << name.mid(1); // the column's name after its marker's "p"
            values << value;
        }
        rows.append(values);
    }
    return c.insertRows(u"TBLHarDetay"_s, columns, rows);
}

} // namespace

static CollectionResult storeCollection(db::Connection& c, const CollectionRequest& r) {
    const slips::SlipHeader& h = r.header;
    // All checks run before the transaction and any lock.
    const CheckedRows rows = checkRequest(r);
    // Two stamps of the same moment: the display form for the settlements, the statement form for
    // the collection lines' CreaInf.
    const QString displayStamp = r.user + u' ' + r.displayForm.formatDateTime(r.now);
    const QString statementStamp = r.user + u' ' + DateForm::statement().formatDateTime(r.now);

    db::Transaction transaction(c);

    // One saver per customer at a time: the account row first, then the items collected, then
    // the earlier collections (marked here), then the open lines in Id order.
    lockAccountAndItems(c, h, rows.items);
    locks::lockHeaders(c, u"CariKod=:pCariKod AND IslemTuru=:pType"_s,
                       {{u"pCariKod"_s, h.customerCode}, {u"pType"_s, slips::kCollectionSlipType}});
    // Runs before the new header exists, so the mark lands only on earlier collections and the one
    // stored now stays deletable.
    c.exec(u"UPDATE TBLHareket Set ModiInf=:pModiInf Where CariKod=:pCariKod AND IslemTuru=:pType"_s,
           {{u"pModiInf"_s, u"Silinemez:"_s + r.displayForm.formatDateTime(r.now)},
            {u"pCariKod"_s, h.customerCode},
            {u"pType"_s, slips::kCollectionSlipType}});
    // Compared only after all locks are held, so the lines checked are the ones settled.
    const QVector<SettlingLine> locked = lockOpenLines(c, r);
    const CollectionPlan plan = planOrRefuse(locked, rows.items);

    CollectionResult result;
    // The header comes first because the lines, the settlements and the credit all refer to its
    // Id.
    result.id = insertHeader(c, h, rows.total);
    result.total = rows.total;
    result.collectionLines =
        insertCollectionLines(c, h, result.id, rows.items, plan.rowQuantities, statementStamp);

    // Given the same locked lines the plan was made from, so settlements work on the values read
    // under lock.
    result.settledLines = writeSettlements(c, locked, plan, result.id, displayStamp);

    insertCredit(c, h, result.id, rows.total, u"A. Alacak"_s, slips::kCollectionSource);
    transaction.commit();
    return result;
}

CollectionResult saveCollection(db::Connection& c, const CollectionRequest& request) {
    CollectionResult result;
    // result is captured by reference, so the value set by the run of storeCollection that
    // completes is the one returned.
    db::runSave(c, [&] { result = storeCollection(c, request); });
    return result;
}

} // namespace kalvo::collect
