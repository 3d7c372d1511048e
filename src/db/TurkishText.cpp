#include "db/TurkishText.h"

#include <QList>
#include <algorithm>
#include <array>

namespace kalvo::tr {
namespace {

char32_t foldChar(char32_t c) {
    switch (c) {
    case U'I':
        return U'ı';
    case U'İ':
        return U'i';
    default:
        break;
    }
    if (c < 0x80) {
        return (c >= U'A' && c <= U'Z') ? c + 32 : c;
    }
    return QChar::toLower(c);
}

char32_t upperChar(char32_t c) {
    switch (c) {
    case U'i':
        return U'İ';
    case U'ı':
        return U'I';
    default:
        break;
    }
    if (c < 0x80) {
        return (c >= U'a' && c <= U'z') ? c - 32 : c;
    }
    return QChar::toUpper(c);
}

// Order of the letters after folding; anything not listed sorts after them by code point.
constexpr std::u32string_view kAlphabet = U"0123456789aâbcçdefgğhıiîjklmnoöpqrsştuûüvwxyz";

std::array<unsigned, 128> makeAsciiWeights() {
    std::array<unsigned, 128> w{};
    for (unsigned c = 0; c < 128; ++c) {
        w[c] = c; // punctuation and blanks sort before digits and letters
    }
    for (size_t i = 0; i < kAlphabet.size(); ++i) {
        if (kAlphabet[i] < 128) {
            w[kAlphabet[i]] = 1000 + static_cast<unsigned>(i);
        }
    }
    for (unsigned c = 'A'; c <= 'Z'; ++c) {
        if (c != 'I') { // "I" folds to the dotless "ı", outside this table; set below
            w[c] = w[foldChar(c)];
        }
    }
    w['I'] = 1000 + static_cast<unsigned>(kAlphabet.find(U'ı'));
    return w;
}

const std::array<unsigned, 128> kAsciiWeights = makeAsciiWeights();

unsigned weightByAlphabet(char32_t c) {
    const char32_t f = foldChar(c);
    const size_t pos = kAlphabet.find(f);
    if (pos != std::u32string_view::npos) {
        return 1000 + static_cast<unsigned>(pos);
    }
    return 2000 + static_cast<unsigned>(f);
}

// Every letter of Turkish text (ASCII, Latin-1 and Latin Extended-A: ç, ğ, ı, İ, ö, ş, ü, â, î,
// û) weighed once, so that comparing titles neither folds nor searches the alphabet.
constexpr char32_t kTabledChars = 0x180;

std::array<unsigned, kTabledChars> makeLatinWeights() {
    std::array<unsigned, kTabledChars> w{};
    for (char32_t c = 0; c < kTabledChars; ++c) {
        w[c] = c < 128 ? kAsciiWeights[c] : weightByAlphabet(c);
    }
    return w;
}

const std::array<unsigned, kTabledChars> kLatinWeights = makeLatinWeights();

unsigned weight(char32_t c) {
    return c < kTabledChars ? kLatinWeights[c] : weightByAlphabet(c);
}

// Decodes one UTF-8 sequence; malformed bytes are taken one by one.
char32_t nextUtf8(std::string_view s, size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    auto cont = [&](size_t k) { return static_cast<unsigned char>(s[i + k]) & 0x3Fu; };
    if (b0 < 0x80) {
        i += 1;
        return b0;
    }
    if ((b0 & 0xE0) == 0xC0 && i + 1 < s.size()) {
        const char32_t c = ((b0 & 0x1Fu) << 6) | cont(1);
        i += 2;
        return c;
    }
    if ((b0 & 0xF0) == 0xE0 && i + 2 < s.size()) {
        const char32_t c = ((b0 & 0x0Fu) << 12) | (cont(1) << 6) | cont(2);
        i += 3;
        return c;
    }
    if ((b0 & 0xF8) == 0xF0 && i + 3 < s.size()) {
        const char32_t c = ((b0 & 0x07u) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
        i += 4;
        return c;
    }
    i += 1;
    return b0;
}

template <typename Next> int compareSequences(Next nextA, Next nextB) {
    for (;;) {
        const char32_t a = nextA();
        const char32_t b = nextB();
        if (a == 0 || b == 0) {
            return (a == 0 ? 0 : 1) - (b == 0 ? 0 : 1);
        }
        const unsigned wa = weight(a);
        const unsigned wb = weight(b);
        if (wa != wb) {
            return wa < wb ? -1 : 1;
        }
    }
}

QString mapChars(const QString& s, char32_t (*f)(char32_t)) {
    QList<uint> chars = s.toUcs4();
    for (uint& c : chars) {
        c = f(c);
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), chars.size());
}

// One character of a LIKE pattern, decoded strictly: an overlong form, a surrogate, a value past
// U+10FFFF or a cut-off sequence is no character at all (kNotUtf8).
constexpr char32_t kNotUtf8 = 0xFFFFFFFF;

char32_t nextStrictUtf8(std::string_view s, size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        i += 1;
        return b0;
    }
    size_t length = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, c = b0 & 0x1Fu, least = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, c = b0 & 0x0Fu, least = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, c = b0 & 0x07u, least = 0x10000;
    } else {
        return kNotUtf8;
    }
    if (s.size() - i < length) {
        return kNotUtf8;
    }
    for (size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            return kNotUtf8;
        }
        c = (c << 6) | (b & 0x3Fu);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return kNotUtf8;
    }
    i += length;
    return c;
}

