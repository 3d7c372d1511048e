// The company database on both backends: creation, login outcomes, names, money, Turkish text,
// temporary tables and transactions.
#include "base/Error.h"
#include "db/CompanyStore.h"
#include "db/Connection.h"
#include "db/Schema.h"
#include "support/TestStore.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;
using namespace kalvo;
using namespace kalvo::db;
using kalvo::test::BackendTest;
using kalvo::test::TestStore;

// The fixture adds nothing to BackendTest; GetParam() tells which backend a test runs on.
class Store : public BackendTest {};
KALVO_BOTH_BACKENDS(Store);

TEST_P(Store, CreatesEveryTableWithItsColumnsInOrder) {
    for (const Table& t : Schema::tables()) {
        // WHERE 1 = 0 returns no rows, so only the column list comes back, in the order the table
        // has it.
        const ResultSet rs = conn().select(u"SELECT * FROM %1 WHERE 1 = 0"_s.arg(t.name));
        QStringList expected;
        for (const Column& c : t.columns) {
            // Both sides are lowercased, so only the names and their order are compared, not the
            // case a backend reports them in.
            expected << c.name.toLower();
        }
        QStringList actual;
        for (const QString& c : rs.columns) {
            actual << c.toLower();
        }
        EXPECT_EQ(actual, expected) << t.name.toStdString();
    }
    // Schema::table is looked up by the lowercase name; adding a column to TBLHesap means changing
    // this count.
    EXPECT_EQ(Schema::table(u"tblhesap"_s)->columns.size(), 21u);
    // Names work without regard to case: one report writes CariGSM.
    EXPECT_NO_THROW(conn().select(u"SELECT carigsm, CariGSM FROM tblcari"_s));
    EXPECT_EQ(conn().scalar(u"SELECT Surum FROM KalvoSurum"_s).toInt(), Schema::version());
}

TEST_P(Store, SlipLineSettledQuantityDefaultsToZero) {
    // StokKMiktar is left out of the insert, so what is read back comes from the column as
    // created.
    conn().exec(u"INSERT INTO TBLHarDetay (RefId, StokKod, StokMiktar) VALUES (:pRef, :pKod, :pMik)"_s,
                {{u"pRef"_s, 1}, {u"pKod"_s, u"01"_s}, {u"pMik"_s, 5.5}});
    const ResultSet rs = conn().select(u"SELECT StokKMiktar, StokMiktar FROM TBLHarDetay"_s);
    ASSERT_EQ(rs.rows.size(), 1);
    EXPECT_EQ(rs.rows[0][0].toDouble(), 0.0);
    EXPECT_EQ(rs.rows[0][1].toDouble(), 5.5);
}

// Account 1 has ten debits of 0.1 less a credit of 1.0. In doubles, adding 0.1 ten times gives
// 0.9999999999999999, not 1, so a zero balance shows the amounts are kept as exact decimals.
// Account 2 is 0.1 + 0.2 − 0.3, which in doubles is about 5.5e-17.
TEST_P(Store, MoneyIsExactToFourDecimals) {
    const QString insert = u"INSERT INTO TBLHesap (CariKod, Borc, Alacak) VALUES (:pKod, :pB, :pA)"_s;
    for (int i = 0; i < 10; ++i) {
        conn().exec(insert, {{u"pKod"_s, u"1"_s}, {u"pB"_s, 0.1}, {u"pA"_s, 0.0}});
    }
    conn().exec(insert, {{u"pKod"_s, u"1"_s}, {u"pB"_s, 0.0}, {u"pA"_s, 1.0}});
    conn().exec(insert, {{u"pKod"_s, u"2"_s}, {u"pB"_s, 0.1}, {u"pA"_s, 0.0}});
    conn().exec(insert, {{u"pKod"_s, u"2"_s}, {u"pB"_s, 0.2}, {u"pA"_s, 0.3}});
    conn().exec(insert, {{u"pKod"_s, u"3"_s}, {u"pB"_s, 1234.5678}, {u"pA"_s, 0.0}});
    const ResultSet rs = conn().select(u"SELECT CariKod, SUM(ISNULL(Borc,0)) - SUM(ISNULL(Alacak,0)) AS "
                                       u"Bakiye FROM TBLHesap GROUP BY CariKod "
                                       "ORDER BY CariKod"_s);
    ASSERT_EQ(rs.rows.size(), 3);
    // Rows come in CariKod order, '1', '2', '3'.
    EXPECT_EQ(rs.rows[0][1].toDouble(), 0.0);
    EXPECT_EQ(rs.rows[1][1].toDouble(), 0.0);
    EXPECT_EQ(rs.rows[2][1].toDouble(), 1234.5678);
    // The server itself sees the balances as zero.
    const ResultSet zero = conn().select(u"SELECT CariKod FROM TBLHesap GROUP BY CariKod HAVING "
                                         u"SUM(ISNULL(Borc,0)) - SUM(ISNULL(Alacak,0)) = 0 "
                                         "ORDER BY CariKod"_s);
    // HAVING compares on the server, so only accounts 1 and 2 match and account 3 does not.
    EXPECT_EQ(zero.rows.size(), 2);
}

