/*
 * Maps a slip kind to the fixed set of names, columns and texts that the shared window and the
 * shared save read. It also maps a stored slip type text back to its kind.
 */
#include "slips/SlipKind.h"

using namespace Qt::StringLiterals;

namespace kalvo::slips {

// Both tables are function-local statics, built on the first call, so the returned reference stays
// valid for the whole program. Any kind other than Purchase gets the sale table.
const SlipKindInfo& SlipKindInfo::of(SlipKind kind) {
    static const SlipKindInfo purchase{
        .kind = SlipKind::Purchase,
        .windowName = u"AHForm1"_s,
        .caption = u"Alış Fişi"_s,
        .pageCaption = u"Alış İşlemi"_s,
        .slipType = u"Alış"_s,
        .quantityField = u"StokGiren"_s,
        .otherQuantity = u"StokCikan"_s,
        .headerAmountField = u"Alacak"_s,
        .ledgerType = u"Alış İşlem"_s,
        .ledgerKind = u"A. Alacak"_s,
        .ledgerAmountField = u"Alacak"_s,
        .noteSuffix = u" Nolu Alış Fişi"_s,
        .newTablePrefix = u"#VTHDi"_s,
        .newLinesSql = u"Select * From {T}"_s,
        .footerLabel = u"Ulk Yazılım "_s,
        .hasAsg = false,
        .rowIndicator = false,
    };
    static const SlipKindInfo sale{
        .kind = SlipKind::Sale,
        .windowName = u"SHForm1"_s,
        .caption = u"Satış Fişi"_s,
        .pageCaption = u"Satış İşlemi"_s,
        .slipType = u"Satış"_s,
        .quantityField = u"StokCikan"_s,
        .otherQuantity = u"StokGiren"_s,
        .headerAmountField = u"Borc"_s,
        .ledgerType = u"Satış İşlem"_s,
        .ledgerKind = u"S. Borç"_s,
        .ledgerAmountField = u"Borc"_s,
        .noteSuffix = u" Nolu Satış Fişi"_s,
        .newTablePrefix = u"#VTHD"_s,
        .newLinesSql = u"Select * From {T}  "_s,
        .footerLabel = u"Ulk Yazılım 2011 -2018"_s,
        .hasAsg = true,
        .rowIndicator = true,
    };
    return kind == SlipKind::Purchase ? purchase : sale;
}

// The match is an exact text comparison: "Alış" finds the purchase table, while "alış" or
// "Tahsilat" give nullptr. The pointer refers to the static table that of() returns.
const SlipKindInfo* SlipKindInfo::forSlipType(const QString& text) {
    for (const SlipKind k : {SlipKind::Purchase, SlipKind::Sale}) {
        if (of(k).slipType == text) {
            return &of(k);
        }
    }
    return nullptr;
}

} // namespace kalvo::slips
