// The search index only narrows: for every typed text (Turkish letters in either case, "%",
// "_", apostrophes, backslashes, GLOB's own marks, short and long) a search with the index finds
// exactly the rows the Turkish LIKE finds by scanning, as the filter row, the finders and the
// grids' type-to-search write their patterns. The index follows every save (a trigger cannot
// write it on the embedded store: the program moves the rows its triggers note), and an older
// company gets it when it opens. Both backends.
#include "db/SearchIndex.h"
#include "base/Error.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Schema.h"
#include "db/TurkishText.h"
#include "support/TestStore.h"

#include <QSqlQuery>

using namespace Qt::StringLiterals;
using namespace kalvo;
using namespace kalvo::db;

namespace {

const char* const kTitles[] = {
    "İSTANBUL PETROL",
    "istanbul gıda",
    "ISPARTA ŞUBE",
    "ılık su",
    "ILIK SU",
    "Iğdır Çay Ocağı",
    "ÇAĞDAŞ ÖZ",
    "çağdaş öz",
    "Müşteri %50 indirim",
    "müşteri_1",
    "müşteri 1",
    "O'Brien Ltd",
    "o'brien",
    "Back\\slash Ticaret",
    "Ünlü Şükrü",
    "GÜNEŞ",
    "güneş ışığı",
    "a*b?c[d] ve ortakları",
    "x",
    "",
    "Şşşş",
    "iİıI",
    "ÖĞRETMENLER EVİ",
    "öğretmenler evi",
    "50% peşin",
    "a_b_c",
    "Kırk Yıl Tarım Ürünleri Kooperatifi Tic. Ltd. Şti.",
};

// The filter row's pattern: the text anywhere, its own marks escaped.
QString containsPattern(const QString& text) {
    QString p = u"%"_s;
    for (QChar c : text) {
        if (c == u'%' || c == u'_' || c == u'\\') {
            p += u'\\';
        }
        p += c;
    }
    return p + u'%';
}

} // namespace

class SearchIndexOn : public test::BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped() || HasFailure()) {
            return;
        }
        Transaction t(conn());
        int i = 0;
        for (const char* title : kTitles) {
            conn().exec(u"INSERT INTO TBLCari (CariKod, CariUnv) VALUES (:k, :u)"_s,
                        {{u"k"_s, u"K%1"_s.arg(i++)}, {u"u"_s, QString::fromUtf8(title)}});
        }
        conn().exec(u"INSERT INTO TBLCari (CariKod, CariUnv) VALUES ('NULL1', NULL)"_s);
        t.commit();
    }

    // The keys of the accounts whose title is LIKE pattern, by the scan alone or narrowed by the
    // index (escape: none, or "\").
    QList<int> found(const QString& pattern, QChar escape, bool indexed, bool* narrowed = nullptr) {
        Params params{{u"p"_s, pattern}};
        QString where = escape.isNull() ? u"CariUnv LIKE :p"_s : u"CariUnv LIKE :p ESCAPE '\\'"_s;
        if (indexed) {
            const QString candidates =
                SearchIndex::candidates(conn(), u"TBLCari"_s, u"CariUnv"_s, pattern, escape, u"pN"_s, params);
            if (narrowed) {
                *narrowed = !candidates.isEmpty();
            }
            if (!candidates.isEmpty()) {
                where += u" AND "_s + candidates;
            }
        }
        QList<int> ids;
        try {
            const ResultSet rs =
                conn().select(u"SELECT Id FROM TBLCari WHERE "_s + where + u" ORDER BY Id"_s, params);
            for (const auto& row : rs.rows) {
                ids << row.value(0).toInt();
            }
        } catch (const Error&) {
            ids = {-1}; // refused (the server's LIKE takes a lone "\\" at the end for an escape)
        }
        return ids;
    }

    void expectSameAsScan(const QString& typed) {
        SCOPED_TRACE(typed.toStdString());
        const int letters = static_cast<int>(typed.toUcs4().size());
        bool narrowed = false;
        // The filter row: anywhere, the typed marks literal.
        const QString contains = containsPattern(typed);
        const QList<int> scan = found(contains, u'\\', false);
        EXPECT_EQ(found(contains, u'\\', true, &narrowed), scan);
        EXPECT_EQ(narrowed, letters >= 3);
        // The grids' type-to-search: at the start, the marks literal.
        QString prefix = containsPattern(typed).mid(1);
        EXPECT_EQ(found(prefix, u'\\', true), found(prefix, u'\\', false));
        // The finders: at the start, "%" and "_" typed stay wildcards, no escape.
        EXPECT_EQ(found(typed + u'%', QChar(), true), found(typed + u'%', QChar(), false));
        // A pattern typed whole, wildcards and all.
        EXPECT_EQ(found(typed, QChar(), true), found(typed, QChar(), false));
    }
};
KALVO_BOTH_BACKENDS(SearchIndexOn);

