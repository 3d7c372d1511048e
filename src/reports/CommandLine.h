#pragma once
// The four reports without a window, for a scheduled run:
//   kalvo report HesapRap|CariBARap|HareketRap|ASGRap [--server ADRES] --company FİRMA --user KULLANICI
//         [the dialog's fields as flags] --out FILE.pdf|.xlsx|.csv|.txt|.png|.jpg|.odt|.rtf
// Without --server the embedded store in the user's data folder. A choice outside its picker's
// list, a flag the report does not take or a period that ends before it starts is wrong usage.
// The password comes from the environment (KALVO_PASSWORD) or is asked on the terminal; never
// a flag, so that it does not show in the process list or the shell's history.
#include <QDateTime>
#include <QStringList>
#include <functional>

namespace kalvo::db {
class Connection;
}

namespace kalvo::reports {

bool isReportCommand(const QStringList& args); // args as QCoreApplication::arguments()
// Needs a QGuiApplication (the offscreen platform is enough). Returns the process exit code:
// 0 done, 1 failed (message on standard error), 2 wrong usage.
int runReportCommand(const QStringList& args);

// The report named by args run on an open connection and written to its --out file; the flags
// after the connection's. `now` is printed as the report's date. Throws Error; for tests and
// for runReportCommand.
void writeReport(db::Connection& connection, const QStringList& args, const QDateTime& now);

QString reportCommandUsage();

} // namespace kalvo::reports
