// Two workstations on one company: a slip saved or deleted by one while the other has it open,
// two saves at once, and deleting slips (a collection gives back what it settled).
#include "SlipFixture.h"
#include "base/Error.h"
#include "slips/SlipDeletion.h"

#include <QSemaphore>
#include <QThread>
#include <atomic>

using namespace Qt::StringLiterals;
using namespace kalvo;
using namespace kalvo::slips;
using kalvo::test::Workstation;

class SlipWorkstations : public kalvo::test::SlipTest {
protected:
    // Opens slip id on a workstation's own sale entry.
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
    template <typename F> static SlipRefused::Reason refusal(F&& f) {
        try {
            f();
        } catch (const SlipRefused& e) {
            return e.reason();
        }
        ADD_FAILURE() << "not refused";
        return SlipRefused::Reason::NoCustomer;
    }
};
KALVO_BOTH_BACKENDS(SlipWorkstations);

TEST_P(SlipWorkstations, ASaveAfterAnotherUsersSaveOrDeleteIsRefused) {
    const int id = saveNew(SlipKind::Sale, {{u"M1"_s, 10}, {u"B1"_s, 2}});
    Workstation other(store(), company);
    SlipEntry theirs(other.session, SlipKind::Sale);

    // A opens, B opens and saves, A saves: A is refused and B's slip stands alone.
    selectSlip(id);
    sale->openCurrent();
    typeQuantity(*sale, u"M1"_s, 1);
    openOn(other.session, theirs, id);
    typeQuantity(theirs, u"B1"_s, 5);
    theirs.save({});
    const QString afterTheirs = books();
    EXPECT_EQ(refusal([&] { sale->save({}); }), SlipRefused::Reason::ChangedElsewhere);
    EXPECT_EQ(books(), afterTheirs);
    EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM TBLHesap WHERE KaynakId=:id"_s, {{u"id"_s, id}}), 1);
    sale->finish();

    // A opens, B deletes, A saves: refused, and no entry or line is left without its slip.
    selectSlip(id);
    sale->openCurrent();
    typeQuantity(*sale, u"M1"_s, 3);
    other.session.slipHeaders().refresh();
    ASSERT_TRUE(other.session.slipHeaders().locate(u"Id"_s, id));
    SlipDeletion::remove(other.session.connection(), SlipEntry::headerRow(other.session.slipHeaders()));
    EXPECT_EQ(refusal([&] { sale->save({}); }), SlipRefused::Reason::DeletedElsewhere);
    EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM TBLHarDetay"_s) +
                  scalarInt(u"SELECT COUNT(*) FROM TBLHesap"_s) +
                  scalarInt(u"SELECT COUNT(*) FROM TBLHareket"_s),
              0);
    sale->finish();
}

TEST_P(SlipWorkstations, TwoSavesAtOnceDoNotInterleave) {
    // B opens the slip, then A's save takes the header's lock and B's save starts (in another
    // thread, with its own connection) while A still holds it. B must wait for A and then be
    // refused: without the lock both would write lines and ledger entries.
    const int id = saveNew(SlipKind::Sale, {{u"M1"_s, 10}});
    selectSlip(id);
    sale->openCurrent();
    typeQuantity(*sale, u"M1"_s, 7);

    QSemaphore opened;
    QSemaphore go;
    std::atomic<int> theirOutcome{-1};
    std::unique_ptr<QThread> theirThread(QThread::create([&] {
        Workstation other(store(), company);
        other.session.connection().setBusyTimeout(30000);
        SlipEntry theirs(other.session, SlipKind::Sale);
        openOn(other.session, theirs, id);
        typeQuantity(theirs, u"M1"_s, 2);
        opened.release();
        go.acquire();
        try {
            theirs.save({});
            theirOutcome = 0;
        } catch (const SlipRefused& e) {
            theirOutcome = e.reason() == SlipRefused::Reason::ChangedElsewhere ? 1 : 2;
        } catch (const Error& e) {
            qWarning("%s", e.what());
            theirOutcome = 3;
        }
        theirs.finish();
    }));
    theirThread->start();
    ASSERT_TRUE(opened.tryAcquire(1, 60000));
    bool fired = false;
    db().setStatementHook([&](const QString& sql) {
        if (!fired && sql.startsWith(u"UPDATE TBLHareket"_s)) {
            // A holds the lock from here to its commit: let B run into it.
            fired = true;
            go.release();
            QThread::msleep(300);
        }
    });
    sale->save({});
    db().setStatementHook({});
    EXPECT_TRUE(fired);
    if (!fired) {
        go.release();
    }
    theirThread->wait();
    EXPECT_EQ(theirOutcome.load(), 1);
    EXPECT_EQ(rows(u"SELECT StokCikan FROM TBLHarDetay"_s), u"7"_s);
    EXPECT_EQ(rows(u"SELECT Borc, KaynakAdi FROM TBLHesap"_s), u"17.5|SHForm1"_s);
}

