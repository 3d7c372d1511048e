/*
 * Answers the help and version flags before any window opens. answersHelp checks for a single
 * argument and prints either the full usage text or the version line through print. The usage text
 * is built from each command family's own usage function.
 */
#include "ProgramHelp.h"

#include "backup/CommandLine.h"
#include "history/CommandLine.h"
#include "import/CommandLine.h"
#include "report/CommandLine.h"
#include "reports/CommandLine.h"

#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace kalvo {

namespace {

// Writes the text to standard output as UTF-8, exactly as given and with no newline added; every
// caller ends its text with one.
void print(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
}

// The six arg values fill %1 to %6 in order: the version, then the usage texts of the report,
// reports, backup, import and history commands.
QString help() {
    return u"Kalvo %1: cari hesap, stok, alış-satış fişleri, litre tahsilatı ve raporlar.\n\n"
           u"Seçenek verilmezse giriş penceresi açılır.\n\n"
           u"  kalvo --help       bu açıklama\n"
           u"  kalvo --version    sürüm\n"
           u"  kalvo --desktop    giriş penceresi, kullanıcının veri klasöründe ($XDG_DATA_HOME/Kalvo;\n"
           u"                     masaüstü menüsündeki \"Kalvo\" böyle başlatır)\n\n"
           u"Raporu pencere açmadan dosyaya yazmak:\n%2\n"
           u"Firmanın dört raporu:\n%3\n"
           u"Yedekleme, geri yükleme, denetim ve firma taşıma:\n%4\n"
           u"Cari hesap, stok, fiyat ve açılış bakiyesi listelerini aktarma ve dışa yazma:\n%5\n"
           u"Değişiklik geçmişi:\n%6\n"
           u"Çıkış kodu: 0 tamam, 1 başarısız (ya da denetimde sorun bulundu), 2 yanlış kullanım.\n"_s.arg(
               programVersion(), report::renderUsage(), reports::reportCommandUsage(), backup::commandUsage(),
               import::importCommandUsage(), history::historyCommandUsage());
}

} // namespace

QString programVersion() {
    return QStringLiteral(KALVO_VERSION);
}

bool answersHelp(int argc, char** argv) {
    // Any other argument count, including none or a flag followed by more arguments, returns false
    // so the caller goes on with its normal start.
    if (argc != 2) {
        return false;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        print(help());
        return true;
    }
    if (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-v") == 0) {
        print(u"Kalvo %1\n"_s.arg(programVersion()));
        return true;
    }
    return false;
}

} // namespace kalvo
