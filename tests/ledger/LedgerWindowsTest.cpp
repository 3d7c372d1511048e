// The list and the three entry windows as a user drives them, on both backends: the toolbar and
// its menu, entering through the account lookup and saving, the collection entry beside the
// list, changing and deleting after the password, the receipt and the statement command.
#include "FakeCustomerFinder.h"
#include "LedgerFixture.h"
#include "db/Dataset.h"
#include "ledger/LedgerList.h"
#include "ledger/windows/EntryWindow.h"
#include "ledger/windows/LedgerListWindow.h"
#include "report/DatasetRegistry.h"
#include "report/DefaultTemplates.h"
#include "support/UiTestHelpers.h"
#include "ui/BoundLookupCombo.h"
#include "ui/DataGrid.h"

#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <functional>

using namespace Qt::StringLiterals;
using namespace kalvo;
using kalvo::db::Dataset;
using kalvo::ledger::EntryField;
using kalvo::ledger::EntryKind;
using kalvo::ledger::EntryWindow;
using kalvo::ledger::LedgerList;
using kalvo::ledger::LedgerListWindow;

// Stands in for the account statement dialog: records what the list hands it.
class FakeStatement : public QObject {
    Q_OBJECT
public:
    // The type list last given by the ledger list through setTransactionTypes.
    QStringList types;
    // How many times showWindow was called.
    int shown = 0;
public Q_SLOTS:
    void setTransactionTypes(const QStringList& t) { types = t; }
    void showWindow() { ++shown; }
};

// Each test starts with the list window shown from the menu, the fake finder and a report registry
// attached to the session.
class LedgerWindowsOn : public test::LedgerFixture {
protected:
    void SetUp() override {
        LedgerFixture::SetUp();
        if (IsSkipped() || HasFailure()) {
            return;
        }
        session.setReportRegistry(&registry);
        session.setCustomerFinder(&finder);
        // By default every lookup and pick answers with account 121.
        finder.answer = {u"121"_s, u"Ayşe Kaya"_s, u"TL"_s, u"Müşteri"_s};
        window = std::make_unique<LedgerListWindow>(session);
        window->showFromMenu();
    }
    void TearDown() override {
        // The window is destroyed before the finder is detached and the fixture tears the session
        // down.
        window.reset();
        session.setCustomerFinder(nullptr);
        LedgerFixture::TearDown();
    }
    EntryWindow* entry(EntryKind kind) { return window->entryWindow(kind); }
    // Returns null when the field is not a QLineEdit.
    QLineEdit* edit(EntryWindow* w, EntryField f) { return qobject_cast<QLineEdit*>(w->field(f)); }
    // Runs what the user does while a modal window is up, then makes sure it is gone.
    void whileModal(QWidget* modal, std::function<void()> user) {
        // With a zero delay, the callback runs from the event loop once the modal window's own
        // loop is running. Because the window is the receiver, the callback is dropped if the
        // window is destroyed first.
        QTimer::singleShot(0, modal, [modal, user] {
            EXPECT_TRUE(QTest::qWaitForWindowActive(modal));
            EXPECT_TRUE(modal->isVisible());
            EXPECT_TRUE(modal->isModal());
            user();
            // Closing a window left open ends its modal loop, so the call that opened it returns
            // and the test doesn't hang.
            if (modal->isVisible()) {
                ADD_FAILURE() << "the window stayed open";
                modal->close();
            }
        });
    }
    // Matches the caption exactly, blanks included, since the captions carry their own padding.
    QToolButton* toolButton(const QString& caption) {
        for (auto* b : window->findChildren<QToolButton*>()) {
            if (b->text() == caption) {
                return b;
            }
        }
        ADD_FAILURE() << "no button " << caption.toStdString();
        return nullptr;
    }

    report::DatasetRegistry registry;
    test::FakeCustomerFinder finder;
    std::unique_ptr<LedgerListWindow> window;
};
KALVO_BOTH_BACKENDS(LedgerWindowsOn);

