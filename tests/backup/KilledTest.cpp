// A restore or a move killed at any moment (SIGKILL to the program running "kalvo restore" or
// "kalvo copy-company") leaves the company either as it was or wholly restored, never half,
// and a move's target either absent or complete.
#include "Books.h"
#include "backup/CompanyCopies.h"
#include "backup/IntegrityCheck.h"
#include "backup/RawStores.h"
#include "db/CompanyStore.h"
#include "db/Dialect.h"
#include "support/TestStore.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

using namespace Qt::StringLiterals;
using namespace kalvo;

namespace {

class Killed : public test::BackendTest {
protected:
    // Enough rows that a restore takes a while.
    void growLedger(int rows) {
        if (store().backend() == db::Backend::Sqlite) {
            conn().exec(
                u"INSERT INTO TBLHesap (CariKod, Borc, Aciklama) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                u"SELECT i + 1 FROM n WHERE i < %1) SELECT '2', i, 'satır ' || i FROM n"_s.arg(rows));
        } else {
            conn().exec(u"INSERT INTO TBLHesap (CariKod, Borc, Aciklama) SELECT '2', i, 'satır ' || i FROM "
                        u"generate_series(1, %1) AS i"_s.arg(rows));
        }
    }
    int ledgerRows(db::Connection& c) { return c.scalar(u"SELECT COUNT(*) FROM TBLHesap"_s).toInt(); }

    // Runs the program with args and kills it after ms; true when it had finished by then.
    bool runAndKill(const QStringList& args, int ms) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"KALVO_PASSWORD"_s, store().password());
        env.insert(u"KALVO_TO_PASSWORD"_s, store().password());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KALVO_PROGRAM_PATH), args);
        EXPECT_TRUE(p.waitForStarted());
        const bool finished = p.waitForFinished(ms);
        if (!finished) {
            p.kill();
            p.waitForFinished();
        }
        return finished && p.exitCode() == 0;
    }
    QStringList login(const QString& company) {
        const QString server = store().backend() == db::Backend::Sqlite
                                   ? store().folder()
                                   : qEnvironmentVariable("KALVO_TEST_PG");
        return {u"--server"_s, server, u"--user"_s, store().user(), u"--company"_s, company};
    }
};
KALVO_BOTH_BACKENDS(Killed);

// Kills "kalvo restore --replace" at rising times over a company whose data has changed since its
// backup. Each round reopens the company and checks it on its own connection.
TEST_P(Killed, AKilledRestoreLeavesTheCompanyWholeOldOrNew) {
    test::fillBooks(conn());
    // The 60000 extra rows make the restore slow enough for several kill times to land inside it.
    growLedger(60000);
    QTemporaryDir out;
    backup::Progress none;
    const QString file = backup::backupCompany(
        {store().server(), store().user(), store().password(), conn().company()}, out.path(), none);
    // backedUp is the ledger count the backup file holds. The sale saved next moves the company to
    // a second count, changed, so every later count shows which state the company is in.
    const int backedUp = ledgerRows(conn());
    test::saveSale(conn(), u"1"_s, 2, 2);
    const int changed = ledgerRows(conn());
    const QString company = conn().company();
    conn().close();

    int killedBeforeTheEnd = 0;
    // Kill times rise from 30 ms to 1.5 s, and the loop stops at the first restore that finishes
    // on its own.
    for (const int ms : {30, 120, 250, 400, 700, 1000, 1500}) {
        const bool finished = runAndKill(
            QStringList{u"restore"_s} + login(company) + QStringList{u"--file"_s, file, u"--replace"_s}, ms);
        db::Connection c;
        c.open(store().server(), store().user(), store().password(), company);
        const int rows = ledgerRows(c);
        // Whenever the kill struck, the ledger holds one of the two known counts, never one in
        // between.
        EXPECT_TRUE(rows == changed || rows == backedUp) << rows << " after " << ms << " ms";
        const backup::CheckReport report = backup::checkCompany(c);
        EXPECT_TRUE(report.ok()) << report.text().toStdString();
        // A restore that ran to the end must have produced the backup's count.
        if (finished) {
            EXPECT_EQ(rows, backedUp);
            break;
        }
        // The changed count still standing means the kill came before the restore took effect.
        if (rows == changed) {
            ++killedBeforeTheEnd;
        } else {
            // Restored and killed afterwards: start again from the changed company.
            test::saveSale(c, u"1"_s, 2, 2);
            // Saving the same sale again must bring the count back to changed, so the next round
            // again starts from the changed company.
            ASSERT_EQ(ledgerRows(c), changed);
        }
    }
    // At least one kill must have landed before the restore finished, or no interruption was ever
    // tested.
    EXPECT_GT(killedBeforeTheEnd, 0);
    // Only on PostgreSQL is dropLeftoverDatabases called, with the company's name; the embedded
    // store gets no such step.
    if (store().backend() == db::Backend::Postgres) {
        test::dropLeftoverDatabases(store(), {company});
    }
}

// Copies an embedded company to PostgreSQL with "kalvo copy-company" and kills the copy at rising
// times, each run towards a new target name.
TEST(KilledMove, AKilledMoveLeavesNoCompanyOrAWholeOne) {
    if (!test::TestStore::postgresConfigured()) {
        GTEST_SKIP() << "PostgreSQL SKIPPED: KALVO_TEST_PG is not set";
    }
    test::TestStore embedded(db::Backend::Sqlite);
    test::TestStore server(db::Backend::Postgres);
    db::Connection original;
    const QString name = embedded.createAndOpen(original);
    test::fillBooks(original);
    // 60000 ledger rows keep the copy running long enough to be killed midway. rows is the count a
    // complete target must match.
    original.exec(
        u"INSERT INTO TBLHesap (CariKod, Borc) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
        u"FROM n WHERE i < 60000) SELECT '2', i FROM n"_s);
    const int rows = original.scalar(u"SELECT COUNT(*) FROM TBLHesap"_s).toInt();
    QStringList targets;
    for (const int ms : {30, 150, 400, 800, 1500}) {
        // A fresh target per attempt means a target one kill left never meets the next run. All
        // the names are kept for the cleanup at the end.
        const QString target = server.newCompanyName(u"Olen"_s);
        targets << target;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"KALVO_PASSWORD"_s, embedded.password());
        env.insert(u"KALVO_TO_PASSWORD"_s, server.password());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KALVO_PROGRAM_PATH),
                {u"copy-company"_s, u"--server"_s, embedded.folder(), u"--user"_s, embedded.user(),
                 u"--company"_s, name, u"--to-server"_s, qEnvironmentVariable("KALVO_TEST_PG"),
                 u"--to-user"_s, server.user(), u"--to-company"_s, target});
        ASSERT_TRUE(p.waitForStarted());
        // Unlike runAndKill, the exit code is not looked at; only the target's state afterwards
        // matters.
        if (!p.waitForFinished(ms)) {
            p.kill();
            p.waitForFinished();
        }
        // An absent target passes. A target that find reports must be whole: the source's ledger
        // count and a passing integrity check.
        if (db::CompanyStore(server.server(), server.user(), server.password()).find(target)) {
            db::Connection moved;
            moved.open(server.server(), server.user(), server.password(), target);
            EXPECT_EQ(moved.scalar(u"SELECT COUNT(*) FROM TBLHesap"_s).toInt(), rows);
            EXPECT_TRUE(backup::checkCompany(moved).ok());
        }
    }
    test::dropLeftoverDatabases(server, targets);
}

} // namespace
