#pragma once
// Money: an amount in whole ten-thousandths (four decimals, as the money columns keep it) in a
// signed 64-bit integer. Every operation checks for overflow and throws kalvo::Error with a
// Turkish message instead of wrapping; the range is symmetric (±922.337.203.685.477,5807).
//
// Rounding rule, the one place it is written: a double becomes money by reading it at 15
// significant digits (the form the program writes numbers in, which drops the noise of binary
// arithmetic: 0.1 + 0.2 is 0.3, 1.0001 × 0.5 is 0.50005) and rounding that decimal half away
// from zero at the fourth decimal (0.50005 → 0.5001, −0.00005 → −0.0001). Above 10^11, where
// 15 digits no longer reach the fourth decimal, the double's exact value is rounded instead.
// A formula given in floating point (quantity × price, the VAT part of an amount) is computed
// as written and rounded once with fromDouble(); quantities stay double.
//
// Datasets and result sets carry money as the double nearest to the amount (exact for amounts
// below 9 × 10^11); money() and fromDouble() give it back without loss. A Money put in a
// QVariant (a bound parameter, a field set before posting) converts to double and QString.
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <compare>
#include <cstdint>
#include <optional>

namespace kalvo {

class Money {
public:
    static constexpr std::int64_t kScale = 10000; // units per lira

    constexpr Money() = default;
    // Throws Error for the one value outside the symmetric range (INT64_MIN).
    static Money fromUnits(std::int64_t units);
    // The amount of whole liras.
    static Money fromWhole(std::int64_t liras);
    // Rounds once by the rule above. Throws Error for NaN, infinity or an amount out of range.
    static Money fromDouble(double value);
    static std::optional<Money> tryFromDouble(double value) noexcept;
    // What a user types, read the Turkish way: "1.234,56", "1234,5", "-12,75 TL", "1.000" (a
    // thousand); a lone point is a decimal point ("12.5"). Decimals past the fourth round half
    // away from zero. Nothing for text that is not an amount or one out of range.
    static std::optional<Money> parse(const QString& text);
    // The plain form databases and files use: "-1234.5678", no grouping. Nothing otherwise.
    static std::optional<Money> fromPlainText(const QString& text);
    // A value as a database, a dataset or an editor hands it over: Money itself, a whole or
    // floating-point number, or text in the plain (else the Turkish) form. Nothing for null or
    // text that is not an amount; throws Error for a number that is NaN or out of range.
    static std::optional<Money> fromVariant(const QVariant& value);

    constexpr std::int64_t units() const { return m_units; }
    double toDouble() const { return static_cast<double>(m_units) / static_cast<double>(kScale); }
    constexpr bool isZero() const { return m_units == 0; }
    constexpr bool isNegative() const { return m_units < 0; }

    // Plain form: "-1234.5678", trailing zeros dropped, whole amounts without a decimal part.
    QString toString() const;
    // Turkish form with `decimals` places (0 to 4), rounded half away from zero:
    // format() is "1.234,57"; a value that rounds to zero shows no minus sign.
    QString format(int decimals = 2, bool grouped = true) const;

    Money operator+(Money other) const;
    Money operator-(Money other) const;
    Money operator-() const;
    Money& operator+=(Money other) { return *this = *this + other; }
    Money& operator-=(Money other) { return *this = *this - other; }
    // This amount times a quantity, rounded once (price × quantity of a line).
    Money times(double quantity) const;
    // Exact sum of a range of Money; throws on overflow.
    template <typename Range> static Money sum(const Range& values) {
        Money total;
        for (const Money& m : values) {
            total += m;
        }
        return total;
    }

    friend constexpr bool operator==(Money, Money) = default;
    friend constexpr std::strong_ordering operator<=>(Money a, Money b) { return a.m_units <=> b.m_units; }

private:
    explicit constexpr Money(std::int64_t units) : m_units(units) {}
    std::int64_t m_units = 0;
};

// Adds a column of doubles as SUM does: while every value is an amount of at most four decimals
// they are added as whole ten-thousandths, so 10,000 entries of 0.1 make exactly 1000; a value
// with more decimals (a quantity), or a sum past the 64-bit range, switches to a compensated
// floating-point sum that was kept all along. Never throws.
class ExactSum {
public:
    void add(double v);
    double result() const;
    bool empty() const { return m_count == 0; }
    long long count() const { return m_count; }
    // The sum as money, while it is still exact; nothing after the switch to floating point.
    std::optional<Money> exact() const;

private:
    long long m_count = 0;
    bool m_scaled = true;
    std::int64_t m_units = 0; // ten-thousandths while every value had at most four decimals
    double m_sum = 0;         // Neumaier sum of everything
    double m_comp = 0;
};

} // namespace kalvo

Q_DECLARE_METATYPE(kalvo::Money)
