// The four report dialogs in the running program: opened from their commands, their fields,
// a run of "Rapor" with the date form it leaves, and the command line writing the same file.
#include "report/DatasetRegistry.h"
#include "report/DefaultTemplates.h"
#include "report/Document.h"
#include "report/Exporters.h"
#include "reports/CommandLine.h"
#include "reports/ReportsFixture.h"
#include "reports/windows/AsgDialog.h"
#include "reports/windows/BalanceDialog.h"
#include "reports/windows/MovementDialog.h"
#include "reports/windows/StatementDialog.h"
#include "shell/MainWindow.h"
#include "support/UiTestHelpers.h"
#include "ui/BoundLookupCombo.h"
#include "ui/DateEdit.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace kalvo::test {
namespace {

// Builds on the shared company, adding two transaction types, two groups and one ASG person, and
// runs every test against a main window whose working folder holds the installed report templates.
class DialogsTest : public ReportsFixture {
protected:
    // Returns early, leaving main null and previousFolder empty, when the base setup skipped or
    // failed; TearDown relies on that empty folder to leave the working directory alone.
    void SetUp() override {
        ReportsFixture::SetUp();
        if (IsSkipped() || HasFailure()) {
            return;
        }
        addLedger();
        addLines();
        // These two types are what the statement's type list shows after "Tümü", in this insertion
        // order.
        for (const char* type : {"Nakit", "Havale"}) {
            db().exec(u"INSERT INTO TBLCariTan (CariIslem) VALUES (:t)"_s,
                      {{u"t"_s, QString::fromUtf8(type)}});
        }
        for (const char* group : {"Müşteri", "Filo"}) {
            db().exec(u"INSERT INTO TBLGrup (Grup) VALUES (:g)"_s, {{u"g"_s, QString::fromUtf8(group)}});
        }
        db().exec(u"INSERT INTO TBLAsgTan (AdiSoyadi) VALUES ('Veli Demir')"_s);
        // The session's cached lists are requeried so the groups and the ASG person inserted above
        // are visible to the dialogs built next.
        session.groups().requery();
        session.asgPersons().requery();
        // The settings file lives inside the temporary folder, which QTemporaryDir removes when
        // the fixture is destroyed.
        session.setSettingsPath(dir.filePath(u"kalvo.INI"_s));
        // The templates are read from the working folder, where the program installs them.
        report::installDefaultTemplates(dir.path());
        // The old working folder is saved before switching, because the templates are found
        // relative to the current folder and TearDown must put it back.
        previousFolder = QDir::currentPath();
        QDir::setCurrent(dir.path());
        // The registry is handed to the session before the main window exists, so the dialogs
        // register their datasets here, where tests look them up as "Window.dataset".
        session.setReportRegistry(&registry);
        main = std::make_unique<shell::MainWindow>(session);
    }
    void TearDown() override {
        // The window is destroyed first, while the working folder and the base fixture's state it
        // was built on are still in place.
        main.reset();
        if (!previousFolder.isEmpty()) {
            QDir::setCurrent(previousFolder);
        }
        ReportsFixture::TearDown();
    }
    // Returns the session's window with this object name as T; tests assert on null wherever a
    // missing window would end the test.
    template <typename T> T* dialog(const QString& name) { return session.window<T>(name); }
    // Records a failure naming the child when no child of that type and name exists, and still
    // returns the pointer, so a missing field shows up as a named failure.
    template <typename T> T* field(QWidget* w, const QString& name) {
        T* f = w->findChild<T*>(name);
        EXPECT_NE(f, nullptr) << name.toStdString();
        return f;
    }
    // Runs "Rapor" and keeps what it prepared instead of showing the preview.
    report::Document run(reports::ReportDialog* d) {
        // The handler moves the prepared document into this local; the test relies on the click
        // preparing it before returning, and an empty Document comes back when nothing was
        // prepared.
        report::Document doc;
        d->setDocumentHandler([&](report::Document& prepared) { doc = std::move(prepared); });
        d->reportButton()->click();
        return doc;
    }
    // Concatenates the text items of every page in page order, so contains() checks span the whole
    // document.
    static QStringList texts(const report::Document& doc) {
        QStringList t;
        for (int p = 0; p < doc.pageCount(); ++p) {
            t << doc.pageTexts(p);
        }
        return t;
    }

