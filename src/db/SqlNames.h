#pragma once
// Table and column names the program puts into SQL text. The program creates its tables and
// columns unquoted, which PostgreSQL keeps in lower case and SQLite as written (matching either
// case): quoted in that form a name stands for the same object on both stores. A name read back
// from a database is data like any other: only a plain name (ASCII letters, digits, underscore,
// not starting with a digit) goes into a statement; anything else is refused (Error).
#include "db/Schema.h"

#include <QString>
#include <QStringList>

namespace kalvo::db {

bool isPlainName(const QString& name);
QString quotedName(Backend backend, const QString& name);
QStringList quotedNames(Backend backend, const QStringList& names);

} // namespace kalvo::db
