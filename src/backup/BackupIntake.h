#pragma once
// A backup file is outside input (a USB stick, a file someone sent): nothing of it but its rows
// may reach a company, and nothing in it may run. A restore works on a page copy of the file,
// which this makes safe to upgrade and read before anything writes to it:
// - the full integrity check (every index against its table): a damaged file is refused, since
//   a wrong index would make later statements touch other rows;
// - every trigger and view is dropped, so that none fires during an upgrade step or a read;
// - each table and column the file's schema version has must be there as a plain table, or the
//   file is refused, naming what is missing;
// - the login table, when it is not one the program would have made, is dropped and made anew.
// The restore then builds a fresh company from the program's own schema and copies the rows
// into it by the program's names. Throws Error in Turkish.
#include "backup/RawStores.h"

namespace kalvo::backup {

void prepareBackupCopy(SqliteHandle& copy, int version);

} // namespace kalvo::backup
