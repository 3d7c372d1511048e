// The customer card as a user drives it, on both backends: creating, changing and deleting an
// account from the toolbar, what the lower area shows after a click or a keyboard move, deleting
// all movements from the context menu, and the picture and notes.
#include "cards/windows/CustomerCardWindow.h"
#include "support/SessionBackendTest.h"
#include "support/UiTestHelpers.h"
#include "ui/BoundLineEdit.h"
#include "ui/BoundLookupCombo.h"
#include "ui/DataGrid.h"
#include "ui/PictureBox.h"
#include "ui/StatusPane.h"

#include <QAction>
#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace kalvo;
using kalvo::cards::CustomerCard;
using kalvo::cards::CustomerCardWindow;
using kalvo::db::Dataset;

// Each test gets a fresh card window built over the session after two groups are stored, so the
// group lookup has rows to pick; the helpers find the card's widgets by object name and seed
// accounts straight into TBLCari without going through the card.
class CustomerCardWindowOn : public test::SessionBackendTest {
protected:
    void SetUp() override {
        SessionBackendTest::SetUp();
        // If the base setup skipped or failed, no rows are inserted and no window is built, so the
        // tests never touch a database that did not open.
        if (IsSkipped() || HasFailure()) {
            return;
        }
        db().exec(u"INSERT INTO TBLGrup (Grup) VALUES ('Merkez'), ('Şube')"_s);
        // The groups dataset is read again so it sees the two rows just inserted; without this the
        // lookup combo would offer nothing and pick(1) would fail.
        session.groups().requery();
        card = std::make_unique<CustomerCardWindow>(session);
    }
    void TearDown() override {
        // The window is destroyed before the base class tears down the session and database it was
        // built over.
        card.reset();
        SessionBackendTest::TearDown();
    }
    void click(const QString& button) {
        // A failed ASSERT here returns only from this helper, and the test goes on; the message
        // names the missing button.
        auto* b = card->findChild<QToolButton*>(button);
        ASSERT_NE(b, nullptr) << button.toStdString();
        b->click();
    }
    // Returns null when no child of that type carries the name, so callers that dereference it
    // expect the widget to exist.
    template <typename T = QWidget> T* field(const QString& name) { return card->findChild<T*>(name); }
    void addAccount(const QString& code, const QString& title, const QString& type) {
        // Every seeded account is already in group 'Merkez', unlike the one created through the
        // card, which is saved in 'Şube'.
        db().exec(
            u"INSERT INTO TBLCari (CariKod, CariUnv, CariTipi, CariGrup1) VALUES (:k, :u, :t, 'Merkez')"_s,
            {{u"k"_s, code}, {u"u"_s, title}, {u"t"_s, type}});
    }
    bool waitForDetails() {
        // Events keep being processed while polling, so the card's deferred read can finish; false
        // after 2000 ms lets callers stop with ASSERT_TRUE.
        return QTest::qWaitFor([this] { return !card->detailsPending(); }, 2000);
    }
    QString balance() const { return card->balanceField()->text(); }

    std::unique_ptr<CustomerCardWindow> card;
};
KALVO_BOTH_BACKENDS(CustomerCardWindowOn);

