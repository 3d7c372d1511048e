#include "collect/CollectionSave.h"

#include "app/Openings.h"
#include "app/RowLocks.h"
#include "base/Kurus.h"
#include "db/Connection.h"
#include "db/SaveRetry.h"
#include "slips/SlipKind.h"
#include "slips/SlipLines.h"

#include <QHash>
#include <QLocale>
#include <cmath>

using namespace Qt::StringLiterals;

namespace kalvo::collect {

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

QString quantityText(double q) {
    QLocale tr(QLocale::Turkish, QLocale::Turkey);
    return tr.toString(q, 'f', 3);
}

// An open line with what the allocation needs besides.
struct LockedLine {
    OpenLine open;
    int vatRate = 0; // StokBKdv
    QVariant price;  // StokBFiyat
    QVariant vat;    // StokBKdvTutar
    QVariant amount; // StokBTutar
    QVariant source; // KaynakId
    int slip = 0;    // RefId
};

QVector<LockedLine> readLocked(db::Connection& c, const QString& customer, bool lock) {
    const db::ResultSet rs = c.select(
        u"SELECT Id, StokKod, IslemTuru, StokMiktar, StokKMiktar, StokBKdv, StokBFiyat, StokBKdvTutar, "
        u"StokBTutar, KaynakId, RefId, StokAdi FROM TBLHarDetay WHERE CariKod=:pCariKod AND "
        u"StokMiktar>StokKMiktar AND (IslemTuru=:pSale OR IslemTuru=:pPurchase) ORDER BY Id%1"_s.arg(
            lock ? u" FOR UPDATE"_s : QString()),
        {{u"pCariKod"_s, customer}, {u"pSale"_s, u"Satış"_s}, {u"pPurchase"_s, u"Alış"_s}});
    QVector<LockedLine> lines;
    lines.reserve(rs.rows.size());
    for (const auto& r : rs.rows) {
        LockedLine l;
        l.open = {r[0].toInt(),
                  r[1].toString(),
                  r[2].toString(),
                  r[3].toDouble(),
                  r[4].toDouble(),
                  r[11].toString(),
                  Money::fromVariant(r[6]).value_or(Money())};
        if (isClosedRest(l.open)) {
            continue; // a rest worth less than half a kuruş counts as closed
        }
        l.vatRate = r[5].toInt();
        l.price = r[6];
        l.vat = r[7];
        l.amount = r[8];
        l.source = r[9];
        l.slip = r[10].toInt();
        lines.append(l);
    }
    return lines;
}

QString itemLabel(const CollectionItem& item, int row) {
    const QString name = (item.code + u' ' + item.name).trimmed();
    return u"%1. satır (%2)"_s.arg(row + 1).arg(name);
}

// The customer's account and the stock items that get an amount, locked in the order every
// writer uses. A customer or an item deleted meanwhile is refused: the settled lines would
// point at nothing.
void lockAccountAndItems(db::Connection& c, const slips::SlipHeader& h,
                         const QVector<CollectionItem>& items) {
    if (!locks::lockAccounts(c, {h.customerCode}, locks::Mode::Update).isEmpty()) {
        throw CollectionRefused(Reason::AccountMissing,
                                slips::SlipMessages::kAccountMissing.arg(h.customerTitle));
    }
    QStringList codes;
    for (const CollectionItem& item : items) {
        if (!item.amount.isZero()) {
            codes << item.code;
        }
    }
    const QStringList missing = locks::lockStockItems(c, codes, locks::Mode::Share);
    for (int i = 0; i < items.size(); ++i) {
        if (!items[i].amount.isZero() && missing.contains(items[i].code)) {
            throw CollectionRefused(Reason::ItemMissing,
                                    slips::SlipMessages::kItemMissing.arg(itemLabel(items[i], i)), i);
        }
    }
}

} // namespace

QVector<OpenLine> readOpenLines(db::Connection& c, const QString& customerCode, bool lock) {
    QVector<OpenLine> open;
    for (const LockedLine& l : readLocked(c, customerCode, lock)) {
        open.append(l.open);
    }
    return open;
}

// The ledger's credit entry of a collection or of the collection slip's purchase.
void insertCredit(db::Connection& c, const slips::SlipHeader& h, int id, Money total, const QString& kind,
                  const QString& source) {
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
        if (!(item.price > Money())) {
            throw CollectionRefused(
                Reason::NoPrice,
                u"%1: \"Geçerli Fiyat\" 0 iken tutardan miktar hesaplanamaz. Fiyatı giriniz."_s.arg(
                    itemLabel(item, i)),
                i);
        }
        try {
            checked.total += item.amount;
        } catch (const Error&) {
            throw CollectionRefused(Reason::AmountOutOfRange, u"Tahsilat toplamı çok büyük."_s, i);
        }
        any = true;
    }
    if (!any) {
        throw CollectionRefused(Reason::Empty, CollectionMessages::kEmpty);
    }
    return checked;
}

