#pragma once
// Functions and the collation installed on every SQLite connection: Turkish case-insensitive
// ordering (TR_CI) and LIKE, Turkish lower/upper, and SUM/TOTAL that add money exactly.
struct sqlite3;

namespace kalvo::db {

void installSqliteFunctions(sqlite3* handle);

// Adds a column of doubles: amounts that have at most four decimals are added as whole
// ten-thousandths (so ten entries of 0.1 make exactly 1), anything else with compensated
// summation. Exposed for tests.
class ExactSum {
public:
    void add(double v);
    double result() const;
    bool empty() const { return m_count == 0; }

private:
    long long m_count = 0;
    bool m_scaled = true;
    long long m_units = 0; // ten-thousandths while every value had at most four decimals
    double m_sum = 0;      // Neumaier sum of everything
    double m_comp = 0;
};

} // namespace kalvo::db