TEST_P(Store, TextComparesAndSortsTheTurkishWay) {
    for (const QString& unv :
         {u"Dede"_s, u"İSTANBUL PETROL"_s, u"Çelik"_s, u"ılık"_s, u"Cem"_s, u"ISPARTA"_s}) {
        // Each code is the first two letters of its name, e.g. İS for İSTANBUL PETROL and IS for
        // ISPARTA.
        conn().exec(u"INSERT INTO TBLCari (CariKod, CariUnv) VALUES (:pKod, :pUnv)"_s,
                    {{u"pKod"_s, unv.left(2)}, {u"pUnv"_s, unv}});
    }
    const ResultSet like = conn().select(u"SELECT CariUnv FROM TBLCari WHERE CariUnv Like 'ist%'"_s);
    ASSERT_EQ(like.rows.size(), 1);
    EXPECT_EQ(like.rows[0][0].toString(), u"İSTANBUL PETROL"_s);
    const ResultSet bound =
        conn().select(u"SELECT CariUnv FROM TBLCari WHERE CariUnv Like :pAra"_s, {{u"pAra"_s, u"%petrol"_s}});
    EXPECT_EQ(bound.rows.size(), 1);
    EXPECT_EQ(conn().scalar(u"SELECT COUNT(*) FROM TBLCari WHERE CariUnv = 'ILIK'"_s).toInt(), 1);
    EXPECT_EQ(
        conn().scalar(u"SELECT COUNT(*) FROM TBLCari WHERE CariUnv = :p"_s, {{u"p"_s, u"çELİK"_s}}).toInt(),
        1);
    // In the Turkish alphabet Ç comes between C and D. Sorting by code point (Ç is U+00C7) would
    // put Çelik after Dede.
    const ResultSet ordered = conn().select(
        u"SELECT CariUnv FROM TBLCari WHERE CariUnv IN ('Cem', 'Çelik', 'Dede') ORDER BY CariUnv"_s);
    ASSERT_EQ(ordered.rows.size(), 3);
    EXPECT_EQ(ordered.rows[0][0].toString(), u"Cem"_s);
    EXPECT_EQ(ordered.rows[1][0].toString(), u"Çelik"_s);
    EXPECT_EQ(ordered.rows[2][0].toString(), u"Dede"_s);
}

TEST_P(Store, TemporaryTablesBelongToTheirConnection) {
    conn().exec(u"INSERT INTO TBLHarDetay (RefId, StokKod) VALUES (7, 'A')"_s);
    conn().exec(u"INSERT INTO TBLHarDetay (RefId, StokKod) VALUES (7, 'B')"_s);
    // Only the prefix of the generated name is checked.
    const QString t = conn().newTempTableName(u"#VTHD"_s);
    EXPECT_TRUE(t.startsWith(u"#VTHD"_s));
    conn().exec(u"SELECT * INTO %1 FROM TBLHarDetay WHERE RefId = :pRef"_s.arg(t), {{u"pRef"_s, 7}});
    EXPECT_TRUE(conn().tempTableExists(t));
    EXPECT_EQ(conn().scalar(u"SELECT COUNT(*) FROM %1"_s.arg(t)).toInt(), 2);
    // The TOP 1 and #-name form is expected to run on both backends; DESC puts B first.
    conn().exec(u"Select TOP 1 * INTO #VTHDi1 From TBLHarDetay Order By StokKod DESC"_s);
    EXPECT_EQ(conn().scalar(u"SELECT StokKod FROM #VTHDi1"_s).toString(), u"B"_s);

    // A second connection to the same company must neither see the temporary table nor be able to
    // read it.
    Connection other;
    other.open(store().server(), store().user(), store().password(), conn().company());
    EXPECT_FALSE(other.tempTableExists(t));
    EXPECT_THROW(other.scalar(u"SELECT COUNT(*) FROM %1"_s.arg(t)), Error);

    conn().exec(u"DROP TABLE %1 "_s.arg(t));
    EXPECT_FALSE(conn().tempTableExists(t));
}

