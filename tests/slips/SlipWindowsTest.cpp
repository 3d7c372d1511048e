// The slip list and the purchase and sale windows as a user drives them, on both backends, with
// finders that search the company but never show a window.
#include "FakeFinders.h"
#include "SlipFixture.h"
#include "db/SaveRetry.h"
#include "slips/windows/SlipListWindow.h"
#include "slips/windows/SlipWindow.h"
#include "support/UiTestHelpers.h"
#include "ui/BoundLookupCombo.h"
#include "ui/DataGrid.h"
#include "ui/LockWaitProgress.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace kalvo;
using namespace kalvo::slips;
using kalvo::db::Dataset;

class SlipWindows : public kalvo::test::SlipTest {
protected:
    void SetUp() override {
        SlipTest::SetUp();
        if (IsSkipped() || HasFailure()) {
            return;
        }
        customers = std::make_unique<test::FakeCustomerFinder>(db());
        stock = std::make_unique<test::FakeStockFinder>(db());
        session.setCustomerFinder(customers.get());
        session.setStockFinder(stock.get());
        list = std::make_unique<SlipListWindow>(session);
    }
    void TearDown() override {
        list.reset();
        SlipTest::TearDown();
    }
    // Types into a cell of the line grid and presses Enter, as a user would.
    void typeCell(SlipWindow& w, int row, int column, const QString& text) {
        ui::DataGrid* g = w.grid();
        g->setFocus();
        g->setCurrentIndex(g->model()->index(row, column));
        test::typeIntoFocus(text);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The cell editor commits through a queued call, and the lookup runs once the grid has moved.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }
    int rowOf(SlipWindow& w, const QString& code) {
        Dataset& lines = w.entry().lines();
        for (int r = 0; r < lines.rowCount(); ++r) {
            if (lines.value(r, u"StokKod"_s).toString() == code) {
                return r;
            }
        }
        return -1;
    }
    void click(QWidget* parent, const QString& name) {
        auto* b = parent->findChild<QAbstractButton*>(name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        b->click();
    }

    std::unique_ptr<test::FakeCustomerFinder> customers;
    std::unique_ptr<test::FakeStockFinder> stock;
    std::unique_ptr<SlipListWindow> list;
};
KALVO_BOTH_BACKENDS(SlipWindows);

TEST_P(SlipWindows, ASaleIsTypedLookedUpAndSaved) {
    SlipWindow& w = *list->saleWindow();
    ASSERT_TRUE(w.prepareNew());
    ASSERT_TRUE(test::activate(w));
    EXPECT_EQ(w.objectName(), u"SHForm1"_s);
    EXPECT_EQ(w.windowTitle(), u"Satış Fişi"_s);
    EXPECT_EQ(w.findChild<QTabWidget*>()->tabText(0), u"Satış İşlemi"_s);
    EXPECT_EQ(w.findChild<QLabel*>(u"RzLabel1"_s)->text(), u"Ulk Yazılım 2011 -2018"_s);
    // The ASG box shows the person the ASG list stands at, which the save takes.
    EXPECT_EQ(w.findChild<ui::BoundLookupCombo*>()->currentText(), u"Ali Veli"_s);

    // A partial title and Enter: exactly one litre or corporate account, taken at once.
    test::retype(w.titleField(), u"ahm"_s);
    QTest::keyClick(w.titleField(), Qt::Key_Return);
    const Dataset& h = session.slipHeaders();
    EXPECT_EQ(h.field(u"CariKod"_s).toString(), u"100"_s);
    EXPECT_EQ(h.field(u"CariUnv"_s).toString(), u"Ahmet Yılmaz"_s);
    EXPECT_EQ(h.field(u"CariTipi"_s).toString(), u"LİTRE"_s);
    EXPECT_EQ(h.field(u"Grup"_s).toString(), u"G1"_s);
    EXPECT_EQ(customers->calls.value(0), u"Litre CariUnv ahm"_s);
    EXPECT_NE(QApplication::focusWidget(), w.titleField());

    typeCell(w, rowOf(w, u"M1"_s), SlipWindow::QuantityColumn, u"10"_s);
    EXPECT_EQ(w.entry().lines().value(rowOf(w, u"M1"_s), SlipEntry::kAmountField).toDouble(), 25.0);
    EXPECT_EQ(w.grid()->footerText(SlipWindow::AmountColumn), u"Toplam: 25,00 TL"_s);
    // Typed again before leaving the line (it is still being edited): the total follows.
    typeCell(w, rowOf(w, u"M1"_s), SlipWindow::QuantityColumn, u"4"_s);
    EXPECT_EQ(w.grid()->footerText(SlipWindow::AmountColumn), u"Toplam: 10,00 TL"_s);
    typeCell(w, rowOf(w, u"M1"_s), SlipWindow::QuantityColumn, u"10"_s);
    EXPECT_EQ(w.grid()->footerText(SlipWindow::AmountColumn), u"Toplam: 25,00 TL"_s);
    EXPECT_TRUE(stock->calls.isEmpty()); // moving through filled lines looks nothing up

    click(&w, u"btnKaydet"_s);
    EXPECT_TRUE(prompter.shown.empty()) << prompter.last().toStdString();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.entry().isActive());
    EXPECT_EQ(h.state(), Dataset::State::Browse);
    EXPECT_EQ(rows(u"SELECT CariKod, StokKod, StokCikan, StokBTutar, AsgAdiSoyadi FROM TBLHarDetay"_s),
              u"100|M1|10|25|Ali Veli"_s);
    EXPECT_EQ(rows(u"SELECT Borc, KaynakAdi FROM TBLHesap"_s), u"25|SHForm1"_s);
}