// The customer's open lines under lock, which must be those the analysis showed.
QVector<LockedLine> lockOpenLines(db::Connection& c, const CollectionRequest& r) {
    QVector<LockedLine> locked = readLocked(c, r.header.customerCode, true);
    if (r.ownSlip != 0) {
        locked.removeIf([&r](const LockedLine& l) { return l.slip == r.ownSlip; });
    }
    QVector<OpenLine> now;
    now.reserve(locked.size());
    for (const LockedLine& l : locked) {
        now.append(l.open);
    }
    if (now != r.seen) {
        throw CollectionRefused(Reason::ChangedElsewhere, CollectionMessages::kChangedElsewhere);
    }
    return locked;
}

CollectionPlan planOrRefuse(const QVector<LockedLine>& locked, const QVector<CollectionItem>& items) {
    QVector<OpenLine> open;
    open.reserve(locked.size());
    for (const LockedLine& l : locked) {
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
    return std::get<CollectionPlan>(std::move(plan));
}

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

// One collection line per row with an amount; its quantity is what the row settled.
int insertCollectionLines(db::Connection& c, const slips::SlipHeader& h, int id,
                          const QVector<CollectionItem>& items, const QVector<double>& quantities,
                          const QString& stamp) {
    int written = 0;
    for (int i = 0; i < items.size(); ++i) {
        const CollectionItem& item = items[i];
        if (!(item.amount > Money())) {
            continue;
        }
        c.exec(
            u"Insert Into TBLHarDetay (RefId,Tarih,CariKod,CariUnv,CariTipi,Arac,BelgeNo,StokKod,StokAdi,"
            u"StokGiren,StokCikan,StokMiktar,StokBirim,StokBKdv,StokBFiyat,StokBKdvTutar,StokBTutar,"
            u"IslemTuru,StokGrup,Grup,CreaInf) Values(:pRefId,:pTarih,:pCariKod,:pCariUnv,:pCariTipi,:pArac,"
            u":pBelgeNo,:pStkKod,:pStkAdi,:pGiren,:pCikan,:pMiktar,:pBirim,:pKdv,:pFiyat,:pKdvTutar,:pTutar,"
            u":pIslemTuru,:pStkGrup,:pGrup,:pCreaInf)"_s,
            slips::lineHeaderParams(h, id, h.date) +
                db::Params{{u"pStkKod"_s, lineText(item.code)},
                           {u"pStkAdi"_s, lineText(item.name)},
                           {u"pGiren"_s, 0},
                           {u"pCikan"_s, 0},
                           {u"pMiktar"_s, quantities[i]},
                           {u"pBirim"_s, lineText(item.unit)},
                           {u"pKdv"_s, item.vat},
                           {u"pFiyat"_s, QVariant::fromValue(item.price)},
                           {u"pKdvTutar"_s, QVariant::fromValue(Money())},
                           {u"pTutar"_s, QVariant::fromValue(item.amount)},
                           {u"pIslemTuru"_s, slips::kCollectionSlipType},
                           {u"pStkGrup"_s, lineText(item.group)},
                           {u"pGrup"_s, lineText(h.group)},
                           {u"pCreaInf"_s, stamp}});
        ++written;
    }
    return written;
}

QVariant storedMoney(const QVariant& v) {
    return v.isNull() ? QVariant(QMetaType(QMetaType::Double))
                      : QVariant(Money::fromVariant(v).value_or(Money()).toDouble());
}

// One settlement: the line revalued at the collection's price, its values before kept on it
// (Onceki…) and in its one undo row.
void writeSettlement(db::Connection& c, const LockedLine& line, const Settlement& s, Money price, int id,
                     const QString& stamp) {
    const Money newAmount = price.times(line.open.quantity);
    const Money newVat = slips::lineVat(newAmount, line.vatRate);
    const int oldSource = line.source.isNull() ? 0 : line.source.toInt();
    db::Params p{{u"pKMiktar"_s, s.collectedAfter},
                 {u"pOncekiMiktar"_s, s.collectedBefore},
                 {u"pTutar"_s, QVariant::fromValue(newAmount)}};
    QString set = u"StokKMiktar=:pKMiktar,OncekiMiktar=:pOncekiMiktar,StokBTutar=:pTutar"_s;
    if (s.full) {
        set += u",StokBKdvTutar=:pKdvTutar"_s;
        p << std::pair(u"pKdvTutar"_s, QVariant::fromValue(newVat));
    }
    set += u",OncekiBFiyat=:pOncekiBFiyat,OncekiKdv=:pOncekiKdv,OncekiTutar=:pOncekiTutar,"
           u"KaynakId=:pKaynakId,KaynakAdi=:pKaynakAdi,ModiInf=:pModiInf"_s;
    p << std::pair(u"pOncekiBFiyat"_s, storedMoney(line.price))
      << std::pair(u"pOncekiKdv"_s, storedMoney(line.vat))
      << std::pair(u"pOncekiTutar"_s, storedMoney(line.amount)) << std::pair(u"pKaynakId"_s, id)
      << std::pair(u"pKaynakAdi"_s, slips::kCollectionSource) << std::pair(u"pModiInf"_s, stamp)
      << std::pair(u"pId"_s, s.lineId);
    c.exec(u"UPDATE TBLHarDetay Set %1 Where Id=:pId"_s.arg(set), p);

    c.exec(u"Insert Into UndoTBL (RefId,KaynakId,KaynakAdi,UndoTable,StkBFiyatE,StkBFiyatY,"
           u"StkBKdvTutarE,StkBKdvTutarY,StkTutarE,StokTutarY,StkKMiktarE,StkKMiktarY,OncekMikE,"
           u"OncekMikY,KaynakIdE,KaynakIdY,CreaInf) VALUES(:pRefId,:pKaynakId,:pKaynakAdi,:pUndoTable,"
           u":pFiyatE,:pFiyatY,:pKdvE,:pKdvY,:pTutarE,:pTutarY,:pKMiktarE,:pKMiktarY,:pOncekE,:pOncekY,"
           u":pKaynakIdE,:pKaynakIdY,:pCreaInf)"_s,
           {{u"pRefId"_s, s.lineId},
            {u"pKaynakId"_s, id},
            {u"pKaynakAdi"_s, u"THForm"_s},
            {u"pUndoTable"_s, u"TBLHarDetay"_s},
            {u"pFiyatE"_s, storedMoney(line.price)},
            {u"pFiyatY"_s, price.toDouble()},
            {u"pKdvE"_s, storedMoney(line.vat)},
            {u"pKdvY"_s, newVat.toDouble()},
            {u"pTutarE"_s, storedMoney(line.amount)},
            {u"pTutarY"_s, newAmount.toDouble()},
            {u"pKMiktarE"_s, s.collectedBefore},
            {u"pKMiktarY"_s, s.collectedAfter},
            {u"pOncekE"_s, s.collectedBefore},
            {u"pOncekY"_s, s.openBefore},
            {u"pKaynakIdE"_s, oldSource},
            {u"pKaynakIdY"_s, id},
            {u"pCreaInf"_s, stamp}});
}

} // namespace

