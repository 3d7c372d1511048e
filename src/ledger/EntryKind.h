#pragma once
// The three manual ledger entries (a debit, a credit and a cash collection on a money account)
// differ only in data: their window's names and captions, the fields they show, the field that
// has the focus first, the amount column "Tutar:" writes and the one zeroed on saving, whether
// an ASG person is recorded, and whether the button beside "İşlem Türü:" opens the list of
// transaction types. One entry window and one saving routine read this table.
#include <QString>
#include <optional>

namespace kalvo::ledger {

enum class EntryKind { Debit, Credit, Collection };

// The entry fields, in focus order.
enum class EntryField { Date, Code, Title, TransactionType, Asg, Description, Document, Plate, Amount };

struct EntryLayout {
    EntryKind kind;
    QString windowName;       // objectName: CariBorcForm1, CariAlacakForm1, CariTahsilForm1
    QString caption;          // window caption
    QString frameCaption;     // caption of the frame around the fields
    QString tipi;             // TBLHesap.Tipi of its rows
    QString amountField;      // the column "Tutar:" is bound to
    QString zeroedField;      // the other amount column, set to 0 on saving
    bool showsAsg;            // an "ASG:" picker
    bool showsDocument;       // "Belge No:" and "Plaka:"
    bool recordsAsg;          // saving writes AsgId / AsgAdiSoyadi from the ASG list
    bool typeButtonOpensList; // the button beside "İşlem Türü:" shows the transaction types
    EntryField firstFocus;

    bool shows(EntryField field) const;
};

const EntryLayout& entryLayout(EntryKind kind);

// The entry kind that writes rows of this Tipi; none for rows made by slips and collections.
std::optional<EntryKind> entryKindOf(const QString& tipi);

} // namespace kalvo::ledger
