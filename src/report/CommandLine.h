#pragma once
// Rendering a report without any window:
//   kalvo --render TEMPLATE.frf --data NAME=FILE.csv [--data ...] [--link DETAIL.FIELD=MASTER.FIELD]
//         [--title TEXT] [--dpi N] --out FILE.pdf|.xlsx|.csv|.txt|.png|.jpg|.odt
#include <QStringList>

namespace kalvo::report {

bool isCommandLine(const QStringList& args); // args as QCoreApplication::arguments()
// Needs a QGuiApplication (the offscreen platform is enough). Returns the process exit
// code: 0 done, 1 failed (message on standard error), 2 wrong usage (a --data name the template
// does not read among them).
int runCommandLine(const QStringList& args);
// How to call it, for the program's --help.
QString renderUsage();

} // namespace kalvo::report
