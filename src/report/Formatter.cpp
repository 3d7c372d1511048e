#include "report/Formatter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include <QDateTime>
#include <QVarLengthArray>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace kalvo::report {

const QLocale& Formatter::locale() {
    static const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    return turkish;
}

bool Formatter::isNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

bool Formatter::isDate(const QVariant& v) {
    return v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime;
}

namespace {

struct Picture {
    QString prefix, suffix;
    int minInt = 0; // '0' before the point
    bool grouping = false;
    int minFrac = 0; // '0' after the point
    int maxFrac = 0; // '0' and '#' after the point
    bool valid = false;
};

Picture parsePicture(const QString& s) {
    Picture p;
    qsizetype start = -1, end = -1;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'0' || c == u'#') {
            if (start < 0) {
                start = i;
            }
            end = i + 1;
        } else if ((c == u',' || c == u'.') && start >= 0) {
            end = i + 1;
        }
    }
    if (start < 0) {
        return p;
    }
    // A trailing ',' or '.' after the digits belongs to the suffix.
    while (end > start && (s[end - 1] == u',' || s[end - 1] == u'.')) {
        --end;
    }
    p.prefix = s.left(start);
    p.suffix = s.mid(end);
    bool afterPoint = false;
    for (qsizetype i = start; i < end; ++i) {
        const QChar c = s[i];
        if (c == u'.') {
            afterPoint = true;
        } else if (c == u',') {
            if (!afterPoint) {
                p.grouping = true;
            }
        } else if (afterPoint) {
            ++p.maxFrac;
            if (c == u'0') {
                p.minFrac = p.maxFrac;
            }
        } else if (c == u'0') {
            ++p.minInt;
        }
    }
    // More places than a double holds only print noise; a picture from the data or a damaged
    // file may ask for millions.
    p.maxFrac = std::min(p.maxFrac, 15);
    p.minFrac = std::min(p.minFrac, p.maxFrac);
    p.minInt = std::min(p.minInt, 30);
    p.valid = true;
    return p;
}

QString dateFormat(QString f) {
    // "dd.mm.yyyy": without an M or an hour, a lower-case m means the month.
    if (!f.contains(u'M') && !f.contains(u'h') && !f.contains(u'H')) {
        f.replace(u'm', u'M');
    }
    return f;
}

// What formatNumber gives for an amount of up to 14 digits, written straight into one string:
// a report formats a few numbers on every row.
QString fastNumber(double value, double magnitude, const Picture& p, bool negativeSection) {
    char digits[64];
    const auto written =
        std::to_chars(digits, digits + sizeof digits, Formatter::roundHalfUp(magnitude, p.maxFrac),
                      std::chars_format::fixed, p.maxFrac);
    const char* end = written.ptr;
    const char* intFrom = digits;
    const char* point = std::find(intFrom, end, '.');
    if (point - intFrom == 1 && *intFrom == '0' && p.minInt == 0) {
        intFrom = point; // no digit before the point
    }
    const char* fracFrom = point == end ? end : point + 1;
    const char* fracEnd = end;
    while (fracEnd - fracFrom > p.minFrac && fracEnd[-1] == '0') {
        --fracEnd;
    }
    const qsizetype intDigits = std::max<qsizetype>(point - intFrom, p.minInt);
    const qsizetype padding = intDigits - (point - intFrom);
    const QLocale& loc = Formatter::locale();
    static const QString group = loc.groupSeparator();
    static const QString decimal = loc.decimalPoint();
    const bool anyDigit = intDigits > 0 || fracEnd > fracFrom;
    bool zero = true;
    for (const char* c = intFrom; c < fracEnd; ++c) {
        zero = zero && (*c == '0' || *c == '.');
    }
    const bool sign = value < 0 && !negativeSection && !zero;
    // Written into one buffer, made a string once.
    QVarLengthArray<char16_t, 96> out;
    const auto put = [&](const QString& text) {
        out.append(reinterpret_cast<const char16_t*>(text.constData()), text.size());
    };
    if (sign) {
        out.append(u'-');
    }
    put(p.prefix);
    if (!anyDigit) {
        out.append(u'0');
    }
    for (qsizetype i = 0; i < intDigits; ++i) {
        if (p.grouping && i > 0 && (intDigits - i) % 3 == 0) {
            put(group);
        }
        out.append(i < padding ? u'0' : char16_t(intFrom[i - padding]));
    }
    if (fracEnd > fracFrom) {
        put(decimal);
        for (const char* c = fracFrom; c < fracEnd; ++c) {
            out.append(char16_t(*c));
        }
    }
    put(p.suffix);
    return QString(reinterpret_cast<const QChar*>(out.constData()), out.size());
}