TEST_P(SlipWorkstations, DeletingASlipTakesItsLinesAndEntriesUnlessACollectionSettledThem) {
    const int settledSale = saveNew(SlipKind::Sale, {{u"M1"_s, 10}});
    const int openSale = saveNew(SlipKind::Sale, {{u"B1"_s, 2}});
    const int kept = saveNew(SlipKind::Purchase, {{u"B1"_s, 1}});
    const int collection = addCollection();
    settleLine(settledSale, u"M1"_s, 4, collection);

    // The collection's credit and allocation need the sale: it stays until they are reversed.
    const QString before = books();
    selectSlip(settledSale);
    try {
        SlipDeletion::remove(db(), SlipEntry::headerRow(session.slipHeaders()));
        ADD_FAILURE() << "a settled sale was deleted";
    } catch (const SlipRefused& e) {
        EXPECT_EQ(e.reason(), SlipRefused::Reason::SettledLines);
        EXPECT_TRUE(e.message().contains(u"%1 nolu tahsilat fişi"_s.arg(collection, 6, 10, QChar(u'0'))))
            << e.message().toStdString();
    }
    EXPECT_EQ(books(), before);

    selectSlip(openSale);
    SlipDeletion::remove(db(), SlipEntry::headerRow(session.slipHeaders()));
    EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM TBLHarDetay WHERE RefId=:id"_s, {{u"id"_s, openSale}}), 0);
    EXPECT_EQ(rows(u"SELECT KaynakId, KaynakAdi FROM TBLHesap ORDER BY Id"_s),
              u"%1|SHForm1\n%2|AHForm1\n%3|THForm1"_s.arg(settledSale).arg(kept).arg(collection));
    EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM TBLHareket"_s), 3);
}

