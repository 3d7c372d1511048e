// The stock card and the price history as a user drives them: edits start only from the
// toolbar, the code can be typed only for a new item, and the price history shows its grid and
// chart (or the empty text and an empty chart).
#include "cards/windows/StockCardWindow.h"
#include "cards/windows/PriceHistoryWindow.h"
#include "support/SessionBackendTest.h"
#include "support/UiTestHelpers.h"
#include "ui/BoundLineEdit.h"
#include "ui/DataGrid.h"

#include <QChart>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QToolButton>
#include <QValueAxis>

using namespace Qt::StringLiterals;
using namespace kalvo;
using kalvo::db::Dataset;

class StockCardWindowOn : public test::SessionBackendTest {
protected:
    void SetUp() override {
        SessionBackendTest::SetUp();
        if (IsSkipped() || HasFailure()) {
            return;
        }
        card = std::make_unique<cards::StockCardWindow>(session);
        history = std::make_unique<cards::PriceHistoryWindow>(session);
    }
    void TearDown() override {
        history.reset();
        card.reset();
        SessionBackendTest::TearDown();
    }
    void click(const QString& button) {
        auto* b = card->findChild<QToolButton*>(button);
        ASSERT_NE(b, nullptr) << button.toStdString();
        b->click();
    }
    QWidget* field(const QString& name) { return card->findChild<QWidget*>(name); }

    std::unique_ptr<cards::StockCardWindow> card;
    std::unique_ptr<cards::PriceHistoryWindow> history;
};
KALVO_BOTH_BACKENDS(StockCardWindowOn);

TEST_P(StockCardWindowOn, EditsStartFromTheToolbarAndTheCodeOnlyForANewItem) {
    db().exec(u"INSERT INTO TBLStok (StkKodu, StkAciklama, StkSatis) VALUES ('M1', 'Motorin', 40)"_s);
    card->showFromMenu();
    ASSERT_TRUE(test::activate(*card));
    Dataset& stok = session.stockItems();
    ASSERT_EQ(stok.rowCount(), 1);
    QWidget* code = field(u"cxDBTextEdit1"_s);
    QWidget* name = field(u"cxDBTextEdit2"_s);
    EXPECT_EQ(card->windowTitle(), u"Stok Kartı "_s);
    EXPECT_FALSE(code->isEnabled());

    // Typing alone changes nothing.
    test::retype(name, u"Benzin"_s);
    EXPECT_EQ(stok.state(), Dataset::State::Browse);
    EXPECT_EQ(stok.field(u"StkAciklama"_s).toString(), u"Motorin"_s);

    click(u"RzToolButton1"_s); // "Yeni Ekle"
    EXPECT_EQ(stok.state(), Dataset::State::Insert);
    EXPECT_TRUE(code->isEnabled());
    test::retype(code, u"B1"_s);
    test::retype(name, u"Benzin"_s);
    test::retype(field(u"cxDBCurrencyEdit1"_s), u"45,5"_s);
    click(u"RzToolButton3"_s); // "Kaydet"
    EXPECT_TRUE(prompter.texts(u"error"_s).isEmpty()) << prompter.last().toStdString();
    EXPECT_EQ(stok.state(), Dataset::State::Browse);
    EXPECT_FALSE(code->isEnabled());
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLStok WHERE StkKodu = 'B1' AND StkAciklama = 'Benzin'"_s), 1);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLFiyat WHERE StokKod = 'B1' AND Fiyat1 = 45.5"_s), 1);

    click(u"RzToolButton2"_s); // "Düzenle": the name can be typed, the code cannot
    EXPECT_EQ(stok.state(), Dataset::State::Edit);
    EXPECT_FALSE(code->isEnabled());
    test::retype(name, u"Kurşunsuz"_s);
    EXPECT_EQ(stok.field(u"StkAciklama"_s).toString(), u"Kurşunsuz"_s);
    click(u"RzToolButton4"_s); // "Vazgeç"
    EXPECT_EQ(stok.state(), Dataset::State::Browse);
    EXPECT_EQ(qobject_cast<QLineEdit*>(name)->text(), u"Benzin"_s);

    // Any move of the current row takes the code away again.
    click(u"RzToolButton1"_s);
    EXPECT_TRUE(code->isEnabled());
    stok.first();
    EXPECT_FALSE(code->isEnabled());

    click(u"RzToolButton6"_s); // "Kapat" only hides
    EXPECT_FALSE(card->isVisible());
    EXPECT_EQ(session.window(u"StokKart1"_s), card.get());
}

