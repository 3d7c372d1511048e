#pragma once
// A Session on a fresh company of the test's backend, logged in, with the shared datasets open
// and the clock fixed at 07.03.2018 10:00, for tests of cards, lists and their windows. The
// session has a connection of its own: use db() (BackendTest's conn() is another company).
#include "app/Session.h"
#include "support/FakePrompter.h"
#include "support/TestStore.h"

#include <QDateTime>

namespace kalvo::test {

class SessionBackendTest : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped() || HasFailure()) {
            return;
        }
        clock.set(QDateTime(QDate(2018, 3, 7), QTime(10, 0)));
        store().createAndOpen(session.connection());
        session.setLogin(store().user(), store().password());
        session.openSharedDatasets([](const QString& message) { ADD_FAILURE() << message.toStdString(); });
    }
    void TearDown() override {
        session.connection().close();
        BackendTest::TearDown();
    }
    db::Connection& db() { return session.connection(); }
    int count(const QString& sql, const db::Params& params = {}) { return db().scalar(sql, params).toInt(); }

    FakePrompter prompter;
    Clock clock;
    Session session{prompter, clock};
};

} // namespace kalvo::test
