// Opening balances from a file. A money ("TL") account gets one ledger row "Devir" on the
// opening day, a debit or a credit by the sign of "Bakiye". A litre or corporate account gets
// an opening sale (or, with "İşlem Türü" "Alış", an opening purchase: a supplier's) per day,
// "DEVİR" as its document number, one line per row with the item, quantity and unit price, and
// the slip's ledger row as the sale window writes it; collections then settle its lines like
// any sale's, oldest first. An account has one opening of a kind per day: a second is refused,
// or, when asked, written in the place of the first unless a collection has settled any of the
// first one's lines.
#include "app/DateForm.h"
#include "app/Openings.h"
#include "app/RowLocks.h"
#include "base/Error.h"
#include "base/Kurus.h"
#include "cards/CustomerCard.h"
#include "import/KindRows.h"
#include "slips/SlipKind.h"
#include "slips/SlipLines.h"
#include "slips/SlipSave.h"

#include <QSet>
#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace kalvo::import::detail {
namespace {

// Positions of the cells in out.values that check() and write() index by: account code, day, İşlem
// Türü, Bakiye, item code, quantity, price and ASG person.
enum Field { fCode, fDate, fType, fBalance, fItem, fQuantity, fPrice, fAsg };

// A TBLCari row as readCompany() reads it: Id, CariKod, CariUnv, CariTipi and CariGrup1; write()
// copies its code, title, type and group into the ledger rows and slips it writes.
struct Account {
    int id = 0;
    QString code;
    QString title;
    QString type;
    QString group;
};

// A TBLStok row; sale and purchase are the item's StkSatis and StkAlis, which a row with no Fiyat
// takes as its unit price, by the kind of its slip.
struct Item {
    int id = 0;
    QString code;
    QString name;
    QString unit;
    int vat = 0;
    QString group;
    Money sale;
    Money purchase;
};

// An opening the company holds already, for one account, day and kind.
struct EarlierOpening {
    QVector<int> slipIds;   // the opening sale's or purchase's header
    QVector<int> ledgerIds; // a money account's "Devir" ledger row
    bool settled = false;   // a collection has settled one of its lines, partly or fully
    // The Id given as the replacing row's existingId: the lowest header Id if there is a slip,
    // else the lowest "Devir" ledger Id (both are read in Id order), or 0 when neither was read.
    int firstId() const { return slipIds.isEmpty() ? ledgerIds.value(0) : slipIds.first(); }
};

// What begin() reads once and check() and write() then consult; rows of the file are never added
// to it.
struct Company {
    QHash<QString, Account> accounts;
    QHash<QString, Item> items;
    QHash<QString, int> asg; // keyOf(name) → Id
    // keyOf(name) → the name as stored, so that an ASG person typed in another case is written
    // with the stored spelling; like asg, it keeps the lowest Id's row of each key.
    QHash<QString, QString> asgNames;
    // Whether TBLCariTan already holds the opening ledger type; end() asks for it as a missing
    // definition only when it does not.
    bool hasOpeningType = false;
    QHash<QString, EarlierOpening> openings; // openingKey()
};

// The kind of a money account's opening in openingKey(); slips use their IslemTuru.
const QString kMoneyOpening = QStringLiteral("TL");

// E.g. code "abc" on a day whose Julian number is 2460000, kind "Satış" gives keyOf("abc") +
// "|2460000|Satış"; the kind is not folded, so check() and write() pass the stored slip type that
// slipTypeOf() returns.
QString openingKey(const QString& code, const QDate& day, const QString& kind) {
    // The day as its number: formatting it as a date would cost more than the rest of the key.
    return keyOf(code) + u'|' + QString::number(day.toJulianDay()) + u'|' + kind;
}

// Three reads fill co.openings: "Devir" ledger rows keyed as money openings, then opening slip
// headers keyed by their IslemTuru, then the slips having a line with a settled quantity are
// marked settled.
void readEarlierOpenings(db::Connection& c, Company& co) {
    c.forEachRow(u"SELECT Id, CariKod, Tarih FROM TBLHesap WHERE Tipi=:pKind ORDER BY Id"_s,
                 {{u"pKind"_s, openings::kOpeningLedgerKind}}, [&](const QVector<QVariant>& r) {
                     // Every ledger row of the opening kind goes under a money key, whatever the
                     // account's type; ordered by Id, ledgerIds stays ascending.
                     co.openings[openingKey(textValue(r[1]), dayValue(r[2]), kMoneyOpening)].ledgerIds.append(
                         r[0].toInt());
                     return true;
                 });
    // Header Id → its opening key, so the third read can find the opening a line belongs to.
    QHash<int, QString> slipKeys;
    const db::Params openingSlips{{u"pBelgeNo"_s, openings::kOpeningDocumentNo}};
    c.forEachRow(
        u"SELECT Id, CariKod, Tarih, IslemTuru FROM TBLHareket WHERE BelgeNo=:pBelgeNo ORDER BY Id"_s,
        openingSlips, [&](const QVector<QVariant>& r) {
            const QString key = openingKey(textValue(r[1]), dayValue(r[2]), textValue(r[3]));
            co.openings[key].slipIds.append(r[0].toInt());
            slipKeys.insert(r[0].toInt(), key);
            return true;
        });
    // A line whose StokKMiktar is above zero has been settled, partly or fully; DISTINCT gives
    // each such slip once.
    c.forEachRow(u"SELECT DISTINCT RefId FROM TBLHarDetay WHERE StokKMiktar > 0 AND RefId IN "
                 u"(SELECT Id FROM TBLHareket WHERE BelgeNo=:pBelgeNo)"_s,
                 openingSlips, [&](const QVector<QVariant>& r) {
                     // A RefId the second read did not list is passed over.
                     if (const auto key = slipKeys.constFind(r[0].toInt()); key != slipKeys.constEnd()) {
                         co.openings[*key].settled = true;
                     }
                     return true;
                 });
}

// Reads the company's accounts, items, ASG people, opening ledger type and earlier openings into
// one Company.
Company readCompany(db::Connection& c) {
    Company co;
    c.forEachRow(
        u"SELECT Id, CariKod, CariUnv, CariTipi, CariGrup1 FROM TBLCari"_s, {},
        [&](const QVector<QVariant>& r) {
            const Account a{r[0].toInt(), textValue(r[1]), textValue(r[2]), textValue(r[3]), textValue(r[4])};
            // Keyed by keyOf(code); should two stored codes share a key, the row read later
            // replaces the earlier in the hash.
            co.accounts.insert(keyOf(a.code), a);
            return true;
        });
    c.forEachRow(
        u"SELECT StkId, StkKodu, StkAciklama, StkBirim, StkKdv, StkGrup, StkSatis, StkAlis FROM TBLStok"_s,
        {}, [&](const QVector<QVariant>& r) {
            const Item i{r[0].toInt(), textValue(r[1]), textValue(r[2]),  textValue(r[3]),
                         r[4].toInt(), textValue(r[5]), moneyValue(r[6]), moneyValue(r[7])};
            co.items.insert(keyOf(i.code), i);
            return true;
        });
    // Ordered by Id and keeping the first of each key, so of two people whose names differ only in
    // case the lower Id is used.
    for (const auto& r : c.select(u"SELECT Id, AdiSoyadi FROM TBLAsgTan ORDER BY Id"_s).rows) {
        if (!co.asg.contains(keyOf(textValue(r[1])))) {
            co.asg.insert(keyOf(textValue(r[1])), r[0].toInt());
            co.asgNames.insert(keyOf(textValue(r[1])), textValue(r[1]));
        }
    }
    // True when at least one TBLCariTan row has the opening ledger type as its CariIslem.
    co.hasOpeningType = c.scalar(u"SELECT COUNT(*) FROM TBLCariTan WHERE CariIslem=:pType"_s,
                                 {{u"pType"_s, openings::kOpeningLedgerType}})
                            .toInt() > 0;
    readEarlierOpenings(c, co);
    return co;
}

// "Satış" (also when empty) or "Alış"; empty for anything else.
QString slipTypeOf(const QVariant& typed) {
    // Computed once, on the first call; the stored slip types of a sale and a purchase.
    static const QString sale = slips::SlipKindInfo::of(slips::SlipKind::Sale).slipType;
    static const QString purchase = slips::SlipKindInfo::of(slips::SlipKind::Purchase).slipType;
    static const QString saleKey = keyOf(sale);
    static const QString purchaseKey = keyOf(purchase);
    const QString t = keyOf(textValue(typed));
    // E.g. "satış" or an empty cell gives the sale type and "alış" the purchase type, as keyOf
    // ignores case; "İade" gives an empty string, which checkItemRow() refuses.
    return t.isEmpty() || t == saleKey ? sale : t == purchaseKey ? purchase : QString();
}

// Checks the row of a money account; the reason of a refusal, or empty.
void checkMoneyRow(RowOutcome& out) {
    // Null or zero refused; e.g. 12.345 is refused as not whole kuruş, while -250.00 is accepted
    // and becomes a credit in writeMoneyRow().
    if (out.values[fBalance].isNull() || out.values[fBalance].value<Money>().isZero()) {
        refuse(out, fBalance, u"Bakiye: TL hesabının açılışı için sıfır olmayan bir tutar yazınız."_s);
    } else if (!isWholeKurus(out.values[fBalance].value<Money>())) {
        refuse(out, fBalance, u"Bakiye: tutar tam kuruş olmalı."_s);
    } else if (!out.values[fItem].isNull() || !out.values[fQuantity].isNull() ||
               !out.values[fPrice].isNull()) {
        // Names the first filled of item, quantity and price as the field at fault.
        const int f = !out.values[fItem].isNull()       ? fItem
                      : !out.values[fQuantity].isNull() ? fQuantity
                                                        : fPrice;
        refuse(out, f, u"TL hesabının açılışı stok satırı taşımaz; yalnız Bakiye yazılır."_s);
    }
}

// Checks a litre or corporate account's row in order, refusing at the first failure; on success it
// fills in the price, the stored item code, the item's Id and the stored slip type, and resolves
// the ASG person.
void checkItemRow(const Company& co, const Account& account, const PlanOptions& options, ImportPlan& plan,
                  RowOutcome& out) {
    const QString slipType = slipTypeOf(out.values[fType]);
    if (!out.values[fBalance].isNull()) {
        refuse(out, fBalance,
               u"Bakiye: %1 hesabının açılışı stok satırlarıyla (Stok Kodu, Miktar, Fiyat) yazılır."_s.arg(
                   account.type));
        return;
    }
    if (slipType.isEmpty()) {
        refuse(out, fType,
               u"İşlem Türü: \"%1\" değil; Satış ya da Alış olmalı."_s.arg(textValue(out.values[fType])));
        return;
    }
    const QString code = textValue(out.values[fItem]);
    const auto item = co.items.constFind(keyOf(code));
    if (code.isEmpty()) {
        refuse(out, fItem, u"Stok Kodu boş olamaz!"_s);
        return;
    }
    if (item == co.items.constEnd()) {
        refuse(out, fItem, u"Stok Kodu: bilinmeyen stok kodu \"%1\"."_s.arg(code));
        return;
    }
    // Written as !(x > 0) so that a quantity that does not compare, as well as zero or less, is
    // refused.
    if (out.values[fQuantity].isNull() || !(out.values[fQuantity].toDouble() > 0)) {
        refuse(out, fQuantity, u"Miktar: sıfırdan büyük olmalı."_s);
        return;
    }
    if (!out.values[fPrice].isNull() && out.values[fPrice].value<Money>().isNegative()) {
        refuse(out, fPrice, u"Fiyat: eksi olamaz."_s);
        return;
    }
    const bool sale = slipType == slips::SlipKindInfo::of(slips::SlipKind::Sale).slipType;
    // E.g. a sale row with no Fiyat for an item whose StkSatis is 42.50 gets 42.50; a purchase row
    // gets StkAlis.
    if (out.values[fPrice].isNull()) {
        out.values[fPrice] = QVariant::fromValue(sale ? item->sale : item->purchase);
    }
    // lineAmount() gives no amount when quantity × price cannot be stored; writeSlips()
    // dereferences it again without this check.
    if (!slips::lineAmount(out.values[fQuantity].toDouble(), out.values[fPrice].value<Money>())) {
        refuse(out, fQuantity, u"Miktar × Fiyat çok büyük."_s);
        return;
    }
    // The stored spellings replace the typed ones, so write() finds the item and builds the same
    // openingKey() as check() did.
    out.values[fItem] = item->code;
    out.itemId = item->id;
    out.values[fType] = slipType;
    const QString asg = textValue(out.values[fAsg]);
    // A purchase row with an ASG person is refused; a known person is rewritten to the stored
    // name; an unknown one is queued for creation (the row then gets a note) when createMissing is
    // set, otherwise refused.
    if (!asg.isEmpty() && !sale) {
        refuse(out, fAsg, u"ASG: yalnız satışa yazılır."_s);
    } else if (!asg.isEmpty() && co.asg.contains(keyOf(asg))) {
        out.values[fAsg] = co.asgNames.value(keyOf(asg));
    } else if (!asg.isEmpty() && options.createMissing) {
        addMissing(plan.missing.asg, asg);
        out.note = u"yeni ASG kişisi: %1"_s.arg(asg);
    } else if (!asg.isEmpty()) {
        refuse(out, fAsg, u"ASG: bilinmeyen kişi \"%1\"."_s.arg(asg));
    }
}

// An earlier opening of the account, day and kind: refused, or replaced when asked and none of
// its lines is settled (then true, with the earlier opening's Id as the row's existingId).
bool checkEarlier(const Company& co, const Account& account, const QDate& day, const QString& kind,
                  const PlanOptions& options, RowOutcome& out) {
    // Looked up by the stored account code, the day and the opening's kind, against the openings
    // read by begin().
    const auto earlier = co.openings.constFind(openingKey(account.code, day, kind));
    if (earlier == co.openings.constEnd()) {
        return false;
    }
    if (!options.replaceOpenings) {
        refuse(out, fDate,
               u"Bu cari için %1 tarihli açılış bakiyesi daha önce aktarılmış."_s.arg(formatDate(day)));
        return false;
    }
    if (earlier->settled) {
        refuse(
            out, fDate,
            u"%1 (%2) carisinin %3 tarihli açılışının satırları tahsilatla kapatılmış; açılış yerine "
            u"yazılamaz. Önce o tahsilatları siliniz."_s.arg(account.code, account.title, formatDate(day)));
        return false;
    }
    // The row keeps status Replace through this Id; write() deletes the whole earlier opening, not
    // only the row it names.
    out.existingId = earlier->firstId();
    const QString note = u"%1 tarihli önceki açılışın yerine"_s.arg(formatDate(day));
    // Put before any ASG note, e.g. "<day> tarihli önceki açılışın yerine; yeni ASG kişisi:
    // <name>".
    out.note = out.note.isEmpty() ? note : note + u"; "_s + out.note;
    return true;
}

// An opening slip gathered from the file's rows: its lines are written together, with the total.
struct OpeningLine {
    // The item is copied from the snapshot, so writeSlips() needs no further lookup of its name,
    // unit, VAT or group.
    Item item;
    double quantity = 0;
    Money price;
};

// One per openingKey(); write() appends a line for each accepted row of that account, day and
// kind, in file order.
struct OpeningSlip {
    QString kind; // "Satış" or "Alış"
    Account account;
    QDate day;
    QString asg;
    QVector<OpeningLine> lines;
};

// One parameter set per Id for execEach(); e.g. Ids {3, 7} give two sets, pId=3 and pId=7.
QList<db::Params> idParams(const QVector<int>& ids) {
    QList<db::Params> p;
    for (const int id : ids) {
        p.append({{u"pId"_s, id}});
    }
    return p;
}

class OpeningRows : public KindRows {
public:
    using KindRows::KindRows;

