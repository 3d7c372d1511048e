#pragma once
// Turns values into the text a report prints, always with the Turkish locale whatever the
// machine's: 1.234,56 and 07.03.2018.
//
// Number formats use the familiar picture characters: '0' a digit always shown, '#' a digit
// shown when significant, ',' the thousands separator, '.' the decimal separator; anything
// else is literal ("#,##0.00 TL"). Up to three sections separated by ';' apply to positive,
// negative and zero values. "C" is the locale's currency form (₺1.234,56). Date formats use
// d, M, y, h, m, s (a lower-case "mm" between d and y is taken as the month, as older
// layouts write it).
#include <QLocale>
#include <QString>
#include <QVariant>

namespace kalvo::report {

class Formatter {
public:
    static const QLocale& locale();
    static QString format(const QVariant& value, const QString& format);
    static QString display(const QVariant& value); // no format given
    static QString formatNumber(double value, const QString& picture);
    static double roundHalfUp(double value, int places);
    static bool isNumber(const QVariant& value);
    static bool isDate(const QVariant& value);
    static QString toUpper(const QString& text); // Turkish dotted and dotless i
    static QString toLower(const QString& text);

private:
    static QString formatNumberOnce(double value, const QString& picture);
};

} // namespace kalvo::report