// A byte that does not start a sound sequence, as a value no character has.
char32_t strayByte(char b) {
    return char32_t{0x110000} + static_cast<unsigned char>(b);
}

// A character of stored text for LIKE, folded. A byte that does not start a sound sequence stands
// for itself, outside the range of characters, so that it equals no character of a pattern
// (a pattern is sound UTF-8) while "_" still takes it as one.
char32_t nextTextChar(std::string_view s, size_t& i) {
    const size_t at = i;
    const char32_t c = nextStrictUtf8(s, i);
    if (c == kNotUtf8) {
        i = at + 1;
        return strayByte(s[at]);
    }
    return foldChar(c);
}

struct PatternItem {
    enum Kind { Any, One, Literal } kind;
    char32_t folded; // the character a literal matches, folded
    size_t next;     // where the next item starts
};

PatternItem nextPatternItem(std::string_view p, size_t pi, char32_t esc) {
    size_t next = pi;
    const char32_t c = nextStrictUtf8(p, next);
    if (c == kNotUtf8) { // only when a caller skipped the check: the byte matches nothing sound
        return {PatternItem::Literal, strayByte(p[pi]), pi + 1};
    }
    if (esc != 0 && foldChar(c) == esc && next < p.size()) {
        size_t after = next;
        const char32_t literal = nextStrictUtf8(p, after);
        if (literal == kNotUtf8) {
            return {PatternItem::Literal, strayByte(p[next]), next + 1};
        }
        return {PatternItem::Literal, foldChar(literal), after};
    }
    if (c == U'%') {
        return {PatternItem::Any, 0, next};
    }
    if (c == U'_') {
        return {PatternItem::One, 0, next};
    }
    return {PatternItem::Literal, foldChar(c), next};
}

// LIKE on UTF-8 as the database hands it over, folding each character as it is read and
// allocating nothing, so a search over a million rows costs a comparison per row. A typed
// pattern must not hang or crash the program: no recursion, and only the last "%" is retried
// (the classic backtracking of wildcard matching), so the time is at most text × pattern.
bool likeUtf8Match(std::string_view t, std::string_view p, char32_t esc) {
    size_t ti = 0;
    size_t pi = 0;
    size_t retryPattern = std::string_view::npos; // just after the last "%" seen
    size_t retryText = 0;                         // where that "%" began taking text
    for (;;) {
        if (pi < p.size()) {
            const PatternItem item = nextPatternItem(p, pi, esc);
            if (item.kind == PatternItem::Any) {
                retryPattern = item.next;
                retryText = ti;
                pi = item.next;
                continue;
            }
            if (ti < t.size()) {
                size_t tn = ti;
                const char32_t tc = nextTextChar(t, tn);
                if (item.kind == PatternItem::One || tc == item.folded) {
                    ti = tn;
                    pi = item.next;
                    continue;
                }
            }
        } else if (ti == t.size()) {
            return true;
        }
        // A mismatch: the last "%" takes one character more, or the match fails.
        if (retryPattern == std::string_view::npos || retryText >= t.size()) {
            return false;
        }
        nextTextChar(t, retryText);
        ti = retryText;
        pi = retryPattern;
    }
}

} // namespace

