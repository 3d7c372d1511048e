// Two workstations on one company, as two real connections in one test, interleaved by hand:
// two edits of one row, a delete under an edit, a commit that fails. (Two price saves of one day:
// tests/cards/StockCardTest.cpp.)
#include "base/Error.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/DriverSupport.h"
#include "support/TestStore.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;
using namespace kalvo;
using namespace kalvo::db;
using kalvo::test::BackendTest;

namespace {

QString messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.message();
    }
    return {};
}

} // namespace

class TwoWorkstations : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped() || HasFailure()) {
            return;
        }
        for (int i = 1; i <= 3; ++i) {
            conn().exec(
                u"INSERT INTO TBLStok (StkKodu, StkAciklama, StkSatis, StkMiktar) VALUES (:k, :a, :s, :m)"_s,
                {{u"k"_s, u"0%1"_s.arg(i)},
                 {u"a"_s, u"Ürün %1"_s.arg(i)},
                 {u"s"_s, 10.0 * i},
                 {u"m"_s, 0.1 + 0.2}});
        }
        other.open(store().server(), store().user(), store().password(), conn().company());
    }
    std::unique_ptr<Dataset> stock(Connection& c) {
        auto ds = std::make_unique<Dataset>(c, u"qStkDB1"_s);
        ds->setSql(u"Select * From TBLStok Order By StkKodu"_s);
        ds->open();
        return ds;
    }
    QVariant stored(const QString& column, const QString& code = u"02"_s) {
        return conn().scalar(u"SELECT %1 FROM TBLStok WHERE StkKodu = :k"_s.arg(column), {{u"k"_s, code}});
    }
    Connection other;
};
KALVO_BOTH_BACKENDS(TwoWorkstations);

TEST_P(TwoWorkstations, TheSecondOfTwoEditsIsToldAndKeepsWhatItTyped) {
    auto a = stock(conn());
    auto b = stock(other);
    a->setCurrentRow(1);
    b->setCurrentRow(1);
    a->setField(u"StkAciklama"_s, u"Motorin"_s);
    b->setField(u"StkSatis"_s, 41.5);
    b->setField(u"StkAciklama"_s, u"benzin"_s);
    a->post();
    EXPECT_EQ(messageOf([&] { b->post(); }), Dataset::kChangedElsewhere);
    // B still edits, now over the row as A left it, with its own values kept.
    EXPECT_EQ(b->state(), Dataset::State::Edit);
    EXPECT_EQ(b->field(u"StkAciklama"_s).toString(), u"benzin"_s);
    EXPECT_EQ(b->field(u"StkSatis"_s).toDouble(), 41.5);
    EXPECT_EQ(stored(u"StkAciklama"_s).toString(), u"Motorin"_s);
    b->post(); // knowingly, over A's change
    EXPECT_EQ(stored(u"StkAciklama"_s).toString(), u"benzin"_s);
    EXPECT_EQ(stored(u"StkSatis"_s).toDouble(), 41.5);

    // A change of case only is a change; a row untouched since read posts, whatever its
    // floating-point quantity (0.1 + 0.2) or amount.
    a->setField(u"StkSatis"_s, 1.0);
    EXPECT_EQ(messageOf([&] { a->post(); }), Dataset::kChangedElsewhere);
    a->cancel();
    b->setCurrentRow(2);
    b->setField(u"StkAciklama"_s, u"ÜRÜN 3"_s);
    b->post();
    a->setCurrentRow(2);
    a->setField(u"StkMiktar"_s, 5.0);
    EXPECT_EQ(messageOf([&] { a->post(); }), Dataset::kChangedElsewhere);
    a->post();
    EXPECT_EQ(stored(u"StkAciklama"_s, u"03"_s).toString(), u"ÜRÜN 3"_s);
    a->setCurrentRow(0);
    a->setField(u"StkKodu"_s, u"04"_s); // moves to the end
    EXPECT_NO_THROW(a->post());
    EXPECT_EQ(a->currentRow(), 2);
}

TEST_P(TwoWorkstations, AnEditOfARowDeletedElsewhereWaitsAsANewRow) {
    auto a = stock(conn());
    a->setCurrentRow(1);
    a->setField(u"StkAciklama"_s, u"Motorin"_s);
    other.exec(u"DELETE FROM TBLStok WHERE StkKodu = '02'"_s);
    EXPECT_EQ(messageOf([&] { a->post(); }), Dataset::kDeletedElsewhere);
    EXPECT_EQ(a->state(), Dataset::State::Insert);
    EXPECT_EQ(a->rowCount(), 3); // two stored rows and the one waiting
    EXPECT_EQ(a->field(u"StkAciklama"_s).toString(), u"Motorin"_s);
    EXPECT_TRUE(a->field(u"StkId"_s).isNull());
    a->post(); // stored again, as a new row
    EXPECT_EQ(stored(u"StkAciklama"_s).toString(), u"Motorin"_s);
    EXPECT_EQ(stored(u"StkSatis"_s).toDouble(), 20.0);

    // Cancelling instead leaves it deleted.
    a->setCurrentRow(0);
    a->setField(u"StkAciklama"_s, u"Benzin"_s);
    other.exec(u"DELETE FROM TBLStok WHERE StkKodu = '01'"_s);
    EXPECT_EQ(messageOf([&] { a->post(); }), Dataset::kDeletedElsewhere);
    a->cancel();
    EXPECT_EQ(a->rowCount(), 2);
    EXPECT_FALSE(stored(u"StkId"_s, u"01"_s).isValid());
}