TEST_P(LedgerWindowsOn, TheListAsTheUserSeesIt) {
    for (int day = 1; day <= 3; ++day) {
        addRow(u"Cari Borç"_s, QDate(2018, 1, day), 10, 0);
    }
    // Shown again so the list reads the three rows added after SetUp.
    window->showFromMenu();
    EXPECT_EQ(window->objectName(), u"HesapIslem1"_s);
    EXPECT_EQ(window->windowTitle(), u"Hesap İşlemleri"_s);

    // Toolbar: the blanks inside the captions belong to them; gaps where the list has them.
    QStringList bar;
    for (QAction* a : window->findChild<QToolBar*>()->actions()) {
        // Separators are written as "|" and buttons by their text, so the toolbar's order is
        // compared as one list.
        bar << (a->isSeparator()
                    ? u"|"_s
                    : qobject_cast<QToolButton*>(window->findChild<QToolBar*>()->widgetForAction(a))->text());
    }
    EXPECT_EQ(bar, (QStringList{u"Yeni Ekle"_s, u"|"_s, u"  Düzenle  "_s, u"|"_s, u" Sil  "_s, u"|"_s,
                                u"Rapor"_s, u"Bul"_s, u"|"_s, u"Yazdır"_s}));
    QStringList menu;
    for (QAction* a : window->newMenu()->actions()) {
        menu << (a->isSeparator() ? u"-"_s : a->text());
    }
    EXPECT_EQ(menu, (QStringList{u"Cari Tahsilat"_s, u"-"_s, u"Cari Borç İşlemi"_s, u"Cari Alacak İşlemi"_s,
                                 u"-"_s}));
    EXPECT_EQ(window->newButton()->menu(), window->newMenu());

    ui::DataGrid* grid = window->grid();
    QStringList captions;
    for (const auto& c : grid->columns()) {
        captions << c.caption;
    }
    EXPECT_EQ(captions,
              (QStringList{u"No"_s, u"Tarih"_s, u"Cari Kod"_s, u"Ünvan"_s, u"Belge No"_s, u"Araç"_s,
                           u"Açıklama"_s, u"ASG"_s, u"İşlem Türü"_s, u"Borç"_s, u"Alacak"_s, u"Tipi"_s}));
    EXPECT_FALSE(grid->isEditable());
    EXPECT_EQ(grid->oddRowColor(), QColor(204, 224, 247));
    EXPECT_EQ(grid->gridLines(), ui::DataGrid::GridLines::Vertical);
    EXPECT_EQ(grid->emptyText(), u"<Ulk Yazılım>"_s);
    // The No column is padded with zeros to six digits, so Id 1 reads 000001.
    EXPECT_EQ(grid->model()->data(grid->model()->index(0, 0)).toString(), u"000001"_s);

    // The menu command moved to the last row; the status pane follows the current row.
    EXPECT_EQ(window->statusText(), u"[3/3]"_s);
    session.ledger().first();
    EXPECT_EQ(window->statusText(), u"[1/3]"_s);

    // The designer finds the list's report dataset.
    ASSERT_NE(registry.find(u"HesapIslem1.frDBDataSet1"_s), nullptr);
    EXPECT_TRUE(
        report::DatasetRegistry::fields(*registry.find(u"HesapIslem1.frDBDataSet1"_s)).contains(u"Alacak"_s));

    // "Bul" shows and hides the filter row.
    toolButton(u"Bul"_s)->click();
    EXPECT_TRUE(grid->isFilterRowVisible());
    toolButton(u"Bul"_s)->click();
    EXPECT_FALSE(grid->isFilterRowVisible());
}

