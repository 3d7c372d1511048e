#pragma once
// Opening balances carried into a company when it starts using the program (an import): a
// money account's one ledger row of kind kOpeningLedgerKind, and a litre or corporate account's
// opening sale or purchase, whose header and lines carry the document number kOpeningDocumentNo.
// They are debts carried in, not the day's trade: what counts the sales or the goods leaving
// in a period leaves them out with these conditions, while the open quantities and balances
// (the card, the collection, the balance report) count them like any sale. The slip windows
// do not let a user give another slip this document number.
#include "db/TurkishText.h"

#include <QString>

namespace kalvo::openings {

inline const QString kOpeningDocumentNo = QStringLiteral("DEVİR"); // BelgeNo of headers and lines
inline const QString kOpeningLedgerType = QStringLiteral("Devir"); // TBLHesap.IslemTuru, Aciklama
inline const QString kOpeningLedgerKind = QStringLiteral("Devir"); // TBLHesap.Tipi

// True when a typed document number is the openings' (compared as the database compares it).
inline bool isOpeningDocumentNo(const QString& documentNo) {
    return tr::compare(documentNo.trimmed(), kOpeningDocumentNo) == 0;
}
// Said when a slip or a collection is given the openings' document number.
inline const QString kReservedDocumentNo = QStringLiteral(
    "\"DEVİR\" belge numarası aktarılan açılış bakiyelerine ayrılmıştır; başka bir Belge No yazınız.");

// A condition true for the rows of slips and lines that are not openings; `column` names
// their BelgeNo ("BelgeNo", "TBLHareket.BelgeNo").
inline QString notOpeningSlip(const QString& column = QStringLiteral("BelgeNo")) {
    return QStringLiteral("COALESCE(%1,'')<>'DEVİR'").arg(column);
}
// The same for the rows of the ledger.
inline QString notOpeningLedger(const QString& column = QStringLiteral("Tipi")) {
    return QStringLiteral("COALESCE(%1,'')<>'Devir'").arg(column);
}

} // namespace kalvo::openings
