/*
 * Shared helpers for the benchmark programs. They time runs and keep the fastest, and they send
 * statements straight through QSqlQuery on the program's connection so the database's own time can
 * be measured. They also fork child processes, read memory figures and set up the embedded or
 * PostgreSQL store a benchmark works on. openCompany is the central path: it creates the company
 * when the store lacks it and opens it under a timer. It then either describes a kept company or
 * generates fresh rows and runs ANALYZE. onSession wraps openCompany in a Session with a prompter
 * that needs no user, turning a thrown Error into a printed message and false.
 */
#include "BenchSupport.h"

#include "app/Session.h"
#include "base/Clock.h"
#include "base/Error.h"
#include "db/CompanyStore.h"
#include "db/Dialect.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlRecord>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kalvo::bench {

double bestOf(int runs, const std::function<void()>& run, const Around& around) {
    double best = 1e300;
    // With warmUp the loop starts at -1, so one extra run executes, with before and after, but its
    // time is dropped; runs = 3 gives four runs and the best of the last three. When runs is zero
    // or less and no run counts, the 1e300 start value is returned.
    for (int i = around.warmUp ? -1 : 0; i < runs; ++i) {
        if (around.before) {
            around.before();
        }
        // before and after stay outside the timed call, so only run itself is measured.
        const double t = ms(run);
        if (around.after) {
            around.after();
        }
        if (i >= 0) {
            best = std::min(best, t);
        }
    }
    return best;
}

QSqlQuery execBare(db::Connection& c, const QString& sql, const QVariantList& values) {
    QSqlQuery q(c.database());
    // Forward-only lets the driver hand rows over once without keeping them for scrolling back, so
    // the read cost is a single pass.
    q.setForwardOnly(true);
    bool ok = false;
    if (values.isEmpty()) {
        ok = q.exec(sql); // PostgreSQL cannot prepare DDL or transaction statements
    } else {
        if (!q.prepare(sql)) {
            throw Error(q.lastError().text() + u": "_s + sql);
        }
        // Values are bound positionally in list order, each first converted by the dialect, so the
        // list must match the placeholders in the already translated sql.
        for (const QVariant& v : values) {
            q.addBindValue(c.dialect().bindValue(v));
        }
        ok = q.exec();
    }
    if (!ok) {
        throw Error(q.lastError().text() + u": "_s + sql);
    }
    return q;
}

int readRows(QSqlQuery& q, QVariantList* firstRow) {
    int rows = 0;
    QVariant sink;
    while (q.next()) {
        const int columns = q.record().count();
        for (int i = 0; i < columns; ++i) {
            // Every column of every row is fetched into sink even when it is not kept, so a timing
            // includes converting each value and not only stepping rows.
            sink = q.value(i);
            if (rows == 0 && firstRow) {
                firstRow->append(sink);
            }
        }
        ++rows;
    }
    // finish releases the result set so the connection can run the next statement.
    q.finish();
    return rows;
}

int runBare(db::Connection& c, const QString& sql, const QVariantList& values) {
    QSqlQuery q = execBare(c, sql, values);
    return readRows(q);
}

int runRaw(db::Connection& c, const QString& text, const db::Params& params) {
    QVariantList ordered;
    // bindNamed fills ordered with the named values in the order their placeholders appear in the
    // translated text.
    const QString sql = db::Connection::bindNamed(c.dialect().translate(text), params, ordered);
    return runBare(c, sql, ordered);
}