TEST_P(SlipWindows, ATypedCodeOrNameIsCompletedFromTheStock) {
    db().exec(
        u"INSERT INTO TBLStok (StkKodu, StkAciklama, StkBirim, StkKdv, StkSatis) VALUES ('B2', 'Benzin Süper', 'LT', 8, 3.5)"_s);
    SlipWindow& w = *list->purchaseWindow();
    ASSERT_TRUE(w.prepareNew());
    ASSERT_TRUE(test::activate(w));
    EXPECT_EQ(w.windowTitle(), u"Alış Fişi"_s);
    EXPECT_EQ(w.findChild<ui::BoundLookupCombo*>(), nullptr);
    Dataset& lines = w.entry().lines();

    // A code typed into "Kod" is completed on arrival at "Ürün" from the one matching item.
    const int row = rowOf(w, u"Y1"_s);
    typeCell(w, row, SlipWindow::CodeColumn, u"B1"_s);
    EXPECT_EQ(stock->calls, QStringList{u"StkKodu B1"_s});
    EXPECT_EQ(lines.value(row, u"StokAdi"_s).toString(), u"Benzin"_s);
    EXPECT_EQ(lines.value(row, u"StokBFiyat"_s).toDouble(), 3.0);
    EXPECT_EQ(lines.value(row, u"StokBKdv"_s).toInt(), 8);

    // Two matches: the finder is shown and the user's pick fills the line.
    stock->calls.clear();
    stock->pickRow = 1;
    typeCell(w, row, SlipWindow::CodeColumn, u"B"_s);
    EXPECT_EQ(stock->calls, (QStringList{u"StkKodu B"_s, u"shown"_s}));
    EXPECT_EQ(lines.value(row, u"StokKod"_s).toString(), u"B2"_s);
    EXPECT_EQ(lines.value(row, u"StokBFiyat"_s).toDouble(), 3.5);

    // A name typed into "Ürün" is completed on arrival at "Miktar".
    stock->calls.clear();
    typeCell(w, row, SlipWindow::NameColumn, u"Yağ"_s);
    EXPECT_EQ(stock->calls, QStringList{u"StkAciklama Yağ"_s});
    EXPECT_EQ(lines.value(row, u"StokKod"_s).toString(), u"Y1"_s);

    // Leaving "Kod" for another line (a click, not Enter) completes the code all the same, and
    // the user stays where they went.
    stock->calls.clear();
    const int other = rowOf(w, u"M1"_s);
    ui::DataGrid* g = w.grid();
    g->setFocus();
    g->setCurrentIndex(g->model()->index(row, SlipWindow::CodeColumn));
    test::typeIntoFocus(u"M1"_s);
    g->setCurrentIndex(g->model()->index(other, SlipWindow::QuantityColumn));
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(stock->calls, QStringList{u"StkKodu M1"_s});
    EXPECT_EQ(lines.value(row, u"StokAdi"_s).toString(), u"Motorin"_s);
    EXPECT_EQ(lines.value(row, u"StokBFiyat"_s).toDouble(), 2.5);
    EXPECT_EQ(g->currentIndex().row(), other);
    EXPECT_EQ(g->currentIndex().column(), int(SlipWindow::QuantityColumn));
    // Passing through "Kod" without typing looks nothing up.
    stock->calls.clear();
    g->setCurrentIndex(g->model()->index(row, SlipWindow::CodeColumn));
    g->setCurrentIndex(g->model()->index(row, SlipWindow::QuantityColumn));
    QCoreApplication::processEvents();
    EXPECT_TRUE(stock->calls.isEmpty());

    // Nothing found: the line's item is emptied, as the finder's empty row reads.
    typeCell(w, row, SlipWindow::CodeColumn, u"XX"_s);
    EXPECT_EQ(lines.value(row, u"StokAdi"_s).toString(), QString());
    EXPECT_EQ(lines.value(row, u"StokBFiyat"_s).toDouble(), 0.0);
    click(&w, u"btnVazgec"_s);
}

