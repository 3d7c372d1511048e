/*
 * Runs the "history" subcommand. It reads the flags into a map, checks the dates and choices, and
 * opens a database connection with a password taken from the environment or typed at a terminal.
 * It then collects the change-history records that match the filter and exports them through a
 * report template to the file named by --out. Calling mistakes are thrown as Usage and give exit
 * code 2 with the usage text, an Error gives code 1, and success prints the record count and the
 * chain summary and returns 0.
 */
#include "history/CommandLine.h"

#include "app/TerminalPassword.h"
#include "base/Error.h"
#include "db/ChangeHistory.h"
#include "db/Connection.h"
#include "db/HistoryChain.h"
#include "db/ServerAddress.h"
#include "history/HistoryLog.h"
#include "report/Exporters.h"
#include "report/MemoryDataSource.h"
#include "report/Report.h"

#include <QFileInfo>
#include <QHash>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kalvo::history {
namespace {

// Thrown for any mistake in how the command was called, and caught only in runHistoryCommand.
struct Usage {
    QString message;
};

void printLine(const QString& text, FILE* to = stdout) {
    std::fputs(text.toUtf8().constData(), to);
    std::fputc('\n', to);
}

QHash<QString, QString> readFlags(const QStringList& args) {
    static const QStringList valued = {u"--server"_s,    u"--company"_s, u"--user"_s,
                                       u"--out"_s,       u"--from"_s,    u"--to"_s,
                                       u"--kullanici"_s, u"--tablo"_s,   u"--islem"_s};
    QHash<QString, QString> flags;
    // Starts at index 2, past the program and the "history" word that isHistoryCommand checks.
    // Every flag takes the next argument as its value, and a repeated flag keeps its last value
    // because insert replaces.
    for (int i = 2; i < args.size(); ++i) {
        const QString& a = args[i];
        // Checked before the known-flag test, so a password gets its own message instead of
        // "unknown option".
        if (a == u"--password"_s || a.startsWith(u"--password="_s)) {
            throw Usage{u"Parola komut satırında verilmez: KALVO_PASSWORD ortam değişkenini kullanın "
                        u"ya da sorulduğunda yazın."_s};
        }
        if (!valued.contains(a)) {
            throw Usage{u"Bilinmeyen seçenek: %1"_s.arg(a)};
        }
        if (i + 1 >= args.size()) {
            throw Usage{u"%1 için bir değer gerekli."_s.arg(a)};
        }
        flags.insert(a, args[++i].left(1000));
    }
    // A flag given with an empty value counts as missing here.
    for (const QString& needed : {u"--company"_s, u"--user"_s, u"--out"_s}) {
        if (flags.value(needed).isEmpty()) {
            throw Usage{u"Eksik seçenek: %1"_s.arg(needed)};
        }
    }
    return flags;
}

QDate dateFlag(const QHash<QString, QString>& flags, const QString& name) {
    const QString text = flags.value(name);
    if (text.isEmpty()) {
        return {};
    }
    // ISO form first, then day.month.year: "13.12.2026" fails the first and parses in the second.
    QDate d = QDate::fromString(text, u"yyyy-MM-dd"_s);
    if (!d.isValid()) {
        d = QDate::fromString(text, u"dd.MM.yyyy"_s);
    }
    if (!d.isValid()) {
        throw Usage{u"%1 bir tarih olmalı (2026-12-13 ya da 13.12.2026): %2"_s.arg(name, text)};
    }
    return d;
}

QString choiceFlag(const QHash<QString, QString>& flags, const QString& name, const QStringList& allowed) {
    const QString given = flags.value(name);
    if (given.isEmpty()) {
        return {};
    }
    // Returns the allowed list's own spelling, so the filter gets the exact value whatever case
    // was typed.
    for (const QString& a : allowed) {
        if (a.compare(given, Qt::CaseInsensitive) == 0) {
            return a;
        }
    }
    // Shows the accepted values and what was given.
    throw Usage{u"%1 şunlardan biri olmalı: %2 (verilen: %3)"_s.arg(name, allowed.join(u", "_s), given)};
}

QString readPassword() {
    // With no environment variable and stdin not a terminal, nothing can be prompted, so this
    // fails at once as a calling mistake.
    if (!qEnvironmentVariableIsSet("KALVO_PASSWORD") && !isatty(STDIN_FILENO)) {
        throw Usage{u"Parola için KALVO_PASSWORD ortam değişkenini verin."_s};
    }
    return commandLinePassword("KALVO_PASSWORD", u"Parola: "_s);
}

} // namespace

QString historyCommandUsage() {
    return u"  kalvo history      [--server S] --user U --company C [--from T] [--to T] [--kullanici K]\n"
           u"                     [--tablo TABLO] [--islem İŞLEM] --out ÇIKTI\n"
           u"                     (değişiklik geçmişi; ÇIKTI .pdf .xlsx .csv .txt .odt .rtf …)\n"_s;
}

bool isHistoryCommand(const QStringList& args) {
    return args.size() > 1 && args[1] == u"history"_s;
}

int runHistoryCommand(const QStringList& args) {
    try {
        const QHash<QString, QString> flags = readFlags(args);
        const QString out = flags.value(u"--out"_s);
        if (!report::isExportExtension(out)) {
            throw Usage{u"Çıktı biçimi tanınmıyor: %1"_s.arg(out)};
        }
        LogFilter filter;
        filter.from = dateFlag(flags, u"--from"_s);
        filter.to = dateFlag(flags, u"--to"_s);
        // Equal dates pass, and the check is skipped when either date is absent.
        if (filter.from.isValid() && filter.to.isValid() && filter.to < filter.from) {
            throw Usage{u"--to --from'dan önce olamaz."_s};
        }
        filter.user = flags.value(u"--kullanici"_s);
        filter.table = choiceFlag(flags, u"--tablo"_s, tableChoices());
        filter.action = choiceFlag(flags, u"--islem"_s, actionChoices());
        const db::ServerAddress server =
            db::ServerAddress::parse(flags.value(u"--server"_s), db::ServerAddress::defaultDataFolder());
        db::Connection c;
        c.open(server, flags.value(u"--user"_s), readPassword(), flags.value(u"--company"_s));
        const QVector<Record> records = periodLog(c, filter);
        const QString summary = db::history::summaryLine(db::history::chainSummary(c));
        report::Report report(u"DegisiklikGecmisi1"_s);
        const QString file = u"DegisiklikGecmisi.frf"_s;
        // A template in the working directory takes precedence over the built-in resource copy.
        report.load(QFileInfo::exists(file) ? file : u":/kalvo/templates/"_s + file);
        report.setTitle(u"Değişiklik Geçmişi"_s);
        report.addDataset(u"frDBDataSet1"_s, logSource(records));
        // The second dataset is a single row holding the filter's description and the chain
        // summary.
        report.addDataset(u"frDBDataSet2"_s, std::make_shared<report::MemoryDataSource>(
                                                 QStringList{u"Secim"_s, u"Zincir"_s},
                                                 std::vector<QVariantList>{{filterText(filter), summary}}));
        report.exportTo(out);
        printLine(u"%1 kayıt yazıldı: %2"_s.arg(records.size()).arg(out));
        printLine(summary);
        return 0;
    } catch (const Usage& u) {
        printLine(u.message, stderr);
        std::fputs(historyCommandUsage().toUtf8().constData(), stderr);
        return 2;
    } catch (const Error& e) {
        printLine(e.message(), stderr);
        return 1;
    }
}

} // namespace kalvo::history
