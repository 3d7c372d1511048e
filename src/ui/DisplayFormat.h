#pragma once
// DisplayFormat: how a grid cell or an editor shows a value, always with the Turkish locale
// whatever the machine's locale is. A format is written as the lists declare it:
//
//   ""            whole numbers as they are ("1234": codes, rates), other numbers (quantities)
//                 in the general form with thousands separated ("1.500,5"), dates in the date
//                 display form, texts as they are
//   "000000"      whole numbers padded with zeros ("000042")
//   "#,##0.00"    thousands separated, two decimals ("1.234,50"); "#,##0.#" and "#,##0.###"
//                 keep at most one or three decimals, dropping trailing zeros ("1.234,5")
//   "currency"    two decimals and the currency mark: "1.234,56 TL"
//   "date"        the session's date display form (dd.MM.yyyy unless a statement changed it)
//   "datetime"    the same followed by HH:mm:ss
//   "dd.MM.yyyy"  any other pattern with d/M/y/H/m/s letters is a fixed date-time pattern
//
// parseNumber() reads what a user types in such a cell ("1.234,5" or "1234,5"; a dot alone is
// taken as the decimal mark when there is no comma and it cannot be a thousands separator).
#include "app/DateForm.h"

#include <QLocale>
#include <QString>
#include <QVariant>
#include <optional>

namespace kalvo::ui {

class DisplayFormat {
public:
    enum class Kind { General, ZeroPadded, Number, Currency, Date, DateTime, Pattern };

    DisplayFormat() = default;
    explicit DisplayFormat(const QString& format);

    Kind kind() const { return m_kind; }
    const QString& text() const { return m_text; }
    bool isNumeric() const;
    int width() const { return m_width; }             // ZeroPadded: digits
    int minDecimals() const { return m_minDecimals; } // Number
    int maxDecimals() const { return m_maxDecimals; } // Number
    bool isGrouped() const { return m_grouped; }      // Number: thousands separated

    // The value as shown; dates use dates when the format does not fix a pattern itself.
    QString format(const QVariant& value, const DateForm& dates = DateForm::display()) const;

    // The locale every number and date is shown in.
    static const QLocale& locale();
    // "1.234,56" (two decimals, thousands separated); the form of "#,##0.00".
    static QString money(double value);
    // A number as an editor shows it for typing over: "1500,5", no thousands separator.
    static QString plainNumber(double value);
    // A number typed the Turkish way; nullopt when the text is not a number. Empty text is nullopt.
    static std::optional<double> parseNumber(const QString& text);
    // The currency mark written after amounts in the "currency" format.
    static QString currencySuffix();

private:
    Kind m_kind = Kind::General;
    QString m_text;
    int m_width = 0;       // ZeroPadded: digits
    int m_minDecimals = 0; // Number
    int m_maxDecimals = 0; // Number
    bool m_grouped = false;
};

} // namespace kalvo::ui