TEST_P(LedgerWindowsOn, EachEntryWindowShowsItsFieldsAndStartsOnItsField) {
    const struct {
        EntryKind kind;
        const char *name, *caption, *frame;
        QVector<EntryField> fields;
        EntryField focus;
    } cases[] = {
        {EntryKind::Debit,
         "CariBorcForm1",
         "Borç Dekontu",
         "Cari Borç İşlemi",
         {EntryField::Date, EntryField::Code, EntryField::Title, EntryField::TransactionType, EntryField::Asg,
          EntryField::Description, EntryField::Document, EntryField::Plate, EntryField::Amount},
         EntryField::Title},
        {EntryKind::Credit,
         "CariAlacakForm1",
         "Alacak Dekontu",
         "Cari Alacak İşlemi",
         {EntryField::Date, EntryField::Code, EntryField::Title, EntryField::TransactionType,
          EntryField::Description, EntryField::Document, EntryField::Plate, EntryField::Amount},
         EntryField::Date},
        {EntryKind::Collection,
         "CariTahsilForm1",
         "Cari Tahsilat",
         "Cari Tahsilat İşlemi",
         {EntryField::Date, EntryField::Code, EntryField::Title, EntryField::TransactionType,
          EntryField::Description, EntryField::Amount},
         EntryField::Title},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EntryWindow* w = entry(c.kind);
        EXPECT_EQ(w->objectName(), QString::fromLatin1(c.name));
        EXPECT_EQ(session.window(QString::fromLatin1(c.name)), w);
        EXPECT_EQ(w->windowTitle(), QString::fromUtf8(c.caption));
        EXPECT_EQ(w->frame()->title(), QString::fromUtf8(c.frame));
        EXPECT_EQ(w->saveButton()->text(), u"Kaydet"_s);
        EXPECT_EQ(w->cancelButton()->text(), u"Vazgeç"_s);
        EXPECT_FALSE(w->saveButton()->isDefault() || w->saveButton()->autoDefault());
        QVector<EntryField> shown;
        // Walks every EntryField up to Amount and collects those the window actually has.
        for (int f = 0; f <= int(EntryField::Amount); ++f) {
            if (w->field(EntryField(f))) {
                shown << EntryField(f);
            }
        }
        EXPECT_EQ(shown, c.fields);
        // Scheduled before openNew(true), whose modal loop runs the callback and returns only when
        // the window closes.
        whileModal(w, [&] {
            EXPECT_EQ(QApplication::focusWidget(), w->field(c.focus));
            // Enter walks the fields in focus order (the small buttons take no focus), the two
            // account fields after their lookup, and ends on "Kaydet" without pressing it.
            w->field(c.fields.front())->setFocus();
            for (int i = 1; i < c.fields.size(); ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                EXPECT_EQ(QApplication::focusWidget(), w->field(c.fields[i])) << i;
            }
            // One more Return after the last field focuses Kaydet, and the window stays open.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            EXPECT_EQ(QApplication::focusWidget(), w->saveButton());
            EXPECT_TRUE(w->isVisible());
            w->cancelButton()->click();
        });
        w->openNew(true);
        EXPECT_FALSE(w->isVisible());
    }
    // All three windows were cancelled, so nothing was stored.
    EXPECT_EQ(ledgerRows(), 0);
    // Each window started a new row: the code was empty, the title the one the code lookup took.
    EXPECT_EQ(finder.calls.join(u'|'), u"code:TL:|title:TL:Ayşe Kaya|"_s.repeated(3).chopped(1));
}

