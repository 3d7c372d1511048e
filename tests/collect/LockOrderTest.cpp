// Two workstations writing at the same moment, interleaved at the point where two different
// lock orders would deadlock (a third connection holding a row lock sets up the timing): every
// writer locks accounts, stock items, slip headers, lines and ledger rows in one order, so the
// second waits for the first. And what is deleted under a save: a stock item or customer deleted
// while a slip of theirs is saved is either refused (it is in use) or makes the save refuse.
#include "CollectionFixture.h"
#include "base/Error.h"
#include "cards/CustomerCard.h"
#include "cards/StockCard.h"
#include "slips/SlipDeletion.h"
#include "support/Concurrently.h"

using namespace Qt::StringLiterals;
using namespace kalvo;
using namespace kalvo::collect;
using namespace kalvo::slips;
using kalvo::test::ConcurrentWork;
using kalvo::test::waitUntilLockWaiting;
using kalvo::test::Workstation;

class LockOrder : public kalvo::test::CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        if (IsSkipped() || HasFailure()) {
            return;
        }
        observer.open(store().server(), store().user(), store().password(), company);
    }
    void TearDown() override {
        observer.close();
        CollectionTest::TearDown();
    }
    static void openOn(Session& s, SlipEntry& entry, int id) {
        s.slipHeaders().refresh();
        ASSERT_TRUE(s.slipHeaders().locate(u"Id"_s, id));
        entry.openCurrent();
    }
    static void typeQuantity(SlipEntry& entry, const QString& code, double q) {
        ASSERT_TRUE(entry.lines().locate(u"StokKod"_s, code));
        entry.lines().setField(entry.kind().quantityField, q);
        entry.lines().post();
    }
    // What a save or delete on another workstation ended in: "" saved, "refused" for one of
    // the program's refusals, else the database's message (a deadlock, for one).
    template <typename F> static QString outcome(F&& f) {
        try {
            f();
            return {};
        } catch (const SlipRefused&) {
            return u"refused"_s;
        } catch (const CollectionRefused&) {
            return u"refused"_s;
        } catch (const Error& e) {
            return e.message();
        }
    }
    int danglingLines() {
        return scalarInt(
                   u"SELECT COUNT(*) FROM TBLHarDetay WHERE RefId NOT IN (SELECT Id FROM TBLHareket)"_s) +
               scalarInt(u"SELECT COUNT(*) FROM TBLHarDetay WHERE StokKMiktar>StokMiktar"_s);
    }

    db::Connection observer; // watches who waits, and holds a lock where a test needs one
};
KALVO_BOTH_BACKENDS(LockOrder);

TEST_P(LockOrder, ATitleCarriedIntoTheSlipsAndASlipSaveOfTheCustomerWaitForEachOther) {
    // The card's save has the account and the slip lines when B saves a slip of that customer;
    // B must wait for the account rather than take the slip's header, which the card needs next.
    const int id = saveNew(SlipKind::Sale, {{u"M1"_s, 10}});
    QString theirs = u"not run"_s;
    ConcurrentWork b([&](ConcurrentWork& w) {
        Workstation other(store(), company);
        other.session.connection().setBusyTimeout(60000);
        SlipEntry entry(other.session, SlipKind::Sale);
        openOn(other.session, entry, id);
        typeQuantity(entry, u"M1"_s, 4);
        w.ready(other.session.connection());
        theirs = outcome([&] { entry.save({}); });
        entry.finish();
    });
    ASSERT_TRUE(b.start());

    cards::CustomerCard card(session);
    ASSERT_TRUE(session.accounts().locate(u"CariKod"_s, u"100"_s));
    session.accounts().edit();
    session.accounts().setField(u"CariUnv"_s, u"Ahmet Yılmaz Ltd"_s);
    bool fired = false;
    db().setStatementHook([&](const QString& sql) {
        if (!fired && sql.startsWith(u"UPDATE TBLHareket SET CariUnv"_s)) {
            fired = true;
            b.go();
            EXPECT_TRUE(waitUntilLockWaiting(observer, b.backendPid()));
        }
    });
    EXPECT_TRUE(card.save());
    db().setStatementHook({});
    ASSERT_TRUE(fired);
    // B read the slip before the title changed on it: refused, not deadlocked.
    EXPECT_EQ(b.finish(), u""_s);
    EXPECT_EQ(theirs, u"refused"_s);
    EXPECT_EQ(rows(u"SELECT DISTINCT CariUnv FROM TBLHarDetay"_s), u"Ahmet Yılmaz Ltd"_s);
    EXPECT_EQ(rows(u"SELECT StokCikan FROM TBLHarDetay"_s), u"10"_s);
}

