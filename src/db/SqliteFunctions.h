#pragma once
// Functions and the collation installed on every SQLite connection: Turkish case-insensitive
// ordering (TR_CI) and LIKE, Turkish lower/upper, and SUM/TOTAL that add money exactly
// (kalvo::ExactSum), and the search index's folding (kalvo_katla, see db/SearchIndex.h).
struct sqlite3;

namespace kalvo::db {

void installSqliteFunctions(sqlite3* handle);

} // namespace kalvo::db
