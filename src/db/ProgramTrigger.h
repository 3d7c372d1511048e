#pragma once
#include <QString>

namespace kalvo::db {

// A trigger the program makes on one of its tables (the change history's, the search index's,
// the open debt's): its table, its name and the statement that makes it, as the store keeps it.
struct ProgramTrigger {
    QString table;
    QString name;
    QString statement;
};

} // namespace kalvo::db
