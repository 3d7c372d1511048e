#include "base/Money.h"

#include "base/Error.h"

#include <QLocale>
#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace kalvo {

namespace {

__extension__ typedef __int128 Wide;

constexpr std::int64_t kMaxUnits = std::numeric_limits<std::int64_t>::max();
// Below this, 15 significant digits reach the fourth decimal.
constexpr double kFifteenDigitLimit = 1e11;

[[noreturn]] void throwOverflow() {
    throw Error(u"Tutar sınırı aşıldı: bir tutar en çok ±922.337.203.685.477,5807 olabilir."_s);
}

[[noreturn]] void throwNotANumber() {
    throw Error(u"Tutar hesaplanamadı: sonuç bir sayı değil."_s);
}

Wide absWide(Wide v) {
    return v < 0 ? -v : v;
}

// n ÷ d rounded half away from zero; d > 0.
Wide divideRounded(Wide n, Wide d) {
    Wide q = n / d;
    const Wide r = n % d;
    if (2 * absWide(r) >= d) {
        q += n < 0 ? -1 : 1;
    }
    return q;
}

Wide powerOfTen(int n) {
    Wide p = 1;
    for (int i = 0; i < n; ++i) {
        p *= 10;
    }
    return p;
}

std::optional<std::int64_t> narrow(Wide v) {
    if (v > kMaxUnits || v < -kMaxUnits) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(v);
}

// x × k exactly, rounded half away from zero to a whole number: x is split into its 53-bit
// integer mantissa and a power of two, so nothing is lost before the one rounding.
std::optional<std::int64_t> scaleExactly(double x, std::int64_t k) {
    if (x == 0.0 || k == 0) {
        return 0;
    }
    int exponent = 0;
    const double fraction = std::frexp(x, &exponent);
    const auto mantissa = static_cast<std::int64_t>(std::ldexp(fraction, 53)); // exact
    const Wide product = Wide(mantissa) * k;                                   // < 2^117
    const int shift = exponent - 53;
    if (shift >= 0) {
        if (shift > 62) {
            return std::nullopt;
        }
        const Wide limit = Wide(kMaxUnits) >> shift;
        if (absWide(product) > limit) {
            return std::nullopt;
        }
        return narrow(product << shift);
    }
    if (-shift > 120) {
        return 0; // far below half a unit
    }
    return narrow(divideRounded(product, Wide(1) << -shift));
}

// The rule of the header: 15 significant digits, then half away from zero at the fourth decimal.
std::optional<std::int64_t> roundToUnits(double x) {
    if (std::fabs(x) >= kFifteenDigitLimit) {
        return scaleExactly(x, Money::kScale);
    }
    // Most values are already the double of an amount (everything read from the database):
    // the rule gives that amount back, so the digits need not be written out.
    const double scaled = std::nearbyint(x * static_cast<double>(Money::kScale));
    if (scaled / static_cast<double>(Money::kScale) == x) {
        return static_cast<std::int64_t>(scaled);
    }
    char buffer[40];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific, 14);
    if (ec != std::errc()) {
        return std::nullopt;
    }
    // "-d.dddddddddddddde±XX": fifteen digits D and the exponent E; the value is D × 10^(E−14).
    const char* p = buffer;
    const bool negative = *p == '-';
    if (negative) {
        ++p;
    }
    Wide digits = 0;
    for (; p < end && *p != 'e'; ++p) {
        if (*p != '.') {
            digits = digits * 10 + (*p - '0');
        }
    }
    int exponent = 0;
    if (p == end || std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent).ec != std::errc()) {
        return std::nullopt;
    }
    if (negative) {
        digits = -digits;
    }
    // Units are D × 10^(E−10).
    const int power = exponent - 10;
    if (power >= 0) {
        return narrow(digits * powerOfTen(power)); // only 99999999999.99999 rounding up to 10^11
    }
    if (-power > 30) {
        return 0;
    }
    return narrow(divideRounded(digits, powerOfTen(-power)));
}