TEST_P(CustomerCardWindowOn, AUserCreatesChangesAndDeletesAnAccount) {
    addAccount(u"99"_s, u"Eski Müşteri"_s, u"TL"_s);
    card->showFromMenu();
    ASSERT_TRUE(test::activate(*card));
    Dataset& accounts = session.accounts();
    EXPECT_EQ(card->windowTitle(), u"Cari Kart"_s);
    // "[1/1]": the one seeded account is current.
    EXPECT_EQ(card->positionPane()->text(), u"[1/1]"_s);
    EXPECT_FALSE(card->codeField()->isEnabled());

    click(u"RzToolButton1"_s); // "Yeni Ekle"
    EXPECT_EQ(accounts.state(), Dataset::State::Insert);
    EXPECT_TRUE(card->codeField()->isEnabled());
    EXPECT_FALSE(card->accountList()->isEnabled()); // no move may post the row unchecked
    EXPECT_EQ(field<QComboBox>(u"cxDBComboBox1"_s)->currentText(), u"TL"_s);
    card->findChild<QToolButton*>(u"cxButton1"_s)->click(); // the new code
    // With '99' the only stored code, the new-code button fills in '100'.
    EXPECT_EQ(card->codeField()->text(), u"100"_s);
    test::retype(field(u"cxDBTextEdit2"_s), u"Ali'nin Petrol"_s);

    click(u"RzToolButton3"_s); // "Kaydet" without a group
    // Saving without a group shows the no-group message and leaves the row in Insert.
    EXPECT_EQ(prompter.last(), CustomerCard::kNoGroup);
    EXPECT_EQ(accounts.state(), Dataset::State::Insert);
    EXPECT_FALSE(card->codeField()->isEnabled()); // disabled whatever the outcome
    // The code field is disabled now, so typing leaves '100' in place.
    test::retype(card->codeField(), u"101"_s);
    EXPECT_EQ(card->codeField()->text(), u"100"_s);
    card->findChild<QToolButton*>(u"cxButton1"_s)->click(); // the new code still fills it
    EXPECT_EQ(card->codeField()->text(), u"100"_s);
    // Index 1 is 'Şube', the second group inserted in SetUp, which the count query below checks
    // for.
    ASSERT_TRUE(field<ui::BoundLookupCombo>(u"cxDBLookupComboBox1"_s)->pick(1));
    prompter.clear();
    click(u"RzToolButton3"_s);
    EXPECT_TRUE(prompter.shown.empty()) << prompter.last().toStdString();
    EXPECT_EQ(accounts.state(), Dataset::State::Browse);
    EXPECT_FALSE(card->codeField()->isEnabled());
    EXPECT_TRUE(card->accountList()->isEnabled());
    // The doubled quote is the SQL escape for the apostrophe in the title.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLCari WHERE CariKod = '100' AND CariUnv = 'Ali''nin Petrol' "
                    u"AND CariGrup1 = 'Şube' AND CariTipi = 'TL'"_s),
              1);
    EXPECT_EQ(balance(), u"0,00 TL"_s);

    // "Düzenle" asks for the login password.
    prompter.inputs = {u"yanlış"_s};
    click(u"RzToolButton2"_s);
    EXPECT_EQ(prompter.last(), u"Parola hatalı işlem iptal edildi."_s);
    EXPECT_EQ(accounts.state(), Dataset::State::Browse);
    prompter.inputs = {store().password()};
    click(u"RzToolButton2"_s);
    ASSERT_EQ(accounts.state(), Dataset::State::Edit);
    // Entering edit mode ends with a prompt captioned "Dikkat".
    EXPECT_EQ(prompter.shown[prompter.shown.size() - 1].caption, u"Dikkat"_s);
    EXPECT_FALSE(card->codeField()->isEnabled());
    test::retype(field(u"cxDBTextEdit3"_s), u"Çorum"_s);
    click(u"RzToolButton4"_s); // "Vazgeç"
    EXPECT_EQ(accounts.state(), Dataset::State::Browse);
    // Cancelling drops the typed city, so the field is empty again.
    EXPECT_EQ(field<QLineEdit>(u"cxDBTextEdit3"_s)->text(), QString());

    // "Sil" on an account without movements.
    prompter.answers = {true};
    click(u"RzToolButton5"_s);
    EXPECT_EQ(prompter.last(), CustomerCard::kDeleteQuestion);
    // Of '99' and '100', one row remains after the confirmed delete.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLCari"_s), 1);

    click(u"RzToolButton8"_s); // "Kapat" only hides
    EXPECT_FALSE(card->isVisible());
    // The session still maps "CariKart" to the same hidden window.
    EXPECT_EQ(session.window(u"CariKart"_s), card.get());
}

