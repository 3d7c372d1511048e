#pragma once
// What the customer card's commands do to the database, apart from the window: saving an
// account with its checks and carrying its title into the slips and the ledger, deleting it or
// all of its movements, the next free code, and what the card shows under the list for one
// account (the ledger and balance of a money account, the open quantities of a litre or
// corporate account). Works on the session's account dataset (CariDB1) and owns the card's
// ledger (ADOQuery1) and analysis (Analiz1) datasets.
#include "base/Money.h"
#include "cards/AccountExtras.h"

#include <QObject>
#include <QString>
#include <optional>

namespace kalvo {
class Session;
namespace db {
class Dataset;
class PendingRow;
} // namespace db
} // namespace kalvo

namespace kalvo::cards {

// What the lower area shows for one account.
struct AccountDetails {
    enum class Kind { None, Ledger, Analysis };
    Kind kind = Kind::None;
    Money balance; // the ledger balance, or the value of the open quantities
};

class CustomerCard {
public:
    static const QString kMoneyType;     // "TL"
    static const QString kLitreType;     // "LİTRE"
    static const QString kCorporateType; // "KURUMSAL"

    static const QString kDuplicateTitle; // "%1": the title
    static const QString kDuplicateCode;  // "%1": the code
    static const QString kEmptyCode;
    static const QString kEmptyTitle;
    static const QString kNoGroup;
    static const QString kDeleteMovedQuestion;
    static const QString kDeleteQuestion;
    static const QString kDeleteAllQuestion;
    static const QString kMovedMeanwhile; // movements saved between the question and the delete

    static const QString kLedgerSql;
    static const QString kBalanceSql;
    static const QString kLitreAnalysisSql;
    static const QString kCorporateAnalysisSql;

    explicit CustomerCard(Session& session);
    ~CustomerCard();
    CustomerCard(const CustomerCard&) = delete;
    CustomerCard& operator=(const CustomerCard&) = delete;

    db::Dataset& ledger() const { return *m_ledger; }
    db::Dataset& analysis() const { return *m_analysis; }

    // "Yeni Ekle": a new account row, of type "TL".
    void addNew();

    // "Kaydet". Refuses, with its message and the row left in insert or edit as typed: a title
    // another account has (checked first, as the database compares text), an empty code, a
    // code another account has, an empty title, no group. Otherwise stores the account (code
    // and title without surrounding blanks), its picture and notes when given, and writes its
    // title into every slip line, slip and ledger row of its code, in one transaction; when any
    // step fails nothing is stored and the row is back in insert or edit. True when saved.
    bool save(const AccountExtras* extras = nullptr);

    // True when another account holds the current account's code too (a company from before
    // codes were unique); such an account may be given a new code while it is edited.
    bool isCodeShared() const;

    // The highest code that is a whole number, plus one; empty when no code is a number.
    QString newCode() const;

    // Ledger rows (TBLHesap) of a code.
    int ledgerRowCount(const QString& code) const;

    // "Sil": asks (differently when the account has ledger rows) and on Yes deletes the current
    // account with its picture and notes; its movements stay. A row being added is discarded.
    // The account row is locked for the delete; when it had no movements at the question but
    // has now (another workstation saved one meanwhile), kMovedMeanwhile is shown instead.
    bool removeCurrent();

    // "Tüm İşlemleri Sil": asks, then deletes every slip, ledger row and slip line of the
    // current account in one transaction. True when deleted.
    bool removeAllMovements();

    // Loads what the card shows for an account of a type and group: "TL" its ledger (read in
    // pages) and balance, "LİTRE" its open quantities valued at today's sale prices, "KURUMSAL"
    // the open quantities without value; any other type nothing. The other dataset is closed.
    AccountDetails loadDetails(const QString& code, const QString& type, const QString& group);
    // Closes both detail datasets (shown while an account's details are not loaded).
    void clearDetails();

private:
    bool refuse(const QString& message);
    // One attempt of save(): the transaction, with the typed row put back when it fails.
    void storeAccount(const db::PendingRow& pending, const QVariant& ownId, const QString& code,
                      const QString& title, const AccountExtras* extras);
    bool otherAccountHas(const QString& column, const QString& value, const QVariant& ownId) const;

    Session& m_session;
    QObject m_owner; // parent of the detail datasets
    db::Dataset* m_ledger;
    db::Dataset* m_analysis;
};

} // namespace kalvo::cards
