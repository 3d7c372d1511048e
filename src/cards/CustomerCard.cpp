/*
 * Backs the customer account card: adding, checking and saving the current row of the session's
 * accounts dataset, deleting the account or all its movements, and loading the ledger or stock
 * analysis shown for it. save checks uniqueness and required fields, then storeAccount posts the
 * row and copies the title onto the account's slips, lines and ledger rows in one transaction,
 * taking row locks in a fixed order. The two read-only datasets are children of m_owner and are
 * deleted with the card. loadDetails opens one of them and closes the other according to the
 * account type.
 */
#include "cards/CustomerCard.h"

#include "app/RowLocks.h"
#include "app/Session.h"
#include "base/Error.h"
#include "db/Dataset.h"
#include "db/PendingRow.h"
#include "db/SaveRetry.h"

using namespace Qt::StringLiterals;

namespace kalvo::cards {

// Values of CariTipi: loadDetails shows the ledger for the money type and the stock analysis for
// the other two.
const QString CustomerCard::kMoneyType = u"TL"_s;
const QString CustomerCard::kLitreType = u"LİTRE"_s;
const QString CustomerCard::kCorporateType = u"KURUMSAL"_s;

// Message templates; %1 takes the trimmed title or code that was refused.
const QString CustomerCard::kDuplicateTitle = u"Dikkat [%1] cari ünvan daha önce girilmiş!"_s;
const QString CustomerCard::kDuplicateCode = u"Dikkat [%1] cari kod daha önce girilmiş!"_s;
const QString CustomerCard::kEmptyCode = u"Cari Kod boş olamaz!"_s;
const QString CustomerCard::kEmptyTitle = u"Ünvan boş olamaz!"_s;
const QString CustomerCard::kNoGroup = u"Grup seçilmedi!"_s;
const QString CustomerCard::kDeleteMovedQuestion =
    u"Hareket görmüş [Cari Kart] yinede silmek istiyor musunuz?"_s;
const QString CustomerCard::kDeleteQuestion = u"Cari Kart Silinecek?"_s;
const QString CustomerCard::kMovedMeanwhile =
    u"Bu cari karta siz sorduktan sonra başka bir kullanıcı hareket girmiş; kart silinmedi. Yeniden "
    u"silmek isterseniz tekrar deneyiniz."_s;
const QString CustomerCard::kDeleteAllQuestion =
    u"Bu Cari Hesap kartına ait tüm işlemler silinecek emin misiniz?"_s;

// Ledger and balance read TBLHesap by code; in the balance a null debit or credit counts as zero.
const QString CustomerCard::kLedgerSql = u"Select * From TBLHesap Where CariKod=:pCarKod Order By Tarih"_s;
const QString CustomerCard::kBalanceSql =
    u"Select (SUM(ISNULL(Borc,0))-SUM(ISNULL(Alacak,0)))AS Bakiye From TBLHesap Where CariKod=:pCarKod"_s;
// Per stock item: the quantity still open ((out − in) − StokKMiktar) and its value at the item's
// sale price. The corporate form below returns the same rows with price and value 0.0, so its
// summed balance is zero.
const QString CustomerCard::kLitreAnalysisSql =
    u"select  StokKod,StokAdi,Sum((StokCikan-StokGiren)-StokKMiktar) As Miktar,SUM(StokKMiktar) As KMiktar,"
    u"StkSatis As Satis,StkGrup,StkKdv,StkBirim,(SUM((StokCikan-StokGiren)-StokKMiktar)*StkSatis) As Tutar "
    u"from TBLHarDetay LEFT JOIN TBLStok ON TBLHarDetay.StokKod=TBLStok.StkKodu "
    u"Where CariKod=:pCarKod  AND Grup=:pGrup  AND StokMiktar>StokKMiktar AND (IslemTuru='Satış' OR "
    u"IslemTuru='Alış') Group By StokKod,StokAdi,StkSatis,StkGrup,StkKdv,StkBirim Order By Tutar"_s;
const QString CustomerCard::kCorporateAnalysisSql =
    u"select  StokKod,StokAdi,Sum((StokCikan-StokGiren)-StokKMiktar) As Miktar,SUM(StokKMiktar) As KMiktar,"
    u"0.0 As Satis,StkGrup,StkKdv,StkBirim,0.0 As Tutar "
    u"from TBLHarDetay LEFT JOIN TBLStok ON TBLHarDetay.StokKod=TBLStok.StkKodu "
    u"Where CariKod=:pCarKod  AND Grup=:pGrup  AND StokMiktar>StokKMiktar AND (IslemTuru='Satış' OR "
    u"IslemTuru='Alış') Group By StokKod,StokAdi,StkSatis,StkGrup,StkKdv,StkBirim Order By Tutar"_s;

namespace {

// A field's text as the statements want it: an empty text, never null.
QString textOf(const QVariant& v) {
    // A null field reads as a null QString; the literal gives an empty, non-null one instead.
    QString s = v.toString();
    return s.isNull() ? QString(u""_s) : s;
}

} // namespace

// Both datasets take m_owner as parent, so the destructor can delete them together.
CustomerCard::CustomerCard(Session& session)
    : m_session(session), m_ledger(new db::Dataset(session.connection(), u"ADOQuery1"_s, &m_owner)),
      m_analysis(new db::Dataset(session.connection(), u"Analiz1"_s, &m_owner)) {
    m_ledger->setReadOnly(true);
    m_analysis->setReadOnly(true);
}

CustomerCard::~CustomerCard() {
    // The child list is copied first, because each deleted child leaves its parent's list.
    const auto children = m_owner.children();
    qDeleteAll(children);
}

// A new row starts as a money (TL) account; code, title and group are left for the user and
// checked by save.
void CustomerCard::addNew() {
    db::Dataset& ds = m_session.accounts();
    ds.append();
    ds.setField(u"CariTipi"_s, kMoneyType);
}

// Shows the message and returns false, so a check can refuse in a single return.
bool CustomerCard::refuse(const QString& message) {
    m_session.prompter().message(message);
    return false;
}

// True when any account other than ownId holds the value; with a null ownId, which is a row being
// inserted, every match counts.
bool CustomerCard::otherAccountHas(const QString& column, const QString& value, const QVariant& ownId) const {
    // "=" compares as the column does: Turkish, ignoring case. An empty title is also held by
    // an account whose title is null.
    const QString where =
        value.isEmpty() ? u"(%1 IS NULL OR %1 = '')"_s.arg(column) : u"%1 = :pDeger"_s.arg(column);
    const db::ResultSet rs = m_session.connection().select(u"Select Id From TBLCari Where %1"_s.arg(where),
                                                           {{u"pDeger"_s, value}});
    for (const auto& row : rs.rows) {
        if (ownId.isNull() || row.value(0).toInt() != ownId.toInt()) {
            return true;
        }
    }
    return false;
}

bool CustomerCard::save(const AccountExtras* extras) {
    db::Dataset& ds = m_session.accounts();
    // Nothing to save without either an edit in progress or a current row.
    if (!ds.isEditing() && ds.currentRow() < 0) {
        return false;
    }
    // A row being inserted has no Id yet, so its ownId is null.
    const QVariant ownId = ds.state() == db::Dataset::State::Insert ? QVariant() : ds.field(u"Id"_s);
    const QString title = textOf(ds.field(u"CariUnv"_s)).trimmed();
    const QString code = textOf(ds.field(u"CariKod"_s)).trimmed();
    // The order of checks decides the message shown: a duplicate title comes before an empty code,
    // a duplicate code before an empty title, and the group last. An empty title shared with
    // another account is reported as a duplicate.
    if (otherAccountHas(u"CariUnv"_s, title, ownId)) {
        return refuse(kDuplicateTitle.arg(title));
    }
    if (code.isEmpty()) {
        return refuse(kEmptyCode);
    }
    if (otherAccountHas(u"CariKod"_s, code, ownId)) {
        return refuse(kDuplicateCode.arg(code));
    }
    if (title.isEmpty()) {
        return refuse(kEmptyTitle);
    }
    if (textOf(ds.field(u"CariGrup1"_s)).isEmpty()) {
        return refuse(kNoGroup);
    }

    db::Connection& c = m_session.connection();
    // What was typed is taken before any transaction, so storeAccount can put it back if a failure
    // follows the post.
    const db::PendingRow pending = db::PendingRow::take(ds);
    try {
        // Redone in short lock waits while another workstation holds the rows (db/SaveRetry.h).
        db::runSave(c, [&] { storeAccount(pending, ownId, code, title, extras); });
    } catch (const Error&) {
        // Another workstation saved the same code a moment ago: the unique index refused ours.
        bool taken = false;
        // An error from this check is swallowed, so the first error is the one rethrown.
        try {
            taken = otherAccountHas(u"CariKod"_s, code, ownId);
        } catch (const Error&) {
        }
        if (taken) {
            return refuse(kDuplicateCode.arg(code));
        }
        // Any other failure, including a code that is not found taken, rethrows the original
        // error.
        throw;
    }
    return true;
}

void CustomerCard::storeAccount(const db::PendingRow& pending, const QVariant& ownId, const QString& code,
                                const QString& title, const AccountExtras* extras) {
    db::Dataset& ds = m_session.accounts();
    db::Connection& c = m_session.connection();
    // Set once post succeeds; only a failure after that point restores the pending row into the
    // dataset.
    bool posted = false;
    try {
        db::Transaction transaction(c);
        // The account row first, then its slips, lines and ledger rows in Id order, as every
        // writer locks them: a slip saved at the same moment waits instead of deadlocking.
        if (!ownId.isNull()) {
            // Only a stored account is locked here; a new one has no Id yet.
            locks::lockAccountById(c, ownId.toInt());
        }
        if (!ds.isEditing()) {
            ds.edit();
        }
        // The trimmed values are written back only where they differ, so an unchanged field is not
        // set again.
        if (textOf(ds.field(u"CariKod"_s)) != code) {
            ds.setField(u"CariKod"_s, code);
        }
        if (textOf(ds.field(u"CariUnv"_s)) != title) {
            ds.setField(u"CariUnv"_s, title);
        }
        ds.post();
        posted = true;
        // After locking headers, lines and ledger rows in that order, the title is copied onto
        // every one of them that carries this code.
        const db::Params params{{u"pCariUnv"_s, title}, {u"pCariKod"_s, code}};
        const db::Params byCode{{u"pCariKod"_s, code}};
        locks::lockHeaders(c, u"CariKod=:pCariKod"_s, byCode);
        locks::lockLines(c, u"CariKod=:pCariKod"_s, byCode);
        locks::lockLedgerRows(c, u"CariKod=:pCariKod"_s, byCode);
        c.exec(u"UPDATE TBLHareket SET CariUnv=:pCariUnv Where CariKod=:pCariKod"_s, params);
        c.exec(u"UPDATE TBLHarDetay SET CariUnv=:pCariUnv Where CariKod=:pCariKod"_s, params);
        c.exec(u"UPDATE TBLHesap SET CariUnv=:pCariUnv Where CariKod=:pCariKod"_s, params);
        if (extras) {
            // The Id is read from the dataset after post rather than from ownId, which is null for
            // a new account.
            AccountExtras::write(c, ds.field(u"Id"_s).toInt(), *extras);
        }
        transaction.commit();
    } catch (const Error&) {
        // What was typed goes back into the row, for the next attempt or the user.
        if (posted && pending.state() != db::Dataset::State::Browse) {
            try {
                pending.restore(ds);
            } catch (const Error& e) {
                qWarning("%s", e.what()); // the first error is the one to show
            }
        }
        throw;
    }
}

// True for a stored account whose trimmed code another account also holds. No current row, a row
// being inserted or an empty code each give false before any query is run.
bool CustomerCard::isCodeShared() const {
    const db::Dataset& ds = m_session.accounts();
    const QString code = textOf(ds.field(u"CariKod"_s)).trimmed();
    return ds.currentRow() >= 0 && ds.state() != db::Dataset::State::Insert && !code.isEmpty() &&
           otherAccountHas(u"CariKod"_s, code, ds.field(u"Id"_s));
}

QString CustomerCard::newCode() const {
    // The statement reads the highest code as a number (the database layer makes it so): the
    // text maximum would offer "100" again after "99".
    const QVariant next = m_session.connection().scalar(u"Select MAX(CariKod)+1 YeniKod From TBLCari "_s);
    // On an empty table MAX is null, and so the result is an empty text instead of a code.
    return next.isNull() || !next.isValid() ? QString() : QString::number(next.toLongLong());
}

// removeCurrent uses this count to tell an account with movements from an unused one.
int CustomerCard::ledgerRowCount(const QString& code) const {
    return m_session.connection()
        .scalar(u"Select COUNT(*) AS Miktar From TBLHesap Where CariKod=:pCarKod "_s, {{u"pCarKod"_s, code}})
        .toInt();
}

bool CustomerCard::removeCurrent() {
    db::Dataset& ds = m_session.accounts();
    if (ds.currentRow() < 0) {
        return false;
    }
    // A row being inserted is not stored: it has no movements and is only dropped from the
    // dataset.
    const bool adding = ds.state() == db::Dataset::State::Insert;
    const int moves = adding ? 0 : ledgerRowCount(textOf(ds.field(u"CariKod"_s)));
    if (!m_session.prompter().ask(moves > 0 ? kDeleteMovedQuestion : kDeleteQuestion, u"Dikkat"_s,
                                  Prompter::Icon::Warning)) {
        return false;
    }
    if (adding) {
        ds.remove();
        return true;
    }
    const int id = ds.field(u"Id"_s).toInt();
    db::Transaction transaction(m_session.connection());
    // Under the account's lock, which a slip or collection of this customer takes first: one
    // being saved now finishes before, and one saved after is refused for the missing account.
    // Movements saved since the question was asked are asked about again.
    if (locks::lockAccountById(m_session.connection(), id) && moves == 0 &&
        ledgerRowCount(textOf(ds.field(u"CariKod"_s))) > 0) {
        transaction.commit();
        return refuse(kMovedMeanwhile);
    }
    // The extras row is deleted in the same transaction as the account row.
    AccountExtras::remove(m_session.connection(), id);
    ds.remove();
    try {
        transaction.commit();
    } catch (const Error&) {
        ds.requery(); // the row left the list but is still stored
        // Moves back to the account that is still stored.
        ds.locate(u"Id"_s, id);
        throw;
    }
    return true;
}

bool CustomerCard::removeAllMovements() {
    db::Dataset& ds = m_session.accounts();
    if (ds.currentRow() < 0 ||
        !m_session.prompter().ask(kDeleteAllQuestion, u"Dikkat"_s, Prompter::Icon::Warning)) {
        return false;
    }
    const db::Params params{{u"pCarKod"_s, textOf(ds.field(u"CariKod"_s))}};
    db::Connection& c = m_session.connection();
    // Both detail datasets are closed first, so neither keeps showing rows that are about to be
    // deleted.
    clearDetails();
    db::Transaction transaction(c);
    // Locks are taken in the same order as in storeAccount: account, headers, lines, ledger rows.
    locks::lockAccountById(c, ds.field(u"Id"_s).toInt());
    locks::lockHeaders(c, u"CariKod=:pCarKod"_s, params);
    locks::lockLines(c, u"CariKod=:pCarKod"_s, params);
    locks::lockLedgerRows(c, u"CariKod=:pCarKod"_s, params);
    // The account row itself stays; only its slips, ledger rows and lines with this code are
    // deleted.
    c.exec(u"DELETE From TBLHareket Where CariKod=:pCarKod"_s, params);
    c.exec(u"DELETE From TBLHesap Where CariKod=:pCarKod"_s, params);
    c.exec(u"DELETE From TBLHarDetay Where CariKod=:pCarKod"_s, params);
    transaction.commit();
    return true;
}

// The dataset that is opened and the balance both depend on type. Any other type closes both
// datasets and returns d as it was constructed.
AccountDetails CustomerCard::loadDetails(const QString& code, const QString& type, const QString& group) {
    AccountDetails d;
    const db::Params params{{u"pCarKod"_s, code}, {u"pGrup"_s, group}};
    if (type == kMoneyType) {
        m_analysis->close();
        m_ledger->setSql(kLedgerSql, {{u"pCarKod"_s, code}});
        m_ledger->setReadOnly(true);
        m_ledger->open();
        d.kind = AccountDetails::Kind::Ledger;
        // A null sum, as with no ledger rows, or a value that is not an amount becomes a zero
        // balance.
        d.balance = Money::fromVariant(m_session.connection().scalar(kBalanceSql, {{u"pCarKod"_s, code}}))
                        .value_or(Money());
    } else if (type == kLitreType || type == kCorporateType) {
        m_ledger->close();
        m_analysis->setSql(type == kLitreType ? kLitreAnalysisSql : kCorporateAnalysisSql, params);
        m_analysis->open();
        d.kind = AccountDetails::Kind::Analysis;
        // The value of the open quantities, summed row by row in double precision as the card
        // always did, and rounded once into money.
        double value = 0;
        for (int r = 0; r < m_analysis->rowCount(); ++r) {
            value += m_analysis->value(r, u"Tutar"_s).toDouble();
        }
        // Rounded by the 15-digit rule: row values 0.1 and 0.2 sum to 0.30000000000000004, which
        // reads as 0.3. Throws Error when the sum is out of money's range.
        d.balance = Money::fromDouble(value);
    } else {
        clearDetails();
    }
    return d;
}

// Used by loadDetails for an unknown type and by removeAllMovements before deleting.
void CustomerCard::clearDetails() {
    m_ledger->close();
    m_analysis->close();
}

} // namespace kalvo::cards