TEST_P(LockOrder, DeletingASaleAndSavingACollectionOfItsCustomerWaitForEachOther) {
    // The sale's second line lies before its first in the table (its first was rewritten), so a
    // delete that took them in the order it finds them would hold the second while the
    // collection, which takes lines by Id, holds the first.
    const int sale = saveNew(SlipKind::Sale, {{u"M1"_s, 10}, {u"B1"_s, 4}});
    for (const char* code : {"X", "M1"}) {
        db().exec(u"UPDATE TBLHarDetay SET StokKod=:k WHERE RefId=:id AND StokAdi='Motorin'"_s,
                  {{u"k"_s, QString::fromLatin1(code)}, {u"id"_s, sale}});
    }
    const int first = scalarInt(u"SELECT MIN(Id) FROM TBLHarDetay WHERE RefId=:id"_s, {{u"id"_s, sale}});

    QString collected = u"not run"_s;
    ConcurrentWork k([&](ConcurrentWork& w) {
        Workstation other(store(), company);
        other.session.connection().setBusyTimeout(60000);
        CollectionEntry entry(other.session);
        db::Dataset& h = other.session.slipHeaders();
        h.insert();
        h.setField(u"Tarih"_s, QDateTime(QDate(2018, 3, 7), QTime(0, 0)));
        h.setField(u"IslemTuru"_s, u"Tahsilat"_s);
        h.setField(u"CariKod"_s, u"100"_s);
        h.setField(u"CariUnv"_s, u"Ahmet Yılmaz"_s);
        h.setField(u"CariTipi"_s, u"LİTRE"_s);
        entry.analyse();
        entry.distribute(Money::fromWhole(37));
        w.ready(other.session.connection());
        collected = outcome([&] { entry.save(); });
        entry.finish();
    });
    QString deleted = u"not run"_s;
    ConcurrentWork d([&](ConcurrentWork& w) {
        Workstation other(store(), company);
        other.session.connection().setBusyTimeout(60000);
        other.session.slipHeaders().refresh();
        if (!other.session.slipHeaders().locate(u"Id"_s, sale)) {
            throw Error(u"the sale is not listed"_s);
        }
        const QVariantHash shown = SlipEntry::headerRow(other.session.slipHeaders());
        w.ready(other.session.connection());
        deleted = outcome([&] { SlipDeletion::remove(other.session.connection(), shown); });
    });
    ASSERT_TRUE(k.start());
    ASSERT_TRUE(d.start());

    {
        // The third connection holds the sale's first line: the collection stops there first,
        // then the delete runs into what it holds; the line is let go last.
        db::Transaction hold(observer);
        observer.select(u"SELECT Id FROM TBLHarDetay WHERE Id=:id FOR UPDATE"_s, {{u"id"_s, first}});
        db::Connection watcher;
        watcher.open(store().server(), store().user(), store().password(), company);
        k.go();
        EXPECT_TRUE(waitUntilLockWaiting(watcher, k.backendPid()));
        d.go();
        EXPECT_TRUE(waitUntilLockWaiting(watcher, d.backendPid()));
        hold.commit();
    }
    EXPECT_EQ(k.finish(), u""_s);
    EXPECT_EQ(d.finish(), u""_s);
    EXPECT_TRUE(collected.isEmpty() || collected == u"refused"_s) << collected.toStdString();
    EXPECT_TRUE(deleted.isEmpty() || deleted == u"refused"_s) << deleted.toStdString();
    EXPECT_EQ(danglingLines(), 0);
}

