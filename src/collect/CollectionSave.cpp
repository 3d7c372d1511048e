#include "collect/CollectionSave.h"

#include "app/RowLocks.h"
#include "db/Connection.h"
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

constexpr int kLineDocumentWidth = 10;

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
        u"StokBTutar, KaynakId, RefId FROM TBLHarDetay WHERE CariKod=:pCariKod AND StokMiktar>StokKMiktar "
        u"AND "
        u"(IslemTuru=:pSale OR IslemTuru=:pPurchase) ORDER BY Id%1"_s.arg(lock ? u" FOR UPDATE"_s
                                                                               : QString()),
        {{u"pCariKod"_s, customer}, {u"pSale"_s, u"Satış"_s}, {u"pPurchase"_s, u"Alış"_s}});
    QVector<LockedLine> lines;
    lines.reserve(rs.rows.size());
    for (const auto& r : rs.rows) {
        LockedLine l;
        l.open = {r[0].toInt(), r[1].toString(), r[2].toString(), r[3].toDouble(), r[4].toDouble()};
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

bool isSale(const OpenLine& l) {
    return l.type == u"Satış"_s;
}

} // namespace

std::optional<double> CollectionItem::quantity() const {
    if (!(price > Money())) {
        return std::nullopt;
    }
    return amount.toDouble() / price.toDouble();
}

QVector<OpenLine> readOpenLines(db::Connection& c, const QString& customerCode, bool lock) {
    QVector<OpenLine> open;
    for (const LockedLine& l : readLocked(c, customerCode, lock)) {
        open.append(l.open);
    }
    return open;
}

