#pragma once
// Saving a purchase or a sale: the header in TBLHareket, one TBLHarDetay row per line with a
// quantity above zero, and one ledger entry in TBLHesap for the slip total, all in one
// transaction. Either the whole slip is stored or nothing changes.
//
// Besides the plain save, it keeps what several workstations and the collections rely on:
// - Rows are locked in the order every writer uses (app/RowLocks.h): the customer's account (and
//   the one the slip had), the lines' stock items, the header, the lines, the ledger entries. A
//   customer or stock item deleted meanwhile is refused, naming it.
// - A stored slip's header row is locked for the save and must still hold what the user opened,
//   and its stored lines must still be the ones copied when it was opened; otherwise the save is
//   refused (another user saved or deleted it meanwhile).
// - Lines that stay (matched by their Id) are updated in place, so a sale line keeps what a
//   collection settled on it: its collected quantity, source and previous values. A settled
//   line cannot be removed, given another item, or lowered below its collected quantity, and
//   a slip with a settled line cannot be given another customer (the collection's allocation
//   would then pay the other customer's sale). A line whose item, quantity, price and VAT rate
//   did not change keeps its stored amount, VAT and previous values: a collection may have
//   revalued it, and re-saving the slip must not change that history.
// - A line with a negative quantity is refused: the total (header and ledger entry) is what the
//   lines' amounts add up to, rounded once to whole kuruş; the lines keep four decimals.
// - The document number must fit the lines' column (50 characters, as the header's), never cut.
// - A purchase made by the collection slip keeps one ledger entry, of the kind it had.
//
// Refusals throw SlipRefused (an Error) before anything is written; database failures throw
// Error after rolling everything back.
#include "app/DateForm.h"
#include "base/Error.h"
#include "base/Money.h"
#include "slips/SlipKind.h"

#include <QDateTime>
#include <QVariant>
#include <QVariantHash>
#include <QVector>
#include <optional>

namespace kalvo::db {
class Connection;
}

namespace kalvo::slips {

class SlipRefused : public Error {
public:
    enum class Reason {
        NoCustomer,         // the title is empty
        DocumentNumber,     // BelgeNo longer than a column holds
        NegativeQuantity,   // a line with a quantity below zero
        AmountOutOfRange,   // a line amount or the total beyond money's range
        BelowCollected,     // a settled line's quantity lowered below what was collected
        SettledRemoved,     // a settled line removed (or its quantity emptied)
        SettledItemChanged, // a settled line given another stock item
        ChangedElsewhere,   // another user saved the slip after it was opened
        DeletedElsewhere,   // another user deleted it
        LockedCollection,   // a collection that a later collection of the customer locked
        AccountMissing,     // the customer's account was deleted meanwhile
        ItemMissing,        // a line's stock item was deleted meanwhile
        SettledLines,       // deleting a slip whose lines a collection settled
        SettledCustomer,    // giving a slip whose lines a collection settled another customer
    };
    SlipRefused(Reason reason, const QString& message, int lineId = 0)
        : Error(message), m_reason(reason), m_lineId(lineId) {}
    Reason reason() const { return m_reason; }
    int lineId() const { return m_lineId; } // the working line concerned, 0 for none

private:
    Reason m_reason;
    int m_lineId;
};

// The texts of the refusals.
struct SlipMessages {
    static const QString kNoCustomer;       // "Cari Seçilmemiş"
    static const QString kChangedElsewhere; // the slip was saved by someone else meanwhile
    static const QString kDeletedElsewhere; // the slip was deleted meanwhile
    static const QString kAccountMissing;   // "%1": the customer's title
    static const QString kItemMissing;      // "%1": the line's label
};

// The header as the window holds it (the slip list's current row).
struct SlipHeader {
    QDateTime date;        // Tarih
    QString customerCode;  // CariKod
    QString customerTitle; // CariUnv
    QString customerType;  // CariTipi
    QString group;         // Grup
    QString documentNo;    // BelgeNo
    QString vehicle;       // Arac
    QString note;          // Aciklama
    QString createdStamp;  // CreaInf, written for a new slip
};

// The ASG person a sale is credited to (the ASG list's current entry); empty for none.
struct AsgEntry {
    QVariant id;
    QString name;
};

// What the user opened, to tell whether someone else changed the slip since.
struct OpenedSlip {
    int id = 0;
    QVariantHash header; // every TBLHareket column, as the list showed it (names in schema spelling)
    // The stored lines copied into the working table: Id, StokKod, StokGiren, StokCikan,
    // StokBFiyat, StokBKdv of each, in Id order.
    QVector<QVector<QVariant>> lines;

    // Reads the lines' part from a working table copied from the slip.
    static QVector<QVector<QVariant>> readLines(db::Connection& c, const QString& table);
};

struct SaveRequest {
    SlipKind kind = SlipKind::Sale;
    SlipHeader header;
    QString workingTable;
    std::optional<OpenedSlip> opened; // nothing for a new slip
    AsgEntry asg;                     // sales only
    QString user;                     // the login user, for the stamps
    QDateTime now;
    DateForm stampForm; // the date form in force, for the header's ModiInf
};

struct SaveResult {
    int id = 0;
    Money total;
    QString modifiedStamp; // the header's ModiInf
    int storedLines = 0;
};

// Checks, then stores the slip in one transaction (a savepoint inside a caller's transaction).
// Rows another workstation holds are waited for as db/SaveRetry.h describes.
SaveResult saveSlip(db::Connection& c, const SaveRequest& request);

// The header's values every line of its slip repeats, each named after its column with a "p"
// in front: RefId (the slip), Tarih, CariKod, CariUnv, CariTipi, Arac, BelgeNo.
QList<std::pair<QString, QVariant>> lineHeaderParams(const SlipHeader& h, int id, const QVariant& day);

// Lines and ledger entries write an empty text where the header has none.
inline QVariant lineText(const QString& s) {
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}
// The header keeps an empty field empty (null), as posting the row would.
inline QVariant headerText(const QString& s) {
    return s.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(s);
}

// True when two values of a column of this type are the same stored value (null and an empty
// text are; a fixed-width text ignores its padding; amounts compare exactly).
bool sameStoredValue(const QString& column, const QVariant& a, const QVariant& b);

} // namespace kalvo::slips
