/*
 * Stores a purchase or sale slip from its working line table. storeSlip checks the header, reads
 * the lines with a quantity and totals them. Then, in one transaction, it locks the customer
 * accounts and stock items. For an opened slip it also locks the header row and stored lines,
 * refusing with SlipRefused when they differ from the snapshot taken at opening. It then updates
 * or inserts the TBLHareket header, deletes, updates and inserts TBLHarDetay lines, and replaces
 * the slip's TBLHesap ledger entry before committing. OpenedSlip::readLines takes the snapshot
 * that lockLines and unchangedLines compare through sameStoredValue.
 */
#include "slips/SlipSave.h"

#include "app/Openings.h"
#include "app/RowLocks.h"
#include "base/Kurus.h"
#include "db/Connection.h"
#include "db/SaveRetry.h"
#include "db/Schema.h"
#include "slips/SettledLines.h"
#include "slips/SlipLines.h"

#include <QHash>
#include <QLocale>
#include <QSet>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace kalvo::slips {

// The %1 in kAccountMissing takes the customer title. The %1 in kItemMissing takes a line's
// label().
const QString SlipMessages::kNoCustomer = u"Cari Seçilmemiş"_s;
const QString SlipMessages::kChangedElsewhere =
    u"Bu fiş siz açtıktan sonra başka bir kullanıcı tarafından değiştirilmiş. Değişiklikleriniz "
    u"kaydedilmedi; fişi kapatıp yeniden açınız."_s;
const QString SlipMessages::kDeletedElsewhere =
    u"Bu fiş siz açtıktan sonra başka bir kullanıcı tarafından silinmiş. Değişiklikleriniz kaydedilmedi."_s;
const QString SlipMessages::kAccountMissing =
    u"[%1] cari kartı bulunamadı; başka bir kullanıcı silmiş olabilir. Fiş kaydedilmedi; cariyi yeniden "
    u"seçiniz."_s;
const QString SlipMessages::kItemMissing =
    u"%1: stok kartı bulunamadı; başka bir kullanıcı silmiş olabilir. Fiş kaydedilmedi; satırı siliniz ya "
    u"da başka bir ürün seçiniz."_s;