// Account 1 is type TL and has ledger movements; account 2 is type LİTRE and only has a stock
// sale, so each brings up a different lower grid.
TEST_P(CustomerCardWindowOn, AKeyboardMoveShowsNoFigureUntilTheAccountsDetailsAreRead) {
    addAccount(u"1"_s, u"Ahmet"_s, u"TL"_s);
    addAccount(u"2"_s, u"Bekir"_s, u"LİTRE"_s);
    db().exec(u"INSERT INTO TBLHesap (Tarih, CariKod, Borc, Alacak) VALUES ('2018-03-01', '1', 100.5, 0), "
              u"('2018-03-02', '1', 0, 40.25)"_s);
    db().exec(u"INSERT INTO TBLStok (StkKodu, StkAciklama, StkSatis) VALUES ('M1', 'Motorin', 40)"_s);
    db().exec(
        u"INSERT INTO TBLHarDetay (CariKod, StokKod, StokAdi, IslemTuru, StokGiren, StokCikan, StokMiktar, "
        u"StokKMiktar, Grup) VALUES ('2', 'M1', 'Motorin', 'Satış', 0, 12.5, 12.5, 0, 'Merkez')"_s);
    card->showFromMenu();
    ASSERT_TRUE(test::activate(*card));
    ASSERT_TRUE(waitForDetails());
    EXPECT_EQ(card->detailStack()->currentWidget(), card->ledgerGrid());
    EXPECT_EQ(card->logic().ledger().rowCount(), 2);
    // 100,50 debit minus 40,25 credit gives 60,25.
    EXPECT_EQ(balance(), u"60,25 TL"_s);
    // The Borc footer sums 100.5 and 0.
    EXPECT_EQ(card->ledgerGrid()->footerText(card->ledgerGrid()->columnOf(u"Borc"_s)), u"100,50"_s);

    card->accountList()->setFocus();
    // A keyboard move to the second account defers its details, which is why the pane below shows
    // nothing until they are read.
    QTest::keyClick(card->accountList(), Qt::Key_Down);
    EXPECT_EQ(card->positionPane()->text(), u"[2/2]"_s);
    EXPECT_TRUE(card->detailsPending());
    EXPECT_EQ(balance(), QString()); // never the previous account's figure
    // Nothing is read from the ledger while the details are pending.
    EXPECT_FALSE(card->logic().ledger().isOpen());
    ASSERT_TRUE(waitForDetails());
    EXPECT_EQ(card->detailStack()->currentWidget(), card->analysisGrid());
    EXPECT_EQ(card->logic().analysis().rowCount(), 1);
    // 500,00 matches the 12,5 sold at the stock's price of 40.
    EXPECT_EQ(balance(), u"500,00 TL"_s);

    // A click in the list reads at once.
    const QRect first = card->accountList()->visualRect(card->accountList()->model()->index(0, 1));
    QTest::mouseClick(card->accountList()->viewport(), Qt::LeftButton, {}, first.center());
    // Only a short wait for the click's events is needed, with no waitForDetails, because a click
    // reads the details at once.
    QTest::qWait(20);
    EXPECT_FALSE(card->detailsPending());
    EXPECT_EQ(session.accounts().currentRow(), 0);
    EXPECT_EQ(balance(), u"60,25 TL"_s);

    // "Tüm İşlemleri Sil" from the ledger's context menu.
    QAction* removeAll = card->ledgerGrid()->actions().value(0);
    ASSERT_NE(removeAll, nullptr);
    EXPECT_EQ(removeAll->text(), u"Tüm İşlemleri Sil"_s);
    prompter.answers = {true};
    removeAll->trigger();
    EXPECT_EQ(prompter.last(), CustomerCard::kDeleteAllQuestion);
    // Both movements of account 1 are gone; the grid shows its empty text and the balance drops to
    // zero.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLHesap"_s), 0);
    EXPECT_EQ(card->logic().ledger().rowCount(), 0);
    EXPECT_TRUE(card->ledgerGrid()->isShowingEmptyText());
    EXPECT_EQ(balance(), u"0,00 TL"_s);
}

