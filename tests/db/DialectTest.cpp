// Statement translation, Turkish text rules and exact sums: no database needed.
#include "db/Dialect.h"
#include "base/Error.h"
#include "db/Connection.h"
#include "db/TurkishText.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kalvo;
using namespace kalvo::db;

// Each case gives one input statement and the exact text each backend's dialect must produce from
// it, so spacing and letter case matter: "Select TOP 1" keeps "Select", loses "TOP 1 " and gains "
// LIMIT 1" at the end.
TEST(Dialect, TranslatesStatementForms) {
    struct Case {
        const char* in;
        const char* sqlite;
        const char* postgres;
    };
    // The temp-table cases show the backends parting: SQLite turns SELECT ... INTO #t into CREATE
    // TEMP TABLE "#t" AS SELECT ..., PostgreSQL writes INTO TEMP TABLE; both quote the #-name, and
    // DROP TABLE also loses its trailing space. Only PostgreSQL rewrites LIKE, into a kalvo_tr
    // collated ILIKE.
    const Case cases[] = {
        {"SELECT * INTO #VTHD12 FROM TBLHarDetay WHERE RefId=:pId",
         "CREATE TEMP TABLE \"#VTHD12\" AS SELECT * FROM TBLHarDetay WHERE RefId=:pId",
         "SELECT * INTO TEMP TABLE \"#VTHD12\" FROM TBLHarDetay WHERE RefId=:pId"},
        {"Select TOP 1 * INTO #VTHDi5 From TBLHarDetay",
         "CREATE TEMP TABLE \"#VTHDi5\" AS Select * From TBLHarDetay LIMIT 1",
         "Select * INTO TEMP TABLE \"#VTHDi5\" From TBLHarDetay LIMIT 1"},
        {"SELECT SUM(ISNULL(Borc,0)) FROM TBLHesap WHERE CariKod != '1'",
         "SELECT SUM(COALESCE(Borc,0)) FROM TBLHesap WHERE CariKod != '1'",
         "SELECT SUM(COALESCE(Borc,0)) FROM TBLHesap WHERE CariKod != '1'"},
        {"Select * From TBLCari Where CariUnv Like 'ist%'", "Select * From TBLCari Where CariUnv Like 'ist%'",
         "Select * From TBLCari Where CariUnv COLLATE kalvo_tr ILIKE 'ist%'"},
        {"DROP TABLE #VTTah99 ", "DROP TABLE \"#VTTah99\"", "DROP TABLE \"#VTTah99\""},
        // Row locks: PostgreSQL keeps them; SQLite's transactions hold the write lock already.
        {"SELECT * FROM TBLHareket WHERE Id=:pId FOR UPDATE", "SELECT * FROM TBLHareket WHERE Id=:pId",
         "SELECT * FROM TBLHareket WHERE Id=:pId FOR UPDATE"},
        // Literals are never rewritten, whatever they hold.
        {"SELECT 'a #b ISNULL( [c] TOP 1 INTO #x FROM' FROM [TBLCari]",
         "SELECT 'a #b ISNULL( [c] TOP 1 INTO #x FROM' FROM \"TBLCari\"",
         "SELECT 'a #b ISNULL( [c] TOP 1 INTO #x FROM' FROM \"TBLCari\""},
    };
    const auto sqlite = Dialect::create(Backend::Sqlite);
    const auto pg = Dialect::create(Backend::Postgres);
    for (const Case& c : cases) {
        EXPECT_EQ(sqlite->translate(QString::fromUtf8(c.in)), QString::fromUtf8(c.sqlite)) << c.in;
        EXPECT_EQ(pg->translate(QString::fromUtf8(c.in)), QString::fromUtf8(c.postgres)) << c.in;
    }
}