namespace {

using Reason = SlipRefused::Reason;

// The width of the lines' BelgeNo, which every stored line copies from the header.
constexpr int kLineDocumentWidth = 50;
// checkDocumentNumber uses the smaller of the two widths, so both the header and every stored line
// can hold the number.
constexpr int kHeaderDocumentWidth = 50;

// The order matters. lockLines compares its SELECT's first six columns with the snapshot by index,
// and unchangedLines builds its current values in this same order.
const QStringList kLineKeyColumns = {u"Id"_s,        u"StokKod"_s,    u"StokGiren"_s,
                                     u"StokCikan"_s, u"StokBFiyat"_s, u"StokBKdv"_s};

// Uses the Turkish form: a decimal comma, no group separator and up to 15 significant digits. For
// example, 1234.5 gives "1234,5".
QString quantityText(double q) {
    QLocale tr(QLocale::Turkish, QLocale::Turkey);
    tr.setNumberOptions(QLocale::OmitGroupSeparator);
    return tr.toString(q, 'g', 15);
}

// A previously stored line as the save sees it. hasSource is true when its KaynakId is not null.
struct StoredLine {
    int id = 0;
    QString code;
    QString name;
    double settled = 0; // StokKMiktar
    bool hasSource = false;
};

void checkDocumentNumber(const QString& documentNo) {
    // Length is counted in code points, so a character outside the Basic Multilingual Plane counts
    // once. A 51-character number is refused.
    const int length = static_cast<int>(documentNo.toUcs4().size());
    const int limit = std::min(kLineDocumentWidth, kHeaderDocumentWidth);
    if (length > limit) {
        throw SlipRefused(
            Reason::DocumentNumber,
            u"Belge No en fazla %1 karakter olabilir (yazılan %2 karakter)."_s.arg(limit).arg(length));
    }
}

// The rows a save reads before the slip's own, locked in the order every writer uses: the
// accounts of the customer and of the customer the slip had (it may be changing hands), then the
// stock items of the lines that are stored. A customer or an item deleted meanwhile is refused:
// lines pointing at nothing would drop out of every analysis.
void lockAccountAndItems(db::Connection& c, const SlipHeader& h, const std::optional<OpenedSlip>& opened,
                         const QString& workingTable, const QVector<SlipLine>& lines,
                         const SlipKindInfo& kind) {
    QStringList accounts{h.customerCode};
    if (opened) {
        // Adds the customer currently stored on the opened slip, read from the table rather than
        // the snapshot. If that customer is missing it is still locked, but only a missing new
        // customer is refused.
        accounts << c.scalar(u"SELECT CariKod FROM TBLHareket WHERE Id=:pId"_s, {{u"pId"_s, opened->id}})
                        .toString();
    }
    const QStringList missingAccounts = locks::lockAccounts(c, accounts, locks::Mode::Update);
    if (missingAccounts.contains(h.customerCode)) {
        throw SlipRefused(Reason::AccountMissing, SlipMessages::kAccountMissing.arg(h.customerTitle));
    }
    QStringList items;
    for (const SlipLine& l : lines) {
        // Only lines with a positive quantity are locked. Negative ones are refused later in
        // storeSlip, and zero ones are not stored.
        if (l.quantity(kind) > 0) {
            items << l.code;
        }
    }
    const QStringList missingItems = locks::lockStockItems(c, items, locks::Mode::Share);
    for (const SlipLine& l : lines) {
        if (l.quantity(kind) > 0 && missingItems.contains(l.code)) {
            // placed() runs its counting query only here, when a line is being refused, so a
            // successful save does not pay for it.
            throw SlipRefused(
                Reason::ItemMissing,
                SlipMessages::kItemMissing.arg(WorkingLines::placed(c, workingTable, l).label()), l.id);
        }
    }
}

// Locks the header row and checks it still holds what the user opened.
void lockHeader(db::Connection& c, const OpenedSlip& opened) {
    const db::ResultSet rs =
        c.select(u"SELECT * FROM TBLHareket WHERE Id=:pId FOR UPDATE"_s, {{u"pId"_s, opened.id}});
    if (rs.rows.isEmpty()) {
        throw SlipRefused(Reason::DeletedElsewhere, SlipMessages::kDeletedElsewhere);
    }
    for (int i = 0; i < rs.columns.size(); ++i) {
        const QString column = db::Schema::canonicalColumnName(rs.columns[i]);
        if (!opened.header.contains(column) ||
            !sameStoredValue(column, rs.rows[0][i], opened.header.value(column))) {
            throw SlipRefused(Reason::ChangedElsewhere, SlipMessages::kChangedElsewhere);
        }
    }
}

// Locks the slip's stored lines (in Id order, as every saver does) and checks they are the
// lines copied when it was opened.
QVector<StoredLine> lockLines(db::Connection& c, const OpenedSlip& opened) {
    const db::ResultSet rs =
        c.select(u"SELECT Id, StokKod, StokGiren, StokCikan, StokBFiyat, StokBKdv, StokKMiktar, KaynakId, "
                 u"StokAdi FROM TBLHarDetay WHERE RefId=:pId ORDER BY Id FOR UPDATE"_s,
                 {{u"pId"_s, opened.id}});
    // A different row count means lines were added or deleted by someone else since opening.
    if (rs.rows.size() != opened.lines.size()) {
        throw SlipRefused(Reason::ChangedElsewhere, SlipMessages::kChangedElsewhere);
    }
    QVector<StoredLine> stored;
    for (int r = 0; r < rs.rows.size(); ++r) {
        const auto& row = rs.rows[r];
        const auto& seen = opened.lines[r];
        for (int i = 0; i < kLineKeyColumns.size(); ++i) {
            // A snapshot row of the wrong width also counts as changed.
            if (seen.size() != kLineKeyColumns.size() ||
                !sameStoredValue(kLineKeyColumns[i], row[i], seen[i])) {
                throw SlipRefused(Reason::ChangedElsewhere, SlipMessages::kChangedElsewhere);
            }
        }
        stored.append(
            {row[0].toInt(), row[1].toString(), row[8].toString(), row[6].toDouble(), !row[7].isNull()});
    }
    return stored;
}

// The stored lines whose item, quantities, price and VAT rate the working lines still hold.
QSet<int> unchangedLines(const OpenedSlip& opened, const QVector<SlipLine>& lines) {
    QHash<int, const SlipLine*> working;
    for (const SlipLine& l : lines) {
        working.insert(l.id, &l);
    }
    QSet<int> unchanged;
    for (const QVector<QVariant>& seen : opened.lines) {
        // Snapshot lines of the wrong width, or lines no longer among the working lines with a
        // quantity, are skipped and so never count as unchanged.
        const SlipLine* l = seen.size() == kLineKeyColumns.size() ? working.value(seen[0].toInt()) : nullptr;
        if (!l) {
            continue;
        }
        const QVariantList now = {
            l->id, l->code, l->quantityIn, l->quantityOut, QVariant::fromValue(l->price), l->vatRate};
        bool same = true;
        // Starts at index 1 because the Ids were already matched through the hash lookup.
        for (int i = 1; i < kLineKeyColumns.size() && same; ++i) {
            // An empty StokGiren or StokCikan in the snapshot (indexes 2 and 3) is compared as 0.
            // This matches read(), which turns empty quantities into 0.
            const QVariant stored = seen[i].isNull() && i >= 2 && i <= 3 ? QVariant(0.0) : seen[i];
            same = sameStoredValue(kLineKeyColumns[i], stored, now[i]);
        }
        if (same) {
            unchanged.insert(l->id);
        }
    }
    return unchanged;
}

// A slip whose lines a collection settled keeps its customer: that collection paid this
// customer's sale.
void refuseSettledCustomerChange(db::Connection& c, const OpenedSlip& opened,
                                 const QVector<StoredLine>& stored, const QString& customer) {
    const QString previous = opened.header.value(u"CariKod"_s).toString();
    // A slip counts as settled when any stored line has a collected quantity above 0 or a
    // KaynakId.
    const bool settled = std::any_of(stored.begin(), stored.end(),
                                     [](const StoredLine& s) { return s.settled > 0 || s.hasSource; });
    if (settled && previous != customer) {
        throw SlipRefused(Reason::SettledCustomer,
                          u"Bu fişin satışları %1 ile tahsil edilmiş; fişin carisi değiştirilemez. Cariyi "
                          u"değiştirmek için önce tahsilatı, en sonuncusundan başlayarak siliniz."_s.arg(
                              collectionsText(settlingCollections(c, opened.id))));
    }
}

struct LedgerForm {
    QString source; // KaynakAdi
    QString type;   // IslemTuru
    QString kind;   // Tipi
};

} // namespace

