// Money through both stores: sums in SQL are exact, amounts come back as they were written
// whichever way they were written, and an amount out of range is refused before it is stored.
#include "base/Error.h"
#include "base/Money.h"
#include "db/Dataset.h"
#include "support/TestStore.h"

using namespace Qt::StringLiterals;
using namespace kalvo;
using namespace kalvo::db;
using kalvo::test::BackendTest;

class MoneyStore : public BackendTest {};
KALVO_BOTH_BACKENDS(MoneyStore);

// Ten thousand rows of 0.1 must sum to exactly 1000; Alacak holds 0.3 in the first 3000 rows only,
// so its sum is 900 and the balance 100.
TEST_P(MoneyStore, TenThousandTenthsSumExactly) {
    {
        // All rows go in under one transaction, committed before any read below.
        Transaction t(conn());
        for (int i = 0; i < 10000; ++i) {
            // half bound as Money, half as the double a formula gives
            const QVariant tenth = i % 2 ? QVariant::fromValue(Money::fromDouble(0.1)) : QVariant(0.1);
            conn().exec(u"INSERT INTO TBLHesap (CariKod, Borc, Alacak) VALUES (:pKod, :pB, :pA)"_s,
                        {{u"pKod"_s, u"1"_s}, {u"pB"_s, tenth}, {u"pA"_s, i < 3000 ? 0.3 : 0.0}});
        }
        t.commit();
    }
    const QVariant sum = conn().scalar(u"SELECT SUM(Borc) FROM TBLHesap"_s);
    EXPECT_EQ(Money::fromVariant(sum), Money::fromWhole(1000));
    // The scalar is checked as a double too, which equals 1000.0 only if the store added exact
    // amounts.
    EXPECT_EQ(sum.toDouble(), 1000.0); // a double sum would be 1000.0000000001588
    const ResultSet named = conn().select(u"SELECT SUM(Borc) AS Borc, SUM(Alacak) AS Alacak FROM TBLHesap"_s);
    EXPECT_EQ(named.value(0, u"Borc"_s).toDouble(), 1000.0);
    EXPECT_EQ(named.value(0, u"Alacak"_s).toDouble(), 900.0);
    // The server compares the exact sums too: the account owes exactly 100.
    const ResultSet owing = conn().select(u"SELECT CariKod FROM TBLHesap GROUP BY CariKod "
                                          u"HAVING SUM(ISNULL(Borc,0)) - SUM(ISNULL(Alacak,0)) = :pBakiye"_s,
                                          {{u"pBakiye"_s, QVariant::fromValue(Money::fromWhole(100))}});
    // Exactly one group matches, since every row has CariKod '1'.
    EXPECT_EQ(owing.rows.size(), 1);
}

// Amounts come back in ten-thousandths, as fromUnits(1000) for 0.1 shows; 0.1+0.2 reads as 0.3000,
// and 1.2345*2.5, about 3.08625, rounds up to 3.0863, that is 30863 units.
TEST_P(MoneyStore, AmountsReadBackAsWritten) {
    struct Case {
        const char* what;
        QVariant written;
        Money expected;
    };
    const Case cases[] = {
        {"a tenth as Money", QVariant::fromValue(Money::fromDouble(0.1)), Money::fromUnits(1000)},
        {"float noise", 0.1 + 0.2, Money::fromUnits(3000)},
        {"a half at the fifth decimal", 1.2345 * 2.5, Money::fromUnits(30863)},
        {"negative", QVariant::fromValue(Money::fromUnits(-1)), Money::fromUnits(-1)},
        {"large", QVariant::fromValue(*Money::parse(u"99.999.999.999,9999"_s)),
         Money::fromUnits(999999999999999)},
        {"typed text", u"1.234,5678"_s, Money::fromUnits(12345678)},
        {"zero", 0, Money()},
    };
    // StkKodu is text, but the single-digit codes "1" to "7" sort as their numbers do.
    Dataset ds(conn(), u"qStkDB1"_s);
    ds.setSql(u"Select * From TBLStok Order By StkKodu"_s);
    ds.open();
    int n = 0;
    for (const Case& c : cases) {
        ds.insert();
        // Codes start at 1 so that a row's code minus one indexes back into cases after requery.
        ds.setField(u"StkKodu"_s, QString::number(++n));
        ds.setField(u"StkSatis"_s, c.written);
        ds.post();
        EXPECT_EQ(ds.money(u"StkSatis"_s), c.expected) << c.what;
        // StkAlis is written by a plain UPDATE binding the expected Money, so both write paths are
        // read back below.
        conn().exec(u"UPDATE TBLStok SET StkAlis = :pAlis WHERE StkKodu = :pKod"_s,
                    {{u"pAlis"_s, QVariant::fromValue(c.expected)}, {u"pKod"_s, QString::number(n)}});
        // Found by the server's own comparison with the bound amount, and read back equal.
        const ResultSet rs = conn().select(u"SELECT StkSatis, StkAlis FROM TBLStok WHERE StkSatis = :pS"_s,
                                           {{u"pS"_s, QVariant::fromValue(c.expected)}});
        ASSERT_EQ(rs.rows.size(), 1) << c.what;
        EXPECT_EQ(Money::fromVariant(rs.rows[0][0]), c.expected) << c.what;
        EXPECT_EQ(Money::fromVariant(rs.rows[0][1]), c.expected) << c.what;
    }
    // After requery the amounts come from the store, not from values held since post.
    ds.requery();
    for (int row = 0; row < ds.rowCount(); ++row) {
        ds.setCurrentRow(row);
        const Case& c = cases[ds.field(u"StkKodu"_s).toInt() - 1];
        EXPECT_EQ(ds.money(u"StkSatis"_s), c.expected) << c.what;
        EXPECT_EQ(ds.money(u"StkAlis"_s), c.expected) << c.what;
    }
    // No row ever wrote StkGiren; the current row here is the last one the loop visited.
    EXPECT_EQ(ds.money(u"StkGiren"_s), Money()); // null reads as zero
    EXPECT_THROW(ds.money(u"YokBoyle"_s), Error);
}

TEST_P(MoneyStore, AnAmountOutOfRangeIsRefusedNotStored) {
    Dataset ds(conn(), u"qStkDB1"_s);
    ds.setSql(u"Select * From TBLStok Order By StkKodu"_s);
    ds.open();
    ds.insert();
    ds.setField(u"StkKodu"_s, u"01"_s);
    ds.setField(u"StkSatis"_s, 1e15);
    try {
        ds.post();
        FAIL() << "stored";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().startsWith(u"Tutar sınırı aşıldı"_s)) << e.what();
    }
    EXPECT_EQ(conn().scalar(u"SELECT COUNT(*) FROM TBLStok"_s).toInt(), 0);
}
