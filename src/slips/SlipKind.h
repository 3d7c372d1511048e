#pragma once
// The purchase and the sale slip are near-twins: one window class and one save serve both, and
// everything in which they differ is the data below.
#include <QString>

namespace kalvo::slips {

enum class SlipKind { Purchase, Sale };

struct SlipKindInfo {
    SlipKind kind;
    QString windowName;        // objectName of the window, and KaynakAdi of what it writes
    QString caption;           // window caption
    QString pageCaption;       // caption of the page that holds the header and the lines
    QString slipType;          // TBLHareket.IslemTuru and TBLHarDetay.IslemTuru
    QString quantityField;     // the line column "Miktar" edits
    QString otherQuantity;     // the line column this kind leaves empty
    QString headerAmountField; // the header column that carries the total besides Toplam
    QString ledgerType;        // TBLHesap.IslemTuru
    QString ledgerKind;        // TBLHesap.Tipi
    QString ledgerAmountField; // the ledger column that carries the total (the other one is 0)
    QString noteSuffix;        // TBLHesap.Aciklama is the slip number followed by this
    QString newTablePrefix;    // working line table of a new slip: prefix and a number below 9999
    QString newLinesSql;       // the line dataset's statement over a new slip's table ({T})
    QString footerLabel;       // the greyed label on the button bar
    bool hasAsg;               // the "ASG:" box, and AsgId / AsgAdiSoyadi written by the save
    bool rowIndicator;         // the line grid's row indicator column

    static const SlipKindInfo& of(SlipKind kind);
    // The kind whose slip type is text ("Alış", "Satış"); nullptr for any other.
    static const SlipKindInfo* forSlipType(const QString& text);
};

// Slip types that are not purchases or sales.
inline const QString kCollectionSlipType = QStringLiteral("Tahsilat");
// KaynakAdi of the windows of the collection subsystem.
inline const QString kCollectionSource = QStringLiteral("THForm1");
inline const QString kCollectionSlipSource = QStringLiteral("THForm2");

} // namespace kalvo::slips
