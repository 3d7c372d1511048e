// Moving between controls and rows: Enter in an entry field moves the focus on, and the record
// navigator's buttons follow the dataset's position and state and act on it.
#include "db/Dataset.h"
#include "support/FakePrompter.h"
#include "support/TestStore.h"
#include "support/UiTestHelpers.h"
#include "ui/DataGrid.h"
#include "ui/DataSource.h"
#include "ui/EnterMovesFocus.h"
#include "ui/RecordNavigator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace kalvo;
using kalvo::db::Dataset;
using kalvo::ui::RecordNavigator;

TEST(EnterMovesFocus, EnterInAnEntryFieldMovesToTheNextControl) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* code = new QLineEdit(&window);
    auto* unit = new QComboBox(&window);
    unit->setEditable(true);
    auto* day = new QDateEdit(&window);
    auto* memo = new QPlainTextEdit(&window);
    auto* lookup = new QLineEdit(&window);
    auto* done = new QCheckBox(u"Tamam"_s, &window);
    for (QWidget* w : std::initializer_list<QWidget*>{code, unit, day, memo, lookup, done}) {
        layout->addWidget(w);
    }
    ui::EnterMovesFocus::install(&window);
    ui::EnterMovesFocus::exclude(lookup); // a field that handles Enter itself
    auto* later = new QLineEdit(&window); // made after installing: covered too
    layout->addWidget(later);
    auto* button = new QPushButton(u"Kaydet"_s, &window);
    layout->addWidget(button);
    int clicked = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicked] { ++clicked; });
    ASSERT_TRUE(test::activate(window));

    code->setFocus();
    const struct {
        QWidget* from;
        QWidget* to;
    } steps[] = {{code, unit}, {unit, day}, {day, memo}};
    for (const auto& step : steps) {
        ASSERT_EQ(QApplication::focusWidget(), step.from);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), step.to);
    }
    // A memo takes Enter as a new line.
    test::typeText(memo, u"a"_s);
    QTest::keyClick(memo, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), memo);
    EXPECT_EQ(memo->toPlainText(), u"a\n"_s);
    // An excluded field keeps Enter.
    lookup->setFocus();
    QTest::keyClick(lookup, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(QApplication::focusWidget(), lookup);
    done->setFocus();
    QTest::keyClick(done, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(QApplication::focusWidget(), later);
    QTest::keyClick(later, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), button);
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(clicked, 1);
}

class NavigatorOn : public test::BackendTest {};
KALVO_BOTH_BACKENDS(NavigatorOn);

TEST_P(NavigatorOn, ButtonsFollowTheDatasetAndActOnIt) {
    conn().exec(u"INSERT INTO TBLGrup (Grup) VALUES ('A'), ('B'), ('C')"_s);
    Dataset groups(conn(), u"qGrup1"_s);
    groups.setSql(u"SELECT * FROM TBLGrup Order By Id"_s);
    groups.open();
    ui::DataSource source(groups);
    test::FakePrompter prompter;
    RecordNavigator nav(source, prompter,
                        RecordNavigator::Buttons(RecordNavigator::Moves | RecordNavigator::Editing |
                                                 RecordNavigator::Refresh));
    EXPECT_EQ(nav.button(RecordNavigator::PriorPage), nullptr);

    auto enabled = [&nav] {
        QString s;
        for (const char* name :
             {"First", "Prior", "Next", "Last", "Insert", "Delete", "Edit", "Post", "Cancel", "Refresh"}) {
            s += nav.findChild<QToolButton*>(QString::fromLatin1(name))->isEnabled() ? u'1' : u'0';
        }
        return s;
    };
    //                     F P N L I D E P C R
    EXPECT_EQ(enabled(), u"0011111001"_s);
    nav.click(RecordNavigator::Last);
    EXPECT_EQ(groups.currentRow(), 2);
    EXPECT_EQ(enabled(), u"1100111001"_s);
    nav.click(RecordNavigator::Edit);
    EXPECT_EQ(enabled(), u"1100110111"_s);
    groups.setField(u"Grup"_s, u"Cc"_s);
    nav.click(RecordNavigator::Post);
    EXPECT_EQ(conn().scalar(u"SELECT COUNT(*) FROM TBLGrup WHERE Grup = 'Cc'"_s).toInt(), 1);

    // Refresh reads the table again and comes back to the same row.
    conn().exec(u"UPDATE TBLGrup SET Grup = 'Bb' WHERE Grup = 'B'"_s);
    nav.click(RecordNavigator::Prior);
    nav.click(RecordNavigator::Refresh);
    EXPECT_EQ(groups.currentRow(), 1);
    EXPECT_EQ(groups.field(u"Grup"_s).toString(), u"Bb"_s);

    // Delete asks first; only Yes deletes.
    prompter.answers = {false, true};
    nav.click(RecordNavigator::Delete);
    EXPECT_EQ(groups.rowCount(), 3);
    nav.click(RecordNavigator::Delete);
    EXPECT_EQ(groups.rowCount(), 2);
    EXPECT_EQ(prompter.texts(u"ask"_s), QStringList({u"Kayıt silinsin mi?"_s, u"Kayıt silinsin mi?"_s}));
    EXPECT_EQ(conn().scalar(u"SELECT COUNT(*) FROM TBLGrup WHERE Grup = 'Bb'"_s).toInt(), 0);

    // A failed post is reported and leaves the row in edit.
    groups.close();
    groups.setSql(u"SELECT * FROM TBLGrup Order By Id"_s);
    groups.open();
    nav.click(RecordNavigator::Insert);
    groups.setField(u"Grup"_s, u"D"_s);
    conn().exec(u"ALTER TABLE TBLGrup RENAME TO TBLGrupX"_s);
    nav.click(RecordNavigator::Post);
    EXPECT_EQ(prompter.texts(u"error"_s).size(), 1);
    EXPECT_EQ(groups.state(), Dataset::State::Insert);
    EXPECT_EQ(enabled(), u"1100110111"_s); // Delete while inserting drops the new row
}
