#include "ReportFixture.h"
#include "base/Error.h"
#include "report/Expression.h"
#include "report/Formatter.h"
#include "report/MemoryDataSource.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace kalvo::report {
namespace {

struct FormatCase {
    QVariant value;
    QString format;
    QString expected;
};

TEST(Format, NumbersAndDatesUseTheTurkishLocaleWhateverTheMachineSays) {
    // The default locale is changed to US English to show that the output does not depend on it.
    // It is set back to the system locale at the end so later tests are unaffected, which works
    // because failures here use EXPECT and do not leave the test early.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); // must not matter
    const FormatCase cases[] = {
        {1234.56, u"#,##0.00"_s, u"1.234,56"_s},
        {-1234.5, u"#,##0.00"_s, u"-1.234,50"_s},
        {1234567.891, u"#,##0.##"_s, u"1.234.567,89"_s},
        {0.5, u"#,##0.00"_s, u"0,50"_s},
        {-0.001, u"#,##0.00"_s, u"0,00"_s}, // no "-0,00"
        {0.004999, u"0.00"_s, u"0,00"_s},
        {2.675, u"0.00"_s, u"2,68"_s},
        {3.0, u"0.##"_s, u"3"_s},
        {42, u"000000"_s, u"000042"_s},
        {qlonglong(1234567), u"000000"_s, u"1234567"_s},
        {999.999, u"#,##0.00"_s, u"1.000,00"_s},
        {999999999.99, u"#,##0.00"_s, u"999.999.999,99"_s},
        {-999999999999.99, u"#,##0.00"_s, u"-999.999.999.999,99"_s}, // no nudge of a whole kuruş
        {1000000000.445, u"#,##0.00"_s, u"1.000.000.000,45"_s},
        {1000000000.444, u"#,##0.00"_s, u"1.000.000.000,44"_s},
        {1.5, u"0."_s + QString(40, u'0'), u"1,5"_s + QString(14, u'0')}, // places a double holds
        {1500.0, u"#,##0.00 TL"_s, u"1.500,00 TL"_s},
        {-1500.0, u"#,##0.00;(#,##0.00)"_s, u"(1.500,00)"_s},
        {0.0, u"#,##0.00;(#,##0.00);-"_s, u"-"_s},
        {u"1234.5"_s, u"#,##0.00"_s, u"1.234,50"_s}, // money handed over as text
        {u"ABC"_s, u"#,##0.00"_s, u"ABC"_s},
        {QVariant(), u"#,##0.00"_s, QString()},
        {QDate(2018, 3, 7), u"dd.MM.yyyy"_s, u"07.03.2018"_s},
        {QDate(2018, 3, 7), u"dd.mm.yyyy"_s, u"07.03.2018"_s}, // older layouts write the month as mm
        {QDate(2018, 3, 7), u"d MMMM yyyy dddd"_s, u"7 Mart 2018 Çarşamba"_s},
        {QDateTime(QDate(2018, 3, 7), QTime(9, 5)), u"dd.MM.yyyy HH:mm"_s, u"07.03.2018 09:05"_s},
        {1234.56, u"C"_s, u"₺1.234,56"_s},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(Formatter::format(c.value, c.format), c.expected) << c.format.toStdString();
    }
    QLocale::setDefault(QLocale::system());
}

TEST(Format, ValuesWithoutAFormatPrintPlainly) {
    const FormatCase cases[] = {
        {1234.5, {}, u"1234,5"_s},
        {1234.0, {}, u"1234"_s},
        {qlonglong(-7), {}, u"-7"_s},
        {QDateTime(QDate(2018, 3, 7), QTime(0, 0)), {}, u"07.03.2018"_s},
        {QDateTime(QDate(2018, 3, 7), QTime(14, 30)), {}, u"07.03.2018 14:30"_s},
        {true, {}, u"Evet"_s},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(Formatter::display(c.value), c.expected);
    }
}

TEST(Format, UpperAndLowerCaseFollowTurkishRules) {
    EXPECT_EQ(Formatter::toUpper(u"istanbul ılık çiğ"_s), u"İSTANBUL ILIK ÇİĞ"_s);
    EXPECT_EQ(Formatter::toLower(u"IŞIK İZMİR"_s), u"ışık izmir"_s);
}

// Evaluates expressions against one row of a dataset named "ds" in the window "Win".
class Row : public EvalContext {
public:
    // A single row of a MemoryDataSource. Field lookups answer only for the dataset "ds" and its
    // qualified form "Win.ds", and every other dataset gives an empty value.
    Row()
        : m_source({u"CariUnv"_s, u"Borc"_s, u"Alacak"_s, u"Tarih"_s},
                   {{u"Ayşe Işık"_s, 100.0, 40.0, QDate(2018, 3, 7)}}) {}
    QVariant field(const FieldNode& node) override {
        if (node.dataset != u"ds"_s && node.dataset != u"Win.ds"_s) {
            return {};
        }
        return m_source.value(node.field);
    }
    // Page evaluates to 3 and every other variable to "?", so the Page case checks concatenation
    // of a text with a number.
    QVariant variable(const VariableNode& node) override {
        return node.variable == Variable::Page ? QVariant(3) : QVariant(u"?"_s);
    }
    // No aggregate is evaluated here, so every aggregate returns an empty value.
    QVariant aggregate(const AggregateNode&) override { return {}; }

private:
    MemoryDataSource m_source;
};

TEST(Expression, EvaluatesFieldsOperatorsAndFunctions) {
    // Worked results from the row's values: (100 + 2) × 3 / 4 = 76.5, and 100 × 12.3456 = 1234.56.
    // Division by zero gives 0 instead of raising an error. Adding 1 to a date moves it one day
    // on, and an unknown field gives an empty value.
    const std::pair<QString, QVariant> cases[] = {
        {u"ds.\"cariunv\""_s, u"Ayşe Işık"_s}, // field names ignore case
        {u"Win.ds.\"CariUnv\""_s, u"Ayşe Işık"_s},
        {u"ds.Borc - ds.Alacak"_s, 60.0},
        {u"(ds.Borc + 2) * 3 / 4"_s, 76.5},
        {u"-ds.Alacak + 1"_s, -39.0},
        {u"ds.Borc / 0"_s, 0.0},
        {u"'Sayfa ' & Page"_s, u"Sayfa 3"_s},
        {u"IIF(ds.Borc > ds.Alacak, 'Borçlu', 'Alacaklı')"_s, u"Borçlu"_s},
        {u"IIF(ds.Borc = 100 AND NOT ds.Alacak >= 50, 1, 2)"_s, 1.0},
        {u"ROUND(2.675 * 100) / 100"_s, 2.68},
        {u"ROUND(1234.5678, 2)"_s, 1234.57},
        {u"UPPER(ds.CariUnv)"_s, u"AYŞE IŞIK"_s},
        {u"LEN(TRIM('  ab  '))"_s, 2.0},
        {u"FORMAT(ds.Borc * 12.3456, '#,##0.00')"_s, u"1.234,56"_s},
        {u"ds.Tarih + 1"_s, QDate(2018, 3, 8)},
        {u"ds.Yok"_s, QVariant()},
        {u"'it''s'"_s, u"it's"_s},
    };
    Row row;
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        const QVariant got = Expression::parse(text).eval(row);
        // Numeric results are compared as doubles with a tolerance, so a float result can equal an
        // integer-looking expectation such as 1.0. All other types must match exactly.
        if (expected.typeId() == QMetaType::Double) {
            EXPECT_DOUBLE_EQ(got.toDouble(), expected.toDouble());
        } else {
            EXPECT_EQ(got, expected);
        }
    }
}

TEST(Expression, FaultsAreReportedWithTheirPlace) {
    const std::pair<QString, QString> cases[] = {
        {u"ds.Borc +"_s, u"ifade eksik"_s},
        {u"(1 + 2"_s, u"')'"_s},
        {u"Borc"_s, u"bilinmeyen ad 'Borc'"_s},
        {u"FOO(1)"_s, u"bilinmeyen işlev"_s},
        {u"IIF(1, 2)"_s, u"bağımsız değişken"_s},
        {u"SUM(ds.Borc)"_s, u"veri bandının adı"_s},
        {u"SUM(ds.Borc, Data1, yearly)"_s, u"bilinmeyen kapsam"_s},
        {u"'açık"_s, u"kapanmamış tırnak"_s},
        {u"1 $ 2"_s, u"geçersiz karakter"_s},
    };
    for (const auto& [text, fault] : cases) {
        SCOPED_TRACE(text.toStdString());
        try {
            Expression::parse(text);
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            // Every message must also contain "karakter", which is where the parser gives the
            // position of the fault in the text.
            EXPECT_TRUE(e.message().contains(fault)) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(u"karakter"_s));
        }
    }
}

} // namespace
} // namespace kalvo::report
