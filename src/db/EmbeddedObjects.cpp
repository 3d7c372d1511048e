/*
 * Reads sqlite_master once and maps each table's and trigger's lower-cased name to its stored
 * CREATE statement; a name differing only in case replaces the earlier one.
 */
#include "db/EmbeddedObjects.h"

#include "db/Connection.h"

using namespace Qt::StringLiterals;

namespace kalvo::db {

QHash<QString, QString> embeddedObjects(Connection& c) {
    QHash<QString, QString> present;
    c.forEachRow(u"SELECT name, sql FROM sqlite_master WHERE type IN ('table', 'trigger')"_s, {},
                 [&present](const QVector<QVariant>& row) {
                     present.insert(row.value(0).toString().toLower(), row.value(1).toString());
                     return true;
                 });
    return present;
}

} // namespace kalvo::db