TEST_P(SlipWindows, RefusalsKeepTheWindowOpenAtTheField) {
    SlipWindow& w = *list->saleWindow();
    ASSERT_TRUE(w.prepareNew());
    ASSERT_TRUE(test::activate(w));
    click(&w, u"btnKaydet"_s);
    EXPECT_EQ(prompter.last(), u"Cari Seçilmemiş"_s);
    EXPECT_TRUE(w.isVisible());

    setCustomer(u"100"_s, u"Ahmet Yılmaz"_s, u"LİTRE"_s, u"G1"_s);
    // An e-Arşiv number (16 characters) is no refusal: the lines keep it as the header does.
    test::retype(w.documentField(), u"GIB2026000000016"_s);

    const int row = rowOf(w, u"Y1"_s);
    typeCell(w, row, SlipWindow::QuantityColumn, u"-2"_s);
    w.grid()->setCurrentIndex(w.grid()->model()->index(0, 0));
    click(&w, u"btnKaydet"_s);
    EXPECT_EQ(prompter.last(), u"3. satır (Y1 Yağ): miktar eksi olamaz."_s);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.grid()->currentIndex().row(), row);
    EXPECT_EQ(w.grid()->currentIndex().column(), int(SlipWindow::QuantityColumn));
    EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM TBLHareket"_s), 0);
    EXPECT_EQ(session.slipHeaders().field(u"BelgeNo"_s).toString(), u"GIB2026000000016"_s);
    click(&w, u"btnVazgec"_s);
}

TEST_P(SlipWindows, VazgecOnANewSlipLeavesNothing) {
    const int before = session.slipHeaders().rowCount();
    SlipWindow& w = *list->saleWindow();
    ASSERT_TRUE(w.prepareNew());
    const QString table = w.entry().workingTable();
    ASSERT_TRUE(test::activate(w));
    typeCell(w, 0, SlipWindow::QuantityColumn, u"5"_s);
    click(&w, u"btnVazgec"_s);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(db().tempTableExists(table));
    EXPECT_EQ(session.slipHeaders().rowCount(), before);
    EXPECT_EQ(session.slipHeaders().state(), Dataset::State::Browse);
    EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM TBLHareket"_s) +
                  scalarInt(u"SELECT COUNT(*) FROM TBLHarDetay"_s) +
                  scalarInt(u"SELECT COUNT(*) FROM TBLHesap"_s),
              0);
}

