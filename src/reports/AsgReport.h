#pragma once
// The ASG report (ASGRapor1): the accounts that owe money through the ledger entries of a
// period (optionally only the entries of one ASG person), each with its entries under it.
#include "reports/ResultSource.h"

#include <QDate>

namespace kalvo::reports {

struct AsgOptions {
    QDate start, end;                    // either may be null: that side is open
    QString asg;                         // AsgAdiSoyadi
    QString title;                       // beginning of the account's title ("%" first: anywhere in it)
    QString group;                       // the account's group
    QString type = QStringLiteral("TL"); // "Tümü": any
};

class AsgReport {
public:
    // One row per account whose balance over the chosen entries exceeds 0.01: CariKod, CariUnv,
    // CariTel, CariGSM, CariGrup1, CariTipi, TBakiye, and HesapKod (the entries' account code,
    // which the account rows lack when the account is gone).
    static Rows accounts(db::Connection& connection, const AsgOptions& options);
    // The entries of one listed account (every TBLHesap column), by date; not limited by group.
    static Rows entries(db::Connection& connection, const AsgOptions& options, const QString& ledgerCode);
};

} // namespace kalvo::reports