TEST_P(CustomerCardWindowOn, APictureAndNotesAreStoredWithTheAccount) {
    addAccount(u"1"_s, u"Ahmet"_s, u"TL"_s);
    addAccount(u"2"_s, u"Bekir"_s, u"TL"_s);
    card->showFromMenu();
    ASSERT_TRUE(test::activate(*card));
    card->tabs()->setCurrentIndex(1);
    EXPECT_FALSE(card->pictureBox()->hasImage());
    EXPECT_EQ(card->pictureBox()->caption(), u"[Resim]"_s);

    // An 8×6 image saved as PNG into memory gives the exact bytes compared at the end.
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");

    card->choosePicture(png); // only while editing
    // In Browse the chosen picture is ignored.
    EXPECT_FALSE(card->pictureBox()->hasImage());
    prompter.inputs = {store().password()};
    click(u"RzToolButton2"_s);
    card->choosePicture(png);
    EXPECT_TRUE(card->pictureBox()->hasImage());
    // Tab 1 holds the picture, and tab 2 holds the notes.
    card->tabs()->setCurrentIndex(2);
    test::typeText(card->notesField(), u"Öğleden sonra açık"_s);
    click(u"RzToolButton3"_s);
    EXPECT_TRUE(prompter.texts(u"error"_s).isEmpty()) << prompter.last().toStdString();
    // The picture and the notes are stored together as one TBLCariEk row.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLCariEk"_s), 1);

    // Moving away and back reads each account's notes again: the second account has none, and the
    // first gets its text back.
    session.accounts().next();
    ASSERT_TRUE(waitForDetails());
    EXPECT_EQ(card->notesField()->toPlainText(), QString());
    session.accounts().first();
    ASSERT_TRUE(waitForDetails());
    EXPECT_EQ(card->notesField()->toPlainText(), u"Öğleden sonra açık"_s);
    card->tabs()->setCurrentIndex(1);
    // The stored picture comes back byte for byte.
    EXPECT_EQ(card->pictureBox()->picture(), png);

    // "Vazgeç" drops a picture taken away meanwhile.
    prompter.inputs = {store().password()};
    click(u"RzToolButton2"_s);
    // Removing the picture while editing is undone by "Vazgeç".
    card->findChild<QToolButton*>(u"ResimSil"_s)->click();
    EXPECT_FALSE(card->pictureBox()->hasImage());
    click(u"RzToolButton4"_s);
    EXPECT_TRUE(card->pictureBox()->hasImage());
}

TEST_P(CustomerCardWindowOn, YeniEkleWhileEditingSavesThroughTheCardsChecks) {
    addAccount(u"10"_s, u"Akın Petrol"_s, u"TL"_s);
    addAccount(u"11"_s, u"Bora Nakliyat"_s, u"TL"_s);
    card->showFromMenu();
    ASSERT_TRUE(test::activate(*card));
    Dataset& accounts = session.accounts();
    // Account '11' is made current so that its title can be changed to the other account's.
    ASSERT_TRUE(accounts.locate(u"CariKod"_s, u"11"_s));

    // An account retitled as another one's: refused, and still being edited.
    prompter.inputs = {store().password()};
    click(u"RzToolButton2"_s); // "Düzenle"
    ASSERT_EQ(accounts.state(), Dataset::State::Edit);
    test::retype(field(u"cxDBTextEdit2"_s), u"Akın Petrol"_s);
    prompter.clear();
    click(u"RzToolButton1"_s); // "Yeni Ekle"
    // Exactly one message, the duplicate-title one, is shown, and nothing is stored.
    EXPECT_EQ(prompter.texts(u"message"_s), QStringList{CustomerCard::kDuplicateTitle.arg(u"Akın Petrol"_s)});
    EXPECT_EQ(accounts.state(), Dataset::State::Edit);
    EXPECT_EQ(accounts.field(u"CariKod"_s).toString(), u"11"_s);
    EXPECT_FALSE(card->codeField()->isEnabled());
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLCari WHERE CariUnv = 'Akın Petrol'"_s), 1);
    click(u"RzToolButton4"_s); // "Vazgeç"

    // A new account with a title only: "Yeni Ekle" again is refused for the missing code.
    click(u"RzToolButton1"_s);
    ASSERT_EQ(accounts.state(), Dataset::State::Insert);
    test::retype(field(u"cxDBTextEdit2"_s), u"Cemal Tarım"_s);
    prompter.clear();
    click(u"RzToolButton1"_s);
    // A new row with no code is refused, and the typed title is kept.
    EXPECT_EQ(prompter.texts(u"message"_s), QStringList{CustomerCard::kEmptyCode});
    EXPECT_EQ(accounts.state(), Dataset::State::Insert);
    EXPECT_EQ(field<QLineEdit>(u"cxDBTextEdit2"_s)->text(), u"Cemal Tarım"_s);
    // Only the two seeded accounts are stored.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLCari"_s), 2);

    // Completed, "Yeni Ekle" stores it with its checks and starts the next one.
    card->findChild<QToolButton*>(u"cxButton1"_s)->click(); // the new code
    ASSERT_TRUE(field<ui::BoundLookupCombo>(u"cxDBLookupComboBox1"_s)->pick(0));
    prompter.clear();
    // With a code and a group, the row is stored, and the card is in Insert again for the next
    // account.
    click(u"RzToolButton1"_s);
    EXPECT_TRUE(prompter.shown.empty()) << prompter.last().toStdString();
    EXPECT_EQ(accounts.state(), Dataset::State::Insert);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLCari WHERE CariUnv = 'Cemal Tarım' AND CariKod <> ''"_s), 1);
    // "Vazgeç" drops the empty row that was just started.
    click(u"RzToolButton4"_s);

    // Shown again from the menu while editing: the account stays as typed, stored by nothing.
    ASSERT_TRUE(accounts.locate(u"CariKod"_s, u"11"_s));
    prompter.inputs = {store().password()};
    click(u"RzToolButton2"_s);
    test::retype(field(u"cxDBTextEdit2"_s), u"Akın Petrol"_s);
    // Showing the card again from the menu neither posts nor cancels the edit.
    card->showFromMenu();
    EXPECT_EQ(accounts.state(), Dataset::State::Edit);
    EXPECT_EQ(field<QLineEdit>(u"cxDBTextEdit2"_s)->text(), u"Akın Petrol"_s);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLCari WHERE CariUnv = 'Akın Petrol'"_s), 1);
}

