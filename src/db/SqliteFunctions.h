#pragma once
// Functions and the collation installed on every SQLite connection: Turkish case-insensitive
// ordering (TR_CI) and LIKE, Turkish lower/upper, and SUM/TOTAL that add money exactly
// (kalvo::ExactSum), and the search index's folding (kalvo_katla, see db/SearchIndex.h).
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_value;

namespace kalvo::db {

void installSqliteFunctions(sqlite3* handle);

// The change history's JSON of a row (db/ChangeHistory.h), as the triggers' own functions write
// it: an object of the columns' members with values[i], null values left out. members[i] is the
// column's name as a member's start, "\"Name\":" (historyMember()).
std::string historyMember(std::string_view name);
void appendHistoryRow(std::string& out, const std::string_view* members, sqlite3_value** values, int count);
// A change's two sides from pairs (old, new) of each column: only the columns that differ, byte
// for byte (1 and 1.0 are one number). False, with nothing written, when none does.
bool appendHistoryChange(std::string& eski, std::string& yeni, const std::string_view* members,
                         sqlite3_value** pairs, int count);

} // namespace kalvo::db