    // When importing, lock() precedes begin(), so the snapshot is read with the accounts and
    // earlier openings already locked.
    void begin(db::Connection& c) override { m_co = readCompany(c); }

    // Refuses on the account and day first, then checks by the account's type, enforces one
    // opening per account, day and kind within the file, and finally looks for an earlier stored
    // opening.
    void check(RowOutcome& out, qsizetype, ImportPlan& plan) override {
        const QString code = textValue(out.values[fCode]);
        const auto account = m_co.accounts.constFind(keyOf(code));
        // The lookup comes first, but an empty code is refused before the lookup's result is used.
        if (code.isEmpty()) {
            refuse(out, fCode, cards::CustomerCard::kEmptyCode);
        } else if (account == m_co.accounts.constEnd()) {
            refuse(out, fCode, u"Cari Kod: bilinmeyen cari kod \"%1\"."_s.arg(code));
        } else if (out.values[fDate].isNull()) {
            refuse(out, fDate, u"Tarih boş olamaz."_s);
        }
        // Stops here, since every check below needs the account and the day.
        if (!out.reason.isEmpty()) {
            return;
        }
        out.values[fCode] = account->code;
        const QDate day = out.values[fDate].toDate();
        QString openingKind;
        if (account->type == cards::CustomerCard::kMoneyType) {
            checkMoneyRow(out);
            openingKind = kMoneyOpening;
            if (out.reason.isEmpty()) {
                const QString key = openingKey(account->code, day, openingKind);
                // E.g. two rows for one money account and day on file rows 5 and 9: row 9 is
                // refused naming row 5, and row 5 stays accepted.
                if (const int seen = m_moneyInFile.firstRow(key, out.fileRow); seen != 0) {
                    refuse(
                        out, fCode,
                        u"Bu cari için bu günün açılış bakiyesi dosyanın %1. satırında da var."_s.arg(seen));
                }
            }
        } else if (account->type == cards::CustomerCard::kLitreType ||
                   account->type == cards::CustomerCard::kCorporateType) {
            // Item rows of one account, day and kind form one slip, so several are allowed; only
            // their ASG person must match.
            checkItemRow(m_co, *account, m_options, plan, out);
            openingKind = textValue(out.values[fType]);
            if (out.reason.isEmpty()) {
                const QString key = openingKey(account->code, day, openingKind);
                const QString asg = keyOf(textValue(out.values[fAsg]));
                // The first row of a slip to pass checkItemRow() fixes its ASG key, an empty one
                // included; e.g. a first row with no ASG and a later one with a person refuses the
                // later.
                const auto seenAsg = m_asgOfSlip.constFind(key);
                if (seenAsg == m_asgOfSlip.constEnd()) {
                    m_asgOfSlip.insert(key, asg);
                } else if (*seenAsg != asg) {
                    refuse(out, fAsg, u"ASG: bir açılış fişinin satırları tek bir ASG kişisine yazılır."_s);
                }
            }
        } else {
            // Only money, litre and corporate accounts take openings.
            refuse(out, fCode,
                   u"Cari Kod: \"%1\" tipli hesaba açılış bakiyesi aktarılmaz."_s.arg(account->type));
        }
        bool replacing = false;
        if (out.reason.isEmpty()) {
            // Only for a row accepted so far; it may refuse the row or mark it as replacing.
            replacing = checkEarlier(m_co, *account, day, openingKind, m_options, out);
        }
        if (out.reason.isEmpty()) {
            out.status = replacing ? RowStatus::Replace : RowStatus::New;
            out.accountId = account->id;
            // Remembers that at least one money row was accepted, which end() needs to ask for the
            // opening ledger type.
            m_moneyRows = m_moneyRows || openingKind == kMoneyOpening;
        }
    }

