// What a statement gives back and stores on both backends: types of computed columns, one form
// for dates, working copies of schema tables, temporary tables, the next numeric code and the
// declared widths of text columns.
#include "base/Error.h"
#include "base/Money.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Schema.h"
#include "support/TestStore.h"

#include <QDateTime>
#include <QSqlQuery>
#include <algorithm>
#include <bit>

using namespace Qt::StringLiterals;
using namespace kalvo;
using namespace kalvo::db;
using kalvo::test::BackendTest;

class Statements : public BackendTest {
protected:
    void line(int ref, const QString& code, double quantity, int vat, const QDate& date) {
        conn().exec(u"INSERT INTO TBLHarDetay (RefId, CariKod, StokKod, StokMiktar, StokBKdv, Tarih) "
                    u"VALUES (:pRef, 'C1', :pKod, :pMik, :pKdv, :pTarih)"_s,
                    {{u"pRef"_s, ref},
                     {u"pKod"_s, code},
                     {u"pMik"_s, quantity},
                     {u"pKdv"_s, vat},
                     {u"pTarih"_s, date}});
    }
};
KALVO_BOTH_BACKENDS(Statements);

TEST_P(Statements, ComputedColumnsAreTypedByWhatTheDatabaseReturns) {
    line(1, u"A"_s, 5.25, 8, QDate(2018, 3, 6));
    line(1, u"A"_s, 7.25, 10, QDate(2018, 3, 7));
    conn().exec(u"INSERT INTO TBLHesap (CariKod, Miktar) VALUES ('C1', 3)"_s);
    // Miktar and KdvOran are whole-number columns elsewhere; these are a fractional sum and a
    // whole one, and a date computed by the statement.
    const QString sql =
        u"SELECT CariKod, SUM(StokMiktar) AS Miktar, SUM(StokBKdv) AS KdvOran, MAX(Tarih) AS Tarih "
        u"FROM TBLHarDetay GROUP BY CariKod"_s;
    const ResultSet rs = conn().select(sql);
    ASSERT_EQ(rs.rows.size(), 1);
    EXPECT_EQ(rs.value(0, u"Miktar"_s).toDouble(), 12.5);
    EXPECT_EQ(rs.types[1], ColumnType::Float);
    EXPECT_EQ(rs.value(0, u"KdvOran"_s).toInt(), 18);
    EXPECT_EQ(rs.value(0, u"Tarih"_s).toDateTime(), QDateTime(QDate(2018, 3, 7), QTime(0, 0)));
    EXPECT_EQ(rs.types[3], ColumnType::DateTime);

    Dataset ds(conn(), u"qAnaliz"_s);
    ds.setSql(sql);
    ds.open();
    EXPECT_EQ(ds.fieldType(ds.fieldIndex(u"Miktar"_s)), ColumnType::Float);
    EXPECT_EQ(ds.field(u"Miktar"_s).toDouble(), 12.5);

    // The table's own column keeps its type; so does a computed table read back.
    const ResultSet ledger = conn().select(u"SELECT Miktar FROM TBLHesap"_s);
    EXPECT_EQ(ledger.types[0], ColumnType::Int);
    EXPECT_EQ(ledger.rows[0][0].typeId(), QMetaType::Int);
    conn().exec(
        u"SELECT StokKod, SUM(StokMiktar) AS Miktar INTO #VTTah1 FROM TBLHarDetay GROUP BY StokKod"_s);
    EXPECT_EQ(conn().scalar(u"SELECT Miktar FROM #VTTah1"_s).toDouble(), 12.5);
}

