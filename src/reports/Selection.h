#pragma once
// What a printed report covers, as its dialog's fields (or the command line's flags) were set:
// one row under the name frSecim that every report offers its templates, so a page header can
// say which period and which accounts the pages hold. The bounds are those typed, never dates
// read from the rows.
//
//   Donem      "01.03.2018 - 31.03.2018", "01.03.2018 tarihinden itibaren",
//              "31.03.2018 tarihine kadar" or "Tüm tarihler"
//   Baslangic, Bitis   the two dates (null when the field was empty)
//   Unvan, Grup, Asg, IslemTuru, Tipi, Islem   each field's text as set (empty when unused)
//   Kosullar   the choices that restrict the report, "Ünvan: ahmet   Tipi: TL"; empty when none
//   Hesap      the account ("120 Ahmet Yılmaz") when the report's rows are of one account only
#include "reports/ResultSource.h"

#include <QDate>

namespace kalvo::reports {

inline const QString kSelectionDataset = QStringLiteral("frSecim");

struct Selection {
    QDate start, end;
    QString title, group, asg, kind, type, islem;
    QString account;

    static QStringList columns();
    static QString periodText(const QDate& start, const QDate& end);
    QString choicesText() const;
    Rows row() const;
};

// "CariKod CariUnv" when every row of `rows` (carry-forward rows aside) is of one account.
QString singleAccount(const db::ResultSet& rows);

} // namespace kalvo::reports
