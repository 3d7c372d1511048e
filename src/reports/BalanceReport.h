#pragma once
// The debit/credit balance report (CariBARap1): every account with ledger entries and its
// debit, credit and balance totals; litre and corporate accounts are valued instead by their
// open quantity at today's sale prices. Lists debtors, creditors or both; the detailed form
// prints each litre or corporate account's open items under it.
#include "base/Money.h"
#include "reports/ResultSource.h"

#include <QHash>

namespace kalvo::reports {

struct BalanceOptions {
    QString title;                                 // beginning of CariUnv ("%" first: anywhere in it)
    QString group;                                 // CariGrup1
    QString type;                                  // beginning of CariTipi; empty: every type
    QString islem = QStringLiteral("Borç/Alacak"); // "Borç/Alacak", "Borç" or "Alacak"
    bool detailed = false;
};

struct BalanceResult {
    Rows accounts; // CariKod, CariUnv, CariGrup1, CariTipi, TBorc, TAlacak, TBakiye
    // Open items of each litre or corporate account listed (detailed form only), by CariKod:
    // StokKod, StokAdi, Miktar, Satis, StkGrup, StkKdv, StkBirim, Tutar, ordered by Tutar.
    QHash<QString, Rows> items;
    static QStringList itemColumns();
};

class BalanceReport {
public:
    static const QStringList kIslemChoices; // "Borç/Alacak", "Borç", "Alacak"

    // Throws Error for an "İşlem" other than the three choices.
    static BalanceResult run(db::Connection& connection, const BalanceOptions& options);

    // One account's open items valued at today's sale prices, one statement for the account.
    static db::ResultSet openItems(db::Connection& connection, const QString& code);
    // Their value (the sum of Tutar), as one account at a time would compute it.
    static Money openValue(db::Connection& connection, const QString& code);
    static bool isValuedByQuantity(const QString& accountType); // "LİTRE" and "KURUMSAL"
};

} // namespace kalvo::reports