TEST_P(Statements, DateRangesTakeTheirEndDayWhicheverPathWroteTheRow) {
    // A bound date, a date-time, and a date posted through a dataset, on three days.
    line(1, u"A"_s, 1, 0, QDate(2018, 3, 6));
    conn().exec(u"INSERT INTO TBLHarDetay (RefId, StokKod, Tarih) VALUES (2, 'B', :pTarih)"_s,
                {{u"pTarih"_s, QDateTime(QDate(2018, 3, 7), QTime(0, 0))}});
    Dataset ds(conn(), u"qHar"_s);
    ds.setSql(u"Select * From TBLHarDetay Order By Id"_s);
    ds.open();
    for (const auto& [ref, date] :
         {std::pair{3, QVariant(QDate(2018, 3, 7))}, std::pair{4, QVariant(u"2018-03-08"_s)}}) {
        ds.insert();
        ds.setField(u"RefId"_s, ref);
        ds.setField(u"Tarih"_s, date);
        ds.post();
    }
    auto count = [this](const QString& where, const Params& params) {
        return conn().scalar(u"SELECT COUNT(*) FROM TBLHarDetay WHERE "_s + where, params).toInt();
    };
    const QDate day(2018, 3, 7);
    EXPECT_EQ(count(u"Tarih <= :pEnd"_s, {{u"pEnd"_s, day}}), 3);
    EXPECT_EQ(count(u"Tarih > :pDay"_s, {{u"pDay"_s, day}}), 1);
    EXPECT_EQ(count(u"Tarih >= :pA AND Tarih <= :pB"_s, {{u"pA"_s, day}, {u"pB"_s, day}}), 2);
    EXPECT_EQ(count(u"Tarih = :pDay"_s, {{u"pDay"_s, QDateTime(day, QTime(0, 0))}}), 2);
    if (GetParam() == Backend::Sqlite) {
        QSqlQuery raw(conn().database());
        raw.exec(u"SELECT DISTINCT Tarih FROM TBLHarDetay WHERE RefId IN (2, 3)"_s);
        ASSERT_TRUE(raw.next());
        EXPECT_EQ(raw.value(0).toString(), u"2018-03-07 00:00:00.000"_s);
        EXPECT_FALSE(raw.next());
    }
    ds.insert();
    ds.setField(u"Tarih"_s, u"yarın"_s);
    EXPECT_THROW(ds.post(), Error); // text that is not a date is refused, not stored
    ds.cancel();
}

TEST(StatementsOnSqlite, TheUpgradeGivesEveryStoredDateTheOneFormAndOnePriceRowPerDay) {
    test::TestStore store(Backend::Sqlite);
    Connection c;
    const QString company = store.createAndOpen(c);
    {
        // Rows as an earlier release wrote them, in several forms, and two price rows of one day.
        QSqlQuery raw(c.database());
        raw.exec(u"DROP INDEX UX_TBLFiyat_1"_s);
        for (const QString& v :
             {u"2018-03-07"_s, u"2018-03-07 00:00:00"_s, u"2018-03-07T10:20:30"_s, u"dün"_s}) {
            raw.prepare(u"INSERT INTO TBLHesap (CariKod, Tarih) VALUES ('C1', ?)"_s);
            raw.addBindValue(v);
            raw.exec();
        }
        for (int i = 0; i < 2; ++i) {
            raw.exec(
                u"INSERT INTO TBLFiyat (StokKod, Tarih, Fiyat1) VALUES ('01', '2018-03-07 00:00:00', %1)"_s
                    .arg(i + 1));
        }
        raw.exec(u"UPDATE KalvoSurum SET Surum = 1"_s);
    }
    c.close();
    c.open(store.server(), store.user(), store.password(), company);
    QStringList dates;
    for (const auto& r : c.select(u"SELECT CAST(Tarih AS TEXT) FROM TBLHesap ORDER BY Id"_s).rows) {
        dates << r[0].toString();
    }
    EXPECT_EQ(dates, QStringList({u"2018-03-07 00:00:00.000"_s, u"2018-03-07 00:00:00.000"_s,
                                  u"2018-03-07 10:20:30.000"_s, u"dün"_s}));
    EXPECT_EQ(
        c.scalar(u"SELECT COUNT(*) FROM TBLHesap WHERE Tarih <= :p"_s, {{u"p"_s, QDate(2018, 3, 7)}}).toInt(),
        2);
    EXPECT_EQ(c.scalar(u"SELECT COUNT(*) FROM TBLFiyat"_s).toInt(), 1);
    EXPECT_EQ(c.scalar(u"SELECT Fiyat1 FROM TBLFiyat"_s).toDouble(), 2.0); // the later one stays
    EXPECT_EQ(c.scalar(u"SELECT Surum FROM KalvoSurum"_s).toInt(), Schema::version());
}

