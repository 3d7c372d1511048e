// The functions every embedded-store connection gets: the Turkish LIKE against hostile patterns
// and text (through SQL, as a typed filter reaches it), and SUM/TOTAL as window functions.
#include "base/Error.h"
#include "db/Connection.h"
#include "db/TurkishText.h"
#include "support/TestStore.h"

#include <random>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace kalvo;

namespace {

// An independent reference for LIKE: both sides decoded into folded characters first (a byte
// that is not sound UTF-8 in the text stands for itself), then the textbook table of which
// prefix of the pattern matches which prefix of the text.
constexpr char32_t kByte = 0x200000;

std::vector<char32_t> decode(const std::string& s, bool& sound) {
    std::vector<char32_t> out;
    sound = true;
    for (size_t i = 0; i < s.size();) {
        const QString one = QString::fromUtf8(s.data() + i, qsizetype(std::min<size_t>(4, s.size() - i)));
        const char32_t c = one.isEmpty() ? 0xFFFD : one.toUcs4().value(0);
        const QByteArray back = QString::fromUcs4(&c, 1).toUtf8();
        if (c != 0xFFFD && s.compare(i, size_t(back.size()), back.constData(), size_t(back.size())) == 0) {
            out.push_back(tr::lower(QString::fromUcs4(&c, 1)).toUcs4().value(0));
            i += size_t(back.size());
        } else if (s.compare(i, 3, "\xEF\xBF\xBD", 3) == 0) {
            out.push_back(0xFFFD);
            i += 3;
        } else {
            out.push_back(kByte + static_cast<unsigned char>(s[i]));
            sound = false;
            ++i;
        }
    }
    return out;
}

bool referenceLike(const std::string& text, const std::string& pattern) {
    bool textSound = true;
    bool patternSound = true;
    const std::vector<char32_t> t = decode(text, textSound);
    const std::vector<char32_t> p = decode(pattern, patternSound);
    // match[i][j]: the first i pattern characters match the first j text characters.
    std::vector<std::vector<char>> match(p.size() + 1, std::vector<char>(t.size() + 1, 0));
    match[0][0] = 1;
    for (size_t i = 1; i <= p.size(); ++i) {
        for (size_t j = 0; j <= t.size(); ++j) {
            if (p[i - 1] == U'%') {
                match[i][j] = match[i - 1][j] || (j > 0 && match[i][j - 1]);
            } else if (j > 0) {
                match[i][j] = match[i - 1][j - 1] && (p[i - 1] == U'_' || p[i - 1] == t[j - 1]);
            }
        }
    }
    return match[p.size()][t.size()];
}

QByteArray bytes(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}

class SqliteFunctions : public ::testing::Test {
protected:
    void SetUp() override { m_store.createAndOpen(m_conn); }
    // text LIKE pattern with both sides handed over as raw bytes, as a damaged file or a tool
    // could store them: what the function sees is exactly these bytes.
    QVariant like(const std::string& text, const std::string& pattern) {
        return m_conn.scalar(u"SELECT CAST(:pText AS TEXT) LIKE CAST(:pPattern AS TEXT)"_s,
                             {{u"pText"_s, bytes(text)}, {u"pPattern"_s, bytes(pattern)}});
    }
    QString refusal(const std::string& text, const std::string& pattern) {
        try {
            like(text, pattern);
        } catch (const Error& e) {
            return e.message();
        }
        return {};
    }
    test::TestStore m_store{db::Backend::Sqlite};
    db::Connection m_conn;
};

TEST_F(SqliteFunctions, HostilePatternsAreMatchedOrRefusedWithoutHangingOrCrashing) {
    // "C0 25" is an overlong "%": refused in a pattern, a byte of its own in stored text.
    EXPECT_TRUE(refusal("abc", "\xC0\x25").contains(u"geçersiz karakter"_s));
    EXPECT_TRUE(refusal("abc", "a\xED\xA0\x80%").contains(u"geçersiz karakter"_s));    // a surrogate
    EXPECT_TRUE(refusal("abc", "%\xF4\x90\x80\x80").contains(u"geçersiz karakter"_s)); // past U+10FFFF
    EXPECT_TRUE(refusal("abc", "ab\xC3").contains(u"geçersiz karakter"_s));            // cut off
    EXPECT_EQ(like("\xC0\x25", "%").toInt(), 1);
    EXPECT_EQ(like("\xC0\x25", "__").toInt(), 1);
    EXPECT_EQ(like("\xC0\x25", "_").toInt(), 0);
    EXPECT_EQ(like("\xC0\x25", "\xC3\x80%").toInt(), 0); // the byte C0 is not "À"
    EXPECT_EQ(like("\xC0\x25", "%\x25").toInt(), 1);

    // Deep and explosive patterns: 100,000 × "%a" is over SQLite's own limit; the longest allowed
    // one and a pattern of many "%_" finish at once and give the right answer.
    std::string over;
    for (int i = 0; i < 100000; ++i) {
        over += "%a";
    }
    EXPECT_TRUE(refusal("aaaa", over).contains(u"çok uzun"_s));
    const std::string longest = over.substr(0, tr::MaxLikePatternBytes);
    EXPECT_EQ(like(std::string(30000, 'a'), longest).toInt(), 1);
    EXPECT_EQ(like(std::string(20000, 'a'), longest).toInt(), 0);
    const std::string title = "ŞIK IŞIL ĞÜZEL AKARYAKIT VE MADENİ YAĞLAR LTD";
    EXPECT_EQ(like(title, "%_%_%_%_%_%_%_%_%_x").toInt(), 0);
    EXPECT_EQ(like(title, "%_%_%_%_%_%_%_%_%_%_ltd").toInt(), 1);
    EXPECT_EQ(like(title, "şık ışıl%yağlar%").toInt(), 1);
}

// Random bytes on both sides, weighted towards what matters (wildcards, Turkish letters, their
// halves, bytes that never start a character): every answer is the reference's, or a refusal
// exactly when the pattern is not sound UTF-8.
TEST_F(SqliteFunctions, LikeAgreesWithTheReferenceOnRandomBytes) {
    const std::vector<std::string> pieces = {"%",    "_",    "a",    "A",    "i",        "I",    "ı",
                                             "İ",    "ş",    "Ş",    "ğ",    "\xC4",     "\xB1", "\xC0",
                                             "\x80", "\xFF", "\xF0", "\x9F", "\xE2\x82", "😀",    " "};
    std::mt19937 random(20261213);
    // A pattern draws "%" far more often than text does, or few of them would match.
    auto make = [&](size_t most, unsigned wildcardsInTen) {
        std::string s;
        const size_t n = random() % (most + 1);
        for (size_t i = 0; i < n; ++i) {
            if (random() % 10 < wildcardsInTen) {
                s += random() % 3 == 0 ? "_" : "%";
            } else if (random() % 8 == 0) {
                s += char(random() % 256);
            } else {
                s += pieces[random() % pieces.size()];
            }
        }
        return s;
    };
    int refused = 0;
    int matched = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string text = make(12, 0);
        const std::string pattern = make(6, 5);
        bool sound = true;
        decode(pattern, sound);
        if (!sound) {
            EXPECT_FALSE(refusal(text, pattern).isEmpty())
                << QByteArray::fromStdString(pattern).toHex().data();
            ++refused;
            continue;
        }
        const bool expected = referenceLike(text, pattern);
        EXPECT_EQ(like(text, pattern).toInt(), expected ? 1 : 0)
            << QByteArray::fromStdString(text).toHex().data() << " LIKE "
            << QByteArray::fromStdString(pattern).toHex().data();
        matched += expected ? 1 : 0;
    }
    // The mix exercised both refusals and matches, not only one outcome.
    EXPECT_GT(refused, 100);
    EXPECT_GT(matched, 100);
}