QVector<Settlement> allocate(const QVector<OpenLine>& lines, double quantity) {
    QVector<Settlement> out;
    double left = quantity;
    for (const OpenLine& l : lines) {
        if (!(left > 0)) {
            break;
        }
        const double open = l.quantity - l.collected;
        Settlement s;
        s.lineId = l.id;
        s.collectedBefore = l.collected;
        s.openBefore = open;
        // Floating-point subtraction leaves noise far below any quantity a user types.
        const double noise = 1e-9 * std::max(1.0, std::abs(left));
        if (open <= left + noise) {
            s.full = true;
            s.collectedAfter = l.quantity; // K + open, without the noise of adding it back
            left -= open;
        } else {
            s.full = false;
            s.collectedAfter = l.collected + left;
            left = 0;
        }
        out.append(s);
    }
    return out;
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

CollectionResult saveCollection(db::Connection& c, const CollectionRequest& r) {
    const slips::SlipHeader& h = r.header;

    // Checks on what the user typed, before anything is written.
    if (h.customerCode.isEmpty()) {
        throw CollectionRefused(Reason::NoCustomer, slips::SlipMessages::kNoCustomer);
    }
    if (h.customerCode != r.analysedCustomer) {
        throw CollectionRefused(Reason::CustomerChanged, CollectionMessages::kCustomerChanged);
    }
    if (static_cast<int>(h.documentNo.toUcs4().size()) > kLineDocumentWidth) {
        throw CollectionRefused(Reason::DocumentNumber,
                                u"Belge No en fazla %1 karakter olabilir."_s.arg(kLineDocumentWidth));
    }
    Money total;
    QVector<double> quantities(r.items.size(), 0.0);
    QHash<QString, double> collected; // per stock code, lower-cased as the database compares it
    bool any = false;
    for (int i = 0; i < r.items.size(); ++i) {
        const CollectionItem& item = r.items[i];
        if (item.amount.isNegative()) {
            throw CollectionRefused(Reason::NegativeAmount,
                                    u"%1: \"Yeni Tutar\" eksi olamaz."_s.arg(itemLabel(item, i)), i);
        }
        if (item.amount.isZero()) {
            continue;
        }
        const auto q = item.quantity();
        if (!q) {
            throw CollectionRefused(
                Reason::NoPrice,
                u"%1: \"Geçerli Fiyat\" 0 iken tutardan miktar hesaplanamaz. Fiyatı giriniz."_s.arg(
                    itemLabel(item, i)),
                i);
        }
        quantities[i] = *q;
        collected[item.code.toLower()] += *q;
        try {
            total += item.amount;
        } catch (const Error&) {
            throw CollectionRefused(Reason::AmountOutOfRange, u"Tahsilat toplamı çok büyük."_s, i);
        }
        any = true;
    }
    if (!any) {
        throw CollectionRefused(Reason::Empty, CollectionMessages::kEmpty);
    }

    const QString displayStamp = r.user + u' ' + r.displayForm.formatDateTime(r.now);
    const QString statementStamp = r.user + u' ' + DateForm::statement().formatDateTime(r.now);

    db::Transaction transaction(c);

    // One saver per customer at a time: the account row first, then the items collected, then
    // the earlier collections (marked here), then the open lines in Id order.
    lockAccountAndItems(c, h, r.items);
    locks::lockHeaders(c, u"CariKod=:pCariKod AND IslemTuru=:pType"_s,
                       {{u"pCariKod"_s, h.customerCode}, {u"pType"_s, slips::kCollectionSlipType}});
    c.exec(u"UPDATE TBLHareket Set ModiInf=:pModiInf Where CariKod=:pCariKod AND IslemTuru=:pType"_s,
           {{u"pModiInf"_s, u"Silinemez:"_s + r.displayForm.formatDateTime(r.now)},
            {u"pCariKod"_s, h.customerCode},
            {u"pType"_s, slips::kCollectionSlipType}});
    QVector<LockedLine> locked = readLocked(c, h.customerCode, true);
    if (r.ownSlip != 0) {
        locked.removeIf([&r](const LockedLine& l) { return l.slip == r.ownSlip; });
    }
    {
        QVector<OpenLine> now;
        now.reserve(locked.size());
        for (const LockedLine& l : locked) {
            now.append(l.open);
        }
        if (now != r.seen) {
            throw CollectionRefused(Reason::ChangedElsewhere, CollectionMessages::kChangedElsewhere);
        }
    }

    // What each item's open sale lines can take.
    QHash<QString, QVector<int>> saleLines; // lower-cased code → indexes into locked, Id order
    for (int i = 0; i < locked.size(); ++i) {
        if (isSale(locked[i].open)) {
            saleLines[locked[i].open.code.toLower()].append(i);
        }
    }
    for (int i = 0; i < r.items.size(); ++i) {
        const CollectionItem& item = r.items[i];
        const QString key = item.code.toLower();
        if (item.amount.isZero() || !collected.contains(key)) {
            continue;
        }
        double open = 0;
        for (int index : saleLines.value(key)) {
            open += locked[index].open.quantity - locked[index].open.collected;
        }
        const double excess = collected.value(key) - open;
        // An excess worth less than money's last digit is the rounding of the amount, not a
        // quantity the user means to collect.
        if (excess > 0 && !item.price.times(excess).isZero()) {
            throw CollectionRefused(
                Reason::BeyondOpen,
                u"%1: tahsil edilen miktar (%2) bu ürünün açık satış miktarından (%3) fazla. Tutarı "
                u"düşürünüz; fazlası stoklu tahsilat fişiyle kaydedilebilir."_s.arg(
                    itemLabel(item, i), quantityText(collected.value(key)), quantityText(open)),
                i);
        }
        collected.remove(key); // checked once per item
    }

    // The header.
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
    const int id = c.insert(u"TBLHareket"_s, headerColumns, headerValues, u"Id"_s).toInt();

    CollectionResult result;
    result.id = id;
    result.total = total;

    // The collection lines.
    for (int i = 0; i < r.items.size(); ++i) {
        const CollectionItem& item = r.items[i];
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
                           {u"pCreaInf"_s, statementStamp}});
        ++result.collectionLines;
    }

    // The allocation: each item's quantity over its open sale lines, oldest first. Two rows of
    // one item (written under two names) take the lines one after the other.
    QHash<int, int> lockedIndex; // line Id → index into locked
    for (int i = 0; i < locked.size(); ++i) {
        lockedIndex.insert(locked[i].open.id, i);
    }
    QHash<int, OpenLine> current; // lines as this save has left them so far
    for (int i = 0; i < r.items.size(); ++i) {
        const CollectionItem& item = r.items[i];
        if (!(item.amount > Money())) {
            continue;
        }
        QVector<OpenLine> lines;
        for (int index : saleLines.value(item.code.toLower())) {
            const OpenLine l = current.value(locked[index].open.id, locked[index].open);
            if (l.quantity > l.collected) {
                lines.append(l);
            }
        }
        for (const Settlement& s : allocate(lines, quantities[i])) {
            const LockedLine& line = locked[lockedIndex.value(s.lineId)];
            const double quantity = line.open.quantity;
            const Money newAmount = item.price.times(quantity);
            const Money newVat = slips::lineVat(newAmount, line.vatRate);
            const int oldSource = line.source.isNull() ? 0 : line.source.toInt();
            // A line settled twice by this save (two rows of one item) keeps the values it had
            // before the save as its previous values: the reversal restores the line as it was.
            const bool again = current.contains(s.lineId);
            const double previousCollected = again ? line.open.collected : s.collectedBefore;
            db::Params p{{u"pKMiktar"_s, s.collectedAfter},
                         {u"pOncekiMiktar"_s, previousCollected},
                         {u"pTutar"_s, QVariant::fromValue(newAmount)}};
            QString set = u"StokKMiktar=:pKMiktar,OncekiMiktar=:pOncekiMiktar,StokBTutar=:pTutar"_s;
            if (s.full) {
                set += u",StokBKdvTutar=:pKdvTutar"_s;
                p << std::pair(u"pKdvTutar"_s, QVariant::fromValue(newVat));
            }
            set += u",OncekiBFiyat=:pOncekiBFiyat,OncekiKdv=:pOncekiKdv,OncekiTutar=:pOncekiTutar,"
                   u"KaynakId=:pKaynakId,KaynakAdi=:pKaynakAdi,ModiInf=:pModiInf"_s;
            auto money = [](const QVariant& v) {
                return v.isNull() ? QVariant(QMetaType(QMetaType::Double))
                                  : QVariant(Money::fromVariant(v).value_or(Money()).toDouble());
            };
            if (!again) {
                p << std::pair(u"pOncekiBFiyat"_s, money(line.price))
                  << std::pair(u"pOncekiKdv"_s, money(line.vat))
                  << std::pair(u"pOncekiTutar"_s, money(line.amount));
            } else {
                set.replace(u",OncekiBFiyat=:pOncekiBFiyat,OncekiKdv=:pOncekiKdv,OncekiTutar=:pOncekiTutar"_s,
                            QString());
            }
            p << std::pair(u"pKaynakId"_s, id) << std::pair(u"pKaynakAdi"_s, slips::kCollectionSource)
              << std::pair(u"pModiInf"_s, displayStamp) << std::pair(u"pId"_s, s.lineId);
            c.exec(u"UPDATE TBLHarDetay Set %1 Where Id=:pId"_s.arg(set), p);

            const QVariant oldPrice = money(line.price);
            const QVariant oldVat = money(line.vat);
            const QVariant oldAmount = money(line.amount);
            c.exec(
                u"Insert Into UndoTBL (RefId,KaynakId,KaynakAdi,UndoTable,StkBFiyatE,StkBFiyatY,"
                u"StkBKdvTutarE,StkBKdvTutarY,StkTutarE,StokTutarY,StkKMiktarE,StkKMiktarY,OncekMikE,"
                u"OncekMikY,KaynakIdE,KaynakIdY,CreaInf) VALUES(:pRefId,:pKaynakId,:pKaynakAdi,:pUndoTable,"
                u":pFiyatE,:pFiyatY,:pKdvE,:pKdvY,:pTutarE,:pTutarY,:pKMiktarE,:pKMiktarY,:pOncekE,:pOncekY,"
                u":pKaynakIdE,:pKaynakIdY,:pCreaInf)"_s,
                {{u"pRefId"_s, s.lineId},
                 {u"pKaynakId"_s, id},
                 {u"pKaynakAdi"_s, u"THForm"_s},
                 {u"pUndoTable"_s, u"TBLHarDetay"_s},
                 {u"pFiyatE"_s, oldPrice},
                 {u"pFiyatY"_s, item.price.toDouble()},
                 {u"pKdvE"_s, oldVat},
                 {u"pKdvY"_s, newVat.toDouble()},
                 {u"pTutarE"_s, oldAmount},
                 {u"pTutarY"_s, newAmount.toDouble()},
                 {u"pKMiktarE"_s, s.collectedBefore},
                 {u"pKMiktarY"_s, s.collectedAfter},
                 {u"pOncekE"_s, s.collectedBefore},
                 {u"pOncekY"_s, s.openBefore},
                 {u"pKaynakIdE"_s, again ? id : oldSource},
                 {u"pKaynakIdY"_s, id},
                 {u"pCreaInf"_s, displayStamp}});
            OpenLine after = line.open;
            after.collected = s.collectedAfter;
            current.insert(s.lineId, after);
            ++result.settledLines;
        }
    }

    // The ledger's credit entry.
    insertCredit(c, h, id, total, u"A. Alacak"_s, slips::kCollectionSource);

    transaction.commit();
    return result;
}

} // namespace kalvo::collect