TEST_P(Statements, AWorkingCopyOfASchemaTableHasItsDefinitionAndIsUpdatable) {
    line(7, u"a"_s, 1, 0, QDate(2018, 3, 7));
    line(7, u"ılık"_s, 2, 0, QDate(2018, 3, 7));
    line(8, u"C"_s, 3, 0, QDate(2018, 3, 7));
    conn().exec(u"Select TOP 1 * INTO #VTHDi1 From TBLHarDetay"_s);
    EXPECT_EQ(conn().scalar(u"SELECT COUNT(*) FROM #VTHDi1"_s).toInt(), 1);
    const QString t = conn().newTempTableName(u"#VTHD"_s);
    conn().exec(u"SELECT * INTO %1 FROM TBLHarDetay WHERE RefId = :pRef"_s.arg(t), {{u"pRef"_s, 7}});
    ASSERT_NE(conn().tableDefinition(t), nullptr);

    Dataset lines(conn(), u"ADOQuery1"_s);
    lines.setSql(u"Select * From %1  Where RefId=:pRef  "_s.arg(t), {{u"pRef"_s, 7}});
    lines.open();
    ASSERT_FALSE(lines.isReadOnly());
    EXPECT_EQ(lines.keyField(), u"Id"_s);
    EXPECT_EQ(lines.rowCount(), 2);
    lines.setCurrentRow(1);
    lines.setField(u"StokMiktar"_s, 5.5);
    lines.post();
    lines.insert(); // a new line, not yet of this slip: it stays in the list until read again
    lines.setField(u"StokKod"_s, u"D"_s);
    lines.post();
    const int newId = lines.field(u"Id"_s).toInt();
    EXPECT_GT(newId, 2);                                      // after the numbers of the lines copied
    EXPECT_EQ(lines.field(u"StokKMiktar"_s).toDouble(), 0.0); // the default came with the definition
    EXPECT_EQ(lines.rowCount(), 3);
    EXPECT_EQ(conn().scalar(u"SELECT StokMiktar FROM %1 WHERE StokKod = 'ILIK'"_s.arg(t)).toDouble(), 5.5);
    EXPECT_EQ(conn().scalar(u"SELECT COUNT(*) FROM %1 WHERE StokKod = 'A'"_s.arg(t)).toInt(), 1);

    // A temporary table of computed columns compares its text the Turkish way too.
    conn().exec(u"SELECT StokKod, 'x' || StokKod AS Kod2, SUM(StokMiktar) AS Miktar INTO #VTTah2 FROM %1 "
                u"GROUP BY StokKod"_s.arg(t));
    EXPECT_EQ(conn().scalar(u"SELECT Miktar FROM #VTTah2 WHERE Kod2 = 'XILIK'"_s).toDouble(), 5.5);
    EXPECT_EQ(conn().scalar(u"SELECT COUNT(*) FROM #VTTah2 WHERE StokKod = 'İLIK'"_s).toInt(), 0);

    conn().exec(u"DROP TABLE %1 "_s.arg(t));
    EXPECT_EQ(conn().tableDefinition(t), nullptr);
}