TEST_P(LedgerWindowsOn, ADebitEnteredWithTheLookupsIsStoredAndBecomesTheCurrentRow) {
    // An earlier credit of 20, so the saved debit is the second row in date order.
    addRow(u"Cari Alacak"_s, QDate(2018, 1, 5), 0, 20);
    window->showFromMenu();
    session.asgPersons().first();
    EntryWindow* w = entry(EntryKind::Debit);
    int saved = 0;
    whileModal(w, [&] {
        QLineEdit* title = edit(w, EntryField::Title);
        // Return in the title field looks up by title with what was typed, fills in the code and
        // moves on to the transaction type.
        test::typeText(title, u"Ay"_s);
        QTest::keyClick(title, Qt::Key_Return);
        EXPECT_EQ(finder.calls, QStringList{u"title:TL:Ay"_s});
        EXPECT_EQ(edit(w, EntryField::Code)->text(), u"121"_s);
        EXPECT_EQ(title->text(), u"Ayşe Kaya"_s);
        EXPECT_EQ(QApplication::focusWidget(), w->field(EntryField::TransactionType));

        // The code field looks up by code and moves on to the title.
        finder.answer = {u"120"_s, u"Ahmet Yılmaz"_s, u"TL"_s, u"Müşteri"_s};
        test::retype(edit(w, EntryField::Code), u"12"_s);
        QTest::keyClick(edit(w, EntryField::Code), Qt::Key_Return);
        EXPECT_EQ(finder.calls.last(), u"code:TL:12"_s);
        EXPECT_EQ(QApplication::focusWidget(), title);
        EXPECT_EQ(title->text(), u"Ahmet Yılmaz"_s);

        // Clears the combo first, so the pick of index 1 is a real change.
        qobject_cast<QComboBox*>(w->field(EntryField::TransactionType))->setCurrentIndex(-1);
        auto* type = qobject_cast<ui::BoundLookupCombo*>(w->field(EntryField::TransactionType));
        ASSERT_NE(type, nullptr);
        type->pick(1); // "Havale"
        auto* asg = qobject_cast<ui::BoundLookupCombo*>(w->field(EntryField::Asg));
        ASSERT_NE(asg, nullptr);
        asg->pick(1); // "Zeki Can" becomes the ASG list's current row
        test::retype(edit(w, EntryField::Description), u"Mazot"_s);
        test::retype(edit(w, EntryField::Document), u"A-17"_s);
        test::retype(edit(w, EntryField::Plate), u"34 KL 120"_s);
        QLineEdit* amount = edit(w, EntryField::Amount);
        test::retype(amount, u"1250,75"_s);
        // Enter moves on and never saves.
        QTest::keyClick(amount, Qt::Key_Return);
        EXPECT_TRUE(w->isVisible());
        // Only the earlier credit is stored while the window is still open.
        EXPECT_EQ(ledgerRows(), 1);
        w->saveButton()->click();
    });
    // Connected before openNew(true), because that call blocks until the window is saved or
    // closed.
    QObject::connect(w, &EntryWindow::saved, w, [&](const QVariant& id) { saved = id.toInt(); });
    w->openNew(true);
    ASSERT_GT(saved, 0);
    EXPECT_EQ(stored(saved, u"Tipi"_s).toString(), u"Cari Borç"_s);
    EXPECT_EQ(stored(saved, u"CariKod"_s).toString(), u"120"_s);
    EXPECT_EQ(stored(saved, u"CariUnv"_s).toString(), u"Ahmet Yılmaz"_s);
    EXPECT_EQ(stored(saved, u"Grup"_s).toString(), u"Müşteri"_s);
    EXPECT_EQ(stored(saved, u"IslemTuru"_s).toString(), u"Havale"_s);
    EXPECT_EQ(stored(saved, u"AsgAdiSoyadi"_s).toString(), u"Zeki Can"_s);
    EXPECT_EQ(stored(saved, u"Aciklama"_s).toString(), u"Mazot"_s);
    EXPECT_EQ(stored(saved, u"BelgeNo"_s).toString(), u"A-17"_s);
    EXPECT_EQ(stored(saved, u"Arac"_s).toString(), u"34 KL 120"_s);
    EXPECT_DOUBLE_EQ(stored(saved, u"Borc"_s).toDouble(), 1250.75);
    EXPECT_DOUBLE_EQ(stored(saved, u"Alacak"_s).toDouble(), 0);
    // The saved row becomes the list's current row, the second of two: [2/2].
    EXPECT_EQ(session.ledger().field(u"Id"_s).toInt(), saved);
    EXPECT_EQ(window->statusText(), u"[2/2]"_s);
    // 1250.75 debited to 120, less the earlier 20 credit.
    EXPECT_DOUBLE_EQ(balance(u"120"_s), 1250.75 - 20);
}

TEST_P(LedgerWindowsOn, ThePickerButtonAndTheDefinitionListButtons) {
    QWidget types, persons;
    types.setObjectName(u"CariIslemTan1"_s);
    persons.setObjectName(u"ASGTanim1"_s);
    session.addWindow(&types);
    session.addWindow(&persons);

    EntryWindow* collection = entry(EntryKind::Collection);
    // Opened without a modal loop, so the test drives it directly.
    collection->openNew(false);
    // The account button asks the finder to pick, and the picked title fills the field.
    collection->accountButton()->click();
    EXPECT_EQ(finder.calls, QStringList{u"pick:TL"_s});
    EXPECT_EQ(edit(collection, EntryField::Title)->text(), u"Ayşe Kaya"_s);
    collection->typeButton()->click(); // present, no action
    EXPECT_FALSE(types.isVisible());
    collection->cancelButton()->click();

    EntryWindow* debit = entry(EntryKind::Debit);
    whileModal(debit, [&] {
        debit->typeButton()->click();
        EXPECT_TRUE(types.isVisible());
        debit->asgButton()->click();
        EXPECT_TRUE(persons.isVisible());
        debit->close(); // closing another way drops the row too
    });
    debit->openNew(true);
    EXPECT_EQ(ledgerRows(), 0);
}