TEST(Dialect, NamedParametersBecomePositionalOutsideLiterals) {
    QVariantList ordered;
    // The statement mixes the traps: a quoted ':pNot' that must stay text, a '::text' cast whose
    // colons are not a parameter, ':PB' bound by the name pB so names match regardless of letter
    // case, and ':pA' used twice.
    const QString sql =
        Connection::bindNamed(u"SELECT ':pNot', x::text FROM T WHERE a=:pA AND b=:PB AND c=:pA"_s,
                              {{u"pA"_s, 1}, {u"pB"_s, u"O'Brien"_s}}, ordered);
    EXPECT_EQ(sql, u"SELECT ':pNot', x::text FROM T WHERE a=? AND b=? AND c=?"_s);
    // Each occurrence gets its own positional value, so two names yield three entries; the second
    // is the pB value, passed on with its apostrophe rather than spliced into the text.
    ASSERT_EQ(ordered.size(), 3);
    EXPECT_EQ(ordered[1].toString(), u"O'Brien"_s);
    // A parameter in the statement with no bound value throws.
    EXPECT_THROW(Connection::bindNamed(u"SELECT :pMissing"_s, {}, ordered), Error);
}

TEST(Dialect, CompanyNamesAreCheckedBeforeTheyBecomeNames) {
    // Accepted names keep apostrophes, spaces and Turkish capitals unchanged behind the ULK_
    // prefix.
    EXPECT_EQ(Dialect::companyDatabaseName(u"O'Brien"_s), u"ULK_O'Brien"_s);
    EXPECT_EQ(Dialect::companyDatabaseName(u"A B"_s), u"ULK_A B"_s);
    EXPECT_EQ(Dialect::companyDatabaseName(u"ŞEKERCİ"_s), u"ULK_ŞEKERCİ"_s);
    // The rejected names cover path climbing, either slash, a leading dot, a double quote, a
    // leading space and a LIKE wildcard; each must throw an InvalidName error carrying the Turkish
    // message, and returning at all is reported as a failure.
    for (const QString& bad :
         {u"../x"_s, u"a/b"_s, u"..\\x"_s, u".gizli"_s, u"a\"b"_s, u" LORU"_s, u"x%"_s}) {
        try {
            Dialect::companyDatabaseName(bad);
            ADD_FAILURE() << "accepted " << bad.toStdString();
        } catch (const Error& e) {
            EXPECT_EQ(e.category(), Error::Category::InvalidName);
            EXPECT_TRUE(e.message().startsWith(u"Firma adı geçersiz"_s));
        }
    }
    // A double quote inside the identifier is doubled, and the whole is wrapped in double quotes.
    EXPECT_EQ(Dialect::quoteIdentifier(u"ULK_a\"b"_s), u"\"ULK_a\"\"b\""_s);
}

TEST(TurkishText, CaseAndOrder) {
    EXPECT_EQ(tr::compare(u"ılık"_s, u"ILIK"_s), 0);
    EXPECT_EQ(tr::compare(u"istanbul"_s, u"İSTANBUL"_s), 0);
    EXPECT_NE(tr::compare(u"istanbul"_s, u"ISTANBUL"_s), 0);
    EXPECT_LT(tr::compare(u"Cem"_s, u"Çelik"_s), 0);
    EXPECT_LT(tr::compare(u"Çelik"_s, u"Dede"_s), 0);
    EXPECT_LT(tr::compare(u"Gül"_s, u"Ğ"_s), 0);
    EXPECT_LT(tr::compare(u"Işık"_s, u"İnci"_s), 0);
    EXPECT_LT(tr::compare(u"ab"_s, u"abc"_s), 0);
    // compareUtf8 works on raw UTF-8 bytes and must agree with compare on the decoded text.
    EXPECT_EQ(tr::compareUtf8("ÇELİK", "çelik"), 0);
    EXPECT_LT(tr::compareUtf8("Cem", "Çelik"), 0);
    EXPECT_EQ(tr::upper(u"istanbul ılık"_s), u"İSTANBUL ILIK"_s);
    EXPECT_EQ(tr::lower(u"İSTANBUL ILIK"_s), u"istanbul ılık"_s);
}