// Sign, whole digits and decimals already separated; decimals past the fourth round the amount.
std::optional<Money> fromParts(bool negative, QStringView whole, QStringView decimals) {
    if (whole.isEmpty() && decimals.isEmpty()) {
        return std::nullopt;
    }
    Wide units = 0;
    for (const QChar c : whole) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        units = units * 10 + (c.unicode() - '0');
        if (units > Wide(kMaxUnits)) {
            return std::nullopt;
        }
    }
    units *= Money::kScale;
    Wide place = Money::kScale / 10;
    for (qsizetype i = 0; i < decimals.size(); ++i) {
        const QChar c = decimals[i];
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        const int digit = c.unicode() - '0';
        if (place > 0) {
            units += digit * place;
            place /= 10;
        } else if (i == 4 && digit >= 5) {
            units += 1; // the fifth decimal decides: half or more rounds away from zero
        }
    }
    const auto narrowed = narrow(negative ? -units : units);
    if (!narrowed) {
        return std::nullopt;
    }
    return Money::fromUnits(*narrowed);
}

// Splits an optional leading sign off.
bool takeSign(QString& s) {
    if (s.startsWith(u'-') || s.startsWith(u'+')) {
        const bool negative = s.front() == u'-';
        s.remove(0, 1);
        return negative;
    }
    return false;
}

// A Money in a QVariant (a field set but not yet posted, a bound parameter) reads as a number
// and as plain text wherever a QVariant is asked for one.
const bool convertersRegistered = QMetaType::registerConverter<Money, double>(&Money::toDouble) &&
                                  QMetaType::registerConverter<Money, QString>(&Money::toString);

} // namespace

Money Money::fromUnits(std::int64_t units) {
    if (units == std::numeric_limits<std::int64_t>::min()) {
        throwOverflow();
    }
    return Money(units);
}

Money Money::fromWhole(std::int64_t liras) {
    std::int64_t units = 0;
    if (__builtin_mul_overflow(liras, kScale, &units)) {
        throwOverflow();
    }
    return fromUnits(units);
}

Money Money::fromDouble(double value) {
    if (!std::isfinite(value)) {
        throwNotANumber();
    }
    const auto units = roundToUnits(value);
    if (!units) {
        throwOverflow();
    }
    return Money(*units);
}

std::optional<Money> Money::tryFromDouble(double value) noexcept {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    const auto units = roundToUnits(value);
    return units ? std::optional<Money>(Money(*units)) : std::nullopt;
}

std::optional<Money> Money::parse(const QString& text) {
    QString s = text.trimmed();
    if (s.endsWith(u"TL"_s, Qt::CaseInsensitive)) {
        s.chop(2);
    }
    s.remove(u'₺');
    s.remove(u' ');
    s.remove(QChar(0x00A0));
    const bool negative = takeSign(s);
    static const QRegularExpression thousandsOnly(uR"(^\d{1,3}(\.\d{3})+$)"_s);
    const qsizetype comma = s.indexOf(u',');
    if (comma >= 0) {
        QString whole = s.left(comma);
        static const QRegularExpression grouped(uR"(^\d{1,3}(\.\d{3})*$)"_s);
        if (whole.contains(u'.') && !grouped.match(whole).hasMatch()) {
            return std::nullopt;
        }
        whole.remove(u'.');
        return fromParts(negative, whole, QStringView(s).mid(comma + 1));
    }
    if (thousandsOnly.match(s).hasMatch()) {
        s.remove(u'.');
        return fromParts(negative, s, {});
    }
    const qsizetype point = s.indexOf(u'.');
    if (point >= 0) {
        return fromParts(negative, QStringView(s).left(point), QStringView(s).mid(point + 1));
    }
    return fromParts(negative, s, {});
}

std::optional<Money> Money::fromPlainText(const QString& text) {
    QString s = text.trimmed();
    const bool negative = takeSign(s);
    const qsizetype point = s.indexOf(u'.');
    if (point >= 0) {
        return fromParts(negative, QStringView(s).left(point), QStringView(s).mid(point + 1));
    }
    return fromParts(negative, s, {});
}