static CollectionResult storeCollection(db::Connection& c, const CollectionRequest& r) {
    const slips::SlipHeader& h = r.header;
    const CheckedRows rows = checkRequest(r);
    const QString displayStamp = r.user + u' ' + r.displayForm.formatDateTime(r.now);
    const QString statementStamp = r.user + u' ' + DateForm::statement().formatDateTime(r.now);

    db::Transaction transaction(c);

    // One saver per customer at a time: the account row first, then the items collected, then
    // the earlier collections (marked here), then the open lines in Id order.
    lockAccountAndItems(c, h, rows.items);
    locks::lockHeaders(c, u"CariKod=:pCariKod AND IslemTuru=:pType"_s,
                       {{u"pCariKod"_s, h.customerCode}, {u"pType"_s, slips::kCollectionSlipType}});
    c.exec(u"UPDATE TBLHareket Set ModiInf=:pModiInf Where CariKod=:pCariKod AND IslemTuru=:pType"_s,
           {{u"pModiInf"_s, u"Silinemez:"_s + r.displayForm.formatDateTime(r.now)},
            {u"pCariKod"_s, h.customerCode},
            {u"pType"_s, slips::kCollectionSlipType}});
    const QVector<LockedLine> locked = lockOpenLines(c, r);
    const CollectionPlan plan = planOrRefuse(locked, rows.items);

    CollectionResult result;
    result.id = insertHeader(c, h, rows.total);
    result.total = rows.total;
    result.collectionLines =
        insertCollectionLines(c, h, result.id, rows.items, plan.rowQuantities, statementStamp);

    QHash<int, int> lockedIndex; // line Id → index into locked
    for (int i = 0; i < locked.size(); ++i) {
        lockedIndex.insert(locked[i].open.id, i);
    }
    for (const ItemPlan& item : plan.items) {
        for (const Settlement& s : item.settlements) {
            writeSettlement(c, locked[lockedIndex.value(s.lineId)], s, item.price, result.id, displayStamp);
            ++result.settledLines;
        }
    }

    insertCredit(c, h, result.id, rows.total, u"A. Alacak"_s, slips::kCollectionSource);
    transaction.commit();
    return result;
}

CollectionResult saveCollection(db::Connection& c, const CollectionRequest& request) {
    CollectionResult result;
    db::runSave(c, [&] { result = storeCollection(c, request); });
    return result;
}

} // namespace kalvo::collect
