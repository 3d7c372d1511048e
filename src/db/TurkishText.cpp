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

unsigned weight(char32_t c) {
    if (c < 128 && c != U'I') {
        return kAsciiWeights[c];
    }
    const char32_t f = foldChar(c);
    const size_t pos = kAlphabet.find(f);
    if (pos != std::u32string_view::npos) {
        return 1000 + static_cast<unsigned>(pos);
    }
    return 2000 + static_cast<unsigned>(f);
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

// LIKE on UTF-8 as the database hands it over, folding each character as it is read: nothing is
// allocated, so a search over a million rows costs a comparison per row, not two conversions.
bool likeUtf8From(std::string_view t, size_t ti, std::string_view p, size_t pi, char32_t esc) {
    while (pi < p.size()) {
        size_t pn = pi;
        const char32_t pc = nextUtf8(p, pn);
        if (esc != 0 && foldChar(pc) == esc && pn < p.size()) {
            const char32_t literal = nextUtf8(p, pn);
            if (ti >= t.size()) {
                return false;
            }
            if (foldChar(nextUtf8(t, ti)) != foldChar(literal)) {
                return false;
            }
            pi = pn;
            continue;
        }
        if (pc == U'%') {
            while (pi < p.size() && p[pi] == '%') {
                ++pi;
            }
            if (pi == p.size()) {
                return true;
            }
            for (size_t k = ti;;) {
                if (likeUtf8From(t, k, p, pi, esc)) {
                    return true;
                }
                if (k >= t.size()) {
                    return false;
                }
                nextUtf8(t, k);
            }
        }
        if (ti >= t.size()) {
            return false;
        }
        const char32_t tc = nextUtf8(t, ti);
        if (pc != U'_' && foldChar(pc) != foldChar(tc)) {
            return false;
        }
        pi = pn;
    }
    return ti == t.size();
}

bool likeFrom(const QString& t, qsizetype ti, const QString& p, qsizetype pi, QChar esc) {
    while (pi < p.size()) {
        const QChar pc = p[pi];
        if (!esc.isNull() && pc == esc && pi + 1 < p.size()) {
            if (ti >= t.size() || t[ti] != p[pi + 1]) {
                return false;
            }
            ++ti;
            pi += 2;
            continue;
        }
        if (pc == u'%') {
            while (pi < p.size() && p[pi] == u'%') {
                ++pi;
            }
            if (pi == p.size()) {
                return true;
            }
            for (qsizetype k = ti; k <= t.size(); ++k) {
                if (likeFrom(t, k, p, pi, esc)) {
                    return true;
                }
            }
            return false;
        }
        if (ti >= t.size()) {
            return false;
        }
        if (pc != u'_' && pc != t[ti]) {
            return false;
        }
        ++ti;
        ++pi;
    }
    return ti == t.size();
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

bool like(const QString& text, const QString& pattern, QChar escape) {
    return likeFrom(lower(text), 0, lower(pattern), 0,
                    escape.isNull() ? QChar() : lower(QString(escape)).at(0));
}

bool likeUtf8(std::string_view text, std::string_view pattern, char32_t escape) {
    return likeUtf8From(text, 0, pattern, 0, escape == 0 ? 0 : foldChar(escape));
}

bool contains(const QString& text, const QString& needle) {
    return lower(text).contains(lower(needle));
}

bool startsWith(const QString& text, const QString& prefix) {
    return lower(text).startsWith(lower(prefix));
}

} // namespace kalvo::tr