int inChild(const std::function<int()>& f) {
    // Buffered output is flushed before fork, or the child would inherit the same unwritten bytes
    // and print them a second time.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        const int rc = f();
        std::fflush(stdout);
        // _exit leaves out atexit handlers and static destructors, which would otherwise run on
        // the parent's copied state inside the child.
        _exit(rc);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal, not by exiting, reports 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

long residentKb() {
    long pages = 0;
    long resident = 0;
    // The second field of statm is resident pages; with 4096-byte pages each counts 4 KB. A file
    // that fails to open or parse gives 0.
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long peakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // On Linux ru_maxrss is already in kilobytes.
    return u.ru_maxrss;
}

// argv points into m_name's own buffer, followed by the null entry an argv list ends with, so it
// stays valid only while this object lives.
AppArguments::AppArguments(const char* name) : m_name(name), m_argv{m_name.data(), nullptr} {}

void BenchPrompter::message(const QString& text, const QString&) {
    std::fprintf(stderr, "message: %s\n", qPrintable(text));
}

void BenchPrompter::error(const QString& text) {
    std::fprintf(stderr, "error: %s\n", qPrintable(text));
}

Store embeddedStore(const QString& folder, const QString& company) {
    return {db::ServerAddress::parse(folder, {}), u"sa"_s, u"bench-Parola1"_s, company, false};
}

std::optional<Store> postgresStore(const QString& company) {
    // Only the address decides; an unset user or password comes through as an empty string.
    const QString address = qEnvironmentVariable("KALVO_TEST_PG");
    if (address.isEmpty()) {
        return std::nullopt;
    }
    return Store{db::ServerAddress::parse(address, {}), qEnvironmentVariable("KALVO_TEST_PG_USER"),
                 qEnvironmentVariable("KALVO_TEST_PG_PASSWORD"), company, true};
}

void dropPostgresCompany(const Store& store) {
    const QString name = u"bench-drop"_s;
    {
        // A separate named connection to the maintenance database is used, since a database cannot
        // be dropped from a connection to itself; a failed open or drop is ignored.
        QSqlDatabase d = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
        d.setHostName(store.server.host);
        d.setPort(store.server.port);
        d.setUserName(store.user);
        d.setPassword(store.password);
        d.setDatabaseName(u"postgres"_s);
        if (d.open()) {
            QSqlQuery(d).exec(u"DROP DATABASE IF EXISTS %1 WITH (FORCE)"_s.arg(
                db::Dialect::quoteIdentifier(u"ULK_"_s + store.company)));
        }
        d.close();
    }
    // The handle's scope ends before removeDatabase, so no QSqlDatabase still refers to the
    // connection being removed.
    QSqlDatabase::removeDatabase(name);
}

void createCompany(db::Connection& c, const Store& store) {
    db::CompanyStore(store.server, store.user, store.password).create(store.company);
    c.open(store.server, store.user, store.password, store.company);
}

void printTableRows(const QString& table, int rows) {
    std::printf("  %-12s %8d rows\n", qPrintable(table), rows);
    std::fflush(stdout);
}

GeneratedCompany openCompany(db::Connection& c, const Store& store, const CompanySize& size,
                             const std::function<void(const QString& table, int rows)>& progress,
                             const std::function<void(db::Connection&)>& prepare) {
    const db::CompanyStore companies(store.server, store.user, store.password);
    // Existence is checked before creating, so a company kept from an earlier run is reused
    // instead of generated again.
    const bool exists = companies.companies().contains(store.company);
    if (!exists) {
        companies.create(store.company);
    }
    // A company kept from an earlier run is brought up to this program's schema by its opening.
    const double opened = ms([&] { c.open(store.server, store.user, store.password, store.company); });
    if (exists) {
        std::printf("  opened in %.1f ms (with any schema upgrade it needed)\n", opened);
        std::fflush(stdout);
        // The roles come from size alone, so they match the kept rows only when that company was
        // generated with the same size.
        return describeCompany(size);
    }
    GeneratedCompany made = generateCompany(c, size, progress);
    if (prepare) {
        // prepare runs after generation and before ANALYZE, so the planner statistics include
        // whatever it adds.
        prepare(c);
    }
    std::printf("  generated in %.1f s\n", made.seconds);
    std::fflush(stdout);
    c.exec(u"ANALYZE"_s);
    return made;
}

bool onSession(const Store& store, const CompanySize& size,
               const std::function<void(Session& session, const GeneratedCompany& made)>& work,
               const std::function<void(const QString& table, int rows)>& progress,
               const std::function<void(db::Connection&)>& prepare) {
    BenchPrompter prompter;
    Clock clock;
    Session session(prompter, clock);
    try {
        const GeneratedCompany made = openCompany(session.connection(), store, size, progress, prepare);
        // The login is set only after openCompany has opened the connection.
        session.setLogin(store.user, store.password);
        work(session, made);
    } catch (const Error& e) {
        std::fprintf(stderr, "error: %s\n", qPrintable(e.message()));
        return false;
    }
    return true;
}

} // namespace kalvo::bench