TEST_P(SearchIndexOn, FindsExactlyWhatTheScanFinds) {
    ASSERT_TRUE(conn().hasSearchIndex());
    const char* const typed[] = {
        "ist",
        "İST",
        "ıst",
        "İstanbul",
        "ISTANBUL",
        "istanbul petrol",
        "ılık",
        "ILIK",
        "ilik",
        "İLİK",
        "şube",
        "ŞUBE",
        "sube",
        "çağdaş öz",
        "ÇAĞDAŞ",
        "cagdas",
        "%50",
        "50%",
        "%50 ",
        "_1",
        "ri_1",
        "ri 1",
        "o'b",
        "'",
        "O'BRIEN",
        "''",
        "\\sl",
        "k\\s",
        "\\x",
        "a*b",
        "?c[",
        "[d]",
        "*",
        "ğ",
        "üş",
        "güneş",
        "GÜNEŞ IŞ",
        "Ünlü Şükrü",
        "şşş",
        "ŞŞŞŞŞ",
        "iİı",
        "İİ",
        "IıI",
        "öğretmen",
        "ÖĞRETMENLER EVİ",
        "a_b",
        "_b_",
        "%",
        "_",
        "__",
        "___",
        "%%%",
        "x",
        "xy",
        "yok böyle bir şey",
        "m%ş%ri",
        "m_şteri",
        "ş_eri",
        "Kırk Yıl Tarım Ürünleri Kooperatifi Tic. Ltd. Şti.",
        "TİC. LTD. ŞTİ",
        "Tic. Ltd. Şti..",
    };
    for (const char* t : typed) {
        expectSameAsScan(QString::fromUtf8(t));
    }
    // What the table is about, seen from the user: the Turkish letters in either case.
    EXPECT_EQ(found(containsPattern(u"ILIK"_s), u'\\', true).size(), 2);
    EXPECT_EQ(found(containsPattern(u"İstanbul"_s), u'\\', true).size(), 2);
    EXPECT_EQ(found(containsPattern(u"%50"_s), u'\\', true).size(), 1);
}

TEST_P(SearchIndexOn, LiteralRunsReadThePatternAsLikeDoes) {
    EXPECT_EQ(SearchIndex::literalRuns(u"%ab\\%c_def%"_s, u'\\'), (QStringList{u"ab%c"_s, u"def"_s}));
    EXPECT_EQ(SearchIndex::literalRuns(u"%ab\\%c_def%"_s, QChar()),
              (QStringList{u"ab\\"_s, u"c"_s, u"def"_s}));
    EXPECT_EQ(SearchIndex::literalRuns(u"abc\\"_s, u'\\'), (QStringList{u"abc\\"_s}));
    EXPECT_TRUE(SearchIndex::literalRuns(u"%_%"_s, u'\\').isEmpty());
}