    // The opening ledger type is asked for once per file, and only when money rows need it, the
    // company lacks it and creating missing definitions is allowed.
    void end(ImportPlan& plan) override {
        if (m_moneyRows && !m_co.hasOpeningType && m_options.createMissing) {
            addMissing(plan.missing.types, openings::kOpeningLedgerType);
        }
    }

    // Collects the accounts and items of every accepted row, then locks the accounts for update,
    // the items shared and, when rows replace openings, the earlier openings' headers, lines and
    // ledger rows.
    void lock(db::Connection& c, const ImportPlan& plan) override {
        QVector<int> accounts;
        QVector<int> items;
        QVector<int> replaced;
        for (qsizetype i = 0; i < plan.rowCount(); ++i) {
            const RowOutcome r = plan.row(i);
            if (r.status == RowStatus::New || r.status == RowStatus::Replace) {
                accounts << r.accountId;
                if (r.itemId != 0) {
                    items << r.itemId;
                }
            }
            if (r.status == RowStatus::Replace) {
                // Accounts whose earlier openings write() will delete.
                replaced << r.accountId;
            }
        }
        // For update, as every writer of an account's lines and ledger takes its account: the
        // open quantities are kept per account (db/OpenDebtSums.h), and two imports holding one
        // account shared would meet on its sums in either order.
        lockIds(c, u"TBLCari"_s, u"Id"_s, accounts, locks::Mode::Update);
        lockIds(c, u"TBLStok"_s, u"StkId"_s, items, locks::Mode::Share);
        if (replaced.isEmpty()) {
            return;
        }
        // The earlier openings of the accounts whose openings are replaced: their headers, lines and
        // ledger rows, each kind in Id order, before the plan is checked again and they are deleted.
        std::sort(replaced.begin(), replaced.end());
        replaced.erase(std::unique(replaced.begin(), replaced.end()), replaced.end());
        db::Params p{{u"pBelgeNo"_s, openings::kOpeningDocumentNo}};
        QString ofAccounts;
        // Past kMaxBoundIds the account filter is left out, so every opening slip and "Devir" row
        // of the company is locked, as lockIds() does with whole tables; e.g. 600 accounts leave
        // ofAccounts empty.
        if (replaced.size() <= kMaxBoundIds) {
            QStringList markers;
            for (int i = 0; i < replaced.size(); ++i) {
                markers << u":pA%1"_s.arg(i);
                p.append({markers.last(), replaced[i]});
            }
            // Headers and ledger rows name their account by CariKod, so the Ids are turned into
            // codes by a subquery.
            ofAccounts =
                u" AND CariKod IN (SELECT CariKod FROM TBLCari WHERE Id IN (%1))"_s.arg(markers.join(u','));
        }
        const QString slips = u"BelgeNo=:pBelgeNo"_s + ofAccounts;
        const QString slipIds = u"(SELECT Id FROM TBLHareket WHERE %1)"_s.arg(slips);
        // Headers, then lines, then ledger rows, each kind in Id order.
        locks::lockHeaders(c, slips, p);
        locks::lockLines(c, u"RefId IN "_s + slipIds, p);
        p.append({u"pDevir"_s, openings::kOpeningLedgerKind});
        // The "Devir" rows of these accounts, and the ledger rows of any opening slip of them
        // through KaynakId.
        locks::lockLedgerRows(c, u"(Tipi=:pDevir%1) OR KaynakId IN %2"_s.arg(ofAccounts, slipIds), p);
    }