// A pending new item or change is never stored behind the card's own save: closing the card
// drops it as "Vazgeç" does (reopening stores nothing), and moving to another item or starting
// a second new one stores it through the card's save, price row included.
TEST_P(StockCardWindowOn, PendingItemsAreNeverStoredBehindTheCardsSave) {
    db().exec(u"INSERT INTO TBLStok (StkKodu, StkAciklama, StkSatis) VALUES ('M1', 'Motorin', 40)"_s);
    card->showFromMenu();
    ASSERT_TRUE(test::activate(*card));
    Dataset& stok = session.stockItems();
    QWidget* code = field(u"cxDBTextEdit1"_s);
    QWidget* name = field(u"cxDBTextEdit2"_s);
    QWidget* sale = field(u"cxDBCurrencyEdit1"_s);
    auto items = [&] { return count(u"SELECT COUNT(*) FROM TBLStok"_s); };
    auto prices = [&](const char* code) {
        return count(u"SELECT COUNT(*) FROM TBLFiyat WHERE StokKod = :k"_s,
                     {{u"k"_s, QString::fromLatin1(code)}});
    };

    for (const char* closeBy : {"Kapat", "frame"}) {
        SCOPED_TRACE(closeBy);
        click(u"RzToolButton1"_s); // "Yeni Ekle"
        test::retype(code, u"B1"_s);
        test::retype(name, u"Benzin"_s);
        if (QByteArray(closeBy) == "Kapat") {
            click(u"RzToolButton6"_s);
        } else {
            card->close();
        }
        EXPECT_FALSE(card->isVisible());
        EXPECT_EQ(stok.state(), Dataset::State::Browse);
        card->showFromMenu();
        EXPECT_EQ(items(), 1);
        EXPECT_EQ(stok.rowCount(), 1);
    }
    click(u"RzToolButton2"_s); // "Düzenle"
    test::retype(name, u"Mazot"_s);
    click(u"RzToolButton6"_s);
    card->showFromMenu();
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLStok WHERE StkAciklama = 'Motorin'"_s), 1);
    EXPECT_EQ(stok.field(u"StkAciklama"_s).toString(), u"Motorin"_s);
    EXPECT_EQ(prices("M1"), 0);

    // Clicking another item in the list stores the new one with its price row.
    click(u"RzToolButton1"_s);
    test::retype(code, u"B1"_s);
    test::retype(sale, u"45,5"_s);
    ui::DataGrid* grid = card->grid();
    const int m1 = stok.findRow(u"StkKodu"_s, u"M1"_s);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(m1, 1)).center());
    EXPECT_TRUE(prompter.texts(u"error"_s).isEmpty()) << prompter.last().toStdString();
    EXPECT_EQ(stok.state(), Dataset::State::Browse);
    EXPECT_EQ(stok.field(u"StkKodu"_s).toString(), u"M1"_s);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLFiyat WHERE StokKod = 'B1' AND Fiyat1 = 45.5"_s), 1);

    // So does "Yeni Ekle" while a new item is pending; the second one then waits for its save.
    click(u"RzToolButton1"_s);
    test::retype(code, u"C1"_s);
    click(u"RzToolButton1"_s);
    EXPECT_EQ(prices("C1"), 1);
    EXPECT_EQ(stok.state(), Dataset::State::Insert);
    click(u"RzToolButton4"_s); // "Vazgeç"
    EXPECT_EQ(items(), 3);
}

