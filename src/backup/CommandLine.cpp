/*
 * Runs the backup, restore, check and copy-company commands without windows. isCommandLine
 * recognises the command word; runCommandLine parses and checks the options, reads passwords from
 * the environment or the terminal, and calls the backup functions with a progress callback. SIGINT
 * and SIGTERM only set a flag, and the callback returns false once it is set, so cancelling takes
 * effect at the next progress report. Exit codes are 0 on success, 1 on an Error or a failed
 * check, and 2 on bad options.
 */
#include "backup/CommandLine.h"

#include "app/TerminalPassword.h"

#include "backup/CompanyCopies.h"
#include "backup/IntegrityCheck.h"
#include "base/Error.h"
#include "db/Connection.h"

#include <QHash>
#include <atomic>
#include <csignal>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace kalvo::backup {
namespace {

const char* const kCommands[] = {"backup", "restore", "check", "copy-company"};

const char kUsage[] =
    "Kullanım:\n"
    "  kalvo backup       [--server S] --user U --company C --folder KLASÖR\n"
    "  kalvo restore      [--server S] --user U --company C --file YEDEK.db [--replace [--folder KLASÖR]]\n"
    "  kalvo check        [--server S] --user U --company C\n"
    "  kalvo copy-company [--server S] --user U --company C --to-server T [--to-user U2] [--to-company C2]\n"
    "Parola KALVO_PASSWORD (hedef için KALVO_TO_PASSWORD) ortam değişkeninden okunur ya da sorulur.\n";

// Atomic so that the signal handler's store is seen by the progress callback; nothing clears it
// during a run.
std::atomic<bool> g_interrupted{false};

void onInterrupt(int) {
    g_interrupted = true;
}

void printLine(const QString& s, FILE* to = stdout) {
    std::fprintf(to, "%s\n", s.toLocal8Bit().constData());
    std::fflush(to);
}

// Percent on the terminal; Ctrl+C cancels at the next step, removing what was begun.
Progress terminalProgress() {
    return Progress([last = -1](qint64 done, qint64 total, const QString& step) mutable {
        // Works in 64 bits: 3 done of 8 gives 37. A total of zero or less shows 0 instead of
        // dividing. Only a changed percent is printed, and "\r" rewrites the same terminal line.
        const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 0;
        if (percent != last) {
            std::fprintf(stderr, "\r%s: %%%d   ", step.toLocal8Bit().constData(), percent);
            std::fflush(stderr);
            last = percent;
        }
        return !g_interrupted.load();
    });
}

} // namespace

QString commandUsage() {
    return QString::fromUtf8(kUsage);
}

bool isCommandLine(int argc, char** argv) {
    // Only argv[1] is looked at, so an option placed before the command word makes this false.
    if (argc < 2) {
        return false;
    }
    for (const char* c : kCommands) {
        if (qstrcmp(argv[1], c) == 0) {
            return true;
        }
    }
    return false;
}

int runCommandLine(const QStringList& args) {
    const QString command = args.value(1);
    QHash<QString, QString> options;
    bool replace = false;
    static const QStringList valued{u"--server"_s, u"--user"_s,      u"--company"_s, u"--folder"_s,
                                    u"--file"_s,   u"--to-server"_s, u"--to-user"_s, u"--to-company"_s};
    // Options start after the program and the command. A valued option takes the next argument as
    // its value whatever it looks like, and a repeated option keeps its last value. A valued
    // option with nothing after it is reported as unknown.
    for (int i = 2; i < args.size(); ++i) {
        const QString a = args[i];
        if (a == u"--replace"_s) {
            replace = true;
        } else if (valued.contains(a) && i + 1 < args.size()) {
            options.insert(a, args[++i]);
        } else {
            printLine(u"Bilinmeyen seçenek: %1"_s.arg(a), stderr);
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    // An option given with an empty value counts as missing, the same as an absent one.
    auto need = [&](const QStringList& names) {
        for (const QString& n : names) {
            if (options.value(n).isEmpty()) {
                printLine(u"Eksik seçenek: %1"_s.arg(n), stderr);
                return false;
            }
        }
        return true;
    };
    // Every command needs --user and --company; backup, restore and copy-company each add one
    // more, and check adds none.
    QStringList required{u"--user"_s, u"--company"_s};
    if (command == u"backup"_s) {
        required << u"--folder"_s;
    } else if (command == u"restore"_s) {
        required << u"--file"_s;
    } else if (command == u"copy-company"_s) {
        required << u"--to-server"_s;
    }
    if (!need(required)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Handlers are set only once the options passed, so from here on Ctrl+C no longer ends the
    // process but only sets the flag.
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    try {
        CompanyRef ref;
        ref.server =
            db::ServerAddress::parse(options.value(u"--server"_s), db::ServerAddress::defaultDataFolder());
        ref.user = options.value(u"--user"_s);
        ref.company = options.value(u"--company"_s);
        // Read from KALVO_PASSWORD or asked on the terminal; every command, check included, needs
        // it.
        ref.password = commandLinePassword("KALVO_PASSWORD", u"Parola: "_s);
        Progress progress = terminalProgress();
        if (command == u"backup"_s) {
            const QString path = backupCompany(ref, options.value(u"--folder"_s), progress);
            // Ends the "\r" progress line on stderr before the result goes to stdout.
            std::fprintf(stderr, "\n");
            printLine(u"Yedek alındı: %1"_s.arg(path));
            printLine(backupHistorySummary(path));
            return 0;
        }
        if (command == u"restore"_s) {
            const QString replaced = restoreCompany(options.value(u"--file"_s), ref, replace, progress,
                                                    options.value(u"--folder"_s));
            std::fprintf(stderr, "\n");
            // A non-empty result is printed as the path where the replaced company's earlier state
            // was saved.
            if (!replaced.isEmpty()) {
                printLine(u"Değiştirilen firmanın önceki hâli yedeklendi: %1"_s.arg(replaced));
            }
            printLine(u"Geri yüklendi: %1"_s.arg(ref.company));
            return 0;
        }
        if (command == u"check"_s) {
            db::Connection c;
            c.open(ref.server, ref.user, ref.password, ref.company);
            const CheckReport report = checkCompany(c);
            printLine(report.text());
            return report.ok() ? 0 : 1;
        }
        CompanyRef target;
        target.server =
            db::ServerAddress::parse(options.value(u"--to-server"_s), db::ServerAddress::defaultDataFolder());
        // Without --to-user or --to-company, the source's user and company are used, so only
        // --to-server is required; the target password is asked for separately.
        target.user = options.value(u"--to-user"_s, ref.user);
        target.company = options.value(u"--to-company"_s, ref.company);
        target.password = commandLinePassword("KALVO_TO_PASSWORD", u"Hedef parola: "_s);
        copyCompany(ref, target, progress);
        std::fprintf(stderr, "\n");
        printLine(u"Firma kopyalandı: %1"_s.arg(target.company));
        return 0;
    } catch (const Error& e) {
        // The progress line is ended first so that the message starts on a line of its own.
        std::fprintf(stderr, "\n");
        printLine(e.message(), stderr);
        return 1;
    }
}

} // namespace kalvo::backup
