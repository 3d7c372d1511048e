#pragma once
// What the login's "Sunucu:" field names: the embedded store in the user's data folder (empty,
// "localhost", "." or "(local)"), the embedded store in another folder (a path), or a
// PostgreSQL server ("postgresql://host[:port]").
#include "db/Dialect.h"

#include <QString>

namespace kalvo::db {

struct ServerAddress {
    Backend backend = Backend::Sqlite;
    QString folder; // embedded store
    QString host;   // PostgreSQL
    int port = 5432;

    // defaultFolder is the embedded store's folder when the field names none.
    static ServerAddress parse(const QString& typed, const QString& defaultFolder);
    // The standard data folder of the embedded store (follows XDG_DATA_HOME).
    static QString defaultDataFolder();
};

} // namespace kalvo::db
