// A connection in a thread of its own (what reports read on): a running statement is stopped
// by cancel() from the window thread, on both backends, and the connection goes on with the
// next job; a failed job is reported where it was asked for. It opens alongside the session's
// own connection: the schema's upkeep is left to that one, its version is still checked.
#include "db/ConnectionThread.h"
#include "base/Error.h"
#include "db/Connection.h"
#include "db/Schema.h"
#include "support/TestStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

using namespace Qt::StringLiterals;
using namespace kalvo;
using namespace kalvo::db;
using kalvo::test::BackendTest;

namespace {

class ConnectionThreadOn : public BackendTest {
protected:
    using Outcome = std::optional<std::optional<Error>>; // empty until the job is done

    // Runs job and waits for its end, calling cancel() every 200 ms from `cancelAfterMs` on.
    Outcome runAndWait(ConnectionThread& thread, ConnectionThread::Job job, int cancelAfterMs = -1) {
        Outcome outcome;
        QObject context;
        thread.run(std::move(job), &context, [&outcome](const std::optional<Error>& e) { outcome = e; });
        QElapsedTimer clock;
        clock.start();
        qint64 lastCancel = -1;
        // A statement that cannot be stopped would run for minutes; give up long before.
        while (!outcome && clock.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
            if (cancelAfterMs >= 0 && clock.elapsed() >= cancelAfterMs &&
                clock.elapsed() - lastCancel >= 200) {
                thread.cancel();
                lastCancel = clock.elapsed();
            }
        }
        return outcome;
    }
};
KALVO_BOTH_BACKENDS(ConnectionThreadOn);

TEST_P(ConnectionThreadOn, ARunningStatementIsCancelledAndTheNextJobRuns) {
    // A statement that would run for minutes: the server sleeps, the embedded store counts.
    const QString slow = GetParam() == Backend::Postgres
                             ? u"SELECT pg_sleep(600)"_s
                             : u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < "
                               u"4000000000) SELECT COUNT(*) FROM c"_s;
    ConnectionThread thread({store().server(), store().user(), store().password(), conn().company()},
                            u"test"_s);
    QElapsedTimer clock;
    clock.start();
    const Outcome stopped = runAndWait(
        thread, [&](Connection& c) { c.scalar(slow); }, 500);
    ASSERT_TRUE(stopped.has_value()) << "the statement was not stopped";
    ASSERT_TRUE(stopped->has_value()) << "a cancelled job reported success";
    EXPECT_EQ((*stopped)->category(), Error::Category::Cancelled) << (*stopped)->message().toStdString();
    EXPECT_LT(clock.elapsed(), 10000);

    QVariant answer;
    const Outcome next = runAndWait(thread, [&](Connection& c) { answer = c.scalar(u"SELECT 1 + 1"_s); });
    ASSERT_TRUE(next.has_value());
    EXPECT_FALSE(next->has_value()) << (*next)->message().toStdString();
    EXPECT_EQ(answer.toInt(), 2);

    const Outcome failed =
        runAndWait(thread, [](Connection& c) { c.scalar(u"SELECT * FROM YokBoyleTablo"_s); });
    ASSERT_TRUE(failed.has_value() && failed->has_value());
    EXPECT_NE((*failed)->category(), Error::Category::Cancelled);
}

TEST_P(ConnectionThreadOn, ItOpensAlongsideTheSessionsConnectionAndStillChecksTheSchemasVersion) {
    const bool pg = GetParam() == Backend::Postgres;
    conn().exec(pg ? u"DROP TRIGGER kalvo_acikborc_sil ON TBLHarDetay"_s
                   : u"DROP TRIGGER kalvo_acikborc_sil"_s);
    const QString triggers = pg ? u"SELECT COUNT(*) FROM pg_trigger WHERE tgname = 'kalvo_acikborc_sil'"_s
                                : u"SELECT COUNT(*) FROM sqlite_master WHERE name = 'kalvo_acikborc_sil'"_s;
    const ConnectionThread::Login login{store().server(), store().user(), store().password(),
                                        conn().company()};
    {
        ConnectionThread thread(login, u"test"_s);
        int left = -1;
        bool searchIndex = false;
        const Outcome read = runAndWait(thread, [&](Connection& c) {
            left = c.scalar(triggers).toInt();
            searchIndex = c.hasSearchIndex();
        });
        ASSERT_TRUE(read.has_value());
        EXPECT_FALSE(read->has_value()) << (*read)->message().toStdString();
        EXPECT_EQ(left, 0) << "the sums were made anew by a connection opened alongside";
        EXPECT_EQ(searchIndex, conn().hasSearchIndex());
    }

    conn().exec(u"UPDATE KalvoSurum SET Surum = :v"_s, {{u"v"_s, Schema::version() + 1}});
    ConnectionThread thread(login, u"test"_s);
    const Outcome newer = runAndWait(thread, [](Connection& c) { c.scalar(u"SELECT 1"_s); });
    ASSERT_TRUE(newer.has_value() && newer->has_value());
    EXPECT_TRUE((*newer)->message().contains(u"daha yeni bir sürümüyle"_s))
        << (*newer)->message().toStdString();
    conn().exec(u"UPDATE KalvoSurum SET Surum = :v"_s, {{u"v"_s, Schema::version()}});
}

} // namespace
