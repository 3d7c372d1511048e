// The kit's date field: every way people type a day, typed key by key into a real field that
// is then left; text that is no day refused with the message and the previous day kept; the
// calendar opening at the field's day or today.
#include "ui/DateEdit.h"
#include "support/FakePrompter.h"
#include "support/UiTestHelpers.h"

#include <QCalendarWidget>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kalvo;

namespace {

// A fixed today lets short forms such as 5.12 or 051226 resolve to a known year.
const QDate kToday(2026, 12, 13);

TEST(DateEdit, ParsesTheWaysADayIsTyped) {
    // Each case gives the typed text, whether parse accepts it, and the day it yields; accepted
    // with a null day means the field is emptied, as for blank or spaces.
    const struct {
        const char* typed;
        QDate day; // null: empty field
        bool valid;
    } cases[] = {
        {"05.12.2026", {2026, 12, 5}, true},
        {"5.12.2026", {2026, 12, 5}, true},
        {"05122026", {2026, 12, 5}, true},
        {"5.12.26", {2026, 12, 5}, true},
        {"5.12", {2026, 12, 5}, true},
        {"5/12/2026", {2026, 12, 5}, true},
        {"051226", {2026, 12, 5}, true},
        {"2026-12-05", {2026, 12, 5}, true},
        {" 29.2.2024 ", {2024, 2, 29}, true},
        {"", {}, true},
        {"   ", {}, true},
        {"29.2.2026", {}, false},
        {"32.1.2026", {}, false},
        {"5.13.2026", {}, false},
        {"abc", {}, false},
        {"5122026", {}, false},
        {"5.12.202", {}, false},
        {"5..2026", {}, false},
        {"0.0.2026", {}, false},
        {"5.12.0026", {}, false},
    };
    // Since parse takes today as a parameter, no window is needed; 29.2.2024 passes while
    // 29.2.2026 fails on the leap year.
    for (const auto& c : cases) {
        const std::optional<QDate> got = ui::DateEdit::parse(QString::fromUtf8(c.typed), kToday);
        // Stops at the first case with the wrong acceptance, since comparing its day would mean
        // nothing.
        ASSERT_EQ(got.has_value(), c.valid) << c.typed;
        if (got) {
            EXPECT_EQ(*got, c.day) << c.typed;
        }
    }
}

class DateEditWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Children of window are deleted with it, so field and next need no cleanup of their own.
        auto* layout = new QVBoxLayout(&window);
        field = new ui::DateEdit(&window);
        next = new QLineEdit(&window);
        layout->addWidget(field);
        layout->addWidget(next);
        field->setPrompter(&prompter);
        // Short forms and the calendar's opening day both follow kToday through this function.
        field->setToday([] { return kToday; });
        QObject::connect(field, &ui::DateEdit::dateChanged, [this](const QDate& d) { changes << d; });
        // Focus moves only take effect in an active window, and typeAndLeave relies on them to
        // leave the field.
        ASSERT_TRUE(test::activate(window));
    }
    // Clicks into the field, types as a clerk does, and leaves it.
    void typeAndLeave(const QString& text) {
        field->setFocus();
        // Ctrl+A then Delete empties the field first, so typed text never joins what was there.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Delete);
        test::typeText(field, text);
        next->setFocus();
        // Lets the focus change be handled before the test looks at the field.
        QApplication::processEvents();
    }

    QWidget window;
    ui::DateEdit* field = nullptr;
    QLineEdit* next = nullptr;
    test::FakePrompter prompter;
    QList<QDate> changes;
};

TEST_F(DateEditWindow, TypedDaysAreKeptAndShownInFull) {
    EXPECT_EQ(field->text(), QString()); // empty, not a stand-in day
    EXPECT_FALSE(field->date().isValid());
    // Each form is typed into an emptied field, so each counts as a change: five here plus the
    // emptying below gives the six changes checked at the end.
    for (const char* typed : {"05.12.2026", "5.12.2026", "05122026", "5.12.26", "5.12"}) {
        field->setDate({});
        typeAndLeave(QString::fromLatin1(typed));
        EXPECT_EQ(field->date(), QDate(2026, 12, 5)) << typed;
        EXPECT_EQ(field->text(), u"05.12.2026"_s) << typed;
    }
    EXPECT_TRUE(prompter.shown.empty());
    typeAndLeave(QString());
    EXPECT_FALSE(field->date().isValid()); // emptied on purpose: no day
    EXPECT_EQ(changes.size(), 6);
}

TEST_F(DateEditWindow, TextThatIsNoDayIsRefusedAndTheDayKept) {
    field->setDate(QDate(2026, 12, 1));
    // November has 30 days, so the field shows the message, restores the previous text and takes
    // the focus back.
    typeAndLeave(u"31.11.2026"_s);
    EXPECT_EQ(prompter.texts(u"message"_s), QStringList{ui::DateEdit::invalidMessage()});
    EXPECT_EQ(prompter.last(), u"Geçersiz tarih. Gün.ay.yıl yazınız (örnek: 05.12.2026)."_s);
    EXPECT_EQ(field->date(), QDate(2026, 12, 1));
    EXPECT_EQ(field->text(), u"01.12.2026"_s);
    EXPECT_TRUE(field->hasFocus()); // back in the field to type it again
    EXPECT_TRUE(changes.isEmpty());

    // Enter refuses too, without leaving.
    prompter.clear();
    // setText puts the text in without typing; commit() then checks it as Enter does and returns
    // false.
    field->setText(u"12.34"_s);
    EXPECT_FALSE(field->commit());
    EXPECT_EQ(prompter.texts(u"message"_s).size(), 1);
    EXPECT_EQ(field->date(), QDate(2026, 12, 1));
}

TEST_F(DateEditWindow, CalendarOpensAtTheFieldsDayOrToday) {
    // With no day set, the calendar opens at kToday.
    field->showCalendar();
    ASSERT_NE(field->calendar(), nullptr);
    EXPECT_EQ(field->calendar()->selectedDate(), kToday);
    // Emitting clicked directly acts as a click on that day.
    Q_EMIT field->calendar()->clicked(QDate(2026, 12, 5));
    QApplication::processEvents();
    EXPECT_EQ(field->date(), QDate(2026, 12, 5));
    EXPECT_EQ(field->text(), u"05.12.2026"_s);

    field->showCalendar();
    ASSERT_NE(field->calendar(), nullptr);
    EXPECT_EQ(field->calendar()->selectedDate(), QDate(2026, 12, 5));
    // Escape closes the calendar and keeps the day unchanged.
    QTest::keyClick(field->calendar(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(field->date(), QDate(2026, 12, 5));

    // A read-only field opens no calendar, so calendar() returns null.
    field->setReadOnly(true);
    field->showCalendar();
    EXPECT_EQ(field->calendar(), nullptr);
}

} // namespace
