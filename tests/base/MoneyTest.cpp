// The money type: its one rounding rule, overflow as an error, the Turkish text forms, and sums
// that stay exact.
#include "base/Money.h"
#include "base/Error.h"
#include "base/Kurus.h"

#include <QVector>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace Qt::StringLiterals;
using kalvo::Error;
using kalvo::ExactSum;
using kalvo::Money;

namespace {

// The largest units value; at four decimals it is the ±922.337.203.685.477,5807 named in the
// overflow message.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Builds Money straight from ten-thousandths, with no double and no rounding involved.
Money units(std::int64_t u) {
    return Money::fromUnits(u);
}

} // namespace

TEST(Money, RoundsADoubleOnceHalfAwayFromZeroAtTheFourthDecimal) {
    struct Case {
        const char* what;
        double value;
        std::int64_t units;
    };
    // Each case gives a double and the ten-thousandths expected. 1.00005 sits just below the half
    // in binary yet gives 10001, because the half is judged at the fourth decimal. 1.2345 × 2.5 =
    // 3.08625 gives 30863.
    const Case cases[] = {
        {"exact", 1234.5678, 12345678},
        {"0.1 + 0.2 noise", 0.1 + 0.2, 3000},
        {"3 × 0.1 noise", 3 * 0.1, 3000},
        {"a half that binary stores just below", 1.00005, 10001},
        {"negative half goes away from zero", -1.00005, -10001},
        {"smallest half", 0.00005, 1},
        {"smallest negative half", -0.00005, -1},
        {"just below half", 0.0000499999, 0},
        {"more decimals", 1.23456789, 12346},
        {"negative zero", -0.0, 0},
        {"tiny", 1e-300, 0},
        // price × quantity as the formula has it, where the float product lands below the half
        {"1,2345 × 2,5", 1.2345 * 2.5, 30863},
        {"0,0003 × 0,5", 0.0003 * 0.5, 2},
        {"3,3335 × 0,3", 3.3335 * 0.3, 10001},
        {"-1,0005 × 3,3", -1.0005 * 3.3, -33017},
        // the VAT part of 100 at 18 %: A − A ÷ (rate + 100) × 100
        {"VAT part", 100.0 - 100.0 / 118.0 * 100.0, 152542},
        // above 10^11 the double's own value is rounded
        {"large", 123456789012.3456, 1234567890123456},
        {"largest double below the limit", 922337203685477.5, 9223372036854775000},
    };
    // The fallback of -42 units, which no case expects, makes a refused value from tryFromDouble
    // show as a mismatch.
    for (const Case& c : cases) {
        EXPECT_EQ(Money::fromDouble(c.value).units(), c.units) << c.what;
        EXPECT_EQ(Money::tryFromDouble(c.value).value_or(units(-42)).units(), c.units) << c.what;
    }
}

// Every result past ±kMax throws Error. Negating top works because -kMax fits, while int64's
// minimum, one below -kMax, is refused by fromUnits.
TEST(Money, OverflowIsAnErrorNeverAWrap) {
    const Money top = units(kMax);
    EXPECT_THROW(top + units(1), Error);
    EXPECT_THROW(-top - units(1), Error);
    EXPECT_THROW(top - units(-1), Error);
    EXPECT_EQ((-top).units(), -kMax);
    EXPECT_THROW(Money::fromUnits(std::numeric_limits<std::int64_t>::min()), Error);
    // kMax / 10000 + 1 is 922337203685478 whole, whose ten-thousandths no longer fit.
    EXPECT_THROW(Money::fromWhole(kMax / 10000 + 1), Error);
    EXPECT_EQ(Money::fromWhole(-5).units(), -50000);
    EXPECT_THROW(units(kMax / 2).times(2.5), Error);
    EXPECT_THROW(Money::fromWhole(1).times(1e300), Error);
    // 1e15 is beyond the limit of about 9.22e14, either sign. NaN and infinity are refused the
    // same way, and tryFromDouble gives empty instead of throwing.
    EXPECT_THROW(Money::fromDouble(1e15), Error);
    EXPECT_THROW(Money::fromDouble(-1e15), Error);
    EXPECT_THROW(Money::fromDouble(std::nan("")), Error);
    EXPECT_THROW(Money::fromDouble(HUGE_VAL), Error);
    EXPECT_THROW(Money::fromWhole(1).times(std::nan("")), Error);
    EXPECT_FALSE(Money::tryFromDouble(1e15));
    EXPECT_FALSE(Money::tryFromDouble(std::nan("")));
    // The message is checked exactly, Turkish grouping of the limit included.
    try {
        (void)(top + top);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(),
                  u"Tutar sınırı aşıldı: bir tutar en çok ±922.337.203.685.477,5807 olabilir."_s);
    }
}

