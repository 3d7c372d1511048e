#pragma once
// Gives a finished file its name without ever replacing a file of that name that appeared
// meanwhile. A hard link does it in one step where the file system has links; FAT and exFAT
// (USB sticks) refuse them, so then a rename that refuses to replace (renameat2 with
// RENAME_NOREPLACE), and where even that is not supported, an exclusive create of the name
// followed by a rename over the placeholder this run made itself.
#include <QString>

namespace kalvo::db {

enum class PublishMethod { Link, RenameNoReplace, Placeholder };

// False when the name is taken; throws Error (in Turkish) for any other failure. After success
// the file is under path only. first: the method tried first (tests start with a fallback).
bool publishFile(const QString& built, const QString& path, PublishMethod first = PublishMethod::Link);

// SQLite's files beside a company's name that no company file there owns (a crash left them, and
// the damaged file was moved aside): a new file under the name would take them for its own and
// replay the old file's last writes into itself. Removed when there is no file under path;
// throws Error when one cannot be removed.
void removeStrayJournals(const QString& path);

} // namespace kalvo::db