    // Deletes, once per opening key, the earlier opening this row replaces, then writes a money
    // row's ledger row at once or adds an item row's line to its slip, written in finish().
    void write(db::Connection& c, const RowOutcome& r, const ApplyOptions&) override {
        // Accepted rows name accounts held in the snapshot, so operator[] finds the account
        // check() matched.
        const Account& a = m_co.accounts[keyOf(textValue(r.values[fCode]))];
        const QDate day = r.values[fDate].toDate();
        const bool money = a.type == cards::CustomerCard::kMoneyType;
        const QString key = openingKey(a.code, day, money ? kMoneyOpening : textValue(r.values[fType]));
        // Several rows of one slip share the key; only the first deletes, and m_replaced then
        // counts each earlier opening once.
        if (r.status == RowStatus::Replace && !m_replaced.contains(key)) {
            deleteEarlier(c, m_co.openings[key]);
            m_replaced.insert(key);
        }
        m_days.insert(day);
        ++m_written;
        if (money) {
            writeMoneyRow(c, a, day, r.values[fBalance].value<Money>());
            return;
        }
        auto it = m_slipIndex.constFind(key);
        if (it == m_slipIndex.constEnd()) {
            // The slip is created on its first row with that row's kind, account, day and ASG
            // person.
            it = m_slipIndex.insert(key, static_cast<int>(m_slips.size()));
            m_slips.append({textValue(r.values[fType]), a, day, textValue(r.values[fAsg]), {}});
        }
        OpeningSlip& slip = m_slips[*it];
        slip.lines.append({m_co.items[keyOf(textValue(r.values[fItem]))], r.values[fQuantity].toDouble(),
                           r.values[fPrice].value<Money>()});
        // check() has made all rows of a slip agree on the ASG person, so any row that names one
        // gives the slip's.
        if (!textValue(r.values[fAsg]).isEmpty()) {
            slip.asg = textValue(r.values[fAsg]);
        }
    }