QString lower(const QString& s) {
    return mapChars(s, foldChar);
}
QString upper(const QString& s) {
    return mapChars(s, upperChar);
}

int compare(const QString& a, const QString& b) {
    qsizetype ia = 0;
    qsizetype ib = 0;
    auto from = [](const QString& s, qsizetype& i) {
        return [&s, &i]() -> char32_t {
            if (i >= s.size()) {
                return 0;
            }
            const QChar c = s[i++];
            if (c.isHighSurrogate() && i < s.size() && s[i].isLowSurrogate()) {
                return QChar::surrogateToUcs4(c, s[i++]);
            }
            return c.unicode() == 0 ? 0xFFFD : c.unicode();
        };
    };
    return compareSequences(from(a, ia), from(b, ib));
}

int compareUtf8(std::string_view a, std::string_view b) {
    size_t ia = 0;
    size_t ib = 0;
    // Plain ASCII on both sides (codes, numbers, most of a title) by the table alone: the same
    // weights the loop below gives, without decoding. A NUL, a non-ASCII byte or an end goes on
    // below from the same place.
    while (ia < a.size() && ib < b.size()) {
        const auto ca = static_cast<unsigned char>(a[ia]);
        const auto cb = static_cast<unsigned char>(b[ib]);
        if (ca >= 0x80 || cb >= 0x80 || ca == 0 || cb == 0) {
            break;
        }
        if (ca != cb) {
            const unsigned wa = kAsciiWeights[ca];
            const unsigned wb = kAsciiWeights[cb];
            if (wa != wb) {
                return wa < wb ? -1 : 1;
            }
        }
        ++ia;
        ++ib;
    }
    auto from = [](std::string_view s, size_t& i) {
        return [s, &i]() -> char32_t {
            if (i >= s.size()) {
                return 0;
            }
            const char32_t c = nextUtf8(s, i);
            return c == 0 ? 0xFFFD : c;
        };
    };
    return compareSequences(from(a, ia), from(b, ib));
}

QString typedPrefixPattern(const QString& typed) {
    return QString(typed).replace(u'\\', QStringLiteral("\\\\")) + u'%';
}

bool like(const QString& text, const QString& pattern, QChar escape) {
    return likeUtf8(text.toUtf8().toStdString(), pattern.toUtf8().toStdString(), escape.unicode());
}

bool likeUtf8(std::string_view text, std::string_view pattern, char32_t escape) {
    return likeUtf8Match(text, pattern, escape == 0 ? 0 : foldChar(escape));
}

LikePatternFault likePatternFault(std::string_view pattern) {
    if (pattern.size() > MaxLikePatternBytes) {
        return LikePatternFault::TooLong;
    }
    for (size_t i = 0; i < pattern.size();) {
        if (nextStrictUtf8(pattern, i) == kNotUtf8) {
            return LikePatternFault::NotUtf8;
        }
    }
    return LikePatternFault::None;
}

std::string foldUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t at = i;
        char32_t c = nextStrictUtf8(text, i);
        if (c == kNotUtf8) {
            i = at + 1;
            c = 0xFFFD;
        } else {
            c = foldChar(c);
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool contains(const QString& text, const QString& needle) {
    return lower(text).contains(lower(needle));
}

bool startsWith(const QString& text, const QString& prefix) {
    return lower(text).startsWith(lower(prefix));
}

} // namespace kalvo::tr
