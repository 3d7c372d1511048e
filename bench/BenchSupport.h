#pragma once
// What the benchmarks share: timing, the database's own time for the same work (statements sent
// bare through QSqlQuery on the program's connection), child processes, memory figures, a
// prompter that answers without a user, and the stores a benchmark runs on.
#include "CompanyGenerator.h"

#include "base/Prompter.h"
#include "db/Connection.h"
#include "db/ServerAddress.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <algorithm>
#include <functional>
#include <optional>

namespace kalvo {
class Session;
}

namespace kalvo::bench {

// ---- Timing ----

template <typename F> double ms(F&& f) {
    QElapsedTimer t;
    t.start();
    f();
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

template <typename F> double seconds(F&& f) {
    return ms(std::forward<F>(f)) / 1e3;
}

// What runs untimed around each run of bestOf.
struct Around {
    std::function<void()> before;
    std::function<void()> after;
    bool warmUp = true; // one run first that does not count
};

// The shortest of `runs` timed runs.
double bestOf(int runs, const std::function<void()>& run, const Around& around = {});

// The shortest of the times added, the first one (a warm-up) left out; for loops that time
// several things in one round.
class BestTime {
public:
    void add(double ms) {
        if (m_seen++ > 0) {
            m_best = std::min(m_best, ms);
        }
    }
    double value() const { return m_best; }

private:
    int m_seen = 0;
    double m_best = 1e300;
};

// ---- The database alone ----

// Runs a statement as the connection would send it (sql already in the backend's form, values
// bound in order; without values it is executed unprepared, as the connection does). Throws
// Error with the database's message.
QSqlQuery execBare(db::Connection& c, const QString& sql, const QVariantList& values = {});

// Reads every value of every row; the row count. firstRow (may be null) gets the first row.
int readRows(QSqlQuery& q, QVariantList* firstRow = nullptr);

// execBare and readRows.
int runBare(db::Connection& c, const QString& sql, const QVariantList& values = {});

// A statement in the program's own form (translated for the backend, named values) sent bare,
// every value of every row read; the row count.
int runRaw(db::Connection& c, const QString& text, const db::Params& params = {});

// ---- Processes and memory ----

// Runs f in a child process and waits for it; the child's exit code (1 when it did not exit).
int inChild(const std::function<int()>& f);

long residentKb(); // resident memory now (/proc/self/statm)
long peakKb();     // peak resident memory of the process (getrusage)

// argc and argv for a Q(Core)Application a child process makes for itself.
class AppArguments {
public:
    explicit AppArguments(const char* name);
    int argc = 1;
    char** argv() { return m_argv; }

private:
    QByteArray m_name;
    char* m_argv[2];
};

// ---- Without a user ----

// Answers every question with `answer`, and prints messages and errors on stderr.
class BenchPrompter : public Prompter {
public:
    explicit BenchPrompter(bool answer = false) : m_answer(answer) {}
    bool ask(const QString&, const QString&, Icon) override { return m_answer; }
    void message(const QString& text, const QString&) override;
    void error(const QString& text) override;
    std::optional<QString> input(const QString&, const QString&, const QString&, bool) override { return {}; }

private:
    bool m_answer;
};

// ---- Stores ----

struct Store {
    db::ServerAddress server;
    QString user;
    QString password;
    QString company;
    bool postgres = false;
};

// An embedded store in folder with the benchmarks' login.
Store embeddedStore(const QString& folder, const QString& company);

// The PostgreSQL server KALVO_TEST_PG names (KALVO_TEST_PG_USER / _PASSWORD); none when unset.
std::optional<Store> postgresStore(const QString& company);

// Drops the store's company (PostgreSQL), the connections to it ended.
void dropPostgresCompany(const Store& store);

// Creates the store's company and opens it on c.
void createCompany(db::Connection& c, const Store& store);

// Prints one table's row count as the generator reports it.
void printTableRows(const QString& table, int rows);

// Opens the store's company on c, generating it first when the store does not have it (progress
// hears each table; prepare, may be empty, runs on the fresh rows), printing the time taken, and
// analysing it for the planner. made.generated tells whether it was generated now.
GeneratedCompany openCompany(db::Connection& c, const Store& store, const CompanySize& size,
                             const std::function<void(const QString& table, int rows)>& progress = {},
                             const std::function<void(db::Connection&)>& prepare = {});

// Runs work on a session logged into the store's company, opened (or generated) by openCompany;
// false, the error printed, when it throws Error.
bool onSession(const Store& store, const CompanySize& size,
               const std::function<void(Session& session, const GeneratedCompany& made)>& work,
               const std::function<void(const QString& table, int rows)>& progress = {},
               const std::function<void(db::Connection&)>& prepare = {});

} // namespace kalvo::bench
