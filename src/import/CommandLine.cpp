/*
 * Runs the import and the export from the command line. parse checks the arguments, then
 * runImportCommand opens a connection with a password taken from the environment or the terminal.
 * Export writes the chosen list to the file. Import plans every row with a progress line on
 * stderr, prints the report, and applies the plan unless it is a dry run, has a problem or has
 * nothing to write. SIGINT and SIGTERM only set a flag, and the progress callbacks return that
 * flag so planning and writing can stop.
 */
#include "import/CommandLine.h"

#include "app/TerminalPassword.h"
#include "base/Error.h"
#include "db/Connection.h"
#include "import/Export.h"
#include "import/ImportPlan.h"

#include <QDateTime>
#include <QHash>
#include <atomic>
#include <csignal>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace kalvo::import {
namespace {

const char kUsage[] =
    "Kullanım:\n"
    "  kalvo import accounts|stock|prices|openings --file DOSYA [--server S] --user U --company C\n"
    "               [--encoding auto|utf-8|windows-1254] [--sheet SAYFA] [--create-missing] [--dry-run]\n"
    "               [--replace-openings]\n"
    "  kalvo export accounts|stock|prices|openings --file DOSYA [--server S] --user U --company C\n"
    "               [--date GG.AA.YYYY]\n"
    "Dosya CSV (; , ya da sekme ile ayrılmış) ya da XLSX olabilir; her satırın sonucu yazdırılır,\n"
    "kabul edilen satırlar tek işlemde yazılır (--dry-run ile hiçbir şey yazılmaz). Eksik grup, işlem\n"
    "tanımı ve ASG kişileri --create-missing ile aktarmayla birlikte oluşturulur. --replace-openings ile\n"
    "bir carinin aynı tarihli önceki açılışı (satırları tahsil edilmemişse) silinip yerine yenisi yazılır.\n"
    "Parola KALVO_PASSWORD ortam değişkeninden okunur ya da sorulur.\n";

// The signal handlers set it, and every progress callback reads it.
std::atomic<bool> g_interrupted{false};

void onInterrupt(int) {
    g_interrupted = true;
}

void printLine(const QString& s, FILE* to = stdout) {
    std::fprintf(to, "%s\n", s.toLocal8Bit().constData());
}

// The percentage uses integer division, so 250 done of 1000 gives 25 and prints "\rDenetleniyor:
// %25". It prints only when the percentage changes, overwriting the same line, and a total of 0
// shows 0. The callback returns false once an interrupt has arrived.
std::function<bool(qint64, qint64)> terminalProgress(const QString& label) {
    return [label, last = -1](qint64 done, qint64 total) mutable {
        const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 0;
        if (percent != last) {
            std::fprintf(stderr, "\r%s: %%%d   ", label.toLocal8Bit().constData(), percent);
            std::fflush(stderr);
            last = percent;
        }
        return !g_interrupted.load();
    };
}

struct Options {
    QString command;
    const KindInfo* kind = nullptr;
    QHash<QString, QString> values;
    bool dryRun = false;
    bool createMissing = false;
    bool replaceOpenings = false;
};

// Reads the arguments; an empty message when they are sound.
QString parse(const QStringList& args, Options& o) {
    // args[0] is the program, [1] the command and [2] the list. QStringList::value yields an empty
    // string past the end, so a missing list name fails the lookup.
    o.command = args.value(1);
    o.kind = KindInfo::byCommandName(args.value(2));
    if (!o.kind) {
        return u"Aktarılacak liste accounts, stock, prices ya da openings olmalı."_s;
    }
    static const QStringList valued{u"--file"_s,     u"--server"_s, u"--user"_s, u"--company"_s,
                                    u"--encoding"_s, u"--sheet"_s,  u"--date"_s};
    // The import-only flags fall through to "unknown option" under export. A value option at the
    // very end, with no value after it, is reported the same way. A repeated value option keeps
    // its last value.
    for (int i = 3; i < args.size(); ++i) {
        const QString a = args[i];
        if (a == u"--dry-run"_s && o.command == u"import"_s) {
            o.dryRun = true;
        } else if (a == u"--create-missing"_s && o.command == u"import"_s) {
            o.createMissing = true;
        } else if (a == u"--replace-openings"_s && o.command == u"import"_s) {
            if (o.kind->kind != ImportKind::Openings) {
                return u"--replace-openings yalnız openings ile kullanılır."_s;
            }
            o.replaceOpenings = true;
        } else if (valued.contains(a) && i + 1 < args.size()) {
            o.values.insert(a, args[++i]);
        } else {
            return u"Bilinmeyen seçenek: %1"_s.arg(a);
        }
    }
    for (const QString& n : {u"--file"_s, u"--user"_s, u"--company"_s}) {
        if (o.values.value(n).isEmpty()) {
            return u"Eksik seçenek: %1"_s.arg(n);
        }
    }
    // Compared in lower case, so "UTF-8" is accepted.
    const QString encoding = o.values.value(u"--encoding"_s, u"auto"_s).toLower();
    if (encoding != u"auto"_s && encoding != u"utf-8"_s && encoding != u"windows-1254"_s) {
        return u"--encoding auto, utf-8 ya da windows-1254 olmalı."_s;
    }
    if (o.values.contains(u"--date"_s) && !parseDate(o.values.value(u"--date"_s))) {
        return u"--date bir tarih değil (GG.AA.YYYY)."_s;
    }
    return {};
}

Encoding encodingOf(const Options& o) {
    const QString e = o.values.value(u"--encoding"_s, u"auto"_s).toLower();
    return e == u"utf-8"_s ? Encoding::Utf8 : e == u"windows-1254"_s ? Encoding::Windows1254 : Encoding::Auto;
}

// The header is read first so columns can be matched to fields; the rows are read through `source`
// both when planning and when applying. The report is always printed. Any refused row makes the
// exit code 1 even when the other rows are written.
int runImport(db::Connection& c, const Options& o) {
    ReadOptions read;
    read.encoding = encodingOf(o);
    read.sheet = o.values.value(u"--sheet"_s);
    const QString path = o.values.value(u"--file"_s);
    const TableData head = readTableHeader(path, read);
    const TableSource source(path, read);
    PlanOptions planOptions;
    planOptions.createMissing = o.createMissing;
    planOptions.replaceOpenings = o.replaceOpenings;
    planOptions.progress = terminalProgress(u"Denetleniyor"_s);
    const ImportPlan plan =
        planImport(c, o.kind->kind, source, matchHeaders(*o.kind, head.header), planOptions);
    // Sixty spaces between two carriage returns blank out the progress line before the report is
    // printed.
    std::fprintf(stderr, "\r%60s\r", "");
    for (const QString& line : reportLines(plan)) {
        printLine(line);
    }
    printLine(totalsLine(plan));
    // A plan with a problem writes nothing and fails, whatever its rows say.
    if (!plan.problem.isEmpty()) {
        return 1;
    }
    const bool refused = plan.count(RowStatus::Refused) > 0;
    if (o.dryRun) {
        printLine(u"Deneme: hiçbir şey yazılmadı."_s);
        return refused ? 1 : 0;
    }
    if (!plan.isApplicable()) {
        printLine(u"Yazılacak satır yok."_s);
        return refused ? 1 : 0;
    }
    ApplyOptions apply;
    apply.user = o.values.value(u"--user"_s);
    apply.now = QDateTime::currentDateTime();
    apply.progress = terminalProgress(u"Yazılıyor"_s);
    const ApplyResult r = applyImport(c, source, plan, apply);
    std::fprintf(stderr, "\r%60s\r", "");
    printLine(resultLine(r));
    return refused ? 1 : 0;
}

} // namespace

