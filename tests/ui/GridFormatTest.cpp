// Display formats, Turkish number reading and the calculator editor's sums: no database.
#include "base/Money.h"
#include "ui/DisplayFormat.h"
#include "ui/NumericCalcEditor.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using kalvo::DateForm;
using kalvo::ui::DisplayFormat;
using kalvo::ui::NumericCalcEditor;

// Each case runs one value through a DisplayFormat built from its format string and compares the
// text shown; with an empty format the text depends on the value's type (date, date with time,
// quantity, whole number, text).
TEST(GridFormat, ShowsValuesTheTurkishWay) {
    // Midnight has no time part, so the empty format shows this value as a date alone, unlike the
    // 09:30:15 case below.
    const QDateTime march7(QDate(2018, 3, 7), QTime(0, 0));
    // The formats and expected texts are UTF-16 literals, so the Turkish letters reach QString
    // unchanged through fromUtf16 in the loop.
    const struct {
        const char16_t* format;
        QVariant value;
        const char16_t* shown;
    } cases[] = {
        {u"000000", 42, u"000042"},
        {u"000000", QVariant(qlonglong(1234567)), u"1234567"},
        {u"#,##0.00", 1234.5, u"1.234,50"},
        {u"#,##0.00", -0.001, u"0,00"},
        {u"#,##0.00", -1234567.891, u"-1.234.567,89"},
        {u"#,##0.#", 1234.56, u"1.234,6"},
        {u"#,##0.#", 12.0, u"12"},
        {u"#,##0.###", 2.5, u"2,5"},
        {u"0.00", 1234.5, u"1234,50"},
        {u"currency", 1234.56, u"1.234,56 TL"},
        // amounts round half away from zero on their decimal digits, not on the binary value
        {u"#,##0.00", 1.005, u"1,01"},
        {u"#,##0.00", -1.005, u"-1,01"},
        {u"currency", 2.675, u"2,68 TL"},
        {u"currency", QVariant::fromValue(kalvo::Money::fromUnits(-49)), u"0,00 TL"},
        {u"date", march7, u"07.03.2018"},
        {u"dd.MM.yyyy", QDateTime(QDate(2018, 3, 7), QTime(14, 5)), u"07.03.2018"},
        {u"", march7, u"07.03.2018"},
        {u"", QDateTime(QDate(2018, 3, 7), QTime(9, 30, 15)), u"07.03.2018 09:30:15"},
        {u"", 1234.5, u"1.234,5"}, // a quantity: thousands separated like an amount
        {u"", 1500.0, u"1.500"},
        {u"", 0.25, u"0,25"},
        {u"", 1234, u"1234"}, // a whole number (a code, a rate) as it is
        {u"", u"İstanbul"_s, u"İstanbul"},
        {u"#,##0.00", QVariant(), u""},
    };
    for (const auto& c : cases) {
        const QString format = QString::fromUtf16(c.format);
        // The streamed format and value identify the failing case in the test output.
        EXPECT_EQ(DisplayFormat(format).format(c.value), QString::fromUtf16(c.shown))
            << format.toStdString() << " " << c.value.toString().toStdString();
    }
    // The date form given decides how plain dates are shown.
    EXPECT_EQ(DisplayFormat(u"date"_s).format(march7, DateForm{u'.', true}), u"2018.03.07"_s);
}

// A dot before exactly three digits groups thousands ("1.234" reads as 1234), but "1.5" still
// reads as 1.5; a trailing " TL" is accepted, and blank or non-numeric text gives no value.
TEST(GridFormat, ReadsTypedNumbersAndSums) {
    const struct {
        const char16_t* typed;
        std::optional<double> number;
    } numbers[] = {
        {u"12,5", 12.5}, {u"1.234,5", 1234.5},      {u"1.234", 1234.0},  {u"1.5", 1.5},
        {u"-3", -3.0},   {u"1.234,56 TL", 1234.56}, {u"", std::nullopt}, {u"abc", std::nullopt},
    };
    for (const auto& n : numbers) {
        EXPECT_EQ(DisplayFormat::parseNumber(QString::fromUtf16(n.typed)), n.number)
            << QString::fromUtf16(n.typed).toStdString();
    }
    // evaluate honours precedence and brackets ("2+3*4" is 14, "(2+3)*4" is 20) and reads each
    // operand as a Turkish number; division by zero, a trailing operator, an unclosed bracket or
    // blank input give no result.
    const struct {
        const char16_t* typed;
        std::optional<double> result;
    } sums[] = {
        {u"12,5*4-3", 47.0},   {u"2+3*4", 14.0},       {u"(2+3)*4", 20.0},    {u"-2*-3", 6.0},
        {u"10/4", 2.5},        {u"1/0", std::nullopt}, {u"3*", std::nullopt}, {u"(1+2", std::nullopt},
        {u"  ", std::nullopt}, {u"1.000,5+1", 1001.5},
    };
    for (const auto& s : sums) {
        EXPECT_EQ(NumericCalcEditor::evaluate(QString::fromUtf16(s.typed)), s.result)
            << QString::fromUtf16(s.typed).toStdString();
    }
}

// Return makes the editor evaluate its text and replace it with the result in the Turkish form:
// 12,5*2 is 25, plus 0,25 is 25,25, which value() then returns.
TEST(GridFormat, CalculatorEditorWorksTheSumOutOnEnter) {
    NumericCalcEditor editor;
    editor.setValue(12.5);
    EXPECT_EQ(editor.lineEdit()->text(), u"12,5"_s);
    editor.lineEdit()->setText(u"12,5*2+0,25"_s);
    QTest::keyClick(editor.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(editor.lineEdit()->text(), u"25,25"_s);
    EXPECT_EQ(editor.value(), 25.25);
    editor.lineEdit()->setText(u"7/"_s);
    // calculate() reports failure for an incomplete sum and leaves the typed text untouched.
    EXPECT_FALSE(editor.calculate()); // a sum that cannot be worked out stays as typed
    EXPECT_EQ(editor.lineEdit()->text(), u"7/"_s);
}
