/*
 * Holds the three entry layouts in one table and answers two questions about them: which fields a
 * layout shows, and which kind writes rows of a given Tipi.
 */
#include "ledger/EntryKind.h"

using namespace Qt::StringLiterals;

namespace kalvo::ledger {

namespace {

// The order must follow EntryKind's enumerators, because entryLayout() indexes this array by the
// kind's value.
const EntryLayout kLayouts[] = {
    {.kind = EntryKind::Debit,
     .windowName = u"CariBorcForm1"_s,
     .caption = u"Borç Dekontu"_s,
     .frameCaption = u"Cari Borç İşlemi"_s,
     .tipi = u"Cari Borç"_s,
     .amountField = u"Borc"_s,
     .zeroedField = u"Alacak"_s,
     .showsAsg = true,
     .showsDocument = true,
     .recordsAsg = true,
     .typeButtonOpensList = true,
     .firstFocus = EntryField::Title},
    {.kind = EntryKind::Credit,
     .windowName = u"CariAlacakForm1"_s,
     .caption = u"Alacak Dekontu"_s,
     .frameCaption = u"Cari Alacak İşlemi"_s,
     .tipi = u"Cari Alacak"_s,
     .amountField = u"Alacak"_s,
     .zeroedField = u"Borc"_s,
     .showsAsg = false,
     .showsDocument = true,
     .recordsAsg = true, // although its window has no ASG field
     .typeButtonOpensList = true,
     .firstFocus = EntryField::Date},
    {.kind = EntryKind::Collection,
     .windowName = u"CariTahsilForm1"_s,
     .caption = u"Cari Tahsilat"_s,
     .frameCaption = u"Cari Tahsilat İşlemi"_s,
     .tipi = u"C/H Tahsil"_s,
     .amountField = u"Alacak"_s,
     .zeroedField = u"Borc"_s,
     .showsAsg = false,
     .showsDocument = false,
     .recordsAsg = false,
     .typeButtonOpensList = false,
     .firstFocus = EntryField::Title},
};

} // namespace

// Date, Code, Title, TransactionType, Description and Amount show in every kind, and Plate shows
// together with Document.
bool EntryLayout::shows(EntryField field) const {
    switch (field) {
    case EntryField::Asg:
        return showsAsg;
    case EntryField::Document:
    case EntryField::Plate:
        return showsDocument;
    default:
        return true;
    }
}

const EntryLayout& entryLayout(EntryKind kind) {
    return kLayouts[static_cast<int>(kind)];
}

// A linear scan over the three layouts with an exact, case-sensitive match, so a Tipi that is in
// none of them, such as a slip's, gives no kind.
std::optional<EntryKind> entryKindOf(const QString& tipi) {
    for (const EntryLayout& l : kLayouts) {
        if (l.tipi == tipi) {
            return l.kind;
        }
    }
    return std::nullopt;
}

} // namespace kalvo::ledger
