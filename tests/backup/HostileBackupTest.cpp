// Backups from outside, built here the way a crafted or damaged file would be: whatever SQL
// they carry never reaches a company and never runs (not during the restore, not at a later
// save), a damaged or structurally wrong one is refused in Turkish, and the books restored are
// exactly the backup's rows.
#include "Books.h"
#include "backup/CompanyCopies.h"
#include "backup/IntegrityCheck.h"
#include "backup/RawStores.h"
#include "base/Error.h"
#include "db/ChangeHistory.h"
#include "db/CompanyStore.h"
#include "db/Dataset.h"
#include "db/Schema.h"
#include "support/OpenDebtRecount.h"
#include "support/TestStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace kalvo;
using namespace kalvo::backup;

namespace {

class Hostile : public test::BackendTest {
protected:
    void SetUp() override {
        test::BackendTest::SetUp();
        if (!IsSkipped() && !HasFatalFailure()) {
            test::fillBooks(conn());
        }
    }
    CompanyRef ref(const QString& company) {
        return {store().server(), store().user(), store().password(), company};
    }
    // A backup of the books with the statements run on it afterwards.
    QString craftedBackup(const QStringList& statements) {
        Progress none;
        const QString path = backupCompany(ref(conn().company()), m_out.path(), none);
        const QString crafted = m_out.path() + u"/crafted_%1.db"_s.arg(++m_count);
        EXPECT_TRUE(QFile::rename(path, crafted));
        SqliteHandle f(crafted, SqliteHandle::Mode::ReadWrite);
        // The program's own history triggers first, so that every crafted change applies (they
        // never reach a company from a backup anyway: the restore makes its own).
        for (const db::ChangeHistory::Trigger& t : db::ChangeHistory::triggers(db::Backend::Sqlite)) {
            f.exec(u"DROP TRIGGER IF EXISTS %1"_s.arg(t.name));
        }
        for (const QString& s : statements) {
            f.exec(s);
        }
        return crafted;
    }
    // Restores as a new company; the message of the refusal, or empty when restored.
    QString restore(const QString& path, const QString& company) {
        Progress none;
        try {
            restoreCompany(path, ref(company), false, none);
        } catch (const Error& e) {
            return e.message();
        }
        return {};
    }
    int objectsOf(db::Connection& c) {
        if (c.backend() == db::Backend::Sqlite) {
            return c
                .scalar(
                    u"SELECT COUNT(*) FROM sqlite_master WHERE (type IN ('trigger', 'view') AND name NOT "
                    u"LIKE 'kalvo^_gecmis^_%' ESCAPE '^' AND name NOT LIKE 'kalvo^_arama^_%' ESCAPE '^' AND "
                    u"name NOT LIKE 'kalvo^_acikborc^_%' ESCAPE '^') OR name = 'Fazla'"_s)
                .toInt();
        }
        return c
            .scalar(
                u"SELECT (SELECT COUNT(*) FROM pg_trigger WHERE NOT tgisinternal AND tgname NOT "
                u"LIKE 'kalvo^_gecmis^_%' ESCAPE '^' AND tgname NOT LIKE 'kalvo^_acikborc^_%' ESCAPE '^') + "
                u"(SELECT COUNT(*) "
                u"FROM pg_views WHERE schemaname = current_schema()) + (SELECT COUNT(*) FROM "
                u"pg_tables WHERE tablename = 'fazla')"_s)
            .toInt();
    }
    QTemporaryDir m_out;
    int m_count = 0;
};
KALVO_BOTH_BACKENDS(Hostile);

const QStringList kTriggers{
    // Every later sale books ten times its amount.
    u"CREATE TRIGGER Onkat AFTER INSERT ON TBLHesap BEGIN UPDATE TBLHesap SET Borc = Borc * 10 WHERE Id = "
    u"new.Id; END"_s,
    // The first stock card save empties the ledger.
    u"CREATE TRIGGER Bos AFTER UPDATE ON TBLStok BEGIN DELETE FROM TBLHesap; END"_s,
    // The restore's own login insert deletes half the ledger.
    u"CREATE TRIGGER Yarim BEFORE INSERT ON KalvoKullanici BEGIN DELETE FROM TBLHesap WHERE Id % 2 = 0; END"_s,
    u"CREATE TRIGGER Yarim2 AFTER DELETE ON KalvoKullanici BEGIN DELETE FROM TBLHesap WHERE Id % 2 = 1; END"_s,
    // An upgrade step's rewrite of old dates deletes lines and settles others beyond their quantity.
    u"CREATE TRIGGER Tarih AFTER UPDATE ON TBLHesap BEGIN DELETE FROM TBLHarDetay; END"_s,
    u"CREATE TRIGGER Fazla1 AFTER UPDATE ON TBLHarDetay BEGIN UPDATE TBLHarDetay SET StokKMiktar = "
    u"StokMiktar * 3; END"_s,
    // A view standing in for a table, with an INSTEAD OF trigger.
    u"CREATE VIEW Gorunum AS SELECT * FROM TBLHesap"_s,
    u"CREATE TRIGGER Yerine INSTEAD OF INSERT ON Gorunum BEGIN DELETE FROM TBLHesap; END"_s,
    u"CREATE TABLE Fazla (x)"_s,
    // The open debt's sums: rows of the backup's own, and a trigger under the program's name that
    // empties the ledger with the first line saved.
    u"INSERT INTO TBLAcikBorc (CariId, StkId, StokKod, Miktar, Satir) VALUES (987654, 0, 'Z', 1000, 1)"_s,
    u"UPDATE TBLAcikBorc SET Miktar = Miktar * 1000"_s,
    u"DROP TRIGGER kalvo_acikborc_ekle"_s,
    u"CREATE TRIGGER kalvo_acikborc_ekle AFTER INSERT ON TBLHarDetay BEGIN DELETE FROM TBLHesap; END"_s,
};

TEST_P(Hostile, TriggersViewsAndExtraTablesNeverReachOrRunAndTheBooksAreExact) {
    const auto books = test::dumpRows(conn());
    const auto balances = test::balances(conn());
    // Also as an older release's backup, whose upgrade rewrites the ledger's dates.
    QStringList older{u"DROP TABLE TBLCariEk"_s, u"DROP INDEX UX_TBLFiyat_1"_s,
                      u"UPDATE KalvoSurum SET Surum = 1"_s,
                      u"UPDATE TBLHesap SET Tarih = replace(Tarih, ' ', 'T') WHERE Id = 1"_s};
    older << kTriggers;
    for (const QStringList& statements : {kTriggers, older}) {
        const bool old = statements.size() > kTriggers.size();
        const QString company = store().newCompanyName(u"Geri"_s);
        ASSERT_EQ(restore(craftedBackup(statements), company), QString());
        db::Connection c;
        c.open(store().server(), store().user(), store().password(), company);
        EXPECT_EQ(objectsOf(c), 0);
        auto expected = books;
        auto got = test::dumpRows(c);
        if (old) {
            expected.remove(u"TBLCariEk"_s);
            got.remove(u"TBLCariEk"_s);
        }
        EXPECT_EQ(got, expected) << "older: " << old;
        EXPECT_EQ(test::balances(c), balances);
        EXPECT_EQ(test::openDebtDifferences(c), QStringList()) << "older: " << old;

        // Later saves book what they are given.
        const int before = c.scalar(u"SELECT COUNT(*) FROM TBLHesap"_s).toInt();
        const int slip = test::saveSale(c, u"1"_s, 2, 5);
        EXPECT_EQ(c.scalar(u"SELECT Borc FROM TBLHesap WHERE KaynakId = :p AND KaynakAdi = 'SHForm1'"_s,
                           {{u"p"_s, slip}})
                      .toDouble(),
                  10.0);
        c.exec(u"UPDATE TBLStok SET StkAciklama = 'Benzin'"_s);
        EXPECT_EQ(c.scalar(u"SELECT COUNT(*) FROM TBLHesap"_s).toInt(), before + 1);
        EXPECT_EQ(test::openDebtDifferences(c), QStringList()) << "older: " << old;
        EXPECT_TRUE(checkCompany(c).ok()) << checkCompany(c).text().toStdString();
    }
}

TEST_P(Hostile, DamagedAndStructurallyWrongBackupsAreRefusedInTurkish) {
    struct Case {
        const char* what;
        QStringList statements;
        QString message;
    };
    const std::vector<Case> cases{
        {"no ledger", {u"DROP TABLE TBLHesap"_s}, u"TBLHesap tablosu"_s},
        {"ledger as a view",
         {u"ALTER TABLE TBLHesap RENAME TO Eski"_s, u"CREATE VIEW TBLHesap AS SELECT * FROM Eski"_s},
         u"TBLHesap tablosu"_s},
        {"no Alacak",
         {u"DROP INDEX IX_TBLHesap_5"_s, u"ALTER TABLE TBLHesap DROP COLUMN Alacak"_s},
         u"TBLHesap tablosunun Alacak sütunu"_s},
        {"sequence at 2^63-1",
         {u"UPDATE sqlite_sequence SET seq = 9223372036854775807 WHERE name = 'TBLStok'"_s},
         u"TBLStok tablosunun numara sayacı"_s},
        {"key past 32 bits", {u"UPDATE TBLHareket SET Id = 2147483648 WHERE Id = 1"_s}, u"kayıt numarası"_s},
        {"amount of 1e300", {u"UPDATE TBLHesap SET Borc = 1e300 WHERE Id = 1"_s}, u"Id 1 satırında Borc"_s},
        // The slip-line index says lines belong to other slips than they do.
        {"index against its table",
         {u"PRAGMA writable_schema = ON"_s,
          u"UPDATE sqlite_master SET sql = 'CREATE INDEX IX_TBLHarDetay_1 ON TBLHarDetay (StokMiktar)' WHERE "
          u"name = 'IX_TBLHarDetay_1'"_s},
         u"Yedek dosyası bozuk"_s},
    };
    for (const Case& c : cases) {
        const QString company = store().newCompanyName(u"Bozuk"_s);
        const QString message = restore(craftedBackup(c.statements), company);
        EXPECT_TRUE(message.contains(c.message)) << c.what << ": " << message.toStdString();
        EXPECT_FALSE(db::CompanyStore(store().server(), store().user(), store().password()).find(company))
            << c.what;
    }
}

// A name read back from a database goes into no statement: a column named like SQL is refused,
// and no row of the table changes.
TEST_P(Hostile, AColumnNamedLikeSqlRewritesNoRow) {
    conn().insert(u"TBLStok"_s, {u"StkKodu"_s, u"StkKdv"_s}, {u"BNZ"_s, 8}, u"StkId"_s);
    const QString column =
        conn().backend() == db::Backend::Sqlite ? u"\"StkKdv OR 1=1 --\""_s : u"\"stkkdv or 1=1 --\""_s;
    conn().exec(u"ALTER TABLE TBLStok ADD COLUMN %1 INTEGER"_s.arg(column));
    const auto before = test::dumpRows(conn());
    db::Dataset ds(conn(), u"qStkDB1"_s);
    ds.setSql(u"Select * From TBLStok Order By StkId"_s);
    ds.open();
    ds.edit();
    ds.setField(u"StkKdv"_s, 1);
    EXPECT_THROW(ds.post(), Error);
    ds.cancel();
    EXPECT_EQ(test::dumpRows(conn()), before);
}

TEST_P(Hostile, AKeyPastThirtyTwoBitsIsRefusedNotCut) {
    if (conn().backend() == db::Backend::Sqlite) {
        conn().exec(u"UPDATE sqlite_sequence SET seq = 2147483647 WHERE name = 'TBLHareket'"_s);
    } else {
        conn().exec(u"SELECT setval(pg_get_serial_sequence('tblhareket', 'id'), 2147483647)"_s);
    }
    const int slips = conn().scalar(u"SELECT COUNT(*) FROM TBLHareket"_s).toInt();
    EXPECT_THROW(test::saveSale(conn(), u"1"_s, 1, 1), Error);
    EXPECT_EQ(conn().scalar(u"SELECT COUNT(*) FROM TBLHareket"_s).toInt(), slips);
    EXPECT_EQ(conn().scalar(u"SELECT COUNT(*) FROM TBLHarDetay WHERE RefId < 0"_s).toInt(), 0);
}

} // namespace