// Reads the snapshot kept at opening: the key columns of every line of a table, in Id order, which
// is the same order lockLines reads.
QVector<QVector<QVariant>> OpenedSlip::readLines(db::Connection& c, const QString& table) {
    return c.select(u"SELECT %1 FROM %2 ORDER BY Id"_s.arg(kLineKeyColumns.join(u", "_s), table)).rows;
}

bool sameStoredValue(const QString& column, const QVariant& a, const QVariant& b) {
    const auto type = db::Schema::typeOfColumn(column);
    // A column with no known type is compared as text. For a WideFixedText column, "ABC  " equals
    // "ABC" once trailing blanks are removed.
    if (!type || *type == db::ColumnType::Text || *type == db::ColumnType::WideFixedText) {
        QString x = a.toString();
        QString y = b.toString();
        if (type == db::ColumnType::WideFixedText) {
            // A fixed-width column gives its text back padded with blanks.
            while (x.endsWith(u' ')) {
                x.chop(1);
            }
            while (y.endsWith(u' ')) {
                y.chop(1);
            }
        }
        return x == y;
    }
    // For the remaining types, null equals only null, so a null never matches a 0.
    if (a.isNull() || b.isNull()) {
        return a.isNull() == b.isNull();
    }
    switch (*type) {
    case db::ColumnType::Money:
        return Money::fromVariant(a) == Money::fromVariant(b);
    case db::ColumnType::Float:
        return a.toDouble() == b.toDouble();
    case db::ColumnType::Int:
    case db::ColumnType::Identity:
        return a.toLongLong() == b.toLongLong();
    case db::ColumnType::Bit:
        return a.toBool() == b.toBool();
    case db::ColumnType::DateTime:
        return a.toDateTime() == b.toDateTime();
    default:
        return a == b;
    }
}

// The header values that every stored line copies, with day holding only the date part of the
// slip's date.
db::Params lineHeaderParams(const SlipHeader& h, int id, const QVariant& day) {
    return {{u"pRefId"_s, id},
            {u"pTarih"_s, day},
            {u"pCariKod"_s, lineText(h.customerCode)},
            {u"pCariUnv"_s, lineText(h.customerTitle)},
            {u"pCariTipi"_s, lineText(h.customerType)},
            {u"pArac"_s, lineText(h.vehicle)},
            {u"pBelgeNo"_s, lineText(h.documentNo)}};
}