std::optional<Money> Money::fromVariant(const QVariant& value) {
    if (value.isNull()) {
        return std::nullopt;
    }
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return fromWhole(value.toLongLong());
    case QMetaType::ULongLong: {
        const qulonglong whole = value.toULongLong();
        if (whole > qulonglong(kMaxUnits)) {
            throwOverflow();
        }
        return fromWhole(static_cast<std::int64_t>(whole));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return fromDouble(value.toDouble());
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString text = value.toString();
        if (const auto plain = fromPlainText(text)) {
            return plain;
        }
        return parse(text);
    }
    default:
        if (value.typeId() == qMetaTypeId<Money>()) {
            return value.value<Money>();
        }
        bool ok = false;
        const double d = value.toDouble(&ok);
        return ok ? std::optional<Money>(fromDouble(d)) : std::nullopt;
    }
}

QString Money::toString() const {
    const std::uint64_t magnitude = m_units < 0 ? std::uint64_t(-m_units) : std::uint64_t(m_units);
    QString s = QString::number(magnitude / kScale);
    std::uint64_t rest = magnitude % kScale;
    if (rest != 0) {
        QString decimals = QString::number(rest).rightJustified(4, u'0');
        while (decimals.endsWith(u'0')) {
            decimals.chop(1);
        }
        s += u'.' + decimals;
    }
    return m_units < 0 ? u'-' + s : s;
}

QString Money::format(int decimals, bool grouped) const {
    decimals = std::clamp(decimals, 0, 4);
    const Wide scale = powerOfTen(decimals);
    const Wide shown = divideRounded(m_units, powerOfTen(4 - decimals));
    const Wide magnitude = absWide(shown);
    QString whole = QString::number(static_cast<qulonglong>(magnitude / scale));
    if (grouped) {
        for (qsizetype i = whole.size() - 3; i > 0; i -= 3) {
            whole.insert(i, u'.');
        }
    }
    QString s = shown < 0 ? u'-' + whole : whole;
    if (decimals > 0) {
        s +=
            u',' + QString::number(static_cast<qulonglong>(magnitude % scale)).rightJustified(decimals, u'0');
    }
    return s;
}

Money Money::operator+(Money other) const {
    std::int64_t units = 0;
    if (__builtin_add_overflow(m_units, other.m_units, &units)) {
        throwOverflow();
    }
    return fromUnits(units);
}

Money Money::operator-(Money other) const {
    std::int64_t units = 0;
    if (__builtin_sub_overflow(m_units, other.m_units, &units)) {
        throwOverflow();
    }
    return fromUnits(units);
}

Money Money::operator-() const {
    return Money(-m_units); // the range is symmetric, so this cannot overflow
}

Money Money::times(double quantity) const {
    if (!std::isfinite(quantity)) {
        throwNotANumber();
    }
    // As written: amount × quantity in floating point, rounded once. Past 2^53 units a double
    // no longer holds the amount, and past 10^11 the product has no noise worth reading at 15
    // digits: there the exact product of units and quantity is rounded instead.
    constexpr std::int64_t exactInDouble = std::int64_t(1) << 53;
    const double product = toDouble() * quantity;
    if (m_units > -exactInDouble && m_units < exactInDouble && std::fabs(product) < kFifteenDigitLimit) {
        return fromDouble(product);
    }
    const auto units = scaleExactly(quantity, m_units);
    if (!units) {
        throwOverflow();
    }
    return Money(*units);
}

void ExactSum::add(double v) {
    ++m_count;
    // Neumaier's compensated sum, kept always so that we can fall back at any point.
    const double t = m_sum + v;
    m_comp += std::fabs(m_sum) >= std::fabs(v) ? (m_sum - t) + v : (v - t) + m_sum;
    m_sum = t;
    if (m_scaled) {
        // v is an amount of at most four decimals when it is the double nearest to one.
        const double units = std::nearbyint(v * static_cast<double>(Money::kScale));
        m_scaled = std::fabs(units) < 9.0e15 && units / static_cast<double>(Money::kScale) == v &&
                   !__builtin_add_overflow(m_units, static_cast<std::int64_t>(units), &m_units) &&
                   m_units != std::numeric_limits<std::int64_t>::min();
    }
}

double ExactSum::result() const {
    if (m_scaled) {
        return Money::fromUnits(m_units).toDouble();
    }
    return m_sum + m_comp;
}

std::optional<Money> ExactSum::exact() const {
    return m_scaled ? std::optional<Money>(Money::fromUnits(m_units)) : std::nullopt;
}

} // namespace kalvo
