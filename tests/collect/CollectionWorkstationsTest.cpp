// Two workstations collecting from one customer at once: the second save finds the open lines
// changed and is refused, whether it comes after the first (interleaved by hand) or runs into
// the first's lock (another thread, its own connection). No line is ever settled beyond its
// quantity.
#include "CollectionFixture.h"
#include "base/Error.h"

#include <QSemaphore>
#include <QThread>
#include <atomic>

using namespace Qt::StringLiterals;
using namespace kalvo;
using namespace kalvo::collect;
using kalvo::test::Workstation;

class CollectionWorkstations : public kalvo::test::CollectionTest {
protected:
    static void startOn(Session& s, CollectionEntry& e) {
        db::Dataset& h = s.slipHeaders();
        h.insert();
        h.setField(u"Tarih"_s, QDateTime(QDate(2018, 3, 7), QTime(0, 0)));
        h.setField(u"IslemTuru"_s, u"Tahsilat"_s);
        h.setField(u"CreaInf"_s, s.stamp());
        h.setField(u"CariKod"_s, u"100"_s);
        h.setField(u"CariUnv"_s, u"Ahmet Yılmaz"_s);
        h.setField(u"CariTipi"_s, u"LİTRE"_s);
        e.analyse();
    }
    int overSettled() {
        return scalarInt(u"SELECT COUNT(*) FROM TBLHarDetay WHERE StokKMiktar>StokMiktar"_s);
    }
};
KALVO_BOTH_BACKENDS(CollectionWorkstations);

TEST_P(CollectionWorkstations, TheSecondOfTwoCollectionsOfOneAnalysisIsRefused) {
    sell({{u"M1"_s, 10}});
    sell({{u"M1"_s, 10}});
    Workstation other(store(), company);
    CollectionEntry theirs(other.session);

    // Both analyse, B collects the whole, then A tries 30 of the same 50.
    startCollection();
    startOn(other.session, theirs);
    theirs.distribute(Money::fromWhole(50));
    theirs.save();
    setAmount(u"M1"_s, 30);
    const QString afterTheirs = allBooks();
    try {
        entry->save();
        ADD_FAILURE() << "both collections settled the same lines";
    } catch (const CollectionRefused& e) {
        EXPECT_EQ(e.reason(), CollectionRefused::Reason::ChangedElsewhere);
        EXPECT_EQ(e.message(), CollectionMessages::kChangedElsewhere);
    }
    EXPECT_EQ(allBooks(), afterTheirs);
    EXPECT_EQ(overSettled(), 0);
    // A's analysis was made again: nothing is open any more.
    EXPECT_EQ(entry->rows().rowCount(), 0);
    EXPECT_EQ(session.slipHeaders().state(), db::Dataset::State::Insert);
    theirs.finish();
}

TEST_P(CollectionWorkstations, ASaveThatRunsIntoAnothersLockWaitsAndIsRefused) {
    sell({{u"M1"_s, 10}});
    startCollection();
    setAmount(u"M1"_s, 20);

    QSemaphore analysed;
    QSemaphore go;
    std::atomic<int> theirOutcome{-1};
    std::unique_ptr<QThread> theirThread(QThread::create([&] {
        Workstation other(store(), company);
        other.session.connection().setBusyTimeout(30000);
        CollectionEntry theirs(other.session);
        startOn(other.session, theirs);
        theirs.distribute(Money::fromWhole(25));
        analysed.release();
        go.acquire();
        try {
            theirs.save();
            theirOutcome = 0;
        } catch (const CollectionRefused& e) {
            theirOutcome = e.reason() == CollectionRefused::Reason::ChangedElsewhere ? 1 : 2;
        } catch (const Error& e) {
            qWarning("%s", e.what());
            theirOutcome = 3;
        }
        theirs.finish();
    }));
    theirThread->start();
    ASSERT_TRUE(analysed.tryAcquire(1, 60000));
    bool fired = false;
    db().setStatementHook([&](const QString& sql) {
        if (!fired && sql.contains(u"INSERT INTO UndoTBL"_s, Qt::CaseInsensitive)) {
            // A holds the customer's lock from here to its commit: let B run into it.
            fired = true;
            go.release();
            QThread::msleep(300);
        }
    });
    entry->save();
    db().setStatementHook({});
    EXPECT_TRUE(fired);
    if (!fired) {
        go.release();
    }
    theirThread->wait();
    EXPECT_EQ(theirOutcome.load(), 1);
    EXPECT_EQ(rows(u"SELECT StokKMiktar FROM TBLHarDetay WHERE IslemTuru='Satış'"_s), u"8"_s);
    EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM TBLHareket WHERE IslemTuru='Tahsilat'"_s), 1);
    EXPECT_EQ(overSettled(), 0);
}
