/*
 * Turns imported bytes into text and texts into values. The encoding is chosen by a byte order
 * mark or a stateless UTF-8 trial decode, and Windows-1254 bytes above 0x7F are looked up in the
 * 128-entry table. plainNumber brings the Turkish and the plain number forms to one dotted form,
 * which parseQuantity, parseAmount and parseWhole all go through. parseDate tries the dotted, the
 * ISO and the Excel serial form, in that order. foldHeader lowers with tr::lower before it strips
 * the marks.
 */
#include "import/TextValues.h"

#include "db/TurkishText.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cmath>

using namespace Qt::StringLiterals;

namespace kalvo::import {
namespace {

// Windows-1254 from 0x80 on: 0x80–0x9F as Windows-1252 (0 where the code page has no
// character), 0xA0–0xFF as ISO-8859-9, which is Latin-1 but for the six Turkish letters.
// Written out here rather than asked of the platform's codecs, which need not know the page.
constexpr char16_t kUpper1254[128] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152,
    0,      0,      0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
    0x0161, 0x203A, 0x0153, 0,      0,      0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0,
    0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD,
    0x00CE, 0x00CF, 0x011E, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA,
    0x00DB, 0x00DC, 0x0130, 0x015E, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x011F, 0x00F1, 0x00F2, 0x00F3, 0x00F4,
    0x00F5, 0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0131, 0x015F, 0x00FF};

// Stateless: the buffer is judged as a whole, and nothing is kept back for a later call;
// hasError() then tells whether any sequence in it was invalid.
bool isSoundUtf8(const QByteArray& bytes) {
    QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = d.decode(bytes); // decoded here: the result is lazy
    return !d.hasError();
}

bool hasBom(const QByteArray& bytes) {
    return bytes.startsWith("\xEF\xBB\xBF");
}

// Money::parse's reading of a number, kept for quantities as text in the plain form.
std::optional<QString> plainNumber(const QString& text) {
    // Worked case: " 1.234,56 TL" is trimmed, loses its "TL" (matched in any case) and then its
    // blanks, giving "1.234,56". The comma splits it into whole "1.234", which passes grouped, and
    // decimals "56", so the result is "1234.56".
    QString s = text.trimmed();
    if (s.endsWith(u"TL"_s, Qt::CaseInsensitive)) {
        s.chop(2);
    }
    s.remove(u'₺');
    s.remove(u' ');
    s.remove(QChar(0x00A0));
    if (s.isEmpty()) {
        return std::nullopt;
    }
    // thousandsOnly needs at least one group, so "1.000" becomes 1000, while "1.5" and "1.0000"
    // are left for plain to read as decimals. grouped checks only the part before a comma.
    static const QRegularExpression thousandsOnly(uR"(^[-+]?\d{1,3}(\.\d{3})+$)"_s);
    static const QRegularExpression grouped(uR"(^[-+]?\d{1,3}(\.\d{3})*$)"_s);
    static const QRegularExpression plain(uR"(^[-+]?(\d+(\.\d*)?|\.\d+)$)"_s);
    // Only the first comma splits. In "1,2,3" the second comma stays in the decimals, the text
    // becomes "1.2,3", and plain refuses it.
    const qsizetype comma = s.indexOf(u',');
    if (comma >= 0) {
        QString whole = s.left(comma);
        const QString decimals = s.mid(comma + 1);
        // A point before a comma must mark groups of three: "1.23,4" is refused here, while
        // "12.345,6" goes on as "12345.6".
        if (whole.contains(u'.') && !grouped.match(whole).hasMatch()) {
            return std::nullopt;
        }
        whole.remove(u'.');
        s = whole + u'.' + decimals;
    } else if (thousandsOnly.match(s).hasMatch()) {
        s.remove(u'.');
    }
    if (!plain.match(s).hasMatch()) {
        return std::nullopt;
    }
    return s;
}

} // namespace

// The BOM is checked first, so a file that has a BOM but holds invalid bytes is still read as
// UTF-8, and those bytes become U+FFFD. An empty buffer counts as UTF-8.
Encoding detectEncoding(const QByteArray& bytes) {
    return hasBom(bytes) || isSoundUtf8(bytes) ? Encoding::Utf8 : Encoding::Windows1254;
}

QString decodeText(const QByteArray& bytes, Encoding encoding) {
    if (encoding == Encoding::Auto) {
        encoding = detectEncoding(bytes);
    }
    if (encoding == Encoding::Utf8) {
        // The three BOM bytes are dropped before decoding.
        const QByteArray body = hasBom(bytes) ? bytes.mid(3) : bytes;
        return QString::fromUtf8(body);
    }
    // Each byte gives exactly one UTF-16 unit, so the text has as many characters as the input has
    // bytes. Table entries of 0 become U+FFFD.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        const char16_t u = b < 0x80 ? char16_t(b) : kUpper1254[b - 0x80];
        *out++ = QChar(u == 0 ? char16_t(0xFFFD) : u);
    }
    return text;
}