// A day as "dd.MM.yyyy" writes it, without going through the locale's pattern each time.
QString dayText(const QDate& day) {
    if (!day.isValid() || day.year() < 1000 || day.year() > 9999) {
        return Formatter::locale().toString(day, u"dd.MM.yyyy"_s);
    }
    const int y = day.year(), m = day.month(), d = day.day();
    const char16_t text[10] = {
        char16_t(u'0' + d / 10),   char16_t(u'0' + d % 10),       u'.',
        char16_t(u'0' + m / 10),   char16_t(u'0' + m % 10),       u'.',
        char16_t(u'0' + y / 1000), char16_t(u'0' + y / 100 % 10), char16_t(u'0' + y / 10 % 10),
        char16_t(u'0' + y % 10)};
    return QString(reinterpret_cast<const QChar*>(text), 10);
}

bool isDayFormat(const QString& fmt) {
    return fmt == u"dd.MM.yyyy"_s || fmt == u"dd.mm.yyyy"_s;
}

} // namespace

double Formatter::roundHalfUp(double value, int places) {
    // Amounts such as 2.675 are stored a hair below their decimal value (267.49999999999997
    // hundredths): a half missed by no more than a few units of the last binary place counts
    // as a half, the way a person rounds. The allowance scales with the number, so it stays far
    // below a kuruş for the largest amounts too.
    static constexpr std::array<double, 11> powers = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
    const int clamped = std::clamp(places, -10, 10);
    const double scale = clamped >= 0 ? powers[size_t(clamped)] : std::pow(10.0, clamped);
    const double scaled = std::fabs(value) * scale;
    const double whole = std::floor(scaled);
    const double allowance = scaled * 4 * std::numeric_limits<double>::epsilon();
    const double rounded = scaled - whole >= 0.5 - allowance ? whole + 1 : whole;
    return std::copysign(rounded / scale, value);
}

QString Formatter::formatNumber(double value, const QString& pictureText) {
    // Rows repeat a few amounts (a zero in every other column): the last text made for each of
    // a few pictures is given again for the same value.
    struct Made {
        QString picture;
        quint64 bits = 0;
        QString text;
    };
    thread_local std::array<Made, 4> made;
    thread_local size_t nextMade = 0;
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (const Made& m : made) {
        if (m.bits == bits && !m.picture.isNull() && m.picture == pictureText) {
            return m.text;
        }
    }
    Made& slot = made[nextMade++ % made.size()];
    slot = {pictureText, bits, formatNumberOnce(value, pictureText)};
    return slot.text;
}

