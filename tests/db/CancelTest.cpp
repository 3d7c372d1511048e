// Stopping a statement that is running on a connection, from another thread (what a report's
// "Vazgeç" does while its statement runs), on both backends.
#include "base/Error.h"
#include "db/Connection.h"
#include "support/Concurrently.h"
#include "support/TestStore.h"

using namespace Qt::StringLiterals;
using namespace kalvo;
using namespace kalvo::db;
using kalvo::test::BackendTest;
using kalvo::test::ConcurrentWork;

class Cancel : public BackendTest {};
KALVO_BOTH_BACKENDS(Cancel);

TEST_P(Cancel, ARunningStatementStopsWithItsOwnErrorAndTheConnectionGoesOn) {
    // A statement that would run for minutes: the server sleeps, the embedded store counts.
    const QString slow = GetParam() == Backend::Postgres
                             ? u"SELECT pg_sleep(600)"_s
                             : u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < "
                               u"4000000000) SELECT COUNT(*) FROM c"_s;
    std::atomic<Connection*> running{nullptr};
    std::atomic<bool> done{false};
    QSemaphore stoppedAsking;
    Error::Category category = Error::Category::Other;
    QString afterwards;
    ConcurrentWork work([&](ConcurrentWork& w) {
        Connection c;
        c.open(store().server(), store().user(), store().password(), conn().company());
        w.ready(c);
        running = &c;
        try {
            c.scalar(slow);
        } catch (const Error& e) {
            category = e.category();
        }
        running = nullptr;
        done = true;
        stoppedAsking.acquire(); // no cancel request may reach the next statement
        afterwards = c.scalar(u"SELECT 1 + 1"_s).toString();
    });
    ASSERT_TRUE(work.start());
    work.go();
    // Asked again until it takes: a request made before the statement starts is not kept.
    for (int i = 0; i < 60000 && !done; ++i) {
        if (Connection* c = running.load()) {
            c->cancelRunning();
        }
        QThread::msleep(1);
    }
    stoppedAsking.release();
    EXPECT_EQ(work.finish(), u""_s);
    EXPECT_EQ(category, Error::Category::Cancelled);
    EXPECT_EQ(afterwards, u"2"_s);
}