TEST_F(SqliteFunctions, SumAndTotalWorkOverWindowsAndStayExact) {
    m_conn.exec(u"CREATE TABLE w (k INTEGER PRIMARY KEY, m REAL, n INTEGER)"_s);
    const double money[] = {0.1, 0.2, 0.3, 1234.5678, -0.6};
    for (int i = 0; i < 5; ++i) {
        m_conn.exec(u"INSERT INTO w (k, m, n) VALUES (:k, :m, :n)"_s,
                    {{u"k"_s, i + 1}, {u"m"_s, money[i]}, {u"n"_s, i + 1}});
    }
    const db::ResultSet rs = m_conn.select(
        u"SELECT SUM(m) OVER (ORDER BY k ROWS BETWEEN 1 PRECEDING AND CURRENT ROW), "
        u"SUM(m) OVER (ORDER BY k), TOTAL(m) OVER (ORDER BY k ROWS BETWEEN 2 FOLLOWING AND 3 FOLLOWING), "
        u"SUM(n) OVER (ORDER BY k ROWS BETWEEN 1 PRECEDING AND CURRENT ROW), "
        u"SUM(m) OVER (ORDER BY k ROWS BETWEEN 5 FOLLOWING AND 6 FOLLOWING) FROM w ORDER BY k"_s);
    ASSERT_EQ(rs.rows.size(), 5);
    const double pairs[] = {0.1, 0.3, 0.5, 1234.8678, 1233.9678};
    const double running[] = {0.1, 0.3, 0.6, 1235.1678, 1234.5678};
    const double ahead[] = {1234.8678, 1233.9678, -0.6, 0.0, 0.0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rs.rows[i][0].toDouble(), pairs[i]) << i;
        EXPECT_EQ(rs.rows[i][1].toDouble(), running[i]) << i;
        EXPECT_EQ(rs.rows[i][2].toDouble(), ahead[i]) << i;
        EXPECT_EQ(rs.rows[i][3].toLongLong(), i == 0 ? 1 : 2 * i + 1) << i;
        EXPECT_TRUE(rs.rows[i][4].isNull()) << i; // SUM of nothing stays NULL
    }
    // Still a plain aggregate too.
    EXPECT_EQ(m_conn.scalar(u"SELECT SUM(m) FROM w"_s).toDouble(), 1234.5678);
    EXPECT_TRUE(m_conn.scalar(u"SELECT SUM(m) FROM w WHERE k > 9"_s).isNull());
    EXPECT_EQ(m_conn.scalar(u"SELECT TOTAL(m) FROM w WHERE k > 9"_s).toDouble(), 0.0);
}

} // namespace