    // Holds the settings file and the installed templates, and is the working folder during each
    // test.
    QTemporaryDir dir;
    QString previousFolder;
    report::DatasetRegistry registry;
    std::unique_ptr<shell::MainWindow> main;
};

// Each command must open its dialog as a visible, non-modal window with the expected title and a
// report button that is not the default, so Enter in a field does not press it; no error prompt
// may appear.
TEST_P(DialogsTest, OpenedFromTheirCommandsWithTheirFields) {
    main->action(u"Cari B/A Raporu"_s)->trigger();
    main->action(u"Detaylı Hesap Ektresi"_s)->trigger();
    main->action(u"ASG Raporu"_s)->trigger();
    main->action(u"Hesap Ekstresi"_s)->trigger();
    const std::vector<std::pair<QString, QString>> captions = {{u"HesapRap1"_s, u"Hesap İşlem Raporu"_s},
                                                               {u"CariBARap1"_s, u"Borç/Alacak Raporu"_s},
                                                               {u"ASRap1"_s, u"Alış Satış Raporu"_s},
                                                               {u"ASGRapor1"_s, u"ASG Raporu"_s}};
    for (const auto& [name, caption] : captions) {
        auto* d = dialog<reports::ReportDialog>(name);
        ASSERT_NE(d, nullptr) << name.toStdString();
        EXPECT_TRUE(d->isVisible()) << name.toStdString();
        EXPECT_FALSE(d->isModal());
        EXPECT_EQ(d->windowTitle(), caption);
        EXPECT_FALSE(d->reportButton()->isDefault());
    }
    EXPECT_TRUE(prompter.texts(u"error"_s).isEmpty()) << prompter.texts().join(u'\n').toStdString();

    // "Hesap Ekstresi" fills the type list with the transaction types.
    auto* statement = dialog<reports::StatementDialog>(u"HesapRap1"_s);
    auto* kind = field<QComboBox>(statement, u"cxComboBox1"_s);
    QStringList kinds;
    for (int i = 0; i < kind->count(); ++i) {
        kinds << kind->itemText(i);
    }
    // "Tümü" comes first, followed by the rows of TBLCariTan in the order SetUp inserted them.
    EXPECT_EQ(kinds, (QStringList{u"Tümü"_s, u"Nakit"_s, u"Havale"_s}));
    EXPECT_EQ(kind->currentText(), u"Tümü"_s);
    EXPECT_EQ(field<QComboBox>(statement, u"cxComboBox2"_s)->currentText(), u"TL"_s);
    EXPECT_TRUE(field<QCheckBox>(statement, u"cxCheckBox1"_s)->isChecked());
    auto* balances = dialog<reports::BalanceDialog>(u"CariBARap1"_s);
    EXPECT_EQ(field<QComboBox>(balances, u"cxComboBox1"_s)->currentText(), u"Borç/Alacak"_s);
    // The balance dialog's second list starts with no choice, while the other dialogs start at
    // "TL" or "LİTRE".
    EXPECT_EQ(field<QComboBox>(balances, u"cxComboBox2"_s)->currentText(), QString());
    EXPECT_EQ(field<QComboBox>(dialog<QWidget>(u"ASRap1"_s), u"cxComboBox2"_s)->currentText(), u"LİTRE"_s);
    EXPECT_EQ(field<QComboBox>(dialog<QWidget>(u"ASGRapor1"_s), u"cxComboBox2"_s)->currentText(), u"TL"_s);

    // The designer sees every report's datasets and their fields.
    for (const char* name : {"HesapRap1.frDBDataSet1", "CariBARap1.frDBCariBARap1", "CariBARap1.frDBDetay",
                             "ASRap1.frDBDataSet1", "ASRap1.frDevir", "ASRap1.frMiktarlar",
                             "ASGRapor1.frDBDataSet1", "ASGRapor1.frDBDataSet2"}) {
        // Every dialog registers each of its datasets under "WindowName.DatasetName", and each
        // entry must describe at least one field.
        const report::DatasetRegistry::Entry* e = registry.find(QString::fromLatin1(name));
        ASSERT_NE(e, nullptr) << name;
        EXPECT_FALSE(report::DatasetRegistry::fields(*e).isEmpty()) << name;
    }
}

// Fills the statement's period and title and runs it, then checks the printed carry-forward, that
// running reports leaves the session's day-first date form and stamp alone, and that the ASG and
// detailed balance runs print too.
TEST_P(DialogsTest, ReportRunsWithTheFieldsAndKeepsTheDateForm) {
    auto* statement = dialog<reports::StatementDialog>(u"HesapRap1"_s);
    main->action(u"Hesap Ekstresi"_s)->trigger();
    // The period is all of March 2018; with "ahmet" as the title only account 120's rows are
    // selected.
    reports::ReportDialog::setDate(field<ui::DateEdit>(statement, u"cxDateEdit1"_s), d(3, 1));
    reports::ReportDialog::setDate(field<ui::DateEdit>(statement, u"cxDateEdit2"_s), d(3, 31));
    field<QLineEdit>(statement, u"cxTextEdit1"_s)->setText(u"ahmet"_s);
    const QStringList printed = texts(run(statement));
    EXPECT_TRUE(printed.contains(u"Devir"_s));
    // 949,90 is the closing balance: carry-forward 1000 - 250 = 750, plus 300,10, minus 100,20.
    EXPECT_TRUE(printed.contains(u"949,90"_s));
    // Windows, grids and stamps keep the form a freshly started program uses.
    EXPECT_EQ(session.dateForm().formatDate(d(3, 7)), u"07.03.2018"_s);
    EXPECT_EQ(session.stamp(), store().user() + u" 07.03.2018 10:00:00"_s);
    // The result stays for the designer.
    EXPECT_EQ(statement->datasets().rows(u"frDBDataSet1"_s)->rows.size(), 3);
    const report::DatasetRegistry::Entry* e = registry.find(u"HesapRap1.frDBDataSet1"_s);
    // The registry entry's factory opens a source over that same kept result, walked with
    // first/eof/next; it must also yield three rows.
    auto source = e->factory();
    int rows = 0;
    for (source->first(); !source->eof(); source->next()) {
        ++rows;
    }
    EXPECT_EQ(rows, 3);

    // The ASG report with a period leaves the program in the year-first form with "-".
    auto* asg = dialog<reports::AsgDialog>(u"ASGRapor1"_s);
    reports::ReportDialog::setDate(field<ui::DateEdit>(asg, u"cxDateEdit1"_s), d(3, 1));
    reports::ReportDialog::setDate(field<ui::DateEdit>(asg, u"cxDateEdit2"_s), d(3, 31));
    // The ASG run over March prints account 120's title, and the date form is checked again right
    // after it, expecting the day-first form to remain.
    EXPECT_TRUE(texts(run(asg)).contains(u"Ahmet Yılmaz"_s));
    EXPECT_EQ(session.dateForm().formatDate(d(3, 7)), u"07.03.2018"_s);

    // A detailed balance report prints the open items.
    auto* balances = dialog<reports::BalanceDialog>(u"CariBARap1"_s);
    // Ticking the detail box is what makes the balance report print the open-items total line for
    // litre account 130.
    field<QCheckBox>(balances, u"cxCheckBox1"_s)->setChecked(true);
    EXPECT_TRUE(texts(run(balances)).contains(u"Akın Nakliyat açık kalemler toplamı"_s));
    EXPECT_TRUE(prompter.texts(u"error"_s).isEmpty()) << prompter.texts().join(u'\n').toStdString();
}

// Every accepted way of typing the first of March must give the same field text and the same
// three-row statement; a day that does not exist must stop the run with one message and leave the
// field's last valid date.
TEST_P(DialogsTest, DatesTypedByHandChooseThePeriod) {
    main->action(u"Hesap Ekstresi"_s)->trigger();
    auto* statement = dialog<reports::StatementDialog>(u"HesapRap1"_s);
    ASSERT_TRUE(activate(*statement));
    auto* start = field<ui::DateEdit>(statement, u"cxDateEdit1"_s);
    auto* end = field<ui::DateEdit>(statement, u"cxDateEdit2"_s);
    auto* title = field<QLineEdit>(statement, u"cxTextEdit1"_s);
    EXPECT_EQ(start->text(), QString()); // empty, not a stand-in day
    title->setText(u"ahmet"_s);
    // The clock stands at 07.03.2018: "1.3" is in 2018.
    for (const char* typed : {"01.03.2018", "1.3.2018", "01032018", "1.3.18", "1.3"}) {
        SCOPED_TRACE(typed);
        retype(start, QString::fromLatin1(typed));
        retype(end, u"31.3.2018"_s);
        title->setFocus(); // leaving the field takes the day
        EXPECT_EQ(start->text(), u"01.03.2018"_s);
        // The report runs only after focus has left the field, so it uses the committed day.
        const report::Document doc = run(statement);
        const reports::Rows rows = statement->datasets().rows(u"frDBDataSet1"_s);
        ASSERT_EQ(rows->rows.size(), 3);
        EXPECT_EQ(rows->value(0, u"IslemTuru"_s).toString(), u"Devir"_s);
        // The carry-forward is dated 28.02, the day before the period starts, and the first March
        // entry follows it.
        EXPECT_EQ(rows->value(0, u"Tarih"_s).toDateTime().date(), d(2, 28));
        EXPECT_EQ(rows->value(1, u"Tarih"_s).toDateTime().date(), d(3, 5));
        EXPECT_TRUE(texts(doc).contains(u"949,90"_s)); // the carry-forward printed
    }
    // No prompt at all may appear during the valid rounds, which makes the single message checked
    // below the only one.
    EXPECT_TRUE(prompter.shown.empty()) << prompter.texts().join(u'\n').toStdString();

    // Text that is no day is refused at the field; the report does not run over all dates.
    retype(start, u"31.02.2018"_s);
    // A fresh handler replaces the one run() installed, so a prepared document would only set this
    // flag.
    bool ran = false;
    statement->setDocumentHandler([&](report::Document&) { ran = true; });
    statement->reportButton()->click();
    EXPECT_FALSE(ran);
    EXPECT_EQ(prompter.texts(u"message"_s),
              QStringList{u"Geçersiz tarih. Gün.ay.yıl yazınız (örnek: 05.12.2026)."_s});
    // The refused text leaves the field at 01.03, the day from the last valid round.
    EXPECT_EQ(start->date(), d(3, 1));

    // The calendar opens at the field's day, and today when it is empty.
    start->showCalendar();
    // showCalendar creates the popup calendar; closing its parent widget dismisses it before the
    // next field opens its own.
    ASSERT_NE(start->calendar(), nullptr);
    EXPECT_EQ(start->calendar()->selectedDate(), d(3, 1));
    start->calendar()->parentWidget()->close();
    // Clearing the end date tests the empty case: the calendar then starts at the clock's day,
    // 07.03.
    end->setDate({});
    end->showCalendar();
    ASSERT_NE(end->calendar(), nullptr);
    EXPECT_EQ(end->calendar()->selectedDate(), d(3, 7));
    end->calendar()->parentWidget()->close();
}

// Picking the only ASG person SetUp inserts fills the dialog's asg option; the clear button beside
// the combo must empty the option and leave no item selected.
TEST_P(DialogsTest, APickedNameIsClearedWithItsButton) {
    main->action(u"Detaylı Hesap Ektresi"_s)->trigger();
    auto* movements = dialog<reports::MovementDialog>(u"ASRap1"_s);
    auto* asg = field<ui::BoundLookupCombo>(movements, u"cxLookupComboBox2"_s);
    ASSERT_TRUE(asg->pick(0));
    EXPECT_EQ(movements->options().asg, u"Veli Demir"_s);
    field<QToolButton>(movements, u"cxLookupComboBox2Temizle"_s)->click();
    EXPECT_EQ(movements->options().asg, QString());
    EXPECT_EQ(asg->currentIndex(), -1);
}

TEST_P(DialogsTest, CustomerCardAndSlipListOpenTheMovementReport) {
    session.accounts().requery();
    // Moving the accounts list to code 130 makes it the current account, which the card's button
    // passes on to the movement report.
    ASSERT_TRUE(session.accounts().locate(u"CariKod"_s, u"130"_s));
    QWidget* card = session.window<QWidget>(u"CariKart"_s);
    ASSERT_NE(card, nullptr);
    auto* button = card->findChild<QToolButton*>(u"RzToolButton7"_s);
    ASSERT_NE(button, nullptr);
    button->click();
    auto* movements = dialog<reports::MovementDialog>(u"ASRap1"_s);
    EXPECT_TRUE(movements->isVisible());
    // The report opens prefilled with account 130's title and with its group from the fixture,
    // "Filo".
    EXPECT_EQ(field<QLineEdit>(movements, u"cxTextEdit1"_s)->text(), u"Akın Nakliyat"_s);
    EXPECT_EQ(movements->options().group, u"Filo"_s);
    const QStringList printed = texts(run(movements));
    // Stock names print as the code plus " adı", as addLine writes them; account 132's title must
    // not appear, so only the chosen account is reported.
    EXPECT_TRUE(printed.contains(u"BEN adı"_s));
    EXPECT_FALSE(printed.contains(u"Boş Litre"_s));

    // Hiding first lets the checks below show that the slip list's button shows the dialog again
    // and keeps the title filled earlier.
    movements->hide();
    QWidget* slips = session.window<QWidget>(u"ASList1"_s);
    ASSERT_NE(slips, nullptr);
    slips->findChild<QToolButton*>(u"RzToolButton4"_s)->click();
    EXPECT_TRUE(movements->isVisible());
    EXPECT_EQ(field<QLineEdit>(movements, u"cxTextEdit1"_s)->text(), u"Akın Nakliyat"_s); // kept
}

// Runs the detailed debit-only balance report through the dialog and exports it as CSV, then runs
// the same choices through writeReport with the fixture's clock, and requires the two files to be
// byte for byte equal.
TEST_P(DialogsTest, CommandLineWritesTheSameFileAsThePreviewsExport) {
    auto* balances = dialog<reports::BalanceDialog>(u"CariBARap1"_s);
    field<QComboBox>(balances, u"cxComboBox1"_s)->setCurrentText(u"Borç"_s);
    field<QCheckBox>(balances, u"cxCheckBox1"_s)->setChecked(true);
    const report::Document doc = run(balances);
    const QString fromPreview = dir.filePath(u"preview.csv"_s);
    report::exportDocument(doc, fromPreview);
    const QString fromCommand = dir.filePath(u"command.csv"_s);
    // The flags mirror the dialog's choices, --islem for the first list and --detayli for the
    // detail box, and clock.now() gives the command the same moment the dialog ran at.
    reports::writeReport(db(),
                         {u"kalvo"_s, u"report"_s, u"CariBARap"_s, u"--islem"_s, u"Borç"_s, u"--detayli"_s,
                          u"--out"_s, fromCommand},
                         clock.now());
    QFile a(fromPreview), b(fromCommand);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    const QByteArray previewBytes = a.readAll();
    EXPECT_TRUE(previewBytes.contains("Akın Nakliyat"));
    // Account 122 has only a credit, 800 in March, so the debit-only choice leaves it out.
    EXPECT_FALSE(previewBytes.contains("Zafer Ak")); // a creditor
    EXPECT_EQ(previewBytes, b.readAll());
}

// Pictures of the four dialogs for a person to look at (run with
// --gtest_also_run_disabled_tests under a display, KALVO_SHOT_DIR naming the folder).
TEST_P(DialogsTest, DISABLED_Screenshots) {
    // Pictures go to the folder KALVO_SHOT_DIR names or, when it is unset, to the temporary
    // folder, which is removed afterwards.
    const QString folder = qEnvironmentVariable("KALVO_SHOT_DIR", dir.path());
    main->action(u"Hesap Ekstresi"_s)->trigger();
    auto* statement = dialog<reports::StatementDialog>(u"HesapRap1"_s);
    auto* start = field<ui::DateEdit>(statement, u"cxDateEdit1"_s);
    // The period is typed in two of the short forms the date fields accept.
    test::retype(start, u"1.3.18"_s);
    test::retype(field<ui::DateEdit>(statement, u"cxDateEdit2"_s), u"31032018"_s);
    start->setFocus();
    for (const char* name : {"HesapRap1", "CariBARap1", "ASRap1", "ASGRapor1"}) {
        auto* d = dialog<reports::ReportDialog>(QString::fromLatin1(name));
        // qWait gives the shown window time to lay out and paint before grab() copies it.
        d->showWindow();
        QTest::qWait(300);
        d->grab().save(u"%1/%2.png"_s.arg(folder, QString::fromLatin1(name)));
        d->hide();
    }
    // The statement's first page, whose header says whose and which period.
    field<QLineEdit>(statement, u"cxTextEdit1"_s)->setText(u"ahmet"_s);
    report::exportDocument(run(statement), u"%1/HesapRap-sayfa.png"_s.arg(folder));

    // The account list with the longest type and group names.
    db().exec(u"INSERT INTO TBLGrup (Grup) VALUES ('FİLO MÜŞTERİSİ')"_s);
    // Every corporate account is moved into the newly inserted long group, and the groups list is
    // requeried so the card's lists include it.
    db().exec(u"UPDATE TBLCari SET CariGrup1 = 'FİLO MÜŞTERİSİ' WHERE CariTipi = 'KURUMSAL'"_s);
    session.groups().requery();
    auto* card = session.window<QWidget>(u"CariKart"_s);
    main->action(u"Cari Kart"_s)->trigger();
    card->resize(900, 600);
    QTest::qWait(300);
    card->grab().save(u"%1/CariKart.png"_s.arg(folder));
}

KALVO_BOTH_BACKENDS(DialogsTest);

} // namespace
} // namespace kalvo::test
