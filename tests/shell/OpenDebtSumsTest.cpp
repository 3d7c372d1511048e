// The open quantities kept per account and item follow every path that writes slip lines (a
// slip saved, edited and deleted; a collection saved and reversed; lines changed by hand, many
// in one statement), and the day's open debt read from them reads an account's type as it is now.
#include "collect/CollectionFixture.h"
#include "home/DayFigures.h"
#include "reports/BalanceReport.h"
#include "slips/SlipDeletion.h"
#include "support/OpenDebtRecount.h"

using namespace Qt::StringLiterals;
using namespace kalvo;

namespace {

class OpenDebtSums : public kalvo::test::CollectionTest {
protected:
    // The sums agree with their lines after `step`.
    void expectInStep(const char* step) {
        EXPECT_EQ(test::openDebtDifferences(db()), QStringList()) << step << "\n"
                                                                  << test::openDebtSums(db()).toStdString();
    }
    int sumRows() { return scalarInt(u"SELECT COUNT(*) FROM TBLAcikBorc"_s); }
    void removeSlip(int id) {
        selectSlip(id);
        slips::SlipDeletion::remove(db(), slips::SlipEntry::headerRow(session.slipHeaders()));
    }
};
KALVO_BOTH_BACKENDS(OpenDebtSums);

TEST_P(OpenDebtSums, EveryWritePathKeepsThemInStepWithTheLines) {
    EXPECT_EQ(sumRows(), 0);
    const int first = sell({{u"Y1"_s, 20}, {u"M1"_s, 7.125}});
    sell({{u"Y1"_s, 30}, {u"B1"_s, 4}});
    const int bought = saveNew(slips::SlipKind::Purchase, {{u"M1"_s, 2}});
    sale->startNew();
    setCustomer(u"200"_s, u"Belediye"_s, u"KURUMSAL"_s, u"G2"_s);
    setQuantity(*sale, u"M1"_s, 1.5);
    sale->save(slips::SlipEntry::currentAsg(session));
    expectInStep("slips saved");
    EXPECT_EQ(sumRows(), 4); // 100: Y1, M1, B1; 200: M1

    // Edited: a quantity changed, a line removed, a line of a new item added.
    selectSlip(first);
    sale->openCurrent();
    setQuantity(*sale, u"M1"_s, 3.5);
    setQuantity(*sale, u"B1"_s, 6.0);
    ASSERT_TRUE(sale->lines().locate(u"StokKod"_s, u"Y1"_s));
    sale->lines().remove();
    sale->save(slips::SlipEntry::currentAsg(session));
    expectInStep("slip edited");

    // A collection settling lines in full and in part, then reversed; then one kept.
    startCollection();
    setAmount(u"Y1"_s, 250);
    setAmount(u"B1"_s, 12);
    const int collection = entry->save().id;
    entry->finish();
    expectInStep("collection saved");
    removeSlip(collection);
    expectInStep("collection reversed");
    startCollection();
    setAmount(u"B1"_s, 12);
    entry->save();
    entry->finish();
    expectInStep("second collection saved");

    // Slips deleted: a purchase, and a sale none of whose lines is settled.
    removeSlip(bought);
    expectInStep("purchase deleted");
    removeSlip(sell({{u"M1"_s, 2}, {u"Y1"_s, 1}}));
    expectInStep("slip deleted");

    // By hand, as another tool might: one line moved to another account and item, many lines
    // changed and deleted in one statement each, lines of no account and of other kinds.
    struct ByHand {
        const char* what;
        QString sql;
    };
    const ByHand statements[] = {
        {"a line moved", u"UPDATE TBLHarDetay SET CariKod='200', StokKod='B1' WHERE Id=(SELECT MIN(Id) FROM "
                         u"TBLHarDetay WHERE CariKod='100' AND IslemTuru='Satış')"_s},
        {"every line's settled quantity", u"UPDATE TBLHarDetay SET StokKMiktar=StokKMiktar/2"_s},
        {"a kind changed", u"UPDATE TBLHarDetay SET IslemTuru='Tahsilat' WHERE IslemTuru='Alış'"_s},
        {"lines without an account",
         u"INSERT INTO TBLHarDetay (CariKod, StokKod, StokCikan, StokGiren, StokMiktar, "
         u"StokKMiktar, IslemTuru) VALUES (NULL, 'M1', 5, 0, 5, 0, 'Satış'), "
         u"('100', NULL, 2, 0, 2, 0, 'Satış'), ('100', 'M1', 1, 0, 1, 0, 'satış')"_s},
        {"a quantity emptied", u"UPDATE TBLHarDetay SET StokGiren=NULL WHERE StokKod IS NULL"_s},
        {"every line of 100 deleted", u"DELETE FROM TBLHarDetay WHERE CariKod='100'"_s},
    };
    for (const ByHand& s : statements) {
        db().exec(s.sql);
        expectInStep(s.what);
    }
    EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM TBLAcikBorc WHERE CariKod='100'"_s), 0);
    EXPECT_GT(sumRows(), 0);
}

// The sums are kept for accounts of every type; the day's open debt takes the types as the
// cards say now, and agrees with the balance list's valuation.
TEST_P(OpenDebtSums, TheDaysOpenDebtReadsTheAccountsTypeAsItIsNow) {
    sell({{u"Y1"_s, 20}});
    sale->startNew();
    setCustomer(u"200"_s, u"Belediye"_s, u"KURUMSAL"_s, u"G2"_s);
    setQuantity(*sale, u"M1"_s, 4);
    sale->save(slips::SlipEntry::currentAsg(session));

    home::DayFigures f = home::readDayFigures(db(), clock.today());
    ASSERT_EQ(f.topDebtors.size(), 2);
    EXPECT_EQ(f.openTotal, reports::BalanceReport::openValue(db(), u"100"_s) +
                               reports::BalanceReport::openValue(db(), u"200"_s));

    db().exec(u"UPDATE TBLCari SET CariTipi='TL' WHERE CariKod='200'"_s);
    f = home::readDayFigures(db(), clock.today());
    ASSERT_EQ(f.topDebtors.size(), 1);
    EXPECT_EQ(f.topDebtors[0].code, u"100"_s);
    EXPECT_EQ(f.openTotal, reports::BalanceReport::openValue(db(), u"100"_s));
    EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM TBLAcikBorc WHERE CariKod='200'"_s), 1);
}

} // namespace
