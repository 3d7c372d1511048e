#pragma once
// What the account transaction list's commands do, apart from the window (HesapIslem1). Works
// on the session's ledger dataset (ADOQuery1: every TBLHesap row in date order, read in pages).
#include <QString>
#include <QStringList>
#include <QVariant>

namespace kalvo {
class Session;
}

namespace kalvo::ledger {

class LedgerList {
public:
    static const QString kSlipRowRefusal; // a row made by a slip or collection cannot go here
    static const QString kDeleteQuestion;
    static const QString kAllTypes; // "Tümü", the first item of the statement's type list
    static const QString kPasswordCaption;
    static const QString kPasswordPrompt;
    static const QString kWrongPassword;

    explicit LedgerList(Session& session);

    // The main menu's "Hesap İşlemleri": reads the list again and moves to its last row.
    void showLatest();

    // The password prompt before a row is changed or deleted; true when the answer is the login
    // password (cancelling answers an empty text), else kWrongPassword is shown.
    bool confirmPassword();

    // Rows made by purchase, sale and collection slips: they go with their slip, never alone.
    static bool isSlipRow(const QString& tipi, const QString& source);

    // " Sil  ", after the password: refuses a slip row with kSlipRowRefusal, asks
    // kDeleteQuestion and on Yes deletes the current row; the row that took its place becomes
    // current, without reading the list again. True when a row was deleted.
    bool removeCurrent();

    // The type list the account statement offers: kAllTypes, then every transaction type
    // (CariIslem) in table order, read again first.
    QStringList statementTypes();

    // An entry stored the row with this Id: the list puts that row in its place and stands on it
    // (Dataset::showStored), without reading or counting the whole list.
    void showStored(const QVariant& id);

    // The current row's Tipi ("" without a row).
    QString currentTipi() const;

private:
    Session& m_session;
};

} // namespace kalvo::ledger