TEST(Money, ArithmeticAndComparison) {
    // 12.3456 is 123456 units; adding 0.0544 gives 124000, the same as 12 + 0.4.
    const Money price = Money::fromDouble(12.3456);
    EXPECT_EQ(price + Money::fromDouble(0.0544), Money::fromWhole(12) + Money::fromDouble(0.4));
    EXPECT_EQ((price - price).units(), 0);
    EXPECT_LT(Money::fromDouble(-0.0001), Money());
    EXPECT_GT(price, Money::fromWhole(12));
    EXPECT_TRUE((price - Money::fromWhole(13)).isNegative());
    Money m = price;
    m += price;
    m -= Money::fromWhole(20);
    // 2 × 123456 − 200000 = 46912.
    EXPECT_EQ(m.units(), 46912);
    // times: one rounding of the product, half away from zero
    EXPECT_EQ(price.times(3).units(), 370368);
    EXPECT_EQ(Money::fromDouble(1.2345).times(2.5).units(), 30863);
    EXPECT_EQ(Money::fromDouble(1.0001).times(0.5).units(), 5001);
    EXPECT_EQ(Money::fromDouble(1.0001).times(-0.5).units(), -5001);
    // 1 unit × 0.4999 is below half a unit and rounds to 0.
    EXPECT_EQ(Money::fromDouble(0.0001).times(0.4999).units(), 0);
    // past what a double holds, the exact product is rounded
    EXPECT_EQ(units(kMax / 4).times(2).units(), kMax / 4 * 2);
    EXPECT_EQ(units(4611686018427387903).times(0.5).units(), 2305843009213693952); // …951.5 away from zero
    // Multiplying by 1.0 keeps even the largest value exactly.
    EXPECT_EQ(units(kMax).times(1.0).units(), kMax);
    EXPECT_EQ(Money::fromDouble(2.5).toDouble(), 2.5);
    EXPECT_EQ(Money::fromDouble(0.1).toDouble(), 0.1);
}

TEST(Money, TurkishAndPlainText) {
    struct Case {
        QString text;
        std::optional<std::int64_t> units;
    };
    // An empty optional means parse must fail. A point followed by exactly three digits groups
    // thousands, as "₺ 1.000" and "1.000.000" show, while "12.5" is read as a decimal point.
    const Case parsed[] = {
        {u"1.234,56"_s, 12345600},
        {u"1234,5678"_s, 12345678},
        {u" -12,75 TL"_s, -127500},
        {u"₺ 1.000"_s, 10000000}, // a thousand
        {u"1.000.000"_s, 10000000000},
        {u"12.5"_s, 125000}, // a lone point is a decimal point
        {u",5"_s, 5000},
        {u"+3"_s, 30000},
        {u"0,00005"_s, 1}, // fifth decimal rounds away from zero
        {u"-0,00005"_s, -1},
        {u"1,23454999"_s, 12345},
        {u"922.337.203.685.477,5807"_s, kMax},
        {u"922.337.203.685.477,5808"_s, std::nullopt},
        {u"99999999999999999999"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u"-"_s, std::nullopt},
        {u"abc"_s, std::nullopt},
        {u"1,2,3"_s, std::nullopt},
        {u"12.34,5"_s, std::nullopt}, // not a thousands group
        {u"1.2.3"_s, std::nullopt},
        {u"1e5"_s, std::nullopt},
        {u"١٢"_s, std::nullopt}, // other scripts' digits are not ours
    };
    // ASSERT stops at the first text whose success or failure differs, before units are compared.
    for (const Case& c : parsed) {
        const auto m = Money::parse(c.text);
        ASSERT_EQ(m.has_value(), c.units.has_value()) << c.text.toStdString();
        if (m) {
            EXPECT_EQ(m->units(), *c.units) << c.text.toStdString();
        }
    }
    // fromPlainText takes only a decimal point, with no grouping and no comma, so "1.234" is 1.234
    // here.
    EXPECT_EQ(Money::fromPlainText(u"1.234"_s)->units(), 12340); // plain form: a decimal point
    EXPECT_EQ(Money::fromPlainText(u"-1234.5678"_s)->units(), -12345678);
    EXPECT_EQ(Money::fromPlainText(u"0.10000"_s)->units(), 1000);
    EXPECT_FALSE(Money::fromPlainText(u"1,5"_s));
    EXPECT_FALSE(Money::fromPlainText(u"1.000.000"_s));

    struct Shown {
        std::int64_t units;
        QString plain, turkish, fourDecimals, whole;
    };
    // Per value: toString, format() at two decimals grouped, format(4) and format(0). 10050 shows
    // as 1,01 because the rounding is done on units, half away from zero. -49 rounds to zero and
    // is shown unsigned.
    const Shown shown[] = {
        {12345678, u"1234.5678"_s, u"1.234,57"_s, u"1.234,5678"_s, u"1.235"_s},
        {-12345678, u"-1234.5678"_s, u"-1.234,57"_s, u"-1.234,5678"_s, u"-1.235"_s},
        {10050, u"1.005"_s, u"1,01"_s, u"1,0050"_s, u"1"_s},  // half away from zero, not binary
        {-49, u"-0.0049"_s, u"0,00"_s, u"-0,0049"_s, u"0"_s}, // no "-0,00"
        {-50, u"-0.005"_s, u"-0,01"_s, u"-0,0050"_s, u"0"_s},
        {1000000000, u"100000"_s, u"100.000,00"_s, u"100.000,0000"_s, u"100.000"_s},
        {kMax, u"922337203685477.5807"_s, u"922.337.203.685.477,58"_s, u"922.337.203.685.477,5807"_s,
         u"922.337.203.685.478"_s},
    };
    // Each value must also round-trip: its plain text through fromPlainText and its four-decimal
    // form through parse give the same Money.
    for (const Shown& s : shown) {
        const Money m = units(s.units);
        EXPECT_EQ(m.toString(), s.plain);
        EXPECT_EQ(m.format(), s.turkish);
        EXPECT_EQ(m.format(4), s.fourDecimals);
        EXPECT_EQ(m.format(0), s.whole);
        EXPECT_EQ(Money::fromPlainText(m.toString()), m);
        EXPECT_EQ(Money::parse(m.format(4)), m);
    }
    // The second argument false drops the thousands grouping and keeps the comma.
    EXPECT_EQ(units(12345678).format(2, false), u"1234,57"_s);

    // In a QVariant, as a field set but not yet posted holds it.
    const QVariant v = QVariant::fromValue(units(-12345678));
    EXPECT_EQ(v.toDouble(), -1234.5678);
    EXPECT_EQ(v.toString(), u"-1234.5678"_s);
    EXPECT_EQ(Money::fromVariant(v), units(-12345678));
    // Text the plain form cannot read falls back to the Turkish form: "1.234,5" gives 12345000,
    // while "1.234" is taken as plain 1.234 first.
    EXPECT_EQ(Money::fromVariant(QVariant(u"1.234,5"_s)), units(12345000));
    EXPECT_EQ(Money::fromVariant(QVariant(u"1.234"_s)), units(12340)); // plain form first
    EXPECT_EQ(Money::fromVariant(QVariant(qlonglong(-7))), units(-70000));
    // A null variant or unreadable text gives empty, but a double past the limit throws.
    EXPECT_FALSE(Money::fromVariant(QVariant()));
    EXPECT_FALSE(Money::fromVariant(QVariant(u"yok"_s)));
    EXPECT_THROW(Money::fromVariant(QVariant(1e300)), Error);
}

