#pragma once
// The account statement (HesapRap1): ledger entries of TBLHesap chosen by period, title, group,
// ASG person, transaction type and account type, after an optional carry-forward ("Devir") row
// that sums every entry before the period under the same choices.
#include "reports/ResultSource.h"

#include <QDate>

namespace kalvo::reports {

struct StatementOptions {
    QDate start, end;                    // either may be null: that side is open
    QString title;                       // beginning of CariUnv ("%" first: anywhere in it)
    QString group;                       // Grup
    QString asg;                         // AsgAdiSoyadi
    QString kind = kAll;                 // a transaction type, compared with IslemTuru; "Tümü": any
    QString type = QStringLiteral("TL"); // CariTipi; "Tümü": any
    bool carryForward = true;            // a "Devir" row first (only with a start date)
};

class AccountStatement {
public:
    // The rows in TBLHesap's columns, ordered by date and Id, the carry-forward row first.
    static Rows run(db::Connection& connection, const StatementOptions& options);
};

} // namespace kalvo::reports
