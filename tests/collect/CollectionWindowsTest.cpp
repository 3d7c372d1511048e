// The collection window and the collection slip as a user drives them from the slip list, on
// both backends: a sale on account, a part collected, the rest collected with an excess recorded
// as stock, the newest collection reversed and the earlier one refused. With KALVO_SHOT_DIR set
// the windows are also saved as pictures there.
#include "CollectionFixture.h"
#include "collect/windows/CollectionSlipWindow.h"
#include "collect/windows/CollectionWindow.h"
#include "collect/windows/SettledSalesWindow.h"
#include "report/DefaultTemplates.h"
#include "report/Report.h"
#include "slips/FakeFinders.h"
#include "slips/windows/SlipListWindow.h"
#include "support/UiTestHelpers.h"
#include "ui/DataGrid.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace kalvo;
using namespace kalvo::collect;

class CollectionWindows : public kalvo::test::CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        if (IsSkipped() || HasFailure()) {
            return;
        }
        customers = std::make_unique<test::FakeCustomerFinder>(db());
        stock = std::make_unique<test::FakeStockFinder>(db());
        session.setCustomerFinder(customers.get());
        session.setStockFinder(stock.get());
        list = std::make_unique<slips::SlipListWindow>(session);
        window = std::make_unique<CollectionWindow>(session);
        list->setCollectionWindow({[this] { window->startNew(); }, [this] { window->showStored(); },
                                   [this] { window->showSettledSales(); }});
    }
    void TearDown() override {
        window.reset();
        list.reset();
        CollectionTest::TearDown();
    }
    // Runs f once window is shown (it runs its own modal loop); gives up after a while, closing
    // every modal window so that the test fails instead of hanging.
    static void whenShown(QWidget* window, std::function<void()> f) {
        auto* timer = new QTimer(qApp);
        auto tries = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, qApp, [timer, window, tries, f = std::move(f)] {
            if (window->isVisible() && QApplication::activeModalWidget() == window) {
                timer->stop();
                timer->deleteLater();
                f();
            } else if (++*tries > 500) {
                timer->stop();
                timer->deleteLater();
                ADD_FAILURE() << "window not shown";
                while (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                    modal->reject();
                }
            }
        });
        timer->start(10);
    }
    static void enter(QWidget* field, const QString& text) {
        test::retype(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    // "Kaydet": the window must close; otherwise say why and close it.
    void saveAndClose(QDialog& w) {
        click(&w, u"btnKaydet"_s);
        if (w.isVisible()) {
            ADD_FAILURE() << "still open: " << prompter.last().toStdString();
            w.reject();
        }
    }
    // A button of this window (not of a window it owns, the collection slip being its child).
    static void click(QWidget* window, const QString& name) {
        for (auto* b : window->findChildren<QAbstractButton*>(name)) {
            if (b->window() == window) {
                b->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << name.toStdString();
    }
    static void shoot(QWidget& w, const QString& name) {
        const QString dir = qEnvironmentVariable("KALVO_SHOT_DIR");
        if (!dir.isEmpty()) {
            QCoreApplication::processEvents();
            w.grab().save(dir + u'/' + name + u".png"_s);
        }
    }
    QString gridText(ui::DataGrid* g) {
        QStringList out;
        for (int r = 0; r < g->model()->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < g->model()->columnCount(); ++c) {
                cells << g->model()->index(r, c).data().toString();
            }
            out << cells.join(u'|');
        }
        return out.join(u'\n');
    }
    // The customer's balance in the ledger (debits less credits).
    double balance() {
        return db()
            .scalar(u"SELECT SUM(COALESCE(Borc,0)-COALESCE(Alacak,0)) FROM TBLHesap WHERE CariKod='100'"_s)
            .toDouble();
    }

    std::unique_ptr<test::FakeCustomerFinder> customers;
    std::unique_ptr<test::FakeStockFinder> stock;
    std::unique_ptr<slips::SlipListWindow> list;
    std::unique_ptr<CollectionWindow> window;
};
KALVO_BOTH_BACKENDS(CollectionWindows);

TEST_P(CollectionWindows, CollectPartThenTheRestWithStockThenReverseTheNewest) {
    sell({{u"M1"_s, 10}, {u"Y1"_s, 2}}); // 25 and 20 owed
    EXPECT_EQ(balance(), 45);

    // A part: 30 covers Y1 (the smaller value) and 10 of M1's 25.
    bool ran = false;
    whenShown(window.get(), [&] {
        CollectionWindow& w = *window;
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.objectName(), u"THForm1"_s);
        EXPECT_EQ(w.windowTitle(), u"Tahsilat Fişi"_s);
        EXPECT_EQ(w.findChild<QTabWidget*>()->tabText(0), u"Tahsilat İşlemi"_s);
        EXPECT_TRUE(w.grid()->isShowingEmptyText());
        EXPECT_EQ(w.grid()->emptyText(), u"<Ürünler>"_s);
        enter(w.titleField(), u"Ahmet"_s);
        EXPECT_EQ(session.slipHeaders().field(u"CariKod"_s).toString(), u"100"_s);
        EXPECT_EQ(gridText(w.grid()), u"Y1|Yağ|2|20,00 TL|0|10,00 TL|0,00 TL\n"
                                      u"M1|Motorin|10|25,00 TL|0|2,50 TL|0,00 TL"_s);
        shoot(w, u"THForm1-analysed"_s);
        enter(w.amountField(), u"30"_s);
        EXPECT_EQ(w.grid()->footerText(CollectionWindow::AmountColumn), u"30,00 TL"_s);
        EXPECT_EQ(w.grid()->footerText(CollectionWindow::ValueColumn), u"Toplam: 45,00 TL"_s);
        shoot(w, u"THForm1-distributed"_s);
        saveAndClose(w);
        ran = true;
    });
    list->newCollection();
    ASSERT_TRUE(ran);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(prompter.shown.empty()) << prompter.last().toStdString();
    const int first = session.slipHeaders().field(u"Id"_s).toInt();
    EXPECT_EQ(session.slipHeaders().money(u"Toplam"_s), Money::fromWhole(30));
    EXPECT_EQ(balance(), 15);

    // The rest and 5 more: the question, then the 5 as B1 bought back on the collection slip.
    prompter.answers = {true};
    ran = false;
    bool slipRan = false;
    whenShown(window.get(), [&] {
        CollectionWindow& w = *window;
        enter(w.titleField(), u"Ahmet"_s);
        EXPECT_EQ(w.grid()->model()->rowCount(), 1); // M1, 6 open
        shoot(w, u"THForm1-rest"_s);
        whenShown(window->slipWindow(), [&] {
            CollectionSlipWindow& s = *w.slipWindow();
            EXPECT_TRUE(s.isVisible());
            EXPECT_EQ(s.objectName(), u"THForm2"_s);
            EXPECT_EQ(s.windowTitle(), u"Tahsilat Formu"_s);
            EXPECT_EQ(s.amountField()->text(), u"5,00"_s);
            ASSERT_TRUE(s.entry().lines().locate(u"StokKod"_s, u"B1"_s));
            click(&s, u"cxButton1"_s); // "Tutar Hesapla"
            EXPECT_EQ(s.grid()->footerText(CollectionSlipWindow::AmountColumn), u"Toplam: 5,00 TL"_s);
            shoot(s, u"THForm2"_s);
            saveAndClose(s);
            slipRan = true;
        });
        enter(w.amountField(), u"20"_s);
        ran = true;
    });
    list->newCollection();
    ASSERT_TRUE(ran);
    ASSERT_TRUE(slipRan);
    EXPECT_FALSE(window->isVisible());
    ASSERT_EQ(prompter.texts(u"ask"_s), QStringList{CollectionWindow::leftOverQuestion(Money::fromWhole(5))});
    EXPECT_EQ(prompter.shown[0].caption, u"Uyarı"_s);
    const int second = session.slipHeaders().field(u"Id"_s).toInt();
    EXPECT_EQ(
        rows(u"SELECT IslemTuru, Toplam FROM TBLHareket WHERE Id>:id ORDER BY Id"_s, {{u"id"_s, first}}),
        u"Alış|5\nTahsilat|15"_s);
    EXPECT_EQ(balance(), -5);
    EXPECT_EQ(
        scalarInt(u"SELECT COUNT(*) FROM TBLHarDetay WHERE IslemTuru='Satış' AND StokKMiktar<StokMiktar"_s),
        0);

    // The newest collection opens read-only, the older one cannot be deleted, the newest can.
    prompter.clear();
    selectSlip(second);
    prompter.inputs = {store().password()};
    ran = false;
    whenShown(window.get(), [&] {
        EXPECT_FALSE(window->saveButton()->isEnabled());
        EXPECT_EQ(window->grid()->model()->rowCount(), 1);
        shoot(*window, u"THForm1-stored"_s);
        // What it settled: the one sale line, 6 of its 10 (4 were settled by the first).
        EXPECT_TRUE(window->settledSalesButton()->isVisible());
        whenShown(window->settledSalesWindow(), [&] {
            SettledSalesWindow& v = *window->settledSalesWindow();
            EXPECT_EQ(v.windowTitle(),
                      u"Kapatılan Satışlar - %1 Nolu Tahsilat"_s.arg(second, 6, 10, QChar(u'0')));
            // The 6 this collection settled, not the whole line: 15,00 before and after.
            EXPECT_EQ(gridText(v.grid()).section(u'|', 2), u"M1|Motorin|6|15,00 TL|15,00 TL"_s);
            shoot(v, u"KapatilanSatislar"_s);
            v.reject();
        });
        window->settledSalesButton()->click();
        window->reject();
        ran = true;
    });
    list->openSlip();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(window->saveButton()->isEnabled());
    EXPECT_FALSE(window->settledSalesButton()->isVisible());

    selectSlip(first);
    list->removeSlip();
    EXPECT_EQ(prompter.last(), u"Bu işlem silinemez.\rGeçmişe ait Tahsilat işlemleri silinemez!"_s);
    selectSlip(second);
    prompter.inputs = {store().password()};
    prompter.answers = {true};
    list->removeSlip();
    EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM TBLHareket WHERE Id=:id"_s, {{u"id"_s, second}}), 0);
    EXPECT_EQ(
        rows(u"SELECT StokKod, StokKMiktar FROM TBLHarDetay WHERE IslemTuru='Satış' ORDER BY StokKod"_s),
        u"M1|4\nY1|2"_s);
    EXPECT_EQ(balance(), 10); // the purchase slip of the excess stays, as the list deletes it apart
}

// "Kapatılan Satışlar" names the collection it shows and prints it with its lines and totals
// through the report template; "Yazdır" opens the preview (from where it is printed or exported).
TEST_P(CollectionWindows, TheSettledSalesPrintWithTheirCollection) {
    sell({{u"M1"_s, 10.125}});
    sell({{u"M1"_s, 3.333}});
    startCollection();
    setAmount(u"M1"_s, 30); // the first line in full (10,125 x 2,50), 1,875 of the second
    const int id = entry->save().id;
    entry->finish();

    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    report::installDefaultTemplates(dir.path());
    QDir::setCurrent(dir.path());
    SettledSalesWindow& v = *window->settledSalesWindow();
    ASSERT_TRUE(v.load(id));
    EXPECT_EQ(v.headerLabel()->text(), u"Cari: 100 - Ahmet Yılmaz     Tarih: %1     Tutar: 30,00 TL"_s.arg(
                                           v.header().field(u"Tarih"_s).toDate().toString(u"dd.MM.yyyy"_s)));
    EXPECT_EQ(v.grid()->model()->rowCount(), 2);
    EXPECT_EQ(v.grid()->footerText(4), u"12"_s);
    // The part of the second line that was settled: the rows add up to the collection.
    EXPECT_EQ(v.grid()->footerText(6), u"30,00 TL"_s);
    QStringList settled;
    for (const QString& row : gridText(v.grid()).split(u'\n')) {
        settled << row.section(u'|', 2);
    }
    EXPECT_EQ(settled.join(u" / "_s),
              u"M1|Motorin|10,125|25,31 TL|25,31 TL / M1|Motorin|1,875|4,69 TL|4,69 TL"_s);

    report::Report printed(v.objectName());
    v.feed(printed);
    const report::Document doc = printed.prepare();
    ASSERT_EQ(doc.pageCount(), 1);
    const QString text = doc.pageTexts(0).join(u'|');
    for (const QString& expected : {u"KAPATILAN SATIŞLAR"_s, u"Ahmet Yılmaz"_s, u"30,00"_s, u"Motorin"_s,
                                    u"%1"_s.arg(id, 6, 10, QChar(u'0')), u"Toplam (2 satır)"_s, u"12"_s}) {
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << " in " << text.toStdString();
    }
    EXPECT_FALSE(text.contains(u'[')) << text.toStdString();
    shoot(v, u"KapatilanSatislar-window"_s);
    if (const QString shots = qEnvironmentVariable("KALVO_SHOT_DIR"); !shots.isEmpty()) {
        printed.exportTo(shots + u"/KapatilanSatislar.pdf"_s);
    }

    QString previewTitle;
    QTimer::singleShot(0, &v, [&] {
        if (QWidget* preview = QApplication::activeModalWidget()) {
            previewTitle = preview->windowTitle();
            preview->resize(900, 700);
            shoot(*preview, u"KapatilanSatislar-preview"_s);
            preview->close();
        }
    });
    v.printButton()->click();
    EXPECT_TRUE(previewTitle.contains(u"Kapatılan Satışlar"_s)) << previewTitle.toStdString();
    EXPECT_TRUE(prompter.shown.empty()) << prompter.last().toStdString();
    QDir::setCurrent(previous);
}

TEST_P(CollectionWindows, ARefusedSaveKeepsTheWindowAndItsDistribution) {
    sell({{u"M1"_s, 10}});
    bool ran = false;
    whenShown(window.get(), [&] {
        CollectionWindow& w = *window;
        enter(w.titleField(), u"Ahmet"_s);
        click(&w, u"btnKaydet"_s); // nothing distributed
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(prompter.last(), CollectionMessages::kEmpty);
        enter(w.amountField(), u"1000"_s);
        // More than is open: the question, answered No; the distribution stands.
        EXPECT_EQ(prompter.shown.back().caption, u"Uyarı"_s);
        EXPECT_EQ(w.grid()->footerText(CollectionWindow::AmountColumn), u"25,00 TL"_s);
        w.reject();
        ran = true;
    });
    list->newCollection();
    EXPECT_TRUE(ran);
    EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM TBLHareket WHERE IslemTuru='Tahsilat'"_s), 0);
    EXPECT_EQ(session.slipHeaders().state(), db::Dataset::State::Browse);
}