// Saved through the lists and statements as the windows save: the index finds the new text at
// once, no longer the old, and not what was deleted.
TEST_P(SearchIndexOn, FollowsInsertsChangesAndDeletes) {
    const QString pattern = containsPattern(u"zeytinyağı"_s);
    auto titles = [&](const QString& p) {
        QStringList out;
        Params params{{u"p"_s, p}};
        const QString narrowed =
            SearchIndex::candidates(conn(), u"TBLCari"_s, u"CariUnv"_s, p, u'\\', u"pN"_s, params);
        EXPECT_FALSE(narrowed.isEmpty());
        const ResultSet rs =
            conn().select(u"SELECT CariUnv FROM TBLCari WHERE CariUnv LIKE :p ESCAPE '\\' AND "_s + narrowed +
                              u" ORDER BY Id"_s,
                          params);
        for (const auto& row : rs.rows) {
            out << row.value(0).toString();
        }
        return out;
    };
    if (GetParam() == Backend::Sqlite) {
        // As files from outside are opened: the triggers must run without trusting the schema.
        conn().exec(u"PRAGMA trusted_schema = OFF"_s);
    }
    Dataset cards(conn(), u"Cari"_s);
    cards.setSql(u"Select * From TBLCari Order By Id"_s);
    cards.open();
    cards.insert();
    cards.setField(u"CariKod"_s, u"Z1"_s);
    cards.setField(u"CariUnv"_s, u"ZEYTİNYAĞI Üreticileri"_s);
    cards.post();
    EXPECT_EQ(titles(pattern), QStringList{u"ZEYTİNYAĞI Üreticileri"_s});

    cards.edit();
    cards.setField(u"CariUnv"_s, u"Fındık Üreticileri"_s);
    cards.post();
    EXPECT_TRUE(titles(pattern).isEmpty());
    EXPECT_EQ(titles(containsPattern(u"FINDIK"_s)), QStringList{u"Fındık Üreticileri"_s});

    conn().exec(u"UPDATE TBLCari SET CariUnv = :u WHERE CariKod = 'Z1'"_s, {{u"u"_s, u"Zeytinyağı Evi"_s}});
    EXPECT_EQ(titles(pattern), QStringList{u"Zeytinyağı Evi"_s});
    EXPECT_TRUE(titles(containsPattern(u"FINDIK"_s)).isEmpty());

    cards.refresh();
    ASSERT_TRUE(cards.locate(u"CariKod"_s, u"Z1"_s));
    cards.remove();
    EXPECT_TRUE(titles(pattern).isEmpty());
    if (GetParam() == Backend::Sqlite) {
        // Every save moved what its triggers noted into the index.
        EXPECT_EQ(conn().scalar(u"SELECT COUNT(*) FROM KalvoAramaKuyruk"_s).toInt(), 0);
        EXPECT_EQ(conn().scalar(u"SELECT COUNT(*) FROM KalvoAramaTBLCari"_s).toInt(),
                  conn().scalar(u"SELECT COUNT(*) FROM TBLCari"_s).toInt());
    }

    // Written by another program, outside the program's saves: found all the same.
    {
        QSqlQuery raw(conn().database());
        ASSERT_TRUE(raw.exec(u"INSERT INTO TBLCari (CariKod, CariUnv) VALUES ('Z2', 'Zeytinyağı Deposu')"_s));
    }
    EXPECT_EQ(titles(pattern), QStringList{u"Zeytinyağı Deposu"_s});
    // The change history records the books' rows only, never the index's.
    EXPECT_EQ(conn().scalar(u"SELECT COUNT(*) FROM TBLDegisiklik WHERE Tablo LIKE 'Kalvo%'"_s).toInt(), 0);
}

// The type-to-search and locate of a paged list narrow by the index and land where the scan
// lands.
TEST_P(SearchIndexOn, ListsFindRowsAsBefore) {
    {
        Transaction t(conn());
        for (int i = 0; i < 250; ++i) {
            conn().exec(u"INSERT INTO TBLCari (CariKod, CariUnv) VALUES (:k, :u)"_s,
                        {{u"k"_s, u"D%1"_s.arg(i)}, {u"u"_s, u"Dolgu Müşterisi %1"_s.arg(i)}});
        }
        t.commit();
    }
    Dataset cards(conn(), u"Cari"_s);
    cards.setSql(u"Select * From TBLCari Order By CariUnv"_s);
    cards.open();
    ASSERT_FALSE(cards.allFetched()); // found in SQL, not among rows read
    QStringList titles;
    {
        const ResultSet all = conn().select(u"SELECT CariUnv FROM TBLCari ORDER BY CariUnv, Id"_s);
        for (const auto& row : all.rows) {
            titles << row.value(0).toString();
        }
    }
    for (const char* typed :
         {"ılı", "ILI", "öğr", "müş", "o'b", "a*b", "İst", "ist", "dolgu müşterisi 24", "yok"}) {
        SCOPED_TRACE(typed);
        const QString prefix = QString::fromUtf8(typed);
        int expected = -1;
        for (int r = 0; r < titles.size() && expected < 0; ++r) {
            if (tr::startsWith(titles[r], prefix)) {
                expected = r;
            }
        }
        EXPECT_EQ(cards.findRow(u"CariUnv"_s, prefix, 0), expected);
    }
    EXPECT_TRUE(cards.locate(u"CariUnv"_s, u"GÜNEŞ IŞ"_s, true));
    EXPECT_EQ(cards.field(u"CariUnv"_s).toString(), u"güneş ışığı"_s);
}