TEST_P(StockCardWindowOn, ThePriceHistoryShowsTheItemsPricesInTheGridAndTheChart) {
    db().exec(
        u"INSERT INTO TBLStok (StkKodu, StkAciklama, StkSatis, StkAlis) VALUES ('M1', 'Motorin', 40, 35)"_s);
    db().exec(u"INSERT INTO TBLStok (StkKodu, StkAciklama) VALUES ('B1', 'Benzin')"_s);
    card->showFromMenu();
    Dataset& stok = session.stockItems();
    ASSERT_TRUE(stok.locate(u"StkKodu"_s, u"B1"_s));

    // No prices yet: the empty text and a chart without points.
    card->findChild<QToolButton*>(u"cxButton2"_s)->click();
    EXPECT_TRUE(history->isVisible());
    EXPECT_EQ(history->windowTitle(), u"Stok Fiyatları"_s);
    EXPECT_TRUE(history->grid()->isShowingEmptyText());
    EXPECT_EQ(history->grid()->emptyText(), u"<Ulk Yazılım>"_s);
    EXPECT_EQ(history->series()->count(), 0);
    EXPECT_EQ(history->chart()->title(), u"Fiyat Grafiği"_s);
    EXPECT_EQ(history->series()->name(), u"Fiyat"_s);
    EXPECT_EQ(history->series()->color(), QColor(Qt::red));
    EXPECT_TRUE(history->valueLabels().isEmpty());
    EXPECT_FALSE(history->series()->pointsVisible());

    // One price: in the middle of the chart, on the middle ticks, marked as the grid shows it.
    clock.set(QDateTime(QDate(2018, 3, 9), QTime(9, 0)));
    click(u"RzToolButton2"_s);
    stok.setField(u"StkSatis"_s, 11.4);
    click(u"RzToolButton3"_s);
    card->findChild<QToolButton*>(u"cxButton2"_s)->click();
    EXPECT_EQ(history->valueLabels(), QStringList{u"11,40"_s});
    auto* values = qobject_cast<QValueAxis*>(history->chart()->axes(Qt::Vertical).value(0));
    auto* days = qobject_cast<QDateTimeAxis*>(history->chart()->axes(Qt::Horizontal).value(0));
    ASSERT_TRUE(values && days);
    EXPECT_DOUBLE_EQ((values->min() + values->max()) / 2, 11.4);
    EXPECT_DOUBLE_EQ(values->max() - values->min(), 4.0); // ticks a round 1 apart
    EXPECT_EQ(values->tickCount(), 5);
    EXPECT_EQ(days->min(), QDateTime(QDate(2018, 3, 8), QTime(0, 0)));
    EXPECT_EQ(days->max(), QDateTime(QDate(2018, 3, 10), QTime(0, 0)));
    db().exec(u"DELETE FROM TBLFiyat"_s);
    stok.requery();

    // Two days of prices for M1, saved in the opposite order of their dates.
    ASSERT_TRUE(stok.locate(u"StkKodu"_s, u"M1"_s));
    clock.set(QDateTime(QDate(2018, 3, 9), QTime(9, 0)));
    click(u"RzToolButton3"_s);
    clock.set(QDateTime(QDate(2018, 3, 8), QTime(9, 0)));
    click(u"RzToolButton2"_s);
    stok.setField(u"StkSatis"_s, 38.5);
    click(u"RzToolButton3"_s);
    card->findChild<QToolButton*>(u"cxButton2"_s)->click();

    EXPECT_FALSE(history->grid()->isShowingEmptyText());
    ASSERT_EQ(history->prices().rowCount(), 2);
    const QList<QPointF> points = history->series()->points();
    ASSERT_EQ(points.size(), 2);
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(qint64(points[0].x())).date(), QDate(2018, 3, 8));
    EXPECT_EQ(points[0].y(), 38.5);
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(qint64(points[1].x())).date(), QDate(2018, 3, 9));
    EXPECT_EQ(points[1].y(), 40);
    EXPECT_EQ(history->valueLabels(), QStringList({u"38,50"_s, u"40,00"_s}));
    auto* axis = qobject_cast<QDateTimeAxis*>(history->chart()->axes(Qt::Horizontal).value(0));
    ASSERT_NE(axis, nullptr);
    // Each point stands on its own date's tick: midnights a day apart, a day either side.
    EXPECT_EQ(axis->min(), QDateTime(QDate(2018, 3, 7), QTime(0, 0)));
    EXPECT_EQ(axis->max(), QDateTime(QDate(2018, 3, 10), QTime(0, 0)));
    EXPECT_EQ(axis->tickCount(), 4);
    EXPECT_EQ(qint64(points[0].x()), QDateTime(QDate(2018, 3, 8), QTime(0, 0)).toMSecsSinceEpoch());
    EXPECT_EQ(qint64(points[1].x()), QDateTime(QDate(2018, 3, 9), QTime(0, 0)).toMSecsSinceEpoch());
}