    // Flushes the pending "Devir" rows, writes the gathered slips, then fills the counts: inserted
    // is rows written (not slips), replaced is earlier openings deleted, openingDays the distinct
    // days in ascending order.
    void finish(db::Connection& c, const ImportPlan&, const ApplyOptions& options,
                ApplyResult& result) override {
        if (m_ledger) {
            m_ledger->flush(c);
        }
        writeSlips(c, options);
        result.inserted = m_written;
        result.replaced = static_cast<int>(m_replaced.size());
        result.openingDays = m_days.values();
        std::sort(result.openingDays.begin(), result.openingDays.end());
    }

private:
    // Deletes an earlier opening the plan replaces (locked by lock()): a slip's lines, its ledger
    // row and its header; a money account's ledger row.
    static void deleteEarlier(db::Connection& c, const EarlierOpening& e) {
        // Lines, then the slips' ledger rows (found by KaynakId), then the headers; then a money
        // opening's "Devir" rows by their own Id.
        if (!e.slipIds.isEmpty()) {
            const QList<db::Params> ids = idParams(e.slipIds);
            c.execEach(u"DELETE FROM TBLHarDetay WHERE RefId=:pId"_s, ids);
            c.execEach(u"DELETE FROM TBLHesap WHERE KaynakId=:pId"_s, ids);
            c.execEach(u"DELETE FROM TBLHareket WHERE Id=:pId"_s, ids);
        }
        if (!e.ledgerIds.isEmpty()) {
            c.execEach(u"DELETE FROM TBLHesap WHERE Id=:pId"_s, idParams(e.ledgerIds));
        }
    }