// Destroying a Transaction without commit rolls back its own work. The inner one loses only B, the
// outer commit keeps A, and the abandoned one loses C, so only A is left.
TEST_P(Store, NestedTransactionsRollBackToTheirSavepoint) {
    {
        Transaction outer(conn());
        conn().exec(u"INSERT INTO TBLGrup (Grup) VALUES ('A')"_s);
        {
            Transaction inner(conn());
            conn().exec(u"INSERT INTO TBLGrup (Grup) VALUES ('B')"_s);
        } // not committed: only B goes
        outer.commit();
    }
    {
        Transaction abandoned(conn());
        conn().exec(u"INSERT INTO TBLGrup (Grup) VALUES ('C')"_s);
    }
    const ResultSet rs = conn().select(u"SELECT Grup FROM TBLGrup ORDER BY Grup"_s);
    ASSERT_EQ(rs.rows.size(), 1);
    EXPECT_EQ(rs.rows[0][0].toString(), u"A"_s);
}

TEST_P(Store, LoginOutcomes) {
    const QString company = conn().company();
    Connection c;
    try {
        // An extra character makes the password wrong, and the Error must carry the LoginFailed
        // category and the Turkish message.
        c.open(store().server(), store().user(), store().password() + u"x"_s, company);
        ADD_FAILURE() << "wrong password accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.category(), Error::Category::LoginFailed) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(u"kullanıcısının girişi"_s)) << e.message().toStdString();
    }
    try {
        c.open(store().server(), store().user(), store().password(), company + u"yok"_s);
        ADD_FAILURE() << "missing company opened";
    } catch (const Error& e) {
        EXPECT_EQ(e.category(), Error::Category::DatabaseMissing) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(u"bulunamadı"_s)) << e.message().toStdString();
    }
    // Port 1 has no listener, and the message must name the host and port it tried.
    if (GetParam() == Backend::Postgres) { // a server that is not there
        db::ServerAddress nowhere = store().server();
        nowhere.port = 1;
        try {
            c.open(nowhere, store().user(), store().password(), company);
            ADD_FAILURE() << "a closed port answered";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().startsWith(u"Sunucuya bağlanılamadı (127.0.0.1:1)."_s))
                << e.message().toStdString();
        }
    }
    // The same Connection still opens after each failed attempt.
    EXPECT_NO_THROW(c.open(store().server(), store().user(), store().password(), company));
    EXPECT_TRUE(
        CompanyStore(store().server(), store().user(), store().password()).companies().contains(company));
}

TEST_P(Store, CompanyNamesWithApostropheOrBlankWorkAndPathsAreRefused) {
    // Both stems end in a blank, and one holds an apostrophe; the name is also stored as a bound
    // value and must read back unchanged.
    for (const QString& stem : {u"O'Brien "_s, u"A B "_s}) {
        const QString name = store().newCompanyName(stem);
        Connection c;
        ASSERT_NO_THROW(store().createAndOpen(c, name)) << name.toStdString();
        c.exec(u"INSERT INTO TBLGrup (Grup) VALUES (:p)"_s, {{u"p"_s, name}});
        EXPECT_EQ(c.scalar(u"SELECT Grup FROM TBLGrup"_s).toString(), name);
        EXPECT_TRUE(
            CompanyStore(store().server(), store().user(), store().password()).companies().contains(name));
    }
    try {
        // A name with a path in it must be refused before anything is created.
        CompanyStore(store().server(), store().user(), store().password()).create(u"../x"_s);
        ADD_FAILURE() << "../x accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.category(), Error::Category::InvalidName);
    }
    if (GetParam() == Backend::Sqlite) {
        // On SQLite a company is a file, so nothing may appear in the folder's parent, under
        // either the plain or the prefixed file name.
        const QDir parent = QFileInfo(store().folder()).dir();
        EXPECT_FALSE(parent.exists(u"x.db"_s));
        EXPECT_FALSE(parent.exists(u"ULK_../x.db"_s));
    }
}