static SaveResult storeSlip(db::Connection& c, const SaveRequest& r) {
    const SlipKindInfo& kind = SlipKindInfo::of(r.kind);
    const SlipHeader& h = r.header;
    // An empty customer title is refused before anything is read or locked.
    if (h.customerTitle.isEmpty()) {
        throw SlipRefused(Reason::NoCustomer, SlipMessages::kNoCustomer);
    }
    checkDocumentNumber(h.documentNo);
    // "DEVİR" marks the openings an import carried in; a stored opening keeps it when re-saved.
    if (openings::isOpeningDocumentNo(h.documentNo) &&
        !(r.opened && openings::isOpeningDocumentNo(r.opened->header.value(u"BelgeNo"_s).toString()))) {
        throw SlipRefused(Reason::DocumentNumber, openings::kReservedDocumentNo);
    }

    // The lines, their amounts and the total, checked before anything is written.
    const QVector<SlipLine> lines = WorkingLines::read(c, r.workingTable, kind);
    // How a message names a line: with its place among all the working lines.
    const auto label = [&](const SlipLine& l) { return WorkingLines::placed(c, r.workingTable, l).label(); };
    // amounts runs parallel to lines, so amounts[i] belongs to lines[i]. The write loop below
    // reuses it instead of recomputing.
    QVector<Money> amounts;
    Money total;
    for (const SlipLine& l : lines) {
        const double q = l.quantity(kind);
        if (q < 0) {
            throw SlipRefused(Reason::NegativeQuantity, u"%1: miktar eksi olamaz."_s.arg(label(l)), l.id);
        }
        const auto amount = lineAmount(q, l.price);
        if (!amount) {
            throw SlipRefused(Reason::AmountOutOfRange, u"%1: tutar çok büyük."_s.arg(label(l)), l.id);
        }
        amounts.append(*amount);
        try {
            total += *amount;
        } catch (const Error&) {
            throw SlipRefused(Reason::AmountOutOfRange, u"Fiş toplamı çok büyük."_s, l.id);
        }
    }
    try {
        total = toKurus(total); // the lines keep four decimals; what is booked is whole kuruş
    } catch (const Error&) {
        throw SlipRefused(Reason::AmountOutOfRange, u"Fiş toplamı çok büyük."_s);
    }

    // Both stamps carry the user and the same instant r.now. The header uses the request's form,
    // while the lines use the statement date form.
    const QString modified = r.user + u' ' + r.stampForm.formatDateTime(r.now);
    const QString lineStamp = r.user + u' ' + DateForm::statement().formatDateTime(r.now);
    const QDate day = h.date.date();
    // For a purchase these stay null and are never sent, because every AsgId/AsgAdiSoyadi addition
    // below is guarded by hasAsg.
    const QVariant asgId = kind.hasAsg ? r.asg.id : QVariant();
    const QVariant asgName = kind.hasAsg ? lineText(r.asg.name) : QVariant();

    // All checks above write nothing. From here on, the writes are committed only at the end of
    // the function, so any refusal thrown before that commit leaves the transaction uncommitted.
    db::Transaction transaction(c);
    // Accounts and items are locked before the header and lines, in the order the lock helpers
    // document for every writer.
    lockAccountAndItems(c, h, r.opened, r.workingTable, lines, kind);

    // The header: locked and checked, then written.
    int id = 0;
    QVector<StoredLine> stored;
    db::Params header{
        {u"pTarih"_s, h.date},
        {u"pCariKod"_s, headerText(h.customerCode)},
        {u"pCariUnv"_s, headerText(h.customerTitle)},
        {u"pBelgeNo"_s, headerText(h.documentNo)},
        {u"pIslemTuru"_s, kind.slipType},
        {u"pGrup"_s, headerText(h.group)},
        {u"pToplam"_s, QVariant::fromValue(total)},
        {u"pTutar"_s, QVariant::fromValue(total)},
        {u"pCariTipi"_s, headerText(h.customerType)},
        {u"pAciklama"_s, headerText(h.note)},
        {u"pArac"_s, headerText(h.vehicle)},
        {u"pModiInf"_s, modified},
    };
    QString asgSet;
    if (kind.hasAsg) {
        header << std::pair(u"pAsgId"_s, asgId) << std::pair(u"pAsgAdiSoyadi"_s, asgName);
        // The extra SET clause is added only for a sale. For an insert, the same parameters become
        // columns below.
        asgSet = u", AsgId=:pAsgId, AsgAdiSoyadi=:pAsgAdiSoyadi"_s;
    }
    if (r.opened) {
        id = r.opened->id;
        lockHeader(c, *r.opened);
        stored = lockLines(c, *r.opened);
        refuseSettledCustomerChange(c, *r.opened, stored, h.customerCode);
        header << std::pair(u"pId"_s, id);
        c.exec(
            u"UPDATE TBLHareket SET Tarih=:pTarih, CariKod=:pCariKod, CariUnv=:pCariUnv, BelgeNo=:pBelgeNo, "
            u"IslemTuru=:pIslemTuru, Grup=:pGrup, Toplam=:pToplam, %1=:pTutar, CariTipi=:pCariTipi, "
            u"Aciklama=:pAciklama, Arac=:pArac, ModiInf=:pModiInf%2 WHERE Id=:pId"_s.arg(
                kind.headerAmountField, asgSet),
            header);
    } else {
        QStringList columns;
        QVariantList values;
        for (const auto& [name, value] : header) {
            // Each parameter name minus its leading "p" is the column name, so pCariKod becomes
            // CariKod. pTutar becomes the kind's header amount column instead: Alacak for a
            // purchase, Borc for a sale.
            columns << (name == u"pTutar"_s ? kind.headerAmountField : name.mid(1));
            values << value;
        }
        // CreaInf is written only on insert; the UPDATE leaves a stored slip's creation stamp as
        // it was.
        columns << u"CreaInf"_s;
        values << headerText(h.createdStamp);
        id = c.insert(u"TBLHareket"_s, columns, values, u"Id"_s).toInt();
    }

    // Which stored lines stay: those whose working line still has a quantity.
    QHash<int, int> working; // working line Id → index in lines
    for (int i = 0; i < lines.size(); ++i) {
        working.insert(lines[i].id, i);
    }
    QSet<int> kept;
    QVector<int> removed;
    // For a new slip, stored is empty and this loop does nothing. A stored line whose working
    // quantity was set to 0 is absent from lines, so it is treated as removed.
    for (const StoredLine& s : stored) {
        const auto it = working.constFind(s.id);
        if (it == working.constEnd()) {
            // A removed line that was partly collected is refused, and the message names it by
            // code and name since it has no working place.
            if (s.settled > 0) {
                throw SlipRefused(Reason::SettledRemoved,
                                  u"%1 satırının %2 miktarı tahsil edilmiş; bu satır silinemez."_s.arg(
                                      (s.code + u' ' + s.name).trimmed(), quantityText(s.settled)),
                                  s.id);
            }
            removed.append(s.id);
            continue;
        }
        const SlipLine& l = lines[*it];
        if (s.settled > 0 && l.code != s.code) {
            throw SlipRefused(Reason::SettledItemChanged,
                              u"%1: tahsil edilmiş satırın ürünü değiştirilemez."_s.arg(label(l)), l.id);
        }
        // Example: with 4 already collected, a new quantity of 3 is refused. A quantity of 4 or
        // more passes.
        if (l.quantity(kind) < s.settled) {
            throw SlipRefused(Reason::BelowCollected,
                              u"%1: miktar, tahsil edilmiş %2 miktarından az olamaz."_s.arg(
                                  label(l), quantityText(s.settled)),
                              l.id);
        }
        kept.insert(s.id);
    }

    // Only an opened slip has lines that can match the snapshot.
    const QSet<int> unchanged = r.opened ? unchangedLines(*r.opened, lines) : QSet<int>();

    // When no stored line stays, every line of the slip is deleted by RefId; otherwise only the
    // removed Ids are deleted.
    if (kept.isEmpty()) {
        c.exec(u"Delete From TBLHarDetay Where RefId=:pId"_s, {{u"pId"_s, id}});
    } else {
        QList<db::Params> gone;
        for (int lineId : removed) {
            gone.append({{u"pId"_s, lineId}});
        }
        c.execEach(u"Delete From TBLHarDetay Where Id=:pId"_s, gone);
    }

    // The lines with a quantity above zero (negative ones were refused, zero ones are skipped).
    // Each kind of update is sent once for all its lines, prepared once; the new lines go in
    // with a few multi-row INSERTs.
    int storedLines = 0;
    QStringList insertColumns;
    QString updateSql;
    QString sourcedUpdateSql;
    QString keptSql;
    QList<db::Params> keptUpdates;
    QList<QVariantList> inserts;
    QList<db::Params> updates;
    QList<db::Params> sourcedUpdates;
    for (int i = 0; i < lines.size(); ++i) {
        const SlipLine& l = lines[i];
        const double q = l.quantity(kind);
        // Zero quantities are skipped here; negative ones were already refused in the first pass.
        if (!(q > 0)) {
            continue;
        }
        const Money amount = amounts[i];
        const Money vat = lineVat(amount, l.vatRate);
        db::Params p = lineHeaderParams(h, id, day);
        p << db::Params{
            {u"pStokKod"_s, lineText(l.code)},
            {u"pStokAdi"_s, lineText(l.name)},
            {u"pStokGiren"_s, l.quantityIn},
            {u"pStokCikan"_s, l.quantityOut},
            {u"pStokMiktar"_s, l.quantityIn + l.quantityOut},
            {u"pStokBirim"_s, lineText(l.unit)},
            {u"pStokBKdv"_s, l.vatRate},
            {u"pStokBFiyat"_s, QVariant::fromValue(l.price)},
            {u"pStokBKdvTutar"_s, QVariant::fromValue(vat)},
            {u"pStokBTutar"_s, QVariant::fromValue(amount)},
            {u"pIslemTuru"_s, kind.slipType},
            {u"pStokGrup"_s, lineText(l.group)},
            {u"pGrup"_s, lineText(h.group)},
        };
        if (kind.hasAsg) {
            p << std::pair(u"pAsgId"_s, asgId) << std::pair(u"pAsgAdiSoyadi"_s, asgName);
        }
        p << std::pair(u"pCreaInf"_s, lineStamp);
        // A kept line matching the snapshot drops its amount and VAT parameters, so the UPDATE
        // leaves the stored StokBTutar and StokBKdvTutar as they were.
        if (kept.contains(l.id) && unchanged.contains(l.id)) {
            // Item, quantity, price and VAT rate as stored: the line keeps its amount, VAT and
            // previous values, which a collection may have revalued.
            p.removeIf(
                [](const auto& v) { return v.first == u"pStokBTutar"_s || v.first == u"pStokBKdvTutar"_s; });
            QStringList set;
            for (const auto& [name, value] : p) {
                set << u"%1=:%2"_s.arg(name.mid(1), name);
            }
            p << std::pair(u"pId"_s, l.id);
            // Every line in this branch builds the same SET list, so the statement from the last
            // line serves all of keptUpdates. The same holds for updateSql, sourcedUpdateSql and
            // insertColumns below.
            keptSql = u"UPDATE TBLHarDetay SET %1 WHERE Id=:pId"_s.arg(set.join(u", "_s));
            keptUpdates.append(p);
        } else if (kept.contains(l.id)) {
            // A line that stays keeps what collections wrote on it (collected quantity, source,
            // previous values). Its previous values follow the line as now saved, so that undoing
            // the collection gives back this line rather than the one before the change.
            QStringList set;
            for (const auto& [name, value] : p) {
                set << u"%1=:%2"_s.arg(name.mid(1), name);
            }
            // Lines that have a KaynakId need three extra columns, so they go through their own
            // statement and parameter list.
            const bool settledBySource = std::any_of(stored.begin(), stored.end(), [&](const StoredLine& s) {
                return s.id == l.id && s.hasSource;
            });
            if (settledBySource) {
                set << u"OncekiBFiyat=:pOncekiBFiyat"_s << u"OncekiKdv=:pOncekiKdv"_s
                    << u"OncekiTutar=:pOncekiTutar"_s;
                // The previous values are set to the line as saved now, written as doubles.
                p << std::pair(u"pOncekiBFiyat"_s, l.price.toDouble())
                  << std::pair(u"pOncekiKdv"_s, vat.toDouble())
                  << std::pair(u"pOncekiTutar"_s, amount.toDouble());
            }
            p << std::pair(u"pId"_s, l.id);
            (settledBySource ? sourcedUpdateSql : updateSql) =
                u"UPDATE TBLHarDetay SET %1 WHERE Id=:pId"_s.arg(set.join(u", "_s));
            (settledBySource ? sourcedUpdates : updates).append(p);
        } else {
            insertColumns.clear();
            QVariantList values;
            for (const auto& [name, value] : p) {
                insertColumns << name.mid(1);
                values << value;
            }
            inserts.append(values);
        }
        // Counts every line written, whether updated or newly inserted.
        ++storedLines;
    }
    if (!keptUpdates.isEmpty()) {
        c.execEach(keptSql, keptUpdates);
    }
    if (!updates.isEmpty()) {
        c.execEach(updateSql, updates);
    }
    if (!sourcedUpdates.isEmpty()) {
        c.execEach(sourcedUpdateSql, sourcedUpdates);
    }
    c.insertRows(u"TBLHarDetay"_s, insertColumns, inserts);

    // The one ledger entry: the slip's own, whichever window wrote it before.
    locks::lockLedgerRows(c, u"KaynakId=:pId"_s, {{u"pId"_s, id}});
    LedgerForm form{kind.windowName, kind.ledgerType, kind.ledgerKind};
    if (r.kind == SlipKind::Purchase) {
        // A purchase made by the collection slip keeps its entry's kind.
        const bool byCollectionSlip =
            c.scalar(u"SELECT COUNT(*) FROM TBLHesap WHERE KaynakId=:pId AND KaynakAdi=:pSource"_s,
                     {{u"pId"_s, id}, {u"pSource"_s, kCollectionSlipSource}})
                .toInt() > 0;
        if (byCollectionSlip) {
            form = {kCollectionSlipSource, u"Tahsilat İşlem"_s, u"T. Alacak"_s};
        }
        // Removes rows from both the purchase window and the collection slip window, so one entry
        // is left after the insert below.
        c.exec(
            u"Delete From TBLHesap Where KaynakId=:pId AND (KaynakAdi=:pOwn OR KaynakAdi=:pCollectionSlip)"_s,
            {{u"pId"_s, id}, {u"pOwn"_s, kind.windowName}, {u"pCollectionSlip"_s, kCollectionSlipSource}});
    } else {
        c.exec(u"Delete From TBLHesap Where KaynakId=:pId AND KaynakAdi=:pOwn"_s,
               {{u"pId"_s, id}, {u"pOwn"_s, kind.windowName}});
    }
    // A sale books its total as Borc with Alacak 0, and a purchase does the reverse. For example,
    // a sale of 250 gives Borc 250 and Alacak 0.
    const bool debit = kind.ledgerAmountField == u"Borc"_s;
    db::Params entry{
        {u"pTarih"_s, day},
        {u"pIslemTuru"_s, form.type},
        {u"pCariKod"_s, lineText(h.customerCode)},
        {u"pCariUnv"_s, lineText(h.customerTitle)},
        {u"pCariTipi"_s, lineText(h.customerType)},
        {u"pAciklama"_s, QString::number(id) + kind.noteSuffix},
        {u"pBorc"_s, QVariant::fromValue(debit ? total : Money())},
        {u"pAlacak"_s, QVariant::fromValue(debit ? Money() : total)},
        {u"pKdvTutar"_s, QVariant::fromValue(Money())},
        {u"pKdvOran"_s, 0},
        {u"pTipi"_s, form.kind},
        {u"pKaynakId"_s, id},
        {u"pKaynakAdi"_s, form.source},
        {u"pArac"_s, lineText(h.vehicle)},
        {u"pMiktar"_s, 0},
        {u"pBelgeNo"_s, lineText(h.documentNo)},
        {u"pGrup"_s, lineText(h.group)},
    };
    if (kind.hasAsg) {
        entry << std::pair(u"pAsgId"_s, asgId) << std::pair(u"pAsgAdiSoyadi"_s, asgName);
    }
    QStringList columns;
    QVariantList values;
    for (const auto& [name, value] : entry) {
        columns << name.mid(1);
        values << value;
    }
    // No key column is asked for here, since the ledger row's Id is not needed.
    c.insert(u"TBLHesap"_s, columns, values, {});

    transaction.commit();
    // Returns the slip Id, the rounded total, the modification stamp written to ModiInf and the
    // number of lines written.
    return {id, total, modified, storedLines};
}

// Runs storeSlip through db::runSave; the result is filled only when storeSlip returns.
SaveResult saveSlip(db::Connection& c, const SaveRequest& request) {
    SaveResult result;
    db::runSave(c, [&] { result = storeSlip(c, request); });
    return result;
}

} // namespace kalvo::slips
