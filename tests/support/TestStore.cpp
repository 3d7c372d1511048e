/*
 * Provides the databases behind database tests. A TestStore points at the PostgreSQL server from
 * the environment or at a SQLite folder of its own, creates companies there, remembers their names
 * and drops each one when it is destroyed. BackendTest makes one store per test, opens its
 * connection on a fresh company, and closes that connection before the store goes.
 */
#include "support/TestStore.h"

#include "base/Error.h"
#include "db/CompanyStore.h"

#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace kalvo::test {

bool TestStore::postgresConfigured() {
    return !qEnvironmentVariableIsEmpty("KALVO_TEST_PG");
}

void TestStore::announce() {
    if (postgresConfigured()) {
        std::printf("[kalvo] PostgreSQL tests run against %s\n", qgetenv("KALVO_TEST_PG").constData());
        return;
    }
    std::printf("\n##########################################################################\n"
                "# KALVO_TEST_PG is not set: the PostgreSQL half of the database tests is  #\n"
                "# SKIPPED. Run scripts/test, which starts a throw-away server.            #\n"
                "##########################################################################\n\n");
}

TestStore::TestStore(db::Backend backend) : m_backend(backend) {
    if (backend == db::Backend::Postgres) {
        m_server = db::ServerAddress::parse(qEnvironmentVariable("KALVO_TEST_PG"), {});
        m_user = qEnvironmentVariable("KALVO_TEST_PG_USER", u"postgres"_s);
        m_password = qEnvironmentVariable("KALVO_TEST_PG_PASSWORD");
    } else {
        // For SQLite the server address is this store's own temporary folder, so each store keeps
        // its companies apart.
        m_server = db::ServerAddress::parse(m_dir.path(), {});
        m_user = u"sa"_s;
        m_password = u"gizli-Parola1"_s;
    }
}

TestStore::~TestStore() {
    for (const QString& c : m_created) {
        dropCompany(c);
    }
}

QString TestStore::newCompanyName(const QString& stem) {
    // A random number below 100000000 is appended, e.g. stem T gives T4821337; the name is
    // recorded at once so it is dropped even if creating it fails.
    const QString name = stem + QString::number(QRandomGenerator::global()->bounded(100000000));
    m_created << name;
    return name;
}

QString TestStore::createAndOpen(db::Connection& connection, const QString& company) {
    const QString name = company.isEmpty() ? newCompanyName() : company;
    // A name passed in is recorded only once, so the destructor drops it once.
    if (!m_created.contains(name)) {
        m_created << name;
    }
    db::CompanyStore(m_server, m_user, m_password).create(name);
    connection.open(m_server, m_user, m_password, name);
    return name;
}

void TestStore::dropCompany(const QString& company) {
    if (m_backend != db::Backend::Postgres) {
        return; // the temporary folder goes with the store
    }
    // The drop runs from the postgres database, because a database cannot be dropped by a session
    // connected to it; WITH (FORCE) ends other sessions on it first.
    const QString cn = u"kalvo-test-drop"_s;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, cn);
        db.setHostName(m_server.host);
        db.setPort(m_server.port);
        db.setUserName(m_user);
        db.setPassword(m_password);
        db.setDatabaseName(u"postgres"_s);
        // A failed connect or drop is ignored, so teardown goes on with the next company.
        if (db.open()) {
            QSqlQuery q(db);
            // Company databases are named ULK_ plus the company name.
            q.exec(u"DROP DATABASE IF EXISTS %1 WITH (FORCE)"_s.arg(
                db::Dialect::quoteIdentifier(u"ULK_"_s + company)));
        }
        db.close();
    }
    // The QSqlDatabase handle left scope above; removing the connection while a handle still lives
    // makes Qt warn that it is in use.
    QSqlDatabase::removeDatabase(cn);
}

void BackendTest::SetUp() {
    if (GetParam() == db::Backend::Postgres && !TestStore::postgresConfigured()) {
        // In CI a missing server fails the test instead of skipping it.
        if (!qEnvironmentVariableIsEmpty("CI")) {
            FAIL() << "CI must run the PostgreSQL half: KALVO_TEST_PG is not set";
        }
        GTEST_SKIP() << "PostgreSQL SKIPPED: KALVO_TEST_PG is not set";
    }
    // The store is made only after the skip check, so a skipped test creates nothing.
    m_store = std::make_unique<TestStore>(GetParam());
    try {
        m_store->createAndOpen(m_connection);
    } catch (const Error& e) {
        FAIL() << "cannot create the test company: " << e.message().toStdString();
    }
}

void BackendTest::TearDown() {
    // The connection closes before the store drops its companies, so the drop does not meet this
    // test's own session.
    m_connection.close();
    m_store.reset();
}

std::string backendName(const ::testing::TestParamInfo<db::Backend>& info) {
    // The name becomes the suffix of each instantiated test, e.g.
    // Backends/NavigatorOn.ButtonsFollowTheDatasetAndActOnIt/Sqlite.
    return info.param == db::Backend::Postgres ? "Postgres" : "Sqlite";
}

} // namespace kalvo::test