TEST_P(SlipWorkstations, DeletingTheNewestCollectionGivesBackWhatItSettled) {
    const int a = saveNew(SlipKind::Sale, {{u"M1"_s, 10}, {u"B1"_s, 3}});
    const int b = saveNew(SlipKind::Sale, {{u"M1"_s, 5}});
    const QString beforeCollection = rows(u"SELECT * FROM TBLHarDetay ORDER BY Id"_s);
    const int older = addCollection(u"Silinemez:07.03.2018"_s);
    const int newest = addCollection();
    settleLine(a, u"M1"_s, 10, newest);
    settleLine(b, u"M1"_s, 2, newest);
    settleLine(a, u"B1"_s, 1, older);

    // The older one is refused, also when the list still shows it as deletable.
    selectSlip(older);
    QVariantHash shown = SlipEntry::headerRow(session.slipHeaders());
    shown[u"ModiInf"_s] = QVariant();
    EXPECT_EQ(refusal([&] { SlipDeletion::remove(db(), shown); }), SlipRefused::Reason::LockedCollection);

    // A list read before another user changed the collection refuses too.
    selectSlip(newest);
    shown = SlipEntry::headerRow(session.slipHeaders());
    db().exec(u"UPDATE TBLHareket SET Aciklama='x' WHERE Id=:id"_s, {{u"id"_s, newest}});
    EXPECT_EQ(refusal([&] { SlipDeletion::remove(db(), shown); }), SlipRefused::Reason::ChangedElsewhere);

    selectSlip(newest);
    SlipDeletion::remove(db(), SlipEntry::headerRow(session.slipHeaders()));
    EXPECT_EQ(rows(u"SELECT Id, StokKMiktar, KaynakId, KaynakAdi, OncekiMiktar, OncekiBFiyat, OncekiTutar, "
                   u"OncekiKdv, "
                   u"StokBTutar FROM TBLHarDetay WHERE StokKod='M1' AND IslemTuru='Satış' ORDER BY Id"_s)
                  .split(u'\n')
                  .size(),
              2);
    EXPECT_EQ(rows(u"SELECT StokKMiktar, KaynakId, KaynakAdi, OncekiMiktar, OncekiBFiyat, StokBTutar FROM "
                   u"TBLHarDetay "
                   u"WHERE StokKod='M1' AND IslemTuru='Satış' ORDER BY Id"_s),
              u"0|∅|THForm1|0|∅|25\n0|∅|THForm1|0|∅|12.5"_s);
    // The line the older collection settled is untouched; the newest one's rows are gone.
    EXPECT_EQ(rows(u"SELECT StokKMiktar, KaynakId FROM TBLHarDetay WHERE StokKod='B1'"_s),
              u"1|%1"_s.arg(older));
    EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM TBLHarDetay WHERE RefId=:id"_s, {{u"id"_s, newest}}), 0);
    EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM TBLHesap WHERE KaynakId=:id"_s, {{u"id"_s, newest}}), 0);
    EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM TBLHareket WHERE Id=:id"_s, {{u"id"_s, newest}}), 0);
    Q_UNUSED(beforeCollection);
}

TEST_P(SlipWorkstations, AFailedDeleteDeletesNothing) {
    const int sale1 = saveNew(SlipKind::Sale, {{u"M1"_s, 10}});
    const int collection = addCollection();
    settleLine(sale1, u"M1"_s, 4, collection);
    selectSlip(collection);
    const QVariantHash shown = SlipEntry::headerRow(session.slipHeaders());
    const QString before = books();
    for (int failAt = 1;; ++failAt) {
        int seen = 0;
        db().setStatementHook([&](const QString&) {
            if (++seen == failAt) {
                throw Error(u"test"_s);
            }
        });
        try {
            SlipDeletion::remove(db(), shown);
            break;
        } catch (const Error&) {
            db().setStatementHook({});
            ASSERT_EQ(books(), before) << failAt;
        }
    }
    db().setStatementHook({});
    EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM TBLHareket"_s), 1);
}

TEST_P(SlipWorkstations, OpeningShowsTheSlipAsStoredNow) {
    const int id = saveNew(SlipKind::Sale, {{u"M1"_s, 10}});
    selectSlip(id);
    Workstation other(store(), company);

    // Changed by another user after this list was read: the window shows, and saves over, what
    // is stored now.
    other.session.connection().exec(u"UPDATE TBLHareket SET Aciklama='Kamyon' WHERE Id=:id"_s,
                                    {{u"id"_s, id}});
    sale->openCurrent();
    EXPECT_EQ(session.slipHeaders().field(u"Id"_s).toInt(), id);
    EXPECT_EQ(session.slipHeaders().field(u"Aciklama"_s).toString(), u"Kamyon"_s);
    typeQuantity(*sale, u"M1"_s, 4);
    EXPECT_EQ(sale->save({}).total, Money::fromWhole(10));
    EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM TBLHareket WHERE Aciklama='Kamyon'"_s), 1);

    // Deleted by another user: refused, and nothing is left open.
    selectSlip(id);
    other.session.connection().exec(u"DELETE FROM TBLHareket WHERE Id=:id"_s, {{u"id"_s, id}});
    EXPECT_EQ(refusal([&] { sale->openCurrent(); }), SlipRefused::Reason::DeletedElsewhere);
    EXPECT_FALSE(sale->isActive());
}
