/*
 * Turns a format text into a Kind and its parameters once, in the constructor, and renders each
 * value by that Kind in format(). Numbers use a Turkish locale, with or without grouping. Amounts
 * of at most four decimals go through Money, so they round on their decimal digits. Dates use the
 * DateForm passed in, unless the format fixes a pattern itself. parseNumber() reads typed text
 * back and does not depend on any format instance.
 */
#include "ui/DisplayFormat.h"

#include "base/Money.h"
#include "report/Formatter.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cmath>

using namespace Qt::StringLiterals;

namespace kalvo::ui {

namespace {

const QLocale& ungroupedLocale() {
    // A Turkish locale copy with the group separator turned off, built once.
    static const QLocale l = [] {
        QLocale t(QLocale::Turkish, QLocale::Turkey);
        t.setNumberOptions(QLocale::OmitGroupSeparator);
        return t;
    }();
    return l;
}

// Drops trailing zeros after the decimal comma, keeping at least keep decimals.
QString trimDecimals(QString s, int keep) {
    const qsizetype comma = s.indexOf(u',');
    if (comma < 0) {
        return s;
    }
    qsizetype end = s.size();
    // Example: "1.234,500" with keep 1 stops at "1.234,5"; "12,00" with keep 0 falls back to the
    // comma and becomes "12".
    while (end > comma + 1 + keep && s.at(end - 1) == u'0') {
        --end;
    }
    if (end == comma + 1) {
        end = comma; // no decimals left: no comma either
    }
    s.truncate(end);
    return s;
}

QDateTime asDateTime(const QVariant& v) {
    if (v.typeId() == QMetaType::QDateTime) {
        return v.toDateTime();
    }
    if (v.typeId() == QMetaType::QDate) {
        // A date becomes midnight of that day, which format() shows as a date alone; any other
        // type gives an invalid value.
        return QDateTime(v.toDate(), QTime(0, 0));
    }
    return {};
}

} // namespace

DisplayFormat::DisplayFormat(const QString& format) : m_text(format.trimmed()) {
    const QString f = m_text;
    static const QRegularExpression zeros(uR"(^0+$)"_s);
    static const QRegularExpression number(uR"(^[#,]*0*(\.(0*)(#*))?$)"_s);
    static const QRegularExpression dateLetters(uR"([dMyHhms])"_s);
    // Checks run in order: the keywords first (any case), then zeros, then number masks, then date
    // letters; text that matches none stays General.
    if (f.isEmpty()) {
        m_kind = Kind::General;
    } else if (f.compare(u"currency"_s, Qt::CaseInsensitive) == 0) {
        m_kind = Kind::Currency;
    } else if (f.compare(u"date"_s, Qt::CaseInsensitive) == 0) {
        m_kind = Kind::Date;
    } else if (f.compare(u"datetime"_s, Qt::CaseInsensitive) == 0) {
        m_kind = Kind::DateTime;
    } else if (zeros.match(f).hasMatch() && f.size() > 1) {
        m_kind = Kind::ZeroPadded;
        m_width = static_cast<int>(f.size());
    } else if (const auto m = number.match(f); m.hasMatch() && (f.contains(u'0') || f.contains(u'#'))) {
        m_kind = Kind::Number;
        m_grouped = f.contains(u',');
        // For "#,##0.00" group 2 is "00" and group 3 is empty, giving 2 to 2 decimals; for
        // "#,##0.###" it gives 0 to 3.
        m_minDecimals = static_cast<int>(m.captured(2).size());
        m_maxDecimals = m_minDecimals + static_cast<int>(m.captured(3).size());
    } else if (dateLetters.match(f).hasMatch()) {
        m_kind = Kind::Pattern;
    }
}

bool DisplayFormat::isNumeric() const {
    return m_kind == Kind::ZeroPadded || m_kind == Kind::Number || m_kind == Kind::Currency;
}

const QLocale& DisplayFormat::locale() {
    static const QLocale l(QLocale::Turkish, QLocale::Turkey);
    return l;
}

QString DisplayFormat::currencySuffix() {
    return u" TL"_s;
}

QString DisplayFormat::money(double value) {
    if (const auto amount = Money::tryFromDouble(value)) {
        return amount->format(2);
    }
    // When Money::tryFromDouble gives no amount, the grouped Turkish locale formats the double
    // with two decimals.
    return locale().toString(value, 'f', 2);
}

QString DisplayFormat::plainNumber(double value) {
    // 'g' with 15 significant digits drops trailing zeros: 1500.5 gives "1500,5".
    return ungroupedLocale().toString(value, 'g', 15);
}

QString DisplayFormat::format(const QVariant& value, const DateForm& dates) const {
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    const QDateTime dt = asDateTime(value);
    bool ok = false;
    switch (m_kind) {
    case Kind::General:
        if (dt.isValid()) {
            // A date-time at exactly midnight is shown as a date alone.
            return dt.time() == QTime(0, 0) ? dates.formatDate(dt.date()) : dates.formatDateTime(dt);
        }
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
            return locale().toString(value.toDouble(), 'g', 15); // a quantity, read like an amount
        }
        if (value.typeId() == QMetaType::Bool) {
            // Booleans show nothing in General.
            return {};
        }
        // Integers and text come through toString() unchanged, so 1234 stays "1234" with no
        // grouping.
        return value.toString();
    case Kind::ZeroPadded: {
        const qlonglong n =
            report::Formatter::isNumber(value) ? std::llround(value.toDouble()) : value.toLongLong(&ok);
        const QString digits = QString::number(n < 0 ? -n : n).rightJustified(m_width, u'0');
        // The sign stays outside the padding: -42 at width 6 gives "-000042".
        return n < 0 ? u'-' + digits : digits;
    }
    case Kind::Number:
    case Kind::Currency: {
        double d = value.toDouble(&ok);
        if (!ok) {
            // A value that is no number is shown as its text.
            return value.toString();
        }
        const int decimals = m_kind == Kind::Currency ? 2 : m_maxDecimals;
        // An amount (a value of at most four decimals) rounds half away from zero on its
        // decimal digits, as a person does: 1,005 shows 1,01, where the binary value says 1,00.
        const auto amount = Money::tryFromDouble(d);
        // Money is used only when it holds the double exactly; otherwise the locale path below
        // formats it.
        if (decimals <= 4 && amount && amount->toDouble() == d) {
            const QString s = amount->format(decimals, m_grouped || m_kind == Kind::Currency);
            return m_kind == Kind::Currency ? s + currencySuffix() : trimDecimals(s, m_minDecimals);
        }
        const double scale = std::pow(10.0, decimals);
        // Example: -0.001 at two decimals rounds to zero and is shown as "0,00".
        if (std::round(d * scale) == 0.0) {
            d = 0.0; // no "-0,00"
        }
        // Currency is always grouped; a Number is grouped only when its mask had a comma.
        const QLocale& l = m_grouped || m_kind == Kind::Currency ? locale() : ungroupedLocale();
        QString s = l.toString(d, 'f', decimals);
        if (m_kind == Kind::Currency) {
            return s + currencySuffix();
        }
        return trimDecimals(s, m_minDecimals);
    }
    case Kind::Date:
        return dt.isValid() ? dates.formatDate(dt.date()) : value.toString();
    case Kind::DateTime:
        return dt.isValid() ? dates.formatDateTime(dt) : value.toString();
    case Kind::Pattern:
        // The format text itself is the pattern, in the Turkish locale, so MMMM gives Turkish
        // month names.
        return dt.isValid() ? locale().toString(dt, m_text) : value.toString();
    }
    // Reached only for a Kind outside the listed values.
    return value.toString();
}

std::optional<double> DisplayFormat::parseNumber(const QString& text) {
    QString s = text.trimmed();
    // A trailing currency mark in any case is dropped, and so are spaces and no-break spaces, so
    // "1 234,5 TL" reads as 1234.5.
    if (s.endsWith(u"TL"_s, Qt::CaseInsensitive)) {
        s.chop(2);
    }
    s.remove(u'₺');
    s.remove(u' ');
    s.remove(QChar(0x00A0));
    if (s.isEmpty()) {
        return std::nullopt;
    }
    static const QRegularExpression thousandsOnly(uR"(^[-+]?\d{1,3}(\.\d{3})+$)"_s);
    // With a comma present, dots are thousands and the comma is the decimal mark: "1.234,5"
    // becomes "1234.5".
    if (s.contains(u',')) {
        s.remove(u'.');
        s.replace(u',', u'.');
    } else if (thousandsOnly.match(s).hasMatch()) {
        s.remove(u'.');
    }
    bool ok = false;
    const double d = s.toDouble(&ok);
    // Infinities and NaN are refused along with text that does not parse.
    if (!ok || !std::isfinite(d)) {
        return std::nullopt;
    }
    return d;
}

} // namespace kalvo::ui
