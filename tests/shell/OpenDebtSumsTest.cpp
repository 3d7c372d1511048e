// The open quantities kept per account and item follow every path that writes slip lines (a
// slip saved, edited and deleted; a collection saved and reversed; lines changed by hand, many
// in one statement) and every change of the cards the lines name by code, and the day's open
// debt read from them reads an account's type as it is now.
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
    // The day's open debt agrees with the balance list's valuation of every litre and corporate
    // account, item by item as the lines are.
    void expectAsTheBalanceList(const char* step) {
        const home::DayFigures f = home::readDayFigures(db(), clock.today());
        Money listed;
        for (const QString& code : {u"100"_s, u"200"_s, u"300"_s}) {
            if (scalarInt(
                    u"SELECT COUNT(*) FROM TBLCari WHERE CariKod=:c AND CariTipi IN ('LİTRE','KURUMSAL')"_s,
                    {{u"c"_s, code}}) > 0) {
                listed += reports::BalanceReport::openValue(db(), code);
            }
        }
        EXPECT_EQ(f.openTotal, listed) << step;
        double open = 0;
        for (const home::ItemQuantity& i : f.openByItem) {
            open += i.quantity;
        }
        const double lines = db().scalar(u"SELECT SUM((StokCikan-StokGiren)-StokKMiktar) FROM TBLHarDetay h "
                                         u"JOIN TBLCari c ON c.CariKod=h.CariKod WHERE c.CariTipi IN "
                                         u"('LİTRE','KURUMSAL') AND StokMiktar>StokKMiktar AND "
                                         u"(h.IslemTuru='Satış' OR h.IslemTuru='Alış')"_s)
                                 .toDouble();
        EXPECT_NEAR(open, lines, 1e-9) << step;
    }
    // Statements as an outside tool would send them, each followed by the sums' check (and the
    // balance list's, when `asTheBalanceList`).
    struct ByHand {
        const char* what;
        QString sql;
    };
    void runByHand(std::initializer_list<ByHand> statements, bool asTheBalanceList) {
        for (const ByHand& s : statements) {
            db().exec(s.sql);
            expectInStep(s.what);
            if (asTheBalanceList) {
                expectAsTheBalanceList(s.what);
            }
        }
    }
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
        {"a line moved and settled in part in one statement",
         u"UPDATE TBLHarDetay SET CariKod='200', StokKMiktar=StokKMiktar+(StokMiktar-StokKMiktar)/2 WHERE "
         u"Id=(SELECT MIN(Id) FROM TBLHarDetay WHERE CariKod='100' AND IslemTuru='Satış' AND "
         u"StokMiktar>StokKMiktar)"_s},
        {"a line settled in full under another item",
         u"UPDATE TBLHarDetay SET StokKod='Y1', StokKMiktar=StokMiktar WHERE Id=(SELECT MAX(Id) FROM "
         u"TBLHarDetay WHERE CariKod='100' AND IslemTuru='Satış' AND StokMiktar>StokKMiktar)"_s},
        {"settled lines reopened under an item of no card",
         u"UPDATE TBLHarDetay SET StokKod='YOK', StokKMiktar=0 WHERE IslemTuru='Satış' AND "
         u"StokKMiktar>=StokMiktar AND StokMiktar>0"_s},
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
    EXPECT_EQ(
        scalarInt(
            u"SELECT COUNT(*) FROM TBLAcikBorc WHERE CariId=(SELECT Id FROM TBLCari WHERE CariKod='100')"_s),
        0);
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
    EXPECT_EQ(
        scalarInt(
            u"SELECT COUNT(*) FROM TBLAcikBorc WHERE CariId=(SELECT Id FROM TBLCari WHERE CariKod='200')"_s),
        1);
}

