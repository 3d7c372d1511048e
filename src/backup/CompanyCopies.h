#pragma once
// Backup, restore and moving a company between stores. Every copy is built under a name no
// listing takes for a company, checked (the store's own check and the copy's rows, keys and
// sums against the original's), and only then given its name; a copy that fails or is
// cancelled is removed, and a company being replaced is kept until its replacement is in place.
//
// The portable form of a backup is an embedded company file (SQLite): a backup of either store
// opens as a company by itself and restores into either store.
#include "backup/Progress.h"
#include "db/ServerAddress.h"

#include <QDateTime>
#include <QString>

namespace kalvo::backup {

// A company of a store, with the login that reaches it.
struct CompanyRef {
    db::ServerAddress server;
    QString user;
    QString password;
    QString company;
};

// What the server-side copy of a company is built under until it is named ("kalvo_kopya_…"),
// and what a replaced company is kept under meanwhile ("kalvo_eski_…"); the hidden folders an
// embedded copy is built in (".kalvo_yeni_…" for a copy, ".kalvo_geri_…" for a restore, in the
// data folder, or in the temporary folder for a restore onto a server). Each is its prefix, a
// short hash of the company's name and a random tag, so that leftovers of a killed run are
// found for one company without touching another company's copy in progress. Any later backup,
// restore or copy on the store removes the leftovers that no run holds any more, whichever
// company they were for.
QString buildingPrefix(const QString& company);
QString asidePrefix(const QString& company);
QString copyStagingPrefix(const QString& company);
QString restoreStagingPrefix(const QString& company);

// "Firma_20261213_044501.db": the company and the moment of the backup. Throws Error for a
// company name that cannot become a file name.
QString backupFileName(const QString& company, const QDateTime& when);

// Writes a consistent copy of the company, taken while others may go on working in it, into
// folder (which must exist) under backupFileName(). Returns the file's path. The login is
// checked as at the login window. Throws Error or Cancelled.
QString backupCompany(const CompanyRef& source, const QString& folder, Progress& progress);

// What a backup's change history holds: its record count and last link (db/HistoryChain.h),
// printed with every backup for the owner to compare with a copy kept elsewhere.
QString backupHistorySummary(const QString& backupFile);

// Restores a backup file as target.company: a new company, or, with replace, over an existing
// one that nobody has open. The backup is outside input: a company is built fresh from the
// program's own schema and only the backup's rows are copied into it (see BackupIntake.h). A
// backup of an older schema version is upgraded on the way; one of a newer version is refused.
// The restored embedded company takes the restoring login as well as the ones it had. A company
// replaced is first backed up into replacedBackups (the backup file's own folder when empty);
// returns that backup's path, empty when no company was replaced. Throws Error or Cancelled;
// the company replaced is untouched then.
QString restoreCompany(const QString& backupFile, const CompanyRef& target, bool replace, Progress& progress,
                       const QString& replacedBackups = {});

// Copies a company into another store (or under another name), every row with its identity
// value. The target must not exist yet. Throws Error or Cancelled; nothing is left then.
void copyCompany(const CompanyRef& source, const CompanyRef& target, Progress& progress);

} // namespace kalvo::backup
