#pragma once
// Saving a litre-account collection, all in one transaction (a savepoint inside a caller's):
//
// - every earlier collection of the customer is marked "Silinemez:{now}", so only the newest
//   one can be deleted (reversed);
// - the collection's header (TBLHareket, "Tahsilat") with the sum of the amounts;
// - one collection line per item that received an amount;
// - each item's collected quantity settled over the customer's open sale lines of that item,
//   oldest (lowest Id) first, as planCollection() (Allocation.h) works it out; each changed line
//   keeps its previous values (Onceki…) for the reversal and gets one UndoTBL row, all written
//   with a few set statements whatever the number of lines (SettlementWrites.h);
// - one credit entry in the ledger.
//
// Several workstations: the customer's account row is locked first, then the stock items that
// get an amount (shared), then the earlier collections' headers (the mark), then the customer's
// open lines in Id order, the order every other saver and the reversal use (app/RowLocks.h). A
// customer or item deleted meanwhile is refused. The open lines read under that lock must be the ones the
// analysis showed; otherwise the save is refused and the user analyses again. So two
// collections of one account never settle the same quantity twice.
//
// Amounts are booked in whole kuruş: each row's amount is rounded to kuruş as its cell shows
// it, and the header's total and the ledger's credit are their sum.
//
// Refusals (CollectionRefused) come before anything is kept; database errors roll everything
// back.
#include "app/DateForm.h"
#include "base/Error.h"
#include "base/Money.h"
#include "collect/Allocation.h"
#include "slips/SlipSave.h"

#include <QDateTime>
#include <QString>
#include <QVector>
#include <optional>

namespace kalvo::db {
class Connection;
}

namespace kalvo::collect {

class CollectionRefused : public Error {
public:
    enum class Reason {
        Empty,            // no item has an amount
        NoCustomer,       // no customer chosen
        CustomerChanged,  // the header's customer is not the one analysed
        NoPrice,          // an amount on an item whose price is 0 (or below)
        NegativeAmount,   // an amount below zero
        BeyondOpen,       // more of an item collected than its open sale lines hold
        ChangedElsewhere, // the open lines changed since the analysis
        DocumentNumber,   // BelgeNo longer than the lines' column
        AmountOutOfRange, // an amount or the total beyond money's range
        AccountMissing,   // the customer's account was deleted meanwhile
        ItemMissing,      // an item with an amount was deleted meanwhile
    };
    CollectionRefused(Reason reason, const QString& message, int row = -1)
        : Error(message), m_reason(reason), m_row(row) {}
    Reason reason() const { return m_reason; }
    int row() const { return m_row; } // the analysis row concerned (0-based), -1 for none

private:
    Reason m_reason;
    int m_row;
};

struct CollectionMessages {
    static const QString kEmpty;            // no amount on any row
    static const QString kChangedElsewhere; // the open quantities changed meanwhile
    static const QString kCustomerChanged;  // the customer was changed without a new analysis
};

// The customer's lines that are still open ("Satış" and "Alış" lines whose StokMiktar exceeds
// StokKMiktar, less the closed rests), in Id order; with lock, locked for the caller's
// transaction.
QVector<OpenLine> readOpenLines(db::Connection& c, const QString& customerCode, bool lock = false);

struct CollectionRequest {
    slips::SlipHeader header;
    QVector<CollectionItem> items; // the analysis rows, in their order
    QString analysedCustomer;      // the CariKod the analysis was made for
    QVector<OpenLine> seen;        // the open lines the analysis showed
    // A slip saved just before in the same transaction (the collection slip's purchase): its
    // lines are new since the analysis and are not compared.
    int ownSlip = 0;
    QString user;
    QDateTime now;
    DateForm displayForm = DateForm::display(); // the form "{now}" takes in the marks and ModiInf
};

struct CollectionResult {
    int id = 0;
    Money total;
    int collectionLines = 0;
    int settledLines = 0; // sale lines changed (one undo row each)
};

// Checks, then stores the collection; rows another workstation holds are waited for as
// db/SaveRetry.h describes.
CollectionResult saveCollection(db::Connection& c, const CollectionRequest& request);

// The ledger's credit entry of a collection ("A. Alacak", THForm1) or of the collection slip's
// purchase ("T. Alacak", THForm2): the customer credited with `total` on the header's day.
void insertCredit(db::Connection& c, const slips::SlipHeader& h, int id, Money total, const QString& kind,
                  const QString& source);

} // namespace kalvo::collect