    // A money account's "Devir": a debit or a credit by the sign of the balance.
    void writeMoneyRow(db::Connection& c, const Account& a, const QDate& day, Money amount) {
        // E.g. 1200.00 is written as Borc 1200.00; -250.00 as Alacak 250.00 with Borc zero;
        // check() lets no zero through.
        const bool debit = !amount.isNegative();
        db::Params p{{u"pTarih"_s, day.startOfDay()},
                     {u"pIslemTuru"_s, openings::kOpeningLedgerType},
                     {u"pCariKod"_s, a.code},
                     {u"pCariUnv"_s, a.title},
                     {u"pCariTipi"_s, a.type},
                     {u"pAciklama"_s, openings::kOpeningLedgerType},
                     {u"pBorc"_s, QVariant::fromValue(debit ? amount : Money())},
                     {u"pAlacak"_s, QVariant::fromValue(debit ? Money() : -amount)},
                     {u"pKdvTutar"_s, QVariant::fromValue(Money())},
                     {u"pKdvOran"_s, 0},
                     {u"pTipi"_s, openings::kOpeningLedgerKind},
                     {u"pMiktar"_s, 0},
                     {u"pGrup"_s, a.group},
                     {u"pAsgId"_s, 0},
                     {u"pAsgAdiSoyadi"_s, u""_s}};
        // The batch's statement is built from the first row's parameter names; every later row
        // here carries the same names.
        if (!m_ledger) {
            m_ledger.emplace(insertStatement(u"TBLHesap"_s, p));
        }
        m_ledger->add(c, std::move(p));
    }