TEST_P(Statements, TheNextCodeIsTheHighestNumericCodePlusOne) {
    const QString sql = u"Select MAX(CariKod)+1 YeniKod From TBLCari "_s;
    EXPECT_TRUE(conn().scalar(sql).isNull());
    for (const QString& code : {u"9"_s, u"10"_s, u"ABC"_s, u""_s, u"7a"_s}) {
        conn().exec(u"INSERT INTO TBLCari (CariKod, CariUnv) VALUES (:k, :u)"_s,
                    {{u"k"_s, code}, {u"u"_s, code + u'x'}});
    }
    EXPECT_EQ(conn().scalar(sql).toLongLong(), 11);
}

TEST_P(Statements, TextLongerThanItsColumnIsRefusedNamingTheFieldAndItsLimit) {
    const QString fits = QString(15, QChar(u'ş'));
    const QString tooLong = fits + u'1';
    auto refused = [](const std::function<void()>& write) {
        try {
            write();
        } catch (const Error& e) {
            return e.message();
        }
        return QString();
    };
    const QString expected = u"\"CariVN\" alanı en fazla 15 karakter alabilir; yazılan 16 karakter."_s;
    EXPECT_EQ(refused([&] {
                  conn().exec(u"INSERT INTO TBLCari (CariKod, CariVN) VALUES (:k, :v)"_s,
                              {{u"k"_s, u"1"_s}, {u"v"_s, tooLong}});
              }),
              expected);
    conn().exec(u"INSERT INTO TBLCari (CariKod, CariVN) VALUES (:k, :v)"_s,
                {{u"k"_s, u"1"_s}, {u"v"_s, fits}});
    EXPECT_EQ(refused([&] {
                  conn().exec(u"UPDATE TBLCari SET CariVN = :v WHERE CariKod = :k"_s,
                              {{u"k"_s, u"1"_s}, {u"v"_s, tooLong}});
              }),
              expected);
    Dataset ds(conn(), u"CariDB1"_s);
    ds.setTable(u"TBLCari"_s, u"CariKod"_s);
    ds.open();
    ds.setField(u"CariVN"_s, tooLong);
    EXPECT_EQ(refused([&] { ds.post(); }), expected);
    EXPECT_EQ(ds.state(), Dataset::State::Edit); // what was typed is still there to shorten
    EXPECT_EQ(conn().scalar(u"SELECT CariVN FROM TBLCari"_s).toString(), fits);
}

TEST_P(Statements, OneStatementRunForEachSetOfValues) {
    QStringList sent;
    conn().setStatementHook([&sent](const QString& sql) { sent << sql; });
    const QString insert = u"INSERT INTO TBLCari (CariKod, CariVN, CariBakiye) VALUES (:k, :v, :b)"_s;
    EXPECT_EQ(conn().execEach(insert, {{{u"k"_s, u"1"_s}, {u"v"_s, u"bir"_s}, {u"b"_s, 1.5}},
                                       {{u"k"_s, u"2"_s}, {u"v"_s, QVariant()}, {u"b"_s, 2}}}),
              2);
    // Each run is one statement to a hook that may stop it (beside the transaction a write of the
    // books outside one gets, with its history link).
    EXPECT_EQ(sent.filter(u"INSERT INTO TBLCari"_s).size(), 2);
    EXPECT_EQ(conn().execEach(insert, {}), 0);
    conn().setStatementHook({});
    const ResultSet rs = conn().select(u"SELECT CariKod, CariVN, CariBakiye FROM TBLCari ORDER BY CariKod"_s);
    ASSERT_EQ(rs.rows.size(), 2);
    EXPECT_EQ(rs.rows[0][1].toString(), u"bir"_s);
    EXPECT_EQ(rs.rows[0][2].toDouble(), 1.5);
    EXPECT_TRUE(rs.rows[1][1].isNull());
    EXPECT_EQ(rs.rows[1][2].toDouble(), 2.0);
    // Every set is checked like exec(): a text too long stops the run at that set, and the run,
    // one transaction, leaves none of its sets.
    EXPECT_THROW(conn().execEach(u"UPDATE TBLCari SET CariVN = :v WHERE CariKod = :k"_s,
                                 {{{u"k"_s, u"1"_s}, {u"v"_s, u"iki"_s}},
                                  {{u"k"_s, u"2"_s}, {u"v"_s, QString(16, QChar(u'x'))}}}),
                 Error);
    EXPECT_EQ(conn().scalar(u"SELECT CariVN FROM TBLCari WHERE CariKod='1'"_s).toString(), u"bir"_s);
    EXPECT_TRUE(conn().scalar(u"SELECT CariVN FROM TBLCari WHERE CariKod='2'"_s).isNull());
}