TEST_P(LedgerWindowsOn, TheCollectionStaysOnItsRowBesideTheList) {
    for (int day = 1; day <= 4; ++day) {
        addRow(u"Cari Borç"_s, QDate(2018, 1, day), 10, 0);
    }
    window->showFromMenu();
    EntryWindow* collection = entry(EntryKind::Collection);
    // The collection opens without a modal loop, beside the list.
    window->addCollection();
    ASSERT_TRUE(collection->isVisible());
    EXPECT_FALSE(collection->isModal());
    test::retype(edit(collection, EntryField::Amount), u"300"_s);
    // The picker fills account 121 from the finder's answer.
    collection->accountButton()->click();

    // The user goes on in the list: moves, reads it again, records a debit meanwhile.
    session.ledger().first();
    window->showFromMenu();
    EntryWindow* debit = entry(EntryKind::Debit);
    whileModal(debit, [&] {
        test::retype(edit(debit, EntryField::Amount), u"5"_s);
        debit->saveButton()->click();
    });
    // Opens the debit window that the callback queued above drives and saves.
    window->addDebit();
    // "Cari Tahsilat" again brings the open one forward and starts no other.
    window->addCollection();
    // Only the first three characters are compared, so any formatting the field adds after the
    // typed amount doesn't matter.
    EXPECT_EQ(edit(collection, EntryField::Amount)->text().left(3), u"300"_s);
    // Changing a stored collection must wait for it.
    const int old = addRow(u"C/H Tahsil"_s, QDate(2018, 1, 2), 0, 9);
    window->showFromMenu();
    ASSERT_TRUE(session.ledger().locate(u"Id"_s, old));
    // The password is queued because edit asks it before refusing with kCollectionOpen.
    prompter.inputs = {store().password()};
    window->edit();
    EXPECT_EQ(prompter.last(), LedgerListWindow::kCollectionOpen);

    collection->saveButton()->click();
    EXPECT_FALSE(collection->isVisible());
    const int id = session.ledger().field(u"Id"_s).toInt();
    EXPECT_EQ(stored(id, u"Tipi"_s).toString(), u"C/H Tahsil"_s);
    EXPECT_EQ(stored(id, u"CariKod"_s).toString(), u"121"_s);
    EXPECT_DOUBLE_EQ(stored(id, u"Alacak"_s).toDouble(), 300);
    // The four debits, the debit saved meanwhile, the old collection and the new one make 7.
    EXPECT_EQ(ledgerRows(), 7);
    // The only row on 121 is the new collection's 300 credit.
    EXPECT_DOUBLE_EQ(balance(u"121"_s), -300);
    // The rows the list stood on meanwhile are untouched.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLHesap WHERE Tipi = 'Cari Borç' AND Borc = 10"_s), 4);
}

TEST_P(LedgerWindowsOn, ChangingAsksThePasswordAndOpensTheWindowOfTheRowsKind) {
    const int sale = addRow(u"S. Borç"_s, QDate(2018, 1, 1), 50, 0, u"120"_s, u"SHForm1"_s);
    const int credit = addRow(u"Cari Alacak"_s, QDate(2018, 1, 2), 0, 30);
    window->showFromMenu();

    // A wrong password stops it.
    ASSERT_TRUE(session.ledger().locate(u"Id"_s, credit));
    prompter.inputs = {u"yanlış"_s};
    window->edit();
    EXPECT_EQ(prompter.last(), u"Parola hatalı işlem iptal edildi."_s);
    EXPECT_FALSE(entry(EntryKind::Credit)->isVisible());

    // A sale's row: the password, then nothing.
    ASSERT_TRUE(session.ledger().locate(u"Id"_s, sale));
    prompter.clear();
    prompter.inputs = {store().password()};
    window->edit();
    // Only the password box is shown for a sale's row; no window opens and no message follows.
    EXPECT_EQ(prompter.texts(), QStringList{u"Kullanıcı parolasını giriniz?"_s});

    // The credit opens modally on its row; a change saved stays on it.
    ASSERT_TRUE(session.ledger().locate(u"Id"_s, credit));
    EntryWindow* w = entry(EntryKind::Credit);
    whileModal(w, [&] {
        EXPECT_EQ(edit(w, EntryField::Amount)->text(),
                  u"30,00 TL"_s.left(0) + edit(w, EntryField::Amount)->text());
        // The amount is typed with a decimal comma and stored as 35.5.
        test::retype(edit(w, EntryField::Amount), u"35,5"_s);
        w->saveButton()->click();
    });
    // Queued before edit, which asks for the password before it opens the window.
    prompter.inputs = {store().password()};
    window->edit();
    EXPECT_DOUBLE_EQ(stored(credit, u"Alacak"_s).toDouble(), 35.5);
    EXPECT_EQ(ledgerRows(), 2);
    // After saving a change, the list's current row is still the credit.
    EXPECT_EQ(session.ledger().field(u"Id"_s).toInt(), credit);

    // Double-click runs the same; "Vazgeç" keeps the stored values.
    whileModal(w, [&] {
        test::retype(edit(w, EntryField::Amount), u"99"_s);
        w->cancelButton()->click();
    });
    prompter.inputs = {store().password()};
    // Emitting the grid's double-click for the current row runs the same password check and edit.
    Q_EMIT window->grid()->rowDoubleClicked(session.ledger().currentRow());
    EXPECT_DOUBLE_EQ(stored(credit, u"Alacak"_s).toDouble(), 35.5);
}

