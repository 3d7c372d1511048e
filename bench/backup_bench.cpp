// Backup, restore and moving a company between stores on a big company, beside each store's own
// bulk copy of the same tables:
//
//   backup_bench [scale]     (default 1: 1,000,000 ledger rows and 1,000,000 slip lines)
//
// - embedded backup and restore, against SQLite's online backup of the whole file in one step
//   (what the sqlite3 tool's ".backup" does);
// - embedded → PostgreSQL (copy-company) and restoring a backup onto the server, against loading
//   the same tables with COPY FROM into an empty database and building the same indexes;
// - PostgreSQL backup, against pg_dump -Fc of the same database (the server's own backup tool,
//   found on PATH or as KALVO_PG_DUMP) and against reading the same tables with COPY TO.
// PostgreSQL runs when KALVO_TEST_PG names a server (KALVO_TEST_PG_USER / _PASSWORD). Figures
// are printed; nothing is asserted.
#include "BenchSupport.h"

#include "backup/CompanyCopies.h"
#include "backup/RawStores.h"
#include "base/Error.h"
#include "db/CompanyStore.h"
#include "db/Connection.h"
#include "db/Dialect.h"
#include "db/DriverSupport.h"
#include "db/Schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

using namespace Qt::StringLiterals;
using namespace kalvo;

