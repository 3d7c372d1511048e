// The customer and stock finders from a caller's side, as the ledger entries, slips and
// collections use them through the session, and their own search boxes and keys, on both
// backends. While a finder is open modally a timer plays the user.
#include "cards/windows/CustomerCardWindow.h"
#include "cards/windows/CustomerFinderWindow.h"
#include "cards/windows/StockFinderWindow.h"
#include "support/SessionBackendTest.h"
#include "support/UiTestHelpers.h"
#include "ui/DataGrid.h"

#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <functional>

using namespace Qt::StringLiterals;
using namespace kalvo;
using kalvo::cards::CustomerFinderWindow;
using kalvo::cards::StockFinderWindow;

class FinderWindowsOn : public test::SessionBackendTest {
protected:
    void SetUp() override {
        SessionBackendTest::SetUp();
        if (IsSkipped() || HasFailure()) {
            return;
        }
        const struct {
            const char *code, *title, *type;
        } rows[] = {
            {"120", "Zafer Petrol", "TL"},    {"121", "Ali'nin Yeri", "TL"},
            {"125", "Çiftçi Ahmet", "LİTRE"}, {"126", "Çetin Tarım", "KURUMSAL"},
            {"130", "Akın Tarım", "TL"},
        };
        for (const auto& r : rows) {
            db().exec(
                u"INSERT INTO TBLCari (CariKod, CariUnv, CariTipi, CariGrup1) VALUES (:k, :u, :t, 'Merkez')"_s,
                {{u"k"_s, QString::fromUtf8(r.code)},
                 {u"u"_s, QString::fromUtf8(r.title)},
                 {u"t"_s, QString::fromUtf8(r.type)}});
        }
        db().exec(u"INSERT INTO TBLStok (StkKodu, StkAciklama, StkBirim, StkKdv, StkSatis) VALUES "
                  u"('M1', 'Motorin', 'LT', 18, 40.25), ('M2', 'Madeni Yağ', 'AD', 8, 120), "
                  u"('B1', 'Benzin', 'LT', 18, 45.5)"_s);
        customers = std::make_unique<CustomerFinderWindow>(session);
        stock = std::make_unique<StockFinderWindow>(session);
    }
    void TearDown() override {
        stock.reset();
        customers.reset();
        SessionBackendTest::TearDown();
    }
    // Runs what the user does once the modal finder is up; records whether it came up.
    void whenShown(QDialog* finder, std::function<void()> user) {
        shown = false;
        QTimer::singleShot(0, finder, [this, finder, user] {
            shown = finder->isVisible();
            user();
            if (shown && finder->isVisible()) {
                ADD_FAILURE() << "the finder is still open";
                finder->reject();
            }
        });
    }
    static void key(QWidget* target, Qt::Key k) { QTest::keyClick(target, k); }

    std::unique_ptr<CustomerFinderWindow> customers;
    std::unique_ptr<StockFinderWindow> stock;
    bool shown = false;
};
KALVO_BOTH_BACKENDS(FinderWindowsOn);

TEST_P(FinderWindowsOn, ACustomerLookupTakesASingleMatchAtOnceAndShowsTheFinderOtherwise) {
    CustomerFinder* finder = session.customerFinder();
    ASSERT_EQ(finder, customers.get());

    // One money account's code starts with "13": taken without showing the finder.
    whenShown(customers.get(), [this] { customers->reject(); });
    AccountChoice c = finder->lookupByCode(CustomerFinder::kMoney, u"13"_s);
    EXPECT_EQ(c.code, u"130"_s);
    EXPECT_EQ(c.title, u"Akın Tarım"_s);
    EXPECT_EQ(c.type, u"TL"_s);
    EXPECT_EQ(c.group, u"Merkez"_s);
    QTest::qWait(1); // let the unused timer run
    EXPECT_FALSE(shown);
    EXPECT_EQ(finder->mode(), QString());

    // Two litre or corporate titles start with "Ç": the finder shows them with the typed text.
    whenShown(customers.get(), [this] {
        EXPECT_EQ(customers->mode(), u"Litre"_s);
        EXPECT_EQ(customers->titleBox()->text(), u"ç"_s);
        EXPECT_EQ(customers->results().rowCount(), 2);
        key(customers->grid(), Qt::Key_Down);
        key(customers->grid(), Qt::Key_Return); // Enter picks
    });
    c = finder->lookupByTitle(CustomerFinder::kLitre, u"ç"_s);
    EXPECT_TRUE(shown);
    EXPECT_EQ(c.code, u"125"_s); // Çetin, then Çiftçi
    EXPECT_EQ(c.type, u"LİTRE"_s);
    EXPECT_EQ(finder->mode(), QString());
    EXPECT_EQ(customers->windowTitle(), u"Cari Bul"_s);

    // Esc after choosing a row still hands it over, and the caption changes for good.
    whenShown(customers.get(), [this] {
        key(customers->grid(), Qt::Key_Up);
        key(customers->titleBox(), Qt::Key_Escape);
    });
    c = finder->pick(CustomerFinder::kLitre);
    EXPECT_EQ(c.code, u"126"_s);
    EXPECT_EQ(customers->windowTitle(), u"Cari Bul - ESC"_s);
    whenShown(customers.get(), [this] { key(customers->codeBox(), Qt::Key_Return); }); // Enter anywhere picks
    finder->pick(CustomerFinder::kMoney);
    EXPECT_TRUE(shown);
    EXPECT_EQ(customers->windowTitle(), u"Cari Bul - ESC"_s);

    // Nothing matches: the finder shows an empty list and the choice is empty.
    whenShown(customers.get(), [this] {
        EXPECT_TRUE(customers->grid()->isShowingEmptyText());
        EXPECT_EQ(customers->grid()->emptyText(), u"<Ulk Yazılım>"_s);
        customers->choose();
    });
    c = finder->lookupByCode(CustomerFinder::kMoney, u"9"_s);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(c.isEmpty());
    EXPECT_EQ(c.code, u""_s);
}