QByteArray encodeWindows1254(const QString& text) {
    static const QHash<char16_t, char> reverse = [] {
        QHash<char16_t, char> r;
        for (int i = 0; i < 128; ++i) {
            if (kUpper1254[i] != 0) {
                r.insert(kUpper1254[i], static_cast<char>(0x80 + i));
            }
        }
        return r;
    }();
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            bytes.append(static_cast<char>(c.unicode()));
        } else {
            bytes.append(reverse.value(c.unicode(), '?'));
        }
    }
    return bytes;
}

QString encodingName(Encoding encoding) {
    switch (encoding) {
    case Encoding::Auto:
        return u"Otomatik"_s;
    case Encoding::Utf8:
        return u"UTF-8"_s;
    case Encoding::Windows1254:
        return u"Windows-1254 (Türkçe)"_s;
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

std::optional<double> parseQuantity(const QString& text) {
    const std::optional<QString> plain = plainNumber(text);
    if (!plain) {
        return std::nullopt;
    }
    bool ok = false;
    const double d = plain->toDouble(&ok);
    // A number that does not convert, or one that is not finite, gives nothing rather than an
    // infinite quantity.
    if (!ok || !std::isfinite(d)) {
        return std::nullopt;
    }
    return d;
}

std::optional<Money> parseAmount(const QString& text) {
    // plainNumber only gates the text. Money::parse then reads the original text, so both must
    // accept it.
    if (!plainNumber(text)) {
        return std::nullopt;
    }
    return Money::parse(text);
}

std::optional<int> parseWhole(const QString& text) {
    const std::optional<double> d = parseQuantity(text);
    // "18,0" becomes 18.0, which equals its floor, and gives 18. "18,5" is refused. The 1e9 bound
    // keeps the cast within int.
    if (!d || *d != std::floor(*d) || std::abs(*d) > 1e9) {
        return std::nullopt;
    }
    return static_cast<int>(*d);
}

std::optional<QDate> parseDate(const QString& text) {
    const QString s = text.trimmed();
    // The day comes first. Either separator may stand at each place, so "1/2.2023" matches too. An
    // impossible day such as 31.02.2023 leaves d invalid and gives nothing.
    static const QRegularExpression dotted(uR"(^(\d{1,2})[./](\d{1,2})[./](\d{4})(\s.*)?$)"_s);
    static const QRegularExpression iso(uR"(^(\d{4})-(\d{2})-(\d{2})([T\s].*)?$)"_s);
    // Up to seven digits, with optional zero decimals: "45000" and "45000,00" both match. A bare
    // "2023" is taken as a serial day and lands in 1905.
    static const QRegularExpression serial(uR"(^\d{1,7}([.,]0*)?$)"_s);
    QDate d;
    if (const auto m = dotted.match(s); m.hasMatch()) {
        d = QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    } else if (const auto i = iso.match(s); i.hasMatch()) {
        d = QDate(i.captured(1).toInt(), i.captured(2).toInt(), i.captured(3).toInt());
    } else if (serial.match(s).hasMatch()) {
        // Excel counts days from 30.12.1899 (its day 60 is a 29 February 1900 that never was,
        // so days from 61 on come out right; earlier ones are no one's opening date).
        const qint64 days = s.section(QRegularExpression(u"[.,]"_s), 0, 0).toLongLong();
        // Day 0 and counts above this bound leave d invalid, so they give nothing.
        if (days >= 1 && days <= 2958465) {
            d = QDate(1899, 12, 30).addDays(days);
        }
    }
    if (!d.isValid()) {
        return std::nullopt;
    }
    return d;
}

QString formatDate(const QDate& d) {
    return d.toString(u"dd.MM.yyyy"_s);
}

QString formatQuantity(double q) {
    // 'g' with 15 significant digits drops trailing zeros: 1250.5 becomes "1250.5", then "1250,5".
    return QString::number(q, 'g', 15).replace(u'.', u',');
}

QString formatAmount(Money m) {
    // Only the decimal point is swapped; the rest is Money::toString's text.
    return m.toString().replace(u'.', u',');
}

QString foldHeader(const QString& header) {
    // Case is lowered before the switch, so only lower-case marked letters need cases. Marked
    // letters not listed, such as é, are kept as they are. "E-Posta" becomes "e-posta", and the
    // dash is dropped, giving "eposta".
    const QString lower = tr::lower(header);
    QString out;
    out.reserve(lower.size());
    for (const QChar c : lower) {
        switch (c.unicode()) {
        case u'ç':
            out += u'c';
            break;
        case u'ğ':
            out += u'g';
            break;
        case u'ı':
        case u'î':
            out += u'i';
            break;
        case u'ö':
            out += u'o';
            break;
        case u'ş':
            out += u's';
            break;
        case u'ü':
        case u'û':
            out += u'u';
            break;
        case u'â':
            out += u'a';
            break;
        default:
            if (c.isLetterOrNumber()) {
                out += c;
            }
        }
    }
    return out;
}

} // namespace kalvo::import
