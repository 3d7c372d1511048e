// Each report's template printed once over a statement's result: it shows what the result holds.
#include "report/Report.h"
#include "reports/ReportFeeds.h"
#include "reports/ReportsFixture.h"

#include <gtest/gtest.h>

namespace kalvo::test {
namespace {

// Fills each report's datasets straight from the report code, without dialogs, and prints the
// shipped template over them, so only the data and the template are under test.
class RenderTest : public ReportsFixture {
protected:
    void SetUp() override {
        ReportsFixture::SetUp();
        // The ledger and slip lines are added only when the base setup neither skipped nor failed.
        if (!IsSkipped() && !HasFailure()) {
            addLedger();
            addLines();
        }
    }
    // The shipped template, as the program installs it in the working folder.
    QStringList print(const reports::ReportDatasets& data, const QString& file) {
        report::Report r(data.windowName());
        // Templates are loaded from the program's Qt resources under ":/kalvo/templates/".
        r.load(u":/kalvo/templates/"_s + file);
        // Hands the datasets' rows to the report, here after load and before prepare.
        data.feed(r);
        // A fixed moment, 01.04.2018 09:00, makes any printed date or time the same in every run.
        r.setNow(QDateTime(QDate(2018, 4, 1), QTime(9, 0)));
        const report::Document doc = r.prepare();
        QStringList texts;
        for (int p = 0; p < doc.pageCount(); ++p) {
            texts << doc.pageTexts(p);
        }
        return texts;
    }
    // Whether the texts hold these, in this order.
    static bool inOrder(const QStringList& texts, const QStringList& wanted) {
        // at is the index just past the last match, so each wanted text must occur after the
        // previous one; {"A","B"} over ["B","A","B"] finds A at 1, then B at 2, and gives true.
        qsizetype at = 0;
        for (const QString& w : wanted) {
            at = texts.indexOf(w, at);
            if (at < 0) {
                return false;
            }
            ++at;
        }
        return true;
    }
};

TEST_P(RenderTest, StatementPrintsTheCarryForwardAndARunningBalance) {
    reports::ReportDatasets data(u"HesapRap1"_s, u"Hesap İşlemleri"_s);
    reports::declareStatement(data);
    reports::StatementOptions o;
    o.start = d(3, 1);
    o.end = d(3, 31);
    o.title = u"Ahmet"_s;
    // The statement over all of March with "Ahmet" as the title yields account 120's carry-forward
    // and its March entries.
    reports::fillStatement(data, o, reports::AccountStatement::run(db(), o));
    // The running balance follows each row: 750,00 after the carry-forward, 1.050,10 after the
    // debit, 949,90 after the credit.
    const QStringList texts = print(data, reports::kStatementTemplate);
    // Devir 1000 - 250, then 300.10 debit and 100.20 credit.
    EXPECT_TRUE(inOrder(texts, {u"Devir"_s, u"1.000,00"_s, u"250,00"_s, u"750,00"_s, u"300,10"_s,
                                u"1.050,10"_s, u"100,20"_s, u"949,90"_s}))
        << texts.join(u" | "_s).toStdString();
    // The text given as the datasets' second constructor argument appears in the print.
    EXPECT_TRUE(texts.contains(u"Hesap İşlemleri"_s));
    // The header says whose statement it is and which period it covers, as chosen.
    EXPECT_TRUE(inOrder(texts, {u"Dönem: 01.03.2018 - 31.03.2018"_s, u"Ünvan: Ahmet   Tipi: TL"_s,
                                u"Hesap: 120 Ahmet Yılmaz"_s, u"Devir"_s}))
        << texts.join(u" | "_s).toStdString();
}

TEST_P(RenderTest, DetailedBalancesPrintOpenItemsUnderTheirAccount) {
    reports::ReportDatasets data(u"CariBARap1"_s, u"Hesap İşlemleri"_s);
    reports::declareBalance(data);
    reports::BalanceOptions o;
    // Detail prints each litre account's open items under it: 3.690,00 for account 130 is 450,00
    // of BEN plus 3.240,00 of MOT.
    o.detailed = true;
    reports::fillBalance(data, o, reports::BalanceReport::run(db(), o));
    const QStringList texts = print(data, reports::kBalanceDetailTemplate);
    EXPECT_TRUE(inOrder(texts, {u"Akın Nakliyat"_s, u"3.690,00"_s, u"BEN"_s, u"450,00"_s, u"MOT"_s,
                                u"3.240,00"_s, u"Akın Nakliyat açık kalemler toplamı"_s, u"Ayşe O'Kaya"_s}))
        << texts.join(u" | "_s).toStdString();
    // No MOT line may fall between account 120 and account 130, so the TL accounts get no item
    // lines.
    EXPECT_FALSE(
        inOrder(texts, {u"Ahmet Yılmaz"_s, u"MOT"_s, u"Akın Nakliyat"_s})); // money accounts: no items
    // The same datasets printed with the plain balance template list the accounts but no item
    // lines.
    const QStringList plain = print(data, reports::kBalanceTemplate);
    EXPECT_TRUE(inOrder(plain, {u"Ahmet Yılmaz"_s, u"Akın Nakliyat"_s, u"Zafer Ak"_s}));
    EXPECT_FALSE(plain.contains(u"MOT"_s));
}

TEST_P(RenderTest, MovementReportPrintsLinesThenBothQuantityLists) {
    reports::ReportDatasets data(u"ASRap1"_s, u"Hareket Raporu"_s);
    reports::declareMovements(data);
    reports::MovementOptions o;
    o.start = d(3, 1);
    o.end = d(3, 31);
    reports::fillMovements(data, o, reports::MovementReport::run(db(), o));
    const QStringList texts = print(data, reports::kMovementTemplate);
    // The carry-forward list holds MOT with the 80 litres left open from February (100 sold, 20
    // settled), worth 3.240,00; the in-period list follows it.
    EXPECT_TRUE(inOrder(texts, {u"Akın Nakliyat"_s, u"BEN adı"_s, u"Toplam"_s,
                                u"DEVİR MİKTARLARI (dönem başından önce açık kalanlar)"_s, u"MOT"_s, u"80"_s,
                                u"3.240,00"_s, u"DÖNEM İÇİ AÇIK MİKTARLAR"_s, u"BEN"_s}))
        << texts.join(u" | "_s).toStdString();
    // Quantities keep the decimals typed, up to three, without trailing zeros; money keeps two.
    addLine(u"130"_s, u"Satış"_s, d(3, 15), u"MOT"_s, 12.345, 0, 499.97);
    // The report is run again and the same datasets refilled, so the new line is included.
    reports::fillMovements(data, o, reports::MovementReport::run(db(), o));
    const QStringList more = print(data, reports::kMovementTemplate);
    EXPECT_TRUE(inOrder(more, {u"MOT adı"_s, u"12,345"_s, u"499,97"_s})) << more.join(u" | "_s).toStdString();
}

TEST_P(RenderTest, AsgReportPrintsEachAccountsEntriesUnderIt) {
    reports::ReportDatasets data(u"ASGRapor1"_s, u"Hesap İşlemleri"_s);
    reports::declareAsg(data);
    reports::AsgOptions o;
    o.start = d(3, 1);
    o.end = d(3, 31);
    reports::fillAsg(data, db(), o, reports::AsgReport::accounts(db(), o));
    const QStringList texts = print(data, reports::kAsgTemplate);
    // Each account's period balance precedes its entries: 300,10 - 100,20 = 199,90 for account
    // 120, and 0,01 + 500 = 500,01 for account 121.
    EXPECT_TRUE(inOrder(texts, {u"Ahmet Yılmaz"_s, u"199,90"_s, u"Cari Borç"_s, u"300,10"_s, u"C/H Tahsil"_s,
                                u"100,20"_s, u"Ayşe O'Kaya"_s, u"500,01"_s, u"Cari Borç"_s, u"0,01"_s}))
        << texts.join(u" | "_s).toStdString();
}

// The progress callback receives the current row and the row count; an exception thrown from it
// must leave prepare as that same exception.
TEST_P(RenderTest, PreparingHearsOfEveryRowAndStopsWhenTold) {
    reports::ReportDatasets data(u"HesapRap1"_s, u"Hesap İşlemleri"_s);
    reports::declareStatement(data);
    reports::StatementOptions o;
    // With type kAll and no period, each of the thirteen ledger entries is a row.
    o.type = reports::kAll;
    reports::fillStatement(data, o, reports::AccountStatement::run(db(), o));
    report::Report r(data.windowName());
    r.load(u":/kalvo/templates/"_s + reports::kStatementTemplate);
    int last = -1, count = 0;
    data.feed(r, [&](int row, int rows) {
        last = row;
        count = rows;
    });
    r.prepare();
    EXPECT_EQ(count, 13);
    // The last call reports row 13 of 13, one past the last index, after the final row is
    // consumed.
    EXPECT_EQ(last, 13); // moved past the last row
    struct Stop {};
    // Feeding again installs a new callback on the same report, so the prepare below runs with
    // this one.
    data.feed(r, [&](int row, int) {
        if (row == 3) {
            throw Stop{}; // the user's "Vazgeç" in the progress window
        }
    });
    EXPECT_THROW(r.prepare(), Stop);
}

KALVO_BOTH_BACKENDS(RenderTest);

} // namespace
} // namespace kalvo::test
