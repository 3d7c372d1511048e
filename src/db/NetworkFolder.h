#pragma once
// Whether a folder lies on a network file system (NFS, SMB/CIFS). SQLite's WAL journal keeps
// its shared index in memory that only one machine sees, so an embedded company opened from
// two machines through such a folder can be damaged; the login warns and points to the shared
// server instead.
#include <QString>

namespace kalvo::db {

// The network file system kind ("NFS", "SMB/CIFS") of a statfs file system type, empty for any
// other.
QString networkFileSystemName(long long fileSystemType);
// The kind of network file system the folder lies on, empty for a local one (or when unknown).
QString networkFileSystemOf(const QString& folder);
// The login's warning for a company file in such a folder ("%1": the kind, "%2": the folder).
extern const QString kNetworkFolderWarning;

} // namespace kalvo::db