// A save behind the account row another workstation holds (on the embedded store: the file)
// is redone in short waits, ends in the Turkish message after the limit with the typing kept,
// and stores once the row is free.
TEST_P(CustomerCardWindowOn, ASaveBehindAHeldLockEndsInATurkishMessageWithTheTypingKept) {
    addAccount(u"100"_s, u"Ahmet Yılmaz"_s, u"TL"_s);
    session.accounts().requery();
    db::LockWaits waits = db().lockWaits();
    // The lock-wait limit is lowered to 1000 ms so the save gives up quickly.
    waits.limitMs = 1000;
    db().setLockWaits(waits);
    card->showFromMenu();
    ASSERT_TRUE(test::activate(*card));
    prompter.inputs = {store().password()};
    click(u"RzToolButton2"_s); // "Düzenle"
    ASSERT_EQ(session.accounts().state(), Dataset::State::Edit);
    test::retype(field(u"cxDBTextEdit3"_s), u"Çorum"_s);

    db::Connection other;
    // A second connection stands in for another workstation.
    other.open(store().server(), store().user(), store().password(), db().company());
    {
        db::Transaction hold(other);
        // The row for '100' stays locked for as long as hold lives.
        other.select(u"SELECT Id FROM TBLCari WHERE CariKod='100' FOR UPDATE"_s);
        prompter.clear();
        click(u"RzToolButton3"_s); // "Kaydet"
        // Exactly one error is shown once the limit runs out; the row stays in Edit, with the
        // typed city kept.
        ASSERT_EQ(prompter.texts(u"error"_s).size(), 1u);
        const QString message = prompter.texts(u"error"_s).value(0);
        EXPECT_TRUE(message.startsWith(u"Kaydetmek istediğiniz kayıtlar"_s)) << message.toStdString();
        EXPECT_EQ(session.accounts().state(), Dataset::State::Edit);
        EXPECT_EQ(field<QLineEdit>(u"cxDBTextEdit3"_s)->text(), u"Çorum"_s);
    }
    prompter.clear();
    // Once hold is gone the row is free, and the same save goes through with no prompt.
    click(u"RzToolButton3"_s);
    EXPECT_TRUE(prompter.shown.empty()) << prompter.last().toStdString();
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLCari WHERE CariKod = '100' AND CariSehir = 'Çorum'"_s), 1);
    other.close();
}
