#pragma once
// The change history's log without a window, as "İşlemler" › "Değişiklik Geçmişi" prints it:
//   kalvo history [--server S] --company C --user U [--from T] [--to T] [--kullanici K]
//                 [--tablo TABLO] [--islem İŞLEM] --out ÇIKTI
// The output's format follows its extension, as every report's. The password comes from
// KALVO_PASSWORD or is asked on the terminal.
#include <QString>
#include <QStringList>

namespace kalvo::history {

bool isHistoryCommand(const QStringList& args);
// Needs a QGuiApplication. Returns 0 written, 1 failed, 2 wrong usage.
int runHistoryCommand(const QStringList& args);
QString historyCommandUsage();

} // namespace kalvo::history