TEST_P(SlipWindows, TheListOpensChecksAndDeletes) {
    list->showFromMenu();
    ASSERT_TRUE(test::activate(*list));
    EXPECT_EQ(list->windowTitle(), u"Alış-Satış İşlemleri"_s);
    EXPECT_EQ(list->recordText(), u"[0 / 0]"_s);
    EXPECT_TRUE(list->grid()->isShowingEmptyText());
    EXPECT_EQ(list->findChild<QToolButton*>(u"RzToolButton2"_s)->text(), u"  Düzenle  "_s);
    QStringList items;
    for (QAction* a : list->newMenu()->actions()) {
        items << (a->isSeparator() ? u"-"_s : a->text());
    }
    EXPECT_EQ(items, (QStringList{u"Tahsilat"_s, u"-"_s, u"Satış İşlemi"_s, u"Alış İşlemi"_s}));

    // An empty list: the password is asked, nothing opens.
    prompter.inputs = {store().password()};
    list->openSlip();
    EXPECT_EQ(prompter.texts(u"input"_s), QStringList{u"Kullanıcı parolasını giriniz?"_s});
    EXPECT_EQ(prompter.texts(u"message"_s), QStringList{});
    list->newCollection();
    EXPECT_EQ(prompter.last(), SlipListWindow::kNotAvailable);

    const int a = saveNew(SlipKind::Sale, {{u"M1"_s, 4}});
    db().exec(u"UPDATE TBLHareket SET Aciklama='Kamyon', ModiInf='m' WHERE Id=:id"_s, {{u"id"_s, a}});
    const int older = addCollection(u"Silinemez:07.03.2018"_s);
    list->refresh();
    EXPECT_EQ(list->recordText(), u"[1 / 2]"_s);
    session.slipHeaders().first();
    list->showNote();
    EXPECT_EQ(prompter.last(), u"Açıklama: Kamyon"_s);
    list->showStamps();
    EXPECT_EQ(prompter.last(), u"Oluşturan:%1 07.03.2018 10:00:00\rDeğiştiren:m"_s.arg(store().user()));

    // A wrong password opens nothing.
    prompter.clear();
    prompter.inputs = {u"yanlış"_s};
    list->openSlip();
    EXPECT_EQ(prompter.last(), u"Parola hatalı işlem iptal edildi."_s);

    // The right one opens the sale modally, with its stored lines only.
    int shownLines = -1;
    QTimer::singleShot(0, list.get(), [&] {
        auto* w = qobject_cast<SlipWindow*>(QApplication::activeModalWidget());
        ASSERT_NE(w, nullptr);
        shownLines = w->entry().lines().rowCount();
        click(w, u"btnVazgec"_s);
    });
    prompter.inputs = {store().password()};
    list->openSlip();
    EXPECT_EQ(shownLines, 1);
    EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM TBLHareket"_s), 2);

    // A locked collection: the refusal, nothing asked.
    session.slipHeaders().last();
    ASSERT_EQ(session.slipHeaders().field(u"Id"_s).toInt(), older);
    prompter.clear();
    list->removeSlip();
    EXPECT_EQ(prompter.texts(),
              QStringList{u"Bu işlem silinemez.\rGeçmişe ait Tahsilat işlemleri silinemez!"_s});

    // The sale: password, question, then it goes with its lines and entry.
    session.slipHeaders().first();
    prompter.clear();
    prompter.inputs = {store().password()};
    prompter.answers = {true};
    list->removeSlip();
    EXPECT_EQ(prompter.texts(u"ask"_s), QStringList{u"Silmek istediğinize emin misiniz?"_s});
    EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM TBLHarDetay WHERE RefId=:id"_s, {{u"id"_s, a}}), 0);
    EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM TBLHesap WHERE KaynakId=:id"_s, {{u"id"_s, a}}), 0);
    EXPECT_EQ(list->recordText(), u"[1 / 1]"_s);
}

