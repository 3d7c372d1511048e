#pragma once
// The import and the export without a window:
//   kalvo import accounts|stock|prices|openings --file F [--server S] --user U --company C
//                [--encoding auto|utf-8|windows-1254] [--sheet NAME] [--create-missing] [--dry-run]
//   kalvo export accounts|stock|prices|openings --file F [--server S] --user U --company C [--date D]
// The import prints the same report, row by row, as the window's preview, then writes the
// accepted rows in one transaction (with --dry-run nothing). The password as the books'
// commands take it: KALVO_PASSWORD, or asked on the terminal without echo.
#include <QStringList>

namespace kalvo::import {

bool isImportCommand(int argc, char** argv);
// Needs a QCoreApplication. 0 done (the dry run: no row refused), 1 failed or rows refused,
// 2 wrong usage.
int runImportCommand(const QStringList& args);
QString importCommandUsage();

} // namespace kalvo::import