QString Formatter::formatNumberOnce(double value, const QString& pictureText) {
    QString picture = pictureText;
    bool negativeSection = false;
    if (pictureText.contains(u';')) {
        const QStringList sections = pictureText.split(u';');
        picture = sections[0];
        if (value == 0 && sections.size() > 2) {
            picture = sections[2];
        } else if (value < 0 && sections.size() > 1 && !sections[1].isEmpty()) {
            picture = sections[1];
            negativeSection = true;
        }
    }
    // A report formats thousands of values with a handful of pictures: the last few read are kept.
    thread_local std::array<std::pair<QString, Picture>, 4> recent;
    thread_local size_t next = 0;
    const Picture* found = nullptr;
    for (const auto& [text, parsed] : recent) {
        if (text == picture && !text.isNull()) {
            found = &parsed;
            break;
        }
    }
    if (!found) {
        auto& slot = recent[next++ % recent.size()];
        slot = {picture, parsePicture(picture)};
        found = &slot.second;
    }
    const Picture& p = *found;
    if (!p.valid) {
        return picture;
    }
    const double magnitude = std::fabs(value);
    // Well below 2^52 units of the last place shown, the rounded amount's nearest double is
    // never half way between two shown values, where the two ways of writing it could part.
    static constexpr std::array<double, 16> places = {1,   1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (magnitude * places[size_t(p.maxFrac)] < 1e14) {
        return fastNumber(value, magnitude, p, negativeSection);
    }
    // Round first at the shown precision, then trim optional zeros.
    const QString digits = QString::number(roundHalfUp(magnitude, p.maxFrac), 'f', p.maxFrac);
    const qsizetype point = digits.indexOf(u'.');
    QString intPart = point < 0 ? digits : digits.left(point);
    QString fracPart = p.maxFrac > 0 && point >= 0 ? digits.mid(point + 1) : QString();
    while (fracPart.size() > p.minFrac && fracPart.endsWith(u'0')) {
        fracPart.chop(1);
    }
    if (intPart == u"0"_s && p.minInt == 0) {
        intPart.clear();
    }
    while (intPart.size() < p.minInt) {
        intPart.prepend(u'0');
    }
    const QLocale& loc = locale();
    if (p.grouping) {
        const QString sep = loc.groupSeparator();
        for (qsizetype i = intPart.size() - 3; i > 0; i -= 3) {
            intPart.insert(i, sep);
        }
    }
    QString result = intPart;
    if (!fracPart.isEmpty()) {
        result += loc.decimalPoint() + fracPart;
    }
    if (result.isEmpty()) {
        result = u"0"_s;
    }
    const bool isZero =
        result.count(u'0') + result.count(loc.groupSeparator()) + result.count(loc.decimalPoint()) ==
        result.size();
    QString sign = (value < 0 && !negativeSection && !isZero) ? u"-"_s : QString();
    return sign + p.prefix + result + p.suffix;
}

QString Formatter::format(const QVariant& value, const QString& fmt) {
    // No real format is this long; one that is (from the data, through FORMAT) is not used.
    constexpr qsizetype maxFormatLength = 100;
    if (fmt.isEmpty() || value.isNull() || fmt.size() > maxFormatLength) {
        return display(value);
    }
    if (isNumber(value)) {
        if (fmt.compare(u"C"_s, Qt::CaseInsensitive) == 0 || fmt == u"currency"_s) {
            return locale().toCurrencyString(value.toDouble());
        }
        return formatNumber(value.toDouble(), fmt);
    }
    if (value.typeId() == QMetaType::QDate) {
        return isDayFormat(fmt) ? dayText(value.toDate())
                                : locale().toString(value.toDate(), dateFormat(fmt));
    }
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        return isDayFormat(fmt) && dt.isValid() ? dayText(dt.date()) : locale().toString(dt, dateFormat(fmt));
    }
    if (value.typeId() == QMetaType::QString) {
        // Text that is a plain number (as some databases hand money over) is formatted too.
        bool ok = false;
        const double d = value.toString().toDouble(&ok);
        if (ok && fmt.contains(u'0')) {
            return formatNumber(d, fmt);
        }
    }
    return display(value);
}

QString Formatter::display(const QVariant& value) {
    if (value.isNull()) {
        return {};
    }
    const QLocale& loc = locale();
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) {
            return QString::number(qint64(d));
        }
        QString s = QString::number(d, 'g', 15);
        s.replace(u'.', loc.decimalPoint());
        return s;
    }
    case QMetaType::QDate:
        return dayText(value.toDate());
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        if (dt.time() == QTime(0, 0)) {
            return dayText(dt.date());
        }
        return loc.toString(dt, u"dd.MM.yyyy HH:mm"_s);
    }
    case QMetaType::QTime:
        return loc.toString(value.toTime(), u"HH:mm"_s);
    case QMetaType::Bool:
        return value.toBool() ? u"Evet"_s : u"Hayır"_s;
    default:
        return value.toString();
    }
}

QString Formatter::toUpper(const QString& text) {
    QString s = text;
    s.replace(u'i', QChar(0x0130)).replace(QChar(0x0131), u'I');
    return s.toUpper();
}

QString Formatter::toLower(const QString& text) {
    QString s = text;
    s.replace(QChar(0x0130), u'i').replace(u'I', QChar(0x0131));
    return s.toLower();
}

} // namespace kalvo::report