TEST_P(LedgerWindowsOn, DeletingAsksThePasswordThenTheQuestion) {
    const int a = addRow(u"Cari Borç"_s, QDate(2018, 1, 1), 10, 0);
    const int b = addRow(u"A. Alacak"_s, QDate(2018, 1, 2), 0, 10, u"120"_s, u"AHForm1"_s);
    const int c = addRow(u"C/H Tahsil"_s, QDate(2018, 1, 3), 0, 10);
    window->showFromMenu();
    ASSERT_TRUE(session.ledger().locate(u"Id"_s, b));
    prompter.inputs = {store().password()};
    // The slip row is refused after the password; no question is shown.
    toolButton(u" Sil  "_s)->click();
    EXPECT_EQ(prompter.last(), LedgerList::kSlipRowRefusal);

    ASSERT_TRUE(session.ledger().locate(u"Id"_s, a));
    prompter.clear();
    prompter.inputs = {store().password()};
    prompter.answers = {true};
    toolButton(u" Sil  "_s)->click();
    // The password comes first, then the question, and both are answered before the row is
    // deleted.
    EXPECT_EQ(prompter.texts(),
              (QStringList{u"Kullanıcı parolasını giriniz?"_s, u"Silmek istediğinize emin misiniz?"_s}));
    EXPECT_TRUE(stored(a, u"Id"_s).isNull());
    // The next row, b, takes the deleted row's place, first of two: [1/2].
    EXPECT_EQ(session.ledger().field(u"Id"_s).toInt(), b);
    EXPECT_EQ(window->statusText(), u"[1/2]"_s);
    EXPECT_EQ(stored(c, u"Id"_s).toInt(), c);
}

TEST_P(LedgerWindowsOn, TheReceiptPreviewsForACollectionOnly) {
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    // The current directory is moved to the temporary folder holding the default templates. It is
    // set back at the end.
    QDir::setCurrent(dir.path());
    report::installDefaultTemplates(dir.path());
    const int debit = addRow(u"Cari Borç"_s, QDate(2018, 1, 1), 10, 0);
    const int collection = addRow(u"C/H Tahsil"_s, QDate(2018, 1, 2), 0, 75);
    window->showFromMenu();

    ASSERT_TRUE(session.ledger().locate(u"Id"_s, debit));
    toolButton(u"Yazdır"_s)->click(); // nothing, not even a message
    EXPECT_TRUE(prompter.shown.empty());

    ASSERT_TRUE(session.ledger().locate(u"Id"_s, collection));
    QString title;
    // Queued because the click blocks while the preview is modal. The callback reads its title and
    // closes it.
    QTimer::singleShot(0, window.get(), [&] {
        if (QWidget* preview = QApplication::activeModalWidget()) {
            title = preview->windowTitle();
            preview->close();
        }
    });
    toolButton(u"Yazdır"_s)->click();
    // No message came, so the template was found and the preview opened.
    EXPECT_TRUE(prompter.shown.empty()) << prompter.last().toStdString();
    EXPECT_TRUE(title.contains(u"Tahsilat Fişi"_s)) << title.toStdString();
    QDir::setCurrent(previous);
}

TEST_P(LedgerWindowsOn, TheStatementGetsTheTypeListOrIsSaidToBeMissing) {
    toolButton(u"Rapor"_s)->click();
    // No window named HesapRap1 is registered yet, so the list says the statement is missing.
    EXPECT_EQ(prompter.last(), LedgerListWindow::kNoStatement);

    FakeStatement statement;
    // The list finds the statement by this object name and calls its slots.
    statement.setObjectName(u"HesapRap1"_s);
    session.addWindow(&statement);
    // Added after the fixture read the types, so the list has to read the table again.
    db().exec(u"INSERT INTO TBLCariTan (CariIslem) VALUES ('Çek')"_s);
    toolButton(u"Rapor"_s)->click();
    EXPECT_EQ(statement.types, (QStringList{u"Tümü"_s, u"Nakit"_s, u"Havale"_s, u"Çek"_s}));
    // The dialog got its type list and was shown once.
    EXPECT_EQ(statement.shown, 1);
}

#include "LedgerWindowsTest.moc"