TEST_P(TwoWorkstations, AFailedCommitRollsBackAndLeavesBothConnectionsUsable) {
    if (GetParam() == Backend::Sqlite) {
        EXPECT_EQ(conn().scalar(u"PRAGMA journal_mode"_s).toString(), u"wal"_s);
        // In WAL a reader does not hold up a writer's commit.
        {
            QSqlQuery reading(other.database());
            ASSERT_TRUE(reading.exec(u"BEGIN"_s));
            ASSERT_TRUE(reading.exec(u"SELECT COUNT(*) FROM TBLStok"_s) && reading.next());
            Transaction t(conn());
            conn().exec(u"UPDATE TBLStok SET StkMiktar = 1 WHERE StkKodu = '01'"_s);
            EXPECT_NO_THROW(t.commit());
            reading.finish();
            reading.exec(u"COMMIT"_s);
        }
        // Without WAL (a file where it cannot be had) a reader makes the COMMIT busy.
        other.close();
        conn().exec(u"PRAGMA journal_mode=DELETE"_s);
        conn().setBusyTimeout(200);
        QSqlDatabase reader = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"kalvo-test-reader"_s);
        reader.setDatabaseName(conn().database().databaseName());
        ASSERT_TRUE(reader.open());
        db::installFunctions(reader); // another program, with the functions the schema calls
        {
            QSqlQuery r(reader);
            ASSERT_TRUE(r.exec(u"BEGIN"_s));
            ASSERT_TRUE(r.exec(u"SELECT COUNT(*) FROM TBLGrup"_s) && r.next());
            Transaction t(conn());
            conn().exec(u"INSERT INTO TBLGrup (Grup) VALUES ('Yarım')"_s);
            const QString message = messageOf([&] { t.commit(); });
            EXPECT_TRUE(message.startsWith(u"Kayıt tamamlanamadı"_s)) << message.toStdString();
            EXPECT_EQ(conn().transactionDepth(), 0);
            r.finish();
            ASSERT_TRUE(r.exec(u"COMMIT"_s));
            // The reader can write: nothing of the failed transaction holds the file.
            EXPECT_TRUE(r.exec(u"INSERT INTO TBLGrup (Grup) VALUES ('Öteki')"_s))
                << r.lastError().text().toStdString();
        }
        reader.close();
        reader = QSqlDatabase();
        QSqlDatabase::removeDatabase(u"kalvo-test-reader"_s);
    } else {
        // A check made at COMMIT fails; the row lock of the failed transaction must not stay.
        conn().exec(u"CREATE TEMP TABLE kalvo_erteli (k integer UNIQUE DEFERRABLE INITIALLY DEFERRED)"_s);
        conn().exec(u"INSERT INTO kalvo_erteli (k) VALUES (1)"_s);
        other.exec(u"SET lock_timeout = '3s'"_s);
        {
            Transaction t(conn());
            conn().exec(u"UPDATE TBLStok SET StkMiktar = 9 WHERE StkKodu = '01'"_s);
            conn().exec(u"INSERT INTO kalvo_erteli (k) VALUES (1)"_s);
            const QString message = messageOf([&] { t.commit(); });
            EXPECT_TRUE(message.startsWith(u"Kayıt tamamlanamadı"_s)) << message.toStdString();
        }
        EXPECT_EQ(conn().transactionDepth(), 0);
        EXPECT_NO_THROW(other.exec(u"UPDATE TBLStok SET StkMiktar = 2 WHERE StkKodu = '01'"_s));
        EXPECT_NE(stored(u"StkMiktar"_s, u"01"_s).toDouble(), 9.0);
    }
    // The connection goes on: a new transaction stores its work.
    Transaction again(conn());
    conn().exec(u"INSERT INTO TBLGrup (Grup) VALUES ('Sonra')"_s);
    again.commit();
    EXPECT_EQ(conn().scalar(u"SELECT COUNT(*) FROM TBLGrup WHERE Grup = 'Yarım'"_s).toInt(), 0);
    EXPECT_EQ(conn().scalar(u"SELECT COUNT(*) FROM TBLGrup WHERE Grup = 'Sonra'"_s).toInt(), 1);
}