TEST_P(SlipWindows, TheDateIsTypedTheWayPeopleWriteIt) {
    // The clock stands in March 2018: "5.3" is the 5th of March 2018.
    const char* forms[] = {"05.03.2018", "5.3.2018", "05032018", "5.3.18", "5.3"};
    for (const char* typed : forms) {
        SCOPED_TRACE(typed);
        SlipWindow& w = *list->saleWindow();
        ASSERT_TRUE(w.prepareNew());
        ASSERT_TRUE(test::activate(w));
        auto* date = w.findChild<QLineEdit*>(u"cxDBDateEdit1"_s);
        ASSERT_NE(date, nullptr);
        test::retype(date, QString::fromLatin1(typed));
        test::retype(w.titleField(), u"ahm"_s); // leaving the date field takes it
        EXPECT_EQ(date->text(), u"05.03.2018"_s);
        QTest::keyClick(w.titleField(), Qt::Key_Return);
        typeCell(w, rowOf(w, u"M1"_s), SlipWindow::QuantityColumn, u"1"_s);
        click(&w, u"btnKaydet"_s);
        EXPECT_TRUE(prompter.shown.empty()) << prompter.last().toStdString();
        EXPECT_FALSE(w.isVisible());
        const QVariant stored = db().scalar(u"SELECT Tarih FROM TBLHareket ORDER BY Id DESC"_s);
        EXPECT_EQ(stored.toDateTime().date(), QDate(2018, 3, 5));
        const QVariant entry = db().scalar(u"SELECT Tarih FROM TBLHesap ORDER BY Id DESC"_s);
        EXPECT_EQ(entry.toDateTime().date(), QDate(2018, 3, 5));
    }

    // Text that is no day is refused at the field, and the slip keeps its date.
    SlipWindow& w = *list->saleWindow();
    ASSERT_TRUE(w.prepareNew());
    ASSERT_TRUE(test::activate(w));
    auto* date = w.findChild<QLineEdit*>(u"cxDBDateEdit1"_s);
    const QString before = date->text();
    test::retype(date, u"31.02.2018"_s);
    w.titleField()->setFocus();
    EXPECT_EQ(prompter.texts(u"message"_s),
              QStringList{u"Geçersiz tarih. Gün.ay.yıl yazınız (örnek: 05.12.2026)."_s});
    EXPECT_EQ(date->text(), before);
    click(&w, u"btnVazgec"_s);
}

TEST_P(SlipWindows, ASaveBehindAHeldLockEndsInATurkishMessageWithTheTypingKept) {
    ui::installLockWaitProgress(db());
    db::LockWaits waits = db().lockWaits();
    waits.limitMs = 1500;
    db().setLockWaits(waits);
    SlipWindow& w = *list->saleWindow();
    ASSERT_TRUE(w.prepareNew());
    ASSERT_TRUE(test::activate(w));
    test::retype(w.titleField(), u"ahm"_s);
    QTest::keyClick(w.titleField(), Qt::Key_Return);
    typeCell(w, rowOf(w, u"M1"_s), SlipWindow::QuantityColumn, u"10"_s);

    // Another workstation holds the customer's account row (on the embedded store: the file).
    db::Connection other;
    other.open(store().server(), store().user(), store().password(), company);
    {
        db::Transaction hold(other);
        other.select(u"SELECT Id FROM TBLCari WHERE CariKod='100' FOR UPDATE"_s);
        bool progressShown = false;
        QTimer::singleShot(0, [&] {
            auto* progress = QApplication::activeModalWidget();
            progressShown = progress && progress->objectName() == u"KilitBekleme"_s &&
                            qobject_cast<QProgressDialog*>(progress)->labelText().contains(u"bekliyor"_s);
        });
        click(&w, u"btnKaydet"_s);
        EXPECT_TRUE(progressShown);
        ASSERT_EQ(prompter.texts(u"error"_s).size(), 1);
        const QString message = prompter.texts(u"error"_s).value(0);
        EXPECT_TRUE(message.startsWith(u"Kaydetmek istediğiniz kayıtlar"_s)) << message.toStdString();
        EXPECT_TRUE(message.contains(GetParam() == db::Backend::Postgres ? store().user() + u'@'
                                                                         : u"başka bir program"_s))
            << message.toStdString();

        // "Vazgeç" on the progress window stops the wait at once.
        prompter.clear();
        QTimer::singleShot(0, [&] {
            if (auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget())) {
                progress->cancel();
            }
        });
        click(&w, u"btnKaydet"_s);
        EXPECT_EQ(prompter.texts(u"error"_s), QStringList{db::SaveRetryMessages::kGaveUp});
    }
    // Nothing stored, the window open with what was typed; once the lock is gone it saves.
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.entry().lines().value(rowOf(w, u"M1"_s), u"StokCikan"_s).toDouble(), 10.0);
    EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM TBLHarDetay"_s), 0);
    EXPECT_EQ(QApplication::activeModalWidget() ? QApplication::activeModalWidget()->objectName() : QString(),
              w.objectName());
    prompter.clear();
    click(&w, u"btnKaydet"_s);
    EXPECT_TRUE(prompter.shown.empty()) << prompter.last().toStdString();
    EXPECT_EQ(rows(u"SELECT StokKod, StokCikan FROM TBLHarDetay"_s), u"M1|10"_s);
    other.close();
}
