#pragma once
// Real databases for tests: a company in a temporary SQLite folder always, and the same on the
// PostgreSQL server named by KALVO_TEST_PG (with KALVO_TEST_PG_USER / KALVO_TEST_PG_PASSWORD)
// when one is configured. Database tests are parameterised over both backends.
#include "db/Connection.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace kalvo::test {

class TestStore {
public:
    explicit TestStore(db::Backend backend);
    ~TestStore();

    static bool postgresConfigured();
    // Prints, once, whether the PostgreSQL half runs; in CI a missing server fails the run.
    static void announce();

    db::Backend backend() const { return m_backend; }
    const db::ServerAddress& server() const { return m_server; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    QString folder() const { return m_dir.path(); }

    // A fresh company name in this store; removed when the store goes.
    QString newCompanyName(const QString& stem = QStringLiteral("T"));
    // Creates a company and opens the connection on it.
    QString createAndOpen(db::Connection& connection, const QString& company = {});
    void dropCompany(const QString& company);

private:
    db::Backend m_backend;
    QTemporaryDir m_dir;
    db::ServerAddress m_server;
    QString m_user;
    QString m_password;
    QStringList m_created;
};

// Base of database tests: GetParam() is the backend; PostgreSQL tests skip, loudly, without a server.
class BackendTest : public ::testing::TestWithParam<db::Backend> {
protected:
    void SetUp() override;
    void TearDown() override;
    TestStore& store() { return *m_store; }
    db::Connection& conn() { return m_connection; }

private:
    std::unique_ptr<TestStore> m_store;
    db::Connection m_connection;
};

std::string backendName(const ::testing::TestParamInfo<db::Backend>& info);

#define KALVO_BOTH_BACKENDS(Suite)                                                                           \
    INSTANTIATE_TEST_SUITE_P(Backends, Suite,                                                                \
                             ::testing::Values(kalvo::db::Backend::Sqlite, kalvo::db::Backend::Postgres),    \
                             kalvo::test::backendName)

} // namespace kalvo::test