// Lines name their account and item by code, and keep the codes they were written with: a card
// that comes, goes or takes another code takes the lines of its code with it, an item's lines
// under no card stay counted by their code (without a price), and a statement changing many
// cards at once is followed as well.
TEST_P(OpenDebtSums, CardsThatComeGoOrTakeAnotherCodeTakeTheLinesOfTheirCode) {
    sell({{u"Y1"_s, 20}, {u"M1"_s, 7.125}});
    sale->startNew();
    setCustomer(u"200"_s, u"Belediye"_s, u"KURUMSAL"_s, u"G2"_s);
    setQuantity(*sale, u"M1"_s, 4);
    setQuantity(*sale, u"B1"_s, 2);
    sale->save(slips::SlipEntry::currentAsg(session));
    db().exec(u"INSERT INTO TBLHarDetay (CariKod, StokKod, StokCikan, StokGiren, StokMiktar, StokKMiktar, "
              u"IslemTuru) VALUES ('100', NULL, 2, 0, 2, 0, 'Satış'), ('100', '', 3, 0, 3, 0, 'Satış'), "
              u"('100', 'ZZ', 1, 0, 1, 0, 'Satış'), ('300', 'M1', 5, 0, 5, 0, 'Satış')"_s);
    expectInStep("lines of items and an account without a card");
    expectAsTheBalanceList("lines of items and an account without a card");

    runByHand(
        {
            {"an item's code changed", u"UPDATE TBLStok SET StkKodu='M9' WHERE StkKodu='M1'"_s},
            {"a card for the old code, in other letters",
             u"INSERT INTO TBLStok (StkKodu, StkAciklama, StkSatis) "
             u"VALUES ('m1', 'Yeni Motorin', 4)"_s},
            {"a card with a blank code",
             u"INSERT INTO TBLStok (StkKodu, StkAciklama, StkSatis) VALUES ('', 'Boş', 1)"_s},
            {"a card for lines of no card",
             u"INSERT INTO TBLStok (StkKodu, StkAciklama, StkSatis) VALUES ('ZZ', 'Z', 2)"_s},
            {"an item card deleted", u"DELETE FROM TBLStok WHERE StkKodu='Y1'"_s},
            {"every item's code changed at once", u"UPDATE TBLStok SET StkKodu=StkKodu || 'X'"_s},
            {"and back", u"UPDATE TBLStok SET StkKodu=substr(StkKodu, 1, length(StkKodu) - 1)"_s},
            {"an account's code changed", u"UPDATE TBLCari SET CariKod='300' WHERE CariKod='200'"_s},
            {"a card for the old code",
             u"INSERT INTO TBLCari (CariKod, CariUnv, CariTipi) VALUES ('200', 'Yeni', "
             u"'LİTRE')"_s},
            {"every account's code changed at once", u"UPDATE TBLCari SET CariKod=CariKod || 'A'"_s},
            {"and back", u"UPDATE TBLCari SET CariKod=substr(CariKod, 1, length(CariKod) - 1)"_s},
            {"an account card deleted", u"DELETE FROM TBLCari WHERE CariKod='100'"_s},
            {"every card deleted", u"DELETE FROM TBLStok"_s},
        },
        true);
    EXPECT_GT(sumRows(), 0);
}

// A code more than one card has (blank, which the unique code indexes leave out) counts its
// lines under each of them, through every change of the lines: settled in part and in full,
// reopened, moved, deleted.
TEST_P(OpenDebtSums, LinesOfACodeTwoCardsHaveAreCountedUnderEach) {
    sell({{u"Y1"_s, 20}, {u"M1"_s, 7.125}});
    db().exec(
        u"INSERT INTO TBLStok (StkKodu, StkAciklama, StkSatis) VALUES ('', 'Boş', 3), ('', 'Boş 2', 4)"_s);
    db().exec(u"INSERT INTO TBLCari (CariKod, CariUnv, CariTipi) VALUES ('', 'Boş', 'LİTRE'), ('', 'Boş 2', "
              u"'LİTRE')"_s);
    db().exec(u"INSERT INTO TBLHarDetay (CariKod, StokKod, StokCikan, StokGiren, StokMiktar, StokKMiktar, "
              u"IslemTuru) VALUES ('100', '', 2, 0, 2, 0, 'Satış'), ('', '', 3, 0, 3, 0, 'Satış'), "
              u"('', 'Y1', 4, 0, 4, 0, 'Satış'), ('', '', 5, 0, 5, 0, 'Satış')"_s);
    expectInStep("lines of codes two cards have");
    runByHand(
        {
            {"lines settled in part", u"UPDATE TBLHarDetay SET StokKMiktar=StokMiktar/4"_s},
            {"lines settled in full and in part",
             u"UPDATE TBLHarDetay SET StokKMiktar=CASE WHEN StokKod='' THEN StokMiktar ELSE StokMiktar/2 END "
             u"WHERE StokMiktar=3 OR CariKod='100'"_s},
            {"lines reopened", u"UPDATE TBLHarDetay SET StokKMiktar=0"_s},
            {"a line moved and settled in part",
             u"UPDATE TBLHarDetay SET StokKod='M1', StokKMiktar=StokMiktar/3 WHERE StokMiktar=5"_s},
            {"and back", u"UPDATE TBLHarDetay SET StokKod='', StokKMiktar=0 WHERE StokMiktar=5"_s},
            {"a line deleted", u"DELETE FROM TBLHarDetay WHERE StokMiktar=3"_s},
            {"every line deleted", u"DELETE FROM TBLHarDetay"_s},
        },
        false);
    EXPECT_EQ(sumRows(), 0);
}

} // namespace