    void writeSlips(db::Connection& c, const ApplyOptions& options);

    Company m_co;
    SeenKeys m_moneyInFile;              // one ledger row per money account and day
    QHash<QString, QString> m_asgOfSlip; // one ASG person per opening sale
    // Set by check(), read by end().
    bool m_moneyRows = false;
    // Importing:
    std::optional<Batch> m_ledger;
    // All slips of the file stay in memory until finish(), as a header and its total need all its
    // lines.
    QVector<OpeningSlip> m_slips;
    QHash<QString, int> m_slipIndex; // openingKey() → index in m_slips
    QSet<QString> m_replaced;        // openingKey() of the earlier openings deleted
    // The distinct days written, returned sorted by finish().
    QSet<QDate> m_days;
    // Rows written, money and item alike.
    int m_written = 0;
};

// Inserts each gathered slip's header, batches its lines and its ledger row, reports progress
// every 500 slips, and flushes both batches at the end.
void OpeningRows::writeSlips(db::Connection& c, const ApplyOptions& options) {
    // Lines and headers are stamped with the user and the time, each in its own date form.
    const QString lineStamp = options.user + u' ' + DateForm::statement().formatDateTime(options.now);
    const QString headerStamp = options.user + u' ' + options.now.toString(options.stampDateForm);
    // The ASG people as they are now: this import may just have created some.
    QHash<QString, int> asgIds;
    // Re-read here, lowest Id per key, so ASG people created since begin() get their Ids.
    for (const auto& r : c.select(u"SELECT Id, AdiSoyadi FROM TBLAsgTan ORDER BY Id"_s).rows) {
        if (!asgIds.contains(keyOf(textValue(r[1])))) {
            asgIds.insert(keyOf(textValue(r[1])), r[0].toInt());
        }
    }
    std::optional<Batch> lines;
    std::optional<Batch> entries;
    for (int s = 0; s < m_slips.size(); ++s) {
        // step() throws when the progress callback says stop, which ends the import inside the
        // transaction.
        if (s % 500 == 0) {
            step(options.progress, s, m_slips.size());
        }
        const OpeningSlip& slip = m_slips[s];
        // slip.kind is the stored sale or purchase type set by check(), so forSlipType() finds it.
        const slips::SlipKindInfo& kind = *slips::SlipKindInfo::forSlipType(slip.kind);
        const bool sale = kind.kind == slips::SlipKind::Sale;
        QVector<Money> amounts;
        Money total;
        for (const OpeningLine& l : slip.lines) {
            amounts.append(*slips::lineAmount(l.quantity, l.price));
            total += amounts.last();
        }
        // The lines' amounts are summed as computed and the total is brought to whole kuruş once,
        // so header and ledger row carry the same rounded total.
        total = toKurus(total);
        // Only a sale carries ASG values: the person's Id (0 if not found) and name (empty if
        // none); a purchase gets null for both.
        const QVariant asgId = sale ? QVariant(asgIds.value(keyOf(slip.asg), 0)) : QVariant();
        const QVariant asgName = sale ? QVariant(slip.asg.isNull() ? u""_s : slip.asg) : QVariant();
        slips::SlipHeader h;
        h.date = slip.day.startOfDay();
        h.customerCode = slip.account.code;
        h.customerTitle = slip.account.title;
        h.customerType = slip.account.type;
        h.group = slip.account.group;
        h.documentNo = openings::kOpeningDocumentNo;
        h.note = openings::kOpeningLedgerType;
        // Toplam and the kind's own amount column both take the total; sales add the ASG columns.
        QStringList columns{u"Tarih"_s,     u"CariKod"_s,  u"CariUnv"_s, u"BelgeNo"_s,
                            u"IslemTuru"_s, u"Grup"_s,     u"Toplam"_s,  kind.headerAmountField,
                            u"CariTipi"_s,  u"Aciklama"_s, u"ModiInf"_s, u"CreaInf"_s};
        QVariantList values{h.date,
                            slips::headerText(h.customerCode),
                            slips::headerText(h.customerTitle),
                            h.documentNo,
                            kind.slipType,
                            slips::headerText(h.group),
                            QVariant::fromValue(total),
                            QVariant::fromValue(total),
                            slips::headerText(h.customerType),
                            h.note,
                            headerStamp,
                            headerStamp};
        if (sale) {
            columns << u"AsgId"_s << u"AsgAdiSoyadi"_s;
            values << asgId << asgName;
        }
        // Inserted one by one, as its new Id is needed by its lines and ledger row.
        const int id = c.insert(u"TBLHareket"_s, columns, values, u"Id"_s).toInt();
        for (int l = 0; l < slip.lines.size(); ++l) {
            const OpeningLine& line = slip.lines[l];
            const Item& item = line.item;
            db::Params p = slips::lineHeaderParams(h, id, slip.day.startOfDay());
            p << db::Params{
                {u"pStokKod"_s, item.code},
                {u"pStokAdi"_s, slips::lineText(item.name)},
                {u"pStokGiren"_s, sale ? 0.0 : line.quantity},
                {u"pStokCikan"_s, sale ? line.quantity : 0.0},
                {u"pStokMiktar"_s, line.quantity},
                {u"pStokBirim"_s, slips::lineText(item.unit)},
                {u"pStokBKdv"_s, item.vat},
                {u"pStokBFiyat"_s, QVariant::fromValue(line.price)},
                {u"pStokBKdvTutar"_s, QVariant::fromValue(slips::lineVat(amounts[l], item.vat))},
                {u"pStokBTutar"_s, QVariant::fromValue(amounts[l])},
                {u"pIslemTuru"_s, kind.slipType},
                {u"pStokGrup"_s, slips::lineText(item.group)},
                {u"pGrup"_s, slips::lineText(h.group)},
                {u"pAsgId"_s, asgId},
                {u"pAsgAdiSoyadi"_s, asgName},
                {u"pCreaInf"_s, lineStamp},
            };
            if (!lines) {
                lines.emplace(insertStatement(u"TBLHarDetay"_s, p));
            }
            lines->add(c, std::move(p));
        }
        // The kind's ledger column decides whether the total is a debit or a credit.
        const bool debit = kind.ledgerAmountField == u"Borc"_s;
        db::Params entry{{u"pTarih"_s, slip.day.startOfDay()},
                         {u"pIslemTuru"_s, kind.ledgerType},
                         {u"pCariKod"_s, h.customerCode},
                         {u"pCariUnv"_s, slips::lineText(h.customerTitle)},
                         {u"pCariTipi"_s, slips::lineText(h.customerType)},
                         {u"pAciklama"_s, QString::number(id) + kind.noteSuffix},
                         {u"pBorc"_s, QVariant::fromValue(debit ? total : Money())},
                         {u"pAlacak"_s, QVariant::fromValue(debit ? Money() : total)},
                         {u"pKdvTutar"_s, QVariant::fromValue(Money())},
                         {u"pKdvOran"_s, 0},
                         {u"pTipi"_s, kind.ledgerKind},
                         {u"pKaynakId"_s, id},
                         {u"pKaynakAdi"_s, kind.windowName},
                         {u"pArac"_s, u""_s},
                         {u"pMiktar"_s, 0},
                         {u"pBelgeNo"_s, h.documentNo},
                         {u"pGrup"_s, slips::lineText(h.group)},
                         {u"pAsgId"_s, asgId},
                         {u"pAsgAdiSoyadi"_s, asgName}};
        if (!entries) {
            entries.emplace(insertStatement(u"TBLHesap"_s, entry));
        }
        entries->add(c, std::move(entry));
    }
    // Writes the lines and ledger rows left from the last, partly filled batches.
    if (lines) {
        lines->flush(c);
    }
    if (entries) {
        entries->flush(c);
    }
}

} // namespace

// Gives the kind's KindRows for planning and importing.
std::unique_ptr<KindRows> openingRows(const PlanOptions& options) {
    return std::make_unique<OpeningRows>(options);
}

} // namespace kalvo::import::detail
