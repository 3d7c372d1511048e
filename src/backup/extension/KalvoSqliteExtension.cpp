// Entry point of the kalvo_sqlite loadable extension. SQLite derives the name from the file
// ("kalvo_sqlite.so" → sqlite3_kalvosqlite_init); the generic name serves tools that ask for it.
#include "db/SqliteFunctions.h"

#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

namespace {
int initialise(sqlite3* db, const sqlite3_api_routines* api) {
    SQLITE_EXTENSION_INIT2(api);
    kalvo::db::installSqliteFunctions(db);
    return SQLITE_OK;
}
} // namespace

extern "C" {
__attribute__((visibility("default"))) int sqlite3_kalvosqlite_init(sqlite3* db, char**,
                                                                    const sqlite3_api_routines* api) {
    return initialise(db, api);
}
__attribute__((visibility("default"))) int sqlite3_extension_init(sqlite3* db, char**,
                                                                  const sqlite3_api_routines* api) {
    return initialise(db, api);
}
}