TEST_P(FinderWindowsOn, APickerOffersOnlyItsOwnModesAccounts) {
    CustomerFinder* finder = session.customerFinder();
    // A slip looked up litre titles starting with "Ç" last.
    whenShown(customers.get(), [this] { customers->choose(); });
    finder->lookupByTitle(CustomerFinder::kLitre, u"ç"_s);
    ASSERT_TRUE(shown);
    for (const QString& mode : {CustomerFinder::kMoney, CustomerFinder::kLitre, CustomerFinder::kMoney}) {
        SCOPED_TRACE(mode.toStdString());
        whenShown(customers.get(), [this, mode] {
            EXPECT_GT(customers->results().rowCount(), 0);
            for (int r = 0; r < customers->results().rowCount(); ++r) {
                const QString type = customers->results().value(r, u"CariTipi"_s).toString();
                EXPECT_EQ(mode == CustomerFinder::kMoney, type == u"TL"_s) << type.toStdString();
            }
            customers->choose();
        });
        customers->titleBox()->clear(); // every account of the mode
        const AccountChoice c = finder->pick(mode);
        EXPECT_TRUE(shown);
        EXPECT_EQ(mode == CustomerFinder::kMoney, c.type == u"TL"_s) << c.type.toStdString();
    }
}

TEST_P(FinderWindowsOn, TheCustomerFindersBoxesSearchAsTypedInTheirMode) {
    customers->show();
    customers->setMode(CustomerFinder::kMoney);
    test::typeText(customers->codeBox(), u"12"_s);
    ASSERT_EQ(customers->results().rowCount(), 2);
    EXPECT_EQ(customers->results().value(0, u"CariKod"_s).toString(), u"121"_s); // by title
    test::typeText(customers->titleBox(), u"%tarım"_s);
    EXPECT_EQ(customers->codeBox()->text(), u"12"_s); // the other box keeps its text
    ASSERT_EQ(customers->results().rowCount(), 1);
    EXPECT_EQ(customers->results().value(0, u"CariKod"_s).toString(), u"130"_s);

    // With no mode the boxes search nothing.
    customers->setMode(QString());
    test::typeText(customers->titleBox(), u"x"_s);
    EXPECT_EQ(customers->results().rowCount(), 1);

    // "Cari Kart" shows the card above the finder.
    cards::CustomerCardWindow cardWindow(session);
    customers->findChild<QToolButton*>(u"RzToolButton2"_s)->click();
    EXPECT_TRUE(cardWindow.isVisible());
    EXPECT_TRUE(customers->isVisible());
    cardWindow.close();
    EXPECT_EQ(cardWindow.windowModality(), Qt::NonModal);
}

TEST_P(FinderWindowsOn, AStockLookupShowsTheFinderOnlyForSeveralItems) {
    StockFinder* finder = session.stockFinder();
    ASSERT_EQ(finder, stock.get());

    whenShown(stock.get(), [this] { stock->reject(); });
    StockChoice s = finder->lookupByCode(u"b"_s);
    QTest::qWait(1);
    EXPECT_FALSE(shown);
    EXPECT_EQ(s.code, u"B1"_s);
    EXPECT_EQ(s.name, u"Benzin"_s);
    EXPECT_EQ(s.unit, u"LT"_s);
    EXPECT_EQ(s.vat, 18);
    EXPECT_EQ(s.salePrice, Money::fromDouble(45.5));
    EXPECT_EQ(stock->codeBox()->text(), u"b"_s);

    whenShown(stock.get(), [this] {
        EXPECT_EQ(stock->codeBox()->text(), QString()); // the name search empties the code box
        key(stock->grid(), Qt::Key_Down);
        key(stock->grid(), Qt::Key_Return);
    });
    s = finder->lookupByName(u"m"_s);
    EXPECT_TRUE(shown);
    EXPECT_EQ(s.code, u"M2"_s);

    // Nothing found: no finder, empty texts and zeros.
    whenShown(stock.get(), [this] { stock->reject(); });
    s = finder->lookupByCode(u"X"_s);
    QTest::qWait(1);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(s.salePrice, Money());
}

TEST_P(FinderWindowsOn, TheStockFindersBoxesSearchOnEnterAndEmptyEachOther) {
    stock->show();
    ASSERT_TRUE(test::activate(*stock));
    EXPECT_EQ(stock->windowTitle(), u"Stok Seç"_s);
    test::typeText(stock->nameBox(), u"mot"_s);
    EXPECT_FALSE(stock->results().isOpen()); // other keys only edit
    stock->codeBox()->setText(u"B"_s);
    stock->nameBox()->setFocus();
    key(stock->nameBox(), Qt::Key_Return);
    EXPECT_EQ(stock->codeBox()->text(), QString());
    ASSERT_EQ(stock->results().rowCount(), 1);
    EXPECT_EQ(stock->choice().code, u"M1"_s);
    EXPECT_TRUE(stock->isVisible());

    stock->codeBox()->setText(u"M"_s);
    stock->codeBox()->setFocus();
    key(stock->codeBox(), Qt::Key_Return);
    EXPECT_EQ(stock->nameBox()->text(), QString());
    EXPECT_EQ(stock->results().rowCount(), 2);
    key(stock->grid(), Qt::Key_Return); // Enter in the list picks
    EXPECT_FALSE(stock->isVisible());
    EXPECT_EQ(stock->choice().code, u"M1"_s);
}