class SearchIndexUpgrade : public test::BackendTest {};
KALVO_BOTH_BACKENDS(SearchIndexUpgrade);

// A company of version 6 has no search index nor the amounts' indexes: opened, it gets them,
// made from the rows it has.
TEST_P(SearchIndexUpgrade, AnOlderCompanyGetsItsIndexWhenItOpens) {
    const bool pg = GetParam() == Backend::Postgres;
    conn().exec(
        u"INSERT INTO TBLHesap (CariKod, CariUnv, BelgeNo, Borc) VALUES ('1', 'Öğretmenler Evi', 'A-1', 5)"_s);
    conn().exec(u"INSERT INTO TBLStok (StkKodu, StkAciklama) VALUES ('M1', 'MOTORİN')"_s);
    if (pg) {
        for (const SearchIndex::IndexedTable& t : SearchIndex::tables()) {
            for (const QString& c : t.columns) {
                conn().exec(u"DROP INDEX kalvoarama_%1_%2"_s.arg(t.table, c).toLower());
            }
        }
        conn().exec(u"DROP FUNCTION kalvo_katla(text)"_s);
    } else {
        for (const SearchIndex::Trigger& t : SearchIndex::sqliteTriggers()) {
            conn().exec(u"DROP TRIGGER %1"_s.arg(t.name));
        }
        for (const SearchIndex::IndexedTable& t : SearchIndex::tables()) {
            conn().exec(u"DROP TABLE KalvoArama%1"_s.arg(t.table));
        }
        conn().exec(u"DROP TABLE KalvoAramaKuyruk"_s);
    }
    for (const QString& index : {u"IX_TBLHesap_4"_s, u"IX_TBLHesap_5"_s, u"IX_TBLHareket_3"_s}) {
        conn().exec(u"DROP INDEX %1"_s.arg(index));
    }
    conn().exec(u"UPDATE KalvoSurum SET Surum = 6"_s);
    const QString company = conn().company();
    conn().close();
    conn().open(store().server(), store().user(), store().password(), company);

    EXPECT_EQ(conn().scalar(u"SELECT Surum FROM KalvoSurum"_s).toInt(), Schema::version());
    EXPECT_TRUE(conn().hasSearchIndex());
    EXPECT_TRUE(conn().schemaNotices().isEmpty()) << conn().schemaNotices().join(u'\n').toStdString();
    for (const QString& index : {u"IX_TBLHesap_4"_s, u"IX_TBLHesap_5"_s, u"IX_TBLHareket_3"_s}) {
        EXPECT_EQ(conn().scalar(conn().dialect().indexExistsStatement(), {{u"pIndex"_s, index}}).toInt(), 1);
    }
    auto count = [&](const QString& table, const QString& column, const QString& typed) {
        Params params{{u"p"_s, containsPattern(typed)}};
        const QString narrowed =
            SearchIndex::candidates(conn(), table, column, containsPattern(typed), u'\\', u"pN"_s, params);
        EXPECT_FALSE(narrowed.isEmpty());
        return conn()
            .scalar(
                u"SELECT COUNT(*) FROM %1 WHERE %2 LIKE :p ESCAPE '\\' AND %3"_s.arg(table, column, narrowed),
                params)
            .toInt();
    };
    EXPECT_EQ(count(u"TBLHesap"_s, u"CariUnv"_s, u"ÖĞRETMEN"_s), 1);
    EXPECT_EQ(count(u"TBLStok"_s, u"StkAciklama"_s, u"motorin"_s), 1);
    if (pg) {
        // The server answers from the trigram index.
        conn().exec(u"SET enable_seqscan = off"_s);
        const ResultSet plan = conn().select(
            u"EXPLAIN SELECT Id FROM TBLHesap WHERE kalvo_katla(CariUnv) COLLATE \"C\" ~~ kalvo_katla(CAST('%ğre%' AS text))"_s);
        QString text;
        for (const auto& row : plan.rows) {
            text += row.value(0).toString() + u'\n';
        }
        conn().exec(u"RESET enable_seqscan"_s);
        EXPECT_TRUE(text.contains(u"kalvoarama_tblhesap_cariunv"_s)) << text.toStdString();
    }
}