QString importCommandUsage() {
    return QString::fromUtf8(kUsage);
}

bool isImportCommand(int argc, char** argv) {
    return argc >= 2 && (qstrcmp(argv[1], "import") == 0 || qstrcmp(argv[1], "export") == 0);
}

// Usage errors exit with 2 and print the message and the usage text to stderr. The signal handlers
// are installed only after the arguments are accepted.
int runImportCommand(const QStringList& args) {
    Options o;
    if (const QString wrong = parse(args, o); !wrong.isEmpty()) {
        printLine(wrong, stderr);
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    try {
        db::Connection c;
        c.open(
            db::ServerAddress::parse(o.values.value(u"--server"_s), db::ServerAddress::defaultDataFolder()),
            o.values.value(u"--user"_s), commandLinePassword("KALVO_PASSWORD", u"Parola: "_s),
            o.values.value(u"--company"_s));
        if (o.command == u"export"_s) {
            // parse has already checked that --date parses, so dereferencing the optional holds.
            // Without --date, the export uses today.
            const QDate day = o.values.contains(u"--date"_s) ? *parseDate(o.values.value(u"--date"_s))
                                                             : QDate::currentDate();
            const int n = exportList(c, o.kind->kind, o.values.value(u"--file"_s), day);
            printLine(u"%1 satır yazıldı: %2"_s.arg(n).arg(o.values.value(u"--file"_s)));
            return 0;
        }
        return runImport(c, o);
    } catch (const Error& e) {
        // The newline ends any progress line left on stderr before the message is printed.
        std::fprintf(stderr, "\n");
        printLine(e.message(), stderr);
        return 1;
    }
}

} // namespace kalvo::import