namespace {

using bench::seconds;

void row(const char* what, double ours, double reference) {
    std::printf("%-44s %8.2f s   reference %8.2f s   ratio %5.2f\n", what, ours, reference,
                reference > 0 ? ours / reference : 0.0);
    std::fflush(stdout);
}

double sqliteWholeFileBackup(const QString& from, const QString& to) {
    return seconds([&] {
        backup::SqliteHandle source(from, backup::SqliteHandle::Mode::ReadOnly);
        backup::SqliteHandle target(to, backup::SqliteHandle::Mode::Create);
        sqlite3_backup* b = sqlite3_backup_init(target.get(), "main", source.get(), "main");
        sqlite3_backup_step(b, -1);
        sqlite3_backup_finish(b);
    });
}

QStringList columnsOf(const db::Table& t) {
    QStringList columns;
    for (const db::Column& c : t.columns) {
        columns << c.name;
    }
    return columns;
}

// pg_dump -Fc of database into a file under dir: seconds taken, or a negative number when the
// tool is not there or fails.
double pgDump(const db::ServerAddress& server, const QString& user, const QString& password,
              const QString& database, const QString& dir) {
    QString tool = qEnvironmentVariable("KALVO_PG_DUMP");
    if (tool.isEmpty()) {
        tool = QStandardPaths::findExecutable(u"pg_dump"_s);
    }
    if (tool.isEmpty()) {
        return -1;
    }
    QProcess dump;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"PGPASSWORD"_s, password);
    dump.setProcessEnvironment(env);
    dump.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bool ok = false;
    const double s = seconds([&] {
        dump.start(tool, {u"-Fc"_s, u"-h"_s, server.host, u"-p"_s, QString::number(server.port), u"-U"_s,
                          user, u"-f"_s, QDir(dir).filePath(u"pg_dump.fc"_s), database});
        ok = dump.waitForFinished(-1) && dump.exitStatus() == QProcess::NormalExit && dump.exitCode() == 0;
    });
    return ok ? s : -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    const bench::CompanySize size = bench::CompanySize{}.scaled(scale);
    const QString user = u"sa"_s;
    const QString password = u"bench-Parola1"_s;
    QTemporaryDir dir;
    try {
        db::ServerAddress embedded;
        embedded.folder = dir.filePath(u"firmalar"_s);
        db::CompanyStore(embedded, user, password).create(u"Bench"_s);
        {
            db::Connection c;
            c.open(embedded, user, password, u"Bench"_s);
            const auto made = bench::generateCompany(c, size);
            std::printf("generated %d ledger rows, %d slip lines in %.1f s\n", size.ledgerRows,
                        size.slipLines, made.seconds);
        }
        const backup::CompanyRef source{embedded, user, password, u"Bench"_s};
        QDir().mkpath(dir.filePath(u"yedek"_s));
        backup::Progress none;
        QString backupFile;
        const double ours =
            seconds([&] { backupFile = backup::backupCompany(source, dir.filePath(u"yedek"_s), none); });
        const double reference =
            sqliteWholeFileBackup(db::sqliteFilePath(embedded, u"Bench"_s), dir.filePath(u"ref1.db"_s));
        row("embedded backup (kalvo backup)", ours, reference);
        const double restore = seconds([&] {
            backup::restoreCompany(backupFile, {embedded, user, password, u"Geri"_s}, false, none);
        });
        const double restoreReference = sqliteWholeFileBackup(backupFile, dir.filePath(u"ref2.db"_s));
        row("embedded restore (kalvo restore)", restore, restoreReference);

        if (qEnvironmentVariableIsEmpty("KALVO_TEST_PG")) {
            std::printf("PostgreSQL skipped: KALVO_TEST_PG is not set\n");
            return 0;
        }
        db::ServerAddress server = db::ServerAddress::parse(qEnvironmentVariable("KALVO_TEST_PG"), {});
        const QString pgUser = qEnvironmentVariable("KALVO_TEST_PG_USER", u"postgres"_s);
        const QString pgPassword = qEnvironmentVariable("KALVO_TEST_PG_PASSWORD");
        backup::PgLink admin(server, pgUser, pgPassword, u"postgres"_s);
        const QStringList names{u"ULK_BenchTasi"_s, u"ULK_BenchGeri"_s, u"kalvo_bench_ref"_s};
        auto dropAll = [&] {
            for (const QString& n : names) {
                admin.exec(u"DROP DATABASE IF EXISTS %1 WITH (FORCE)"_s.arg(db::Dialect::quoteIdentifier(n)));
            }
        };
        dropAll();
        const double move = seconds([&] {
            backup::copyCompany(source, {server, pgUser, pgPassword, u"BenchTasi"_s}, none);
        });
        // The server's own bulk load of the same rows: COPY FROM into empty tables, then indexes.
        std::vector<std::pair<const db::Table*, QByteArray>> data;
        double copyOut = 0;
        {
            backup::PgLink moved(server, pgUser, pgPassword, u"ULK_BenchTasi"_s);
            copyOut = seconds([&] {
                for (const db::Table& t : db::Schema::tables()) {
                    QByteArray rows;
                    moved.copyOut(u"COPY %1 (%2) TO STDOUT"_s.arg(t.name, columnsOf(t).join(u',')),
                                  [&rows](const char* p, int n) {
                                      rows.append(p, n);
                                      rows.append('\n');
                                  });
                    data.emplace_back(&t, std::move(rows));
                }
            });
        }
        admin.exec(u"CREATE DATABASE kalvo_bench_ref TEMPLATE template0 ENCODING 'UTF8'"_s);
        double copyIn = 0;
        {
            backup::PgLink target(server, pgUser, pgPassword, u"kalvo_bench_ref"_s);
            QStringList indexes;
            // The tables, then the rows, then the indexes; the change history's triggers are left
            // out (they would record every row loaded).
            for (const QString& s : db::Dialect::create(db::Backend::Postgres)->creationScript()) {
                if (s.startsWith(u"CREATE INDEX"_s) || s.startsWith(u"CREATE UNIQUE INDEX"_s)) {
                    indexes << s;
                } else if (s.startsWith(u"CREATE TABLE"_s) || s.startsWith(u"CREATE COLLATION"_s)) {
                    target.exec(s);
                }
            }
            copyIn = seconds([&] {
                target.exec(u"BEGIN"_s);
                for (const auto& [t, rows] : data) {
                    target.copyInStart(u"COPY %1 (%2) FROM STDIN"_s.arg(t->name, columnsOf(*t).join(u',')));
                    for (qsizetype at = 0; at < rows.size(); at += 1 << 20) {
                        target.copyInSend(rows.mid(at, 1 << 20));
                    }
                    target.copyInFinish();
                }
                for (const QString& s : indexes) {
                    target.exec(s);
                }
                target.exec(u"COMMIT"_s);
            });
        }
        row("embedded -> PostgreSQL (kalvo copy-company)", move, copyIn);
        const double restorePg = seconds([&] {
            backup::restoreCompany(backupFile, {server, pgUser, pgPassword, u"BenchGeri"_s}, false, none);
        });
        row("restore onto PostgreSQL (kalvo restore)", restorePg, copyIn);
        QTemporaryDir out;
        // Where the backup's time goes: each step the progress names, with its seconds.
        QElapsedTimer clock;
        QString phase;
        std::vector<std::pair<QString, double>> phases;
        backup::Progress timed([&](qint64, qint64, const QString& step) {
            if (step != phase) {
                phases.emplace_back(phase, clock.nsecsElapsed() / 1e9);
                clock.start();
                phase = step;
            }
            return true;
        });
        const double backupPg = seconds([&] {
            clock.start();
            backup::backupCompany({server, pgUser, pgPassword, u"BenchTasi"_s}, out.path(), timed);
            phases.emplace_back(phase, clock.nsecsElapsed() / 1e9);
        });
        const double dumped = pgDump(server, pgUser, pgPassword, u"ULK_BenchTasi"_s, out.path());
        if (dumped > 0) {
            row("PostgreSQL backup (kalvo backup) / pg_dump -Fc", backupPg, dumped);
        } else {
            std::printf("pg_dump -Fc could not be run: only COPY TO compared\n");
        }
        row("PostgreSQL backup (kalvo backup) / COPY TO", backupPg, copyOut);
        for (const auto& [step, took] : phases) {
            if (!step.isEmpty() && took >= 0.05) {
                std::printf("    %-40s %8.2f s\n", qPrintable(step), took);
            }
        }
        dropAll();
    } catch (const Error& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
