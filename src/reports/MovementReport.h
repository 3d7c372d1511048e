#pragma once
// The purchase/sale movement report (ASRap1): every stock line of sales, purchases and
// collections with the manual ledger entries, and beside them the open quantities of the
// chosen accounts before the period (carry-forward) and within it.
#include "reports/ResultSource.h"

#include <QDate>

namespace kalvo::reports {

struct MovementOptions {
    QDate start, end;                       // either may be null: that side is open
    QString title;                          // beginning of CariUnv ("%" first: anywhere in it)
    QString group;                          // Grup
    QString asg;                            // AsgAdiSoyadi
    QString kind = kAll;                    // "Tümü", "Tahsilat", "Alış", "Satış"
    QString type = QStringLiteral("LİTRE"); // CariTipi; "Tümü": any
};

struct MovementResult {
    Rows movements; // frDBDataSet1, by date and Id
    Rows carried;   // frDevir: open quantities before the period
    Rows period;    // frMiktarlar: open quantities of the period
};

class MovementReport {
public:
    static const QStringList kKinds; // "Tümü", "Tahsilat", "Alış", "Satış"
    static MovementResult run(db::Connection& connection, const MovementOptions& options);
    // The columns of the two quantity lists.
    static QStringList quantityColumns();
};

} // namespace kalvo::reports