TEST_P(LockOrder, AStockItemSoldWhileItsDeleteIsAskedIsNotDeleted) {
    // A asks to delete Y1, which no slip uses yet; while the question is open B sells Y1.
    Workstation other(store(), company);
    SlipEntry theirs(other.session, SlipKind::Sale);
    theirs.startNew();
    other.session.slipHeaders().setField(u"CariKod"_s, u"100"_s);
    other.session.slipHeaders().setField(u"CariUnv"_s, u"Ahmet Yılmaz"_s);
    typeQuantity(theirs, u"Y1"_s, 3);

    cards::StockCard card(session);
    session.stockItems().refresh();
    ASSERT_TRUE(session.stockItems().locate(u"StkKodu"_s, u"Y1"_s));
    prompter.answers = {true};
    prompter.whileAsking = [&] { theirs.save({}); };
    EXPECT_FALSE(card.removeCurrent());
    prompter.whileAsking = {};
    EXPECT_EQ(prompter.last(), cards::StockCard::kUsedOnSlips);
    EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM TBLStok WHERE StkKodu='Y1'"_s), 1);
    theirs.finish();
}

TEST_P(LockOrder, ASaleOfAnItemOrCustomerDeletedWhileItsWindowWasOpenIsRefusedNamingIt) {
    // B's sale window is open for customer 200 with every item listed; A deletes Y1 and then
    // customer 200, neither used yet. B types a quantity of Y1 and saves.
    Workstation other(store(), company);
    SlipEntry theirs(other.session, SlipKind::Sale);
    theirs.startNew();
    other.session.slipHeaders().setField(u"CariKod"_s, u"200"_s);
    other.session.slipHeaders().setField(u"CariUnv"_s, u"Belediye"_s);
    typeQuantity(theirs, u"Y1"_s, 3);

    cards::StockCard stock(session);
    session.stockItems().refresh();
    ASSERT_TRUE(session.stockItems().locate(u"StkKodu"_s, u"Y1"_s));
    prompter.answers = {true};
    ASSERT_TRUE(stock.removeCurrent());
    const QString before = books();
    try {
        theirs.save({});
        ADD_FAILURE() << "a line of a deleted item was stored";
    } catch (const SlipRefused& e) {
        EXPECT_EQ(e.reason(), SlipRefused::Reason::ItemMissing);
        EXPECT_TRUE(e.message().contains(u"Y1 Yağ"_s)) << e.message().toStdString();
    }
    EXPECT_EQ(books(), before);

    typeQuantity(theirs, u"Y1"_s, 0);
    typeQuantity(theirs, u"M1"_s, 2);
    cards::CustomerCard customers(session);
    session.accounts().refresh();
    ASSERT_TRUE(session.accounts().locate(u"CariKod"_s, u"200"_s));
    prompter.answers = {true};
    ASSERT_TRUE(customers.removeCurrent());
    try {
        theirs.save({});
        ADD_FAILURE() << "a sale of a deleted customer was stored";
    } catch (const SlipRefused& e) {
        EXPECT_EQ(e.reason(), SlipRefused::Reason::AccountMissing);
        EXPECT_TRUE(e.message().contains(u"Belediye"_s)) << e.message().toStdString();
    }
    EXPECT_EQ(books(), before);
    theirs.finish();
}

TEST_P(LockOrder, ACustomerWhoseFirstSaleIsSavedWhileTheDeleteIsAskedIsNotDeleted) {
    Workstation other(store(), company);
    SlipEntry theirs(other.session, SlipKind::Sale);
    theirs.startNew();
    other.session.slipHeaders().setField(u"CariKod"_s, u"200"_s);
    other.session.slipHeaders().setField(u"CariUnv"_s, u"Belediye"_s);
    typeQuantity(theirs, u"M1"_s, 3);

    cards::CustomerCard card(session);
    session.accounts().refresh();
    ASSERT_TRUE(session.accounts().locate(u"CariKod"_s, u"200"_s));
    prompter.answers = {true};
    prompter.whileAsking = [&] { theirs.save({}); };
    EXPECT_FALSE(card.removeCurrent());
    prompter.whileAsking = {};
    EXPECT_EQ(prompter.texts(u"ask"_s), QStringList{cards::CustomerCard::kDeleteQuestion});
    EXPECT_EQ(prompter.last(), cards::CustomerCard::kMovedMeanwhile);
    EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM TBLCari WHERE CariKod='200'"_s), 1);
    theirs.finish();
}
