// A company made by an earlier release opens in this one, on both backends: its upgrade adds
// what is new, and codes that several cards already share keep the company opening, named for
// the user, until they are renamed.
#include "base/Error.h"
#include "db/Connection.h"
#include "db/Dialect.h"
#include "db/Schema.h"
#include "support/TestStore.h"

using namespace Qt::StringLiterals;
using namespace kalvo;
using namespace kalvo::db;

class Upgrade : public kalvo::test::BackendTest {
protected:
    void reopen() {
        const QString company = conn().company();
        conn().close();
        conn().open(store().server(), store().user(), store().password(), company);
    }
    bool hasIndex(const QString& name) {
        return conn().scalar(conn().dialect().indexExistsStatement(), {{u"pIndex"_s, name}}).toInt() > 0;
    }
    // Takes the company back to what it was before the accounts had pictures and notes.
    void makeVersionOne() {
        conn().exec(u"DROP TABLE TBLCariEk"_s);
        for (const UniqueCode& code : Schema::uniqueCodes()) {
            conn().exec(u"DROP INDEX %1"_s.arg(code.index));
        }
        conn().exec(u"DROP INDEX IX_TBLHesap_2"_s);
        conn().exec(u"DROP INDEX IX_UndoTBL_1"_s);
        conn().exec(u"CREATE INDEX IX_TBLHesap_2 ON TBLHesap (CariKod)"_s);
        conn().exec(u"UPDATE KalvoSurum SET Surum = 2"_s);
    }
};
KALVO_BOTH_BACKENDS(Upgrade);

TEST_P(Upgrade, SharedCodesAreNamedAndTheirIndexWaitsUntilTheyAreRenamed) {
    EXPECT_TRUE(conn().schemaNotices().isEmpty());
    EXPECT_TRUE(hasIndex(u"UX_TBLCari_CariKod"_s));
    makeVersionOne();
    conn().exec(u"INSERT INTO TBLCari (CariKod, CariUnv) VALUES ('12', 'Bir'), ('12', 'İki'), ('a5', 'Üç'), "
                u"('A5', 'Dört'), ('', 'Boş'), ('', 'Boş 2'), ('7', 'Yedi')"_s);
    conn().exec(u"INSERT INTO TBLStok (StkKodu) VALUES ('M1'), ('B1'), (''), ('')"_s);

    reopen();
    EXPECT_EQ(conn().scalar(u"SELECT Surum FROM KalvoSurum"_s).toInt(), Schema::version());
    EXPECT_NO_THROW(conn().select(u"SELECT CariId, Resim, Notlar FROM TBLCariEk"_s));
    EXPECT_TRUE(hasIndex(u"IX_UndoTBL_1"_s)); // the undo rows by collection
    // The accounts' codes are shared: named, in Turkish, and their index is not there yet.
    ASSERT_EQ(conn().schemaNotices().size(), 1);
    const QString notice = conn().schemaNotices().first();
    EXPECT_TRUE(notice.startsWith(u"Aynı cari kod birden fazla kartta kullanılmış: "_s))
        << notice.toStdString();
    EXPECT_TRUE(notice.contains(u"[12]"_s)) << notice.toStdString();
    EXPECT_TRUE(notice.contains(u"[a5]"_s, Qt::CaseInsensitive)) << notice.toStdString();
    EXPECT_FALSE(notice.contains(u"[7]"_s));
    EXPECT_FALSE(notice.contains(u"[]"_s)); // blank codes are not named
    EXPECT_FALSE(hasIndex(u"UX_TBLCari_CariKod"_s));
    // The stock items' codes differ (blanks apart): their index is added.
    EXPECT_TRUE(hasIndex(u"UX_TBLStok_StkKodu"_s));
    EXPECT_THROW(conn().exec(u"INSERT INTO TBLStok (StkKodu) VALUES ('m1')"_s), Error);

    // Once renamed, the next opening adds the index quietly.
    conn().exec(u"UPDATE TBLCari SET CariKod = '13' WHERE CariUnv = 'İki'"_s);
    conn().exec(u"UPDATE TBLCari SET CariKod = 'A6' WHERE CariUnv = 'Dört'"_s);
    reopen();
    EXPECT_TRUE(conn().schemaNotices().isEmpty());
    EXPECT_TRUE(hasIndex(u"UX_TBLCari_CariKod"_s));
    EXPECT_THROW(conn().exec(u"INSERT INTO TBLCari (CariKod) VALUES ('a6')"_s), Error);
}

// A company of version 4 had the lines' BelgeNo 10 wide; opened now, a line takes an e-Arşiv
// number of 16 characters, and what it held stays.
TEST_P(Upgrade, TheLinesDocumentNumberWidensToTheHeaders) {
    if (GetParam() == Backend::Postgres) {
        conn().exec(u"ALTER TABLE TBLHarDetay ALTER COLUMN BelgeNo TYPE varchar(10)"_s);
    }
    conn().exec(u"INSERT INTO TBLHarDetay (RefId, BelgeNo) VALUES (1, 'A-12345678')"_s);
    conn().exec(u"UPDATE KalvoSurum SET Surum = 4"_s);
    reopen();
    EXPECT_EQ(conn().scalar(u"SELECT Surum FROM KalvoSurum"_s).toInt(), Schema::version());
    EXPECT_NO_THROW(conn().exec(u"INSERT INTO TBLHarDetay (RefId, BelgeNo) VALUES (2, :pBelgeNo)"_s,
                                {{u"pBelgeNo"_s, u"GIB2026000000016"_s}}));
    EXPECT_EQ(conn().scalar(u"SELECT BelgeNo FROM TBLHarDetay WHERE RefId=2"_s).toString(),
              u"GIB2026000000016"_s);
    EXPECT_EQ(conn().scalar(u"SELECT BelgeNo FROM TBLHarDetay WHERE RefId=1"_s).toString().trimmed(),
              u"A-12345678"_s);
}
