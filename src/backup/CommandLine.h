#pragma once
// The books' commands without any window:
//   kalvo backup        [--server S] --user U --company C --folder DIR
//   kalvo restore       [--server S] --user U --company C --file BACKUP.db [--replace]
//   kalvo check         [--server S] --user U --company C
//   kalvo copy-company  [--server S] --user U --company C --to-server T [--to-user U2] [--to-company C2]
// --server is what the login's "Sunucu:" field takes (empty: the embedded store in the user's
// data folder). Passwords are never taken from the command line, where others could read them:
// KALVO_PASSWORD and KALVO_TO_PASSWORD, or asked on the terminal without echo.
#include <QStringList>

namespace kalvo::backup {

bool isCommandLine(int argc, char** argv);
// Needs a QCoreApplication. Returns the exit code: 0 done (check: no problem found), 1 failed
// or problems found, 2 wrong usage.
int runCommandLine(const QStringList& args);
// How to call them, for the program's --help.
QString commandUsage();

} // namespace kalvo::backup