// Rows inserted in multi-row statements are the rows one INSERT each would write: every value as
// bound (NULLs, Turkish text, money, dates with time), keys in the order of the rows; a text too
// long anywhere leaves none of them.
TEST_P(Statements, RowsInsertedInGroupsAsOneByOne) {
    const QStringList columns{u"RefId"_s,     u"StokKod"_s,    u"StokAdi"_s,
                              u"StokCikan"_s, u"StokBTutar"_s, u"Tarih"_s};
    const QDateTime when(QDate(2026, 12, 13), QTime(14, 5, 6, 789));
    for (const int count : {1, 3, 128, 200}) {
        SCOPED_TRACE(count);
        conn().exec(u"DELETE FROM TBLHarDetay"_s);
        QList<QVariantList> rows;
        for (int i = 0; i < count; ++i) {
            rows.append({count, u"K%1"_s.arg(i, 3, 10, QChar(u'0')),
                         i % 7 == 0 ? QVariant() : QVariant(u"Çığ ürün %1"_s.arg(i)), 1.5 + i,
                         QVariant::fromValue(Money::fromUnits((12345 + i) * 100)), when.addSecs(i)});
        }
        QStringList sent;
        conn().setStatementHook([&sent](const QString& sql) { sent << sql; });
        EXPECT_EQ(conn().insertRows(u"TBLHarDetay"_s, columns, rows), count);
        conn().setStatementHook({});
        // On the server 200 = 128 + 64 + 8: three statements, not 200; the embedded store runs
        // one prepared statement for each row.
        const auto inserts = std::count_if(sent.begin(), sent.end(), [](const QString& sql) {
            return sql.startsWith(u"INSERT INTO TBLHarDetay "_s, Qt::CaseInsensitive);
        });
        EXPECT_EQ(inserts, conn().backend() == Backend::Postgres ? std::popcount(unsigned(count)) : count);
        const ResultSet rs = conn().select(
            u"SELECT StokKod, StokAdi, StokCikan, StokBTutar, Tarih FROM TBLHarDetay ORDER BY Id"_s);
        ASSERT_EQ(rs.rows.size(), count);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(rs.rows[i][0].toString(), rows[i][1].toString());
            EXPECT_EQ(rs.rows[i][1].isNull(), rows[i][2].isNull());
            EXPECT_EQ(rs.rows[i][1].toString(), rows[i][2].toString());
            EXPECT_EQ(rs.rows[i][2].toDouble(), rows[i][3].toDouble());
            EXPECT_EQ(Money::fromVariant(rs.rows[i][3]), Money::fromUnits((12345 + i) * 100));
            EXPECT_EQ(rs.rows[i][4].toDateTime(), when.addSecs(i));
        }
    }
    QList<QVariantList> tooLong{{1, u"A"_s}, {1, QString(200, QChar(u'x'))}};
    EXPECT_THROW(conn().insertRows(u"TBLHarDetay"_s, {u"RefId"_s, u"StokKod"_s}, tooLong), Error);
    EXPECT_EQ(conn().scalar(u"SELECT COUNT(*) FROM TBLHarDetay WHERE StokKod='A'"_s).toInt(), 0);
}
