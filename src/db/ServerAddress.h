#pragma once
// What the login's "Sunucu:" field names: the embedded store in the user's data folder (empty,
// "localhost", "." or "(local)"), the embedded store in another folder (a path), or a
// PostgreSQL server ("postgresql://host[:port][?sslmode=...]"). User and password have fields of
// their own: an address that carries them is refused, so that it is never kept or shown.
#include "db/Dialect.h"

#include <QString>

namespace kalvo::db {

struct ServerAddress {
    Backend backend = Backend::Sqlite;
    QString folder; // embedded store
    QString host;   // PostgreSQL
    int port = 5432;
    QString sslMode; // PostgreSQL: empty leaves the driver's default

    // True when typed is a server address that carries a user or password ("postgresql://u:p@h").
    static bool holdsCredentials(const QString& typed);

    // defaultFolder is the embedded store's folder when the field names none. Throws Error for an
    // address that cannot be read, that carries a user or password, or that has other settings
    // than sslmode.
    static ServerAddress parse(const QString& typed, const QString& defaultFolder);
    // The standard data folder of the embedded store (follows XDG_DATA_HOME).
    static QString defaultDataFolder();
};

} // namespace kalvo::db
