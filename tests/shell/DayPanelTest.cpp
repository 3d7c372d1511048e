// The main window's day at a glance: its figures agree with the balance list and the ledger on
// a small company, and the window shows them after it is on the screen, from its own connection.
#include "shell/DayPanel.h"
#include "collect/CollectionFixture.h"
#include "home/DayFigures.h"
#include "reports/BalanceReport.h"
#include "shell/MainWindow.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>

using namespace Qt::StringLiterals;
using namespace kalvo;

namespace {

class DayAtGlance : public kalvo::test::CollectionTest {
protected:
    // Today (07.03.2018): two sales of customer 100 and one of the corporate 200, a collection
    // of 100 TL; two days ago a sale of benzin; the price of Y1 raised after the collection.
    void sampleDay() {
        setStockPrice(u"Y1"_s, 8);
        const QDateTime now = clock.now();
        clock.set(now.addDays(-2));
        sell({{u"B1"_s, 4}});
        clock.set(now);
        sell({{u"Y1"_s, 20}, {u"M1"_s, 7.125}});
        sell({{u"Y1"_s, 30}});
        sale->startNew();
        setCustomer(u"200"_s, u"Belediye"_s, u"KURUMSAL"_s, u"G2"_s);
        setQuantity(*sale, u"M1"_s, 1.5);
        sale->save(slips::SlipEntry::currentAsg(session));
        startCollection();
        setAmount(u"Y1"_s, 100);
        entry->save();
        setStockPrice(u"Y1"_s, 10);
    }
    Money ledgerSum(const QString& column, const QString& condition) {
        return Money::fromVariant(
                   db().scalar(u"SELECT SUM(%1) FROM TBLHesap WHERE Tarih>=:d0 AND Tarih<:d1 AND %2"_s.arg(
                                   column, condition),
                               {{u"d0"_s, clock.today().startOfDay()},
                                {u"d1"_s, clock.today().addDays(1).startOfDay()}}))
            .value_or(Money());
    }
};
KALVO_BOTH_BACKENDS(DayAtGlance);

TEST_P(DayAtGlance, FiguresAgreeWithTheBalanceListAndTheLedger) {
    sampleDay();
    const home::DayFigures f = home::readDayFigures(db(), clock.today());

    // Today's sales: the slips' totals are the ledger's sale debits of the day.
    EXPECT_EQ(f.saleSlips, 3);
    EXPECT_EQ(f.salesTotal, ledgerSum(u"Borc"_s, u"KaynakAdi='SHForm1'"_s));
    QStringList litres;
    for (const home::ItemQuantity& i : f.salesByItem) {
        litres << u"%1=%2"_s.arg(i.code).arg(i.quantity);
    }
    EXPECT_EQ(litres.join(u' '), u"M1=8.625 Y1=50"_s);
    // Collections: the ledger's collection credits of the day.
    EXPECT_EQ(f.collections, 1);
    EXPECT_EQ(f.collectionsTotal, Money::fromWhole(100));
    EXPECT_EQ(f.collectionsTotal, ledgerSum(u"Alacak"_s, u"KaynakAdi='THForm1'"_s));

    // Open debt: each account's value is what the balance list values it at, and the items add
    // up to the accounts.
    const Money owed100 = reports::BalanceReport::openValue(db(), u"100"_s);
    const Money owed200 = reports::BalanceReport::openValue(db(), u"200"_s);
    ASSERT_EQ(f.topDebtors.size(), 2);
    EXPECT_EQ(f.topDebtors[0].code, owed100 > owed200 ? u"100"_s : u"200"_s);
    EXPECT_EQ(f.topDebtors[0].value + f.topDebtors[1].value, owed100 + owed200);
    EXPECT_EQ(f.openTotal, owed100 + owed200);
    for (const home::ItemQuantity& i : f.openByItem) {
        if (i.code == u"Y1"_s) {
            EXPECT_DOUBLE_EQ(i.quantity, 50 - 100.0 / 8);
            EXPECT_EQ(i.amount, Money::fromDouble((50 - 100.0 / 8) * 10));
        }
    }

    // The last 30 days end today; the sale two days ago is on its day.
    ASSERT_EQ(f.lastDays.size(), 30);
    EXPECT_EQ(f.lastDays.last().day, clock.today());
    EXPECT_DOUBLE_EQ(f.lastDays.last().quantity, 58.625);
    EXPECT_EQ(f.lastDays.last().amount, f.salesTotal);
    EXPECT_DOUBLE_EQ(f.lastDays[27].quantity, 4);
    EXPECT_DOUBLE_EQ(f.lastDays[28].quantity, 0);
}

// The window is on the screen before the figures arrive; they come from the panel's own
// connection, come again after a save of this workstation, and a debtor opens its card.
TEST_P(DayAtGlance, TheWindowShowsTheFiguresAfterItAppears) {
    sampleDay();
    shell::MainWindow window(session);
    window.show();
    ASSERT_NE(window.dayPanel(), nullptr);
    EXPECT_EQ(window.dayPanel()->salesLabel()->text(), u"…"_s);
    QSignalSpy updated(window.dayPanel(), &shell::DayPanel::updated);
    ASSERT_TRUE(updated.wait(20000));
    EXPECT_EQ(window.dayPanel()->salesLabel()->text(),
              u"3 fiş, %1 TL"_s.arg(window.dayPanel()->figures()->salesTotal.format()));
    EXPECT_EQ(window.dayPanel()->collectionsLabel()->text(), u"1 tahsilat, 100,00 TL"_s);
    EXPECT_EQ(window.dayPanel()->salesTable()->rowCount(), 2);
    EXPECT_EQ(window.dayPanel()->salesTable()->item(0, 1)->text(), u"8,625"_s);

    if (const QString shots = qEnvironmentVariable("KALVO_SHOT_DIR"); !shots.isEmpty()) {
        window.resize(1280, 800);
        QCoreApplication::processEvents();
        window.grab().save(shots + u"/gun-ozeti.png"_s);
    }

    sell({{u"B1"_s, 2}});
    ASSERT_TRUE(updated.wait(20000));
    EXPECT_EQ(window.dayPanel()->figures()->saleSlips, 4);

    QTableWidget* debtors = window.dayPanel()->debtorTable();
    ASSERT_GE(debtors->rowCount(), 1);
    const QString code = debtors->item(0, 0)->text();
    Q_EMIT debtors->cellDoubleClicked(0, 1);
    auto* card = session.window<QWidget>(u"CariKart"_s);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(session.accounts().field(u"CariKod"_s).toString(), code);
    card->hide();
}

} // namespace