// The byte-wise comparison (the TR_CI collation of the embedded store, and every index built with
// it) orders as the comparison of texts does, whatever mix of plain ASCII and other letters a
// text has and wherever they part.
TEST(TurkishText, Utf8OrderAgreesWithTextOrder) {
    // The list mixes an empty text, an embedded NUL, ASCII punctuation, digit runs of differing
    // length, accented letters and the euro sign, so pairs part at every kind of character.
    const QStringList texts = {u""_s,
                               u"a"_s,
                               u"A"_s,
                               u"ab"_s,
                               u"abc"_s,
                               u"abC"_s,
                               u"I"_s,
                               u"ı"_s,
                               u"i"_s,
                               u"İ"_s,
                               u"KALVO-10"_s,
                               u"kalvo-9"_s,
                               u"kalvo 9"_s,
                               u"kalvo_9"_s,
                               u"Işık"_s,
                               u"Isık"_s,
                               u"isik"_s,
                               u"S00100"_s,
                               u"S0010"_s,
                               u"s00100"_s,
                               u"Çelik"_s,
                               u"Cem"_s,
                               u"çelik a"_s,
                               u"ÇELİK A"_s,
                               u"Z"_s,
                               u"abé"_s,
                               u"abè"_s,
                               u"ab~"_s,
                               u"ab."_s,
                               u"ab1"_s,
                               u"a"_s + QChar(0) + u"b"_s,
                               u"a€b"_s,
                               u"a€"_s};
    // Only the sign is compared, since the two functions need agree on order alone, not on the
    // size of the difference.
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const QString& a : texts) {
        for (const QString& b : texts) {
            // Every ordered pair is checked, including each text against itself, where both must
            // give zero.
            const QByteArray ua = a.toUtf8();
            const QByteArray ub = b.toUtf8();
            // The byte views carry explicit sizes, so the embedded NUL is compared rather than
            // ending the text.
            EXPECT_EQ(sign(tr::compareUtf8({ua.constData(), size_t(ua.size())},
                                           {ub.constData(), size_t(ub.size())})),
                      sign(tr::compare(a, b)))
                << qPrintable(a) << " / " << qPrintable(b);
        }
    }
}

TEST(TurkishText, Like) {
    struct Case {
        QString text, pattern;
        // A null QChar means no escape character; likeUtf8 receives it as code 0.
        QChar escape;
        bool matches;
    };
    // % matches any run and _ exactly one character, both under Turkish case folding; with an
    // escape, !% or \_ match a literal percent sign or underscore, so 1000 fails where 100%
    // passes.
    const Case cases[] = {
        {u"İSTANBUL PETROL"_s, u"ist%"_s, {}, true},
        {u"ISTANBUL"_s, u"ist%"_s, {}, false}, // dotless I is ı, not i
        {u"ılık"_s, u"ILI_"_s, {}, true},
        {u"Çelik Ltd"_s, u"%LTD"_s, {}, true},
        {u"Çelik Ltd"_s, u"%ç%"_s, {}, true},
        {u"abc"_s, u"a_c"_s, {}, true},
        {u"abcd"_s, u"a_c"_s, {}, false},
        {u"ürün 5"_s, u"ÜRÜN 5%"_s, {}, true},
        {u"100%"_s, u"100!%"_s, u'!', true},
        {u"1000"_s, u"100!%"_s, u'!', false},
        {u"a_b"_s, u"a\\_%"_s, u'\\', true},
        {u"axb"_s, u"a\\_%"_s, u'\\', false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tr::like(c.text, c.pattern, c.escape), c.matches)
            << c.text.toStdString() << " / " << c.pattern.toStdString();
        // The same through the bytes the embedded store hands over.
        EXPECT_EQ(
            tr::likeUtf8(c.text.toUtf8().toStdString(), c.pattern.toUtf8().toStdString(), c.escape.unicode()),
            c.matches)
            << c.text.toStdString() << " / " << c.pattern.toStdString();
    }
}
