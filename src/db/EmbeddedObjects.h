#pragma once
// The tables and triggers an embedded company file holds, as SQLite keeps them: what the
// program's own objects (the search index's, the open debt's) are compared with on opening.
#include <QHash>
#include <QString>

namespace kalvo::db {

class Connection;

// Name (lower case) → the statement SQLite keeps for it.
QHash<QString, QString> embeddedObjects(Connection& c);

} // namespace kalvo::db