// 10000 × 0.1 summed in units is exactly 1000, and a sum past the limit throws.
TEST(Money, SumsOfManyValuesAreExact) {
    QVector<Money> tenths(10000, Money::fromDouble(0.1));
    EXPECT_EQ(Money::sum(tenths), Money::fromWhole(1000));
    EXPECT_THROW(Money::sum(QVector<Money>{units(kMax), units(1)}), Error);

    // ExactSum adds doubles. Here each has four decimals at most and the total fits, so result()
    // is exactly 1000, exact() gives the Money total and count() counts every add.
    ExactSum column;
    double naive = 0;
    for (int i = 0; i < 10000; ++i) {
        column.add(0.1);
        naive += 0.1;
    }
    ASSERT_NE(naive, 1000.0); // what a plain double sum would have shown
    EXPECT_EQ(column.result(), 1000.0);
    EXPECT_EQ(column.exact(), Money::fromWhole(1000));
    EXPECT_EQ(column.count(), 10000);

    ExactSum balance;
    // 0.1 + 0.2 − 0.3 + 1234.5678 − 1234.5678 cancels to exactly 0.0 instead of floating-point
    // residue.
    for (double v : {0.1, 0.2, -0.3, 1234.5678, -1234.5678}) {
        balance.add(v);
    }
    EXPECT_EQ(balance.result(), 0.0);

    ExactSum quantities; // more than four decimals: compensated sum, still close
    quantities.add(1.23456);
    quantities.add(2.00001);
    EXPECT_NEAR(quantities.result(), 3.23457, 1e-12);
    EXPECT_FALSE(quantities.exact());

    ExactSum huge; // past 64 bits of ten-thousandths: floating point, never a wrapped sum
    for (int i = 0; i < 2000; ++i) {
        // 2000 × 8e11 = 1.6e15, past the 64-bit units limit of about 9.22e14, so exact() is empty.
        huge.add(8e11);
    }
    EXPECT_FALSE(huge.exact());
    EXPECT_EQ(huge.result(), 1.6e15);
    EXPECT_TRUE(ExactSum().empty());
}

TEST(Money, BookedAmountsAreWholeKurusRoundedOnceHalfAwayFromZero) {
    const struct {
        double value, kurus;
    } cases[] = {{352.0938, 352.09}, {251.1776, 251.18},  {0.005, 0.01},      {-0.005, -0.01},
                 {0.0049, 0},        {4680.125, 4680.13}, {-12.3449, -12.34}, {7, 7}};
    for (const auto& c : cases) {
        EXPECT_EQ(toKurus(Money::fromDouble(c.value)), Money::fromDouble(c.kurus)) << c.value;
    }
    // 12.3 is 123000 units with the last two digits zero; 12.301 is 123010 and is not whole kuruş.
    EXPECT_TRUE(isWholeKurus(Money::fromDouble(12.3)));
    EXPECT_FALSE(isWholeKurus(Money::fromDouble(12.301)));
}
