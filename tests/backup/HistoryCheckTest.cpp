// The change history's chain as "Veritabanını Denetle" and kalvo check see it, on both backends:
// records edited, deleted or added by hand, a link removed, a trigger dropped and a row written
// by another tool are each named; backups, restores and moves between the stores carry the
// history and its chain unchanged, with one record of the restore or move.
#include "Books.h"
#include "backup/CompanyCopies.h"
#include "backup/IntegrityCheck.h"
#include "db/ChangeHistory.h"
#include "db/DriverSupport.h"
#include "db/HistoryChain.h"
#include "support/TestStore.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace kalvo;
using namespace kalvo::backup;

namespace {

class HistoryCheck : public test::BackendTest {
protected:
    void SetUp() override {
        test::BackendTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        company = conn().company();
        test::fillBooks(conn());
    }
    // A statement run past the program: the standard sqlite3 tool with the program's extension
    // loaded, or a plain connection of the server's driver, as psql would.
    void byHand(const QString& sql) {
        if (GetParam() == db::Backend::Sqlite) {
            const QString sqlite3 = QStandardPaths::findExecutable(u"sqlite3"_s);
            if (sqlite3.isEmpty()) {
                // Without the tool: a plain driver connection with the program's functions.
                QSqlDatabase raw = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"elle"_s);
                raw.setDatabaseName(conn().database().databaseName());
                ASSERT_TRUE(raw.open());
                db::installFunctions(raw);
                QSqlQuery q(raw);
                ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
                q.finish();
                raw.close();
                raw = QSqlDatabase();
                QSqlDatabase::removeDatabase(u"elle"_s);
                return;
            }
            QProcess p;
            p.start(sqlite3,
                    {u"-bail"_s, u"-cmd"_s, u".load %1"_s.arg(QStringLiteral(KALVO_SQLITE_EXTENSION_PATH)),
                     conn().database().databaseName(), sql});
            ASSERT_TRUE(p.waitForFinished(30000));
            ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
            return;
        }
        QSqlDatabase raw = QSqlDatabase::addDatabase(u"QPSQL"_s, u"elle"_s);
        db::configurePostgres(raw, store().server(), store().user(), store().password(),
                              db::Dialect::companyDatabaseName(company));
        ASSERT_TRUE(raw.open()) << raw.lastError().text().toStdString();
        {
            QSqlQuery q(raw);
            ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        }
        raw.close();
        raw = QSqlDatabase();
        QSqlDatabase::removeDatabase(u"elle"_s);
    }
    QString checked() {
        const CheckReport report = checkCompany(conn());
        return report.problems.join(u'\n');
    }
    qint64 scalar(const QString& sql) { return conn().scalar(sql).toLongLong(); }
    QString company;
};
KALVO_BOTH_BACKENDS(HistoryCheck);

TEST_P(HistoryCheck, TheBooksOfEveryKindLeaveASoundChainAndItsSummary) {
    const CheckReport report = checkCompany(conn());
    EXPECT_TRUE(report.ok()) << report.text().toStdString();
    EXPECT_GT(scalar(u"SELECT COUNT(*) FROM TBLDegisiklik"_s), 20);
    const db::history::ChainState s = db::history::chainSummary(conn());
    EXPECT_EQ(s.lastHash.size(), 64);
    EXPECT_TRUE(report.text().contains(s.lastHash)) << report.text().toStdString();
    EXPECT_TRUE(report.text().contains(u"Değişiklik geçmişi: "_s));
}

// Texts needing every kind of escape in the canonical form (a control character written as
// \u00XX, a quote, a backslash, a tab) link and check alike: the link makes the form from the
// bytes as stored, the check from the values read back. A statement of two rows adds a record
// listing them.
TEST_P(HistoryCheck, TextsOfEveryEscapeLinkAsTheCheckReadsThem) {
    const QString odd = u"a\x01"
                        u"b\x1f\"c\\d\te\r\nİş"_s;
    conn().insert(u"TBLCari"_s, {u"CariKod"_s, u"CariUnv"_s, u"CariAdres"_s}, {u"9"_s, odd, odd}, u"Id"_s);
    conn().exec(u"UPDATE TBLCari SET CariAdres = :a WHERE CariKod IN ('1', '9')"_s, {{u"a"_s, odd + odd}});
    const CheckReport report = checkCompany(conn());
    EXPECT_TRUE(report.ok()) << report.text().toStdString();
}

TEST_P(HistoryCheck, WhatWasDoneByHandIsFound) {
    // The fourth link's records and the link itself.
    const qint64 link = scalar(u"SELECT Id FROM TBLDegisiklikZincir ORDER BY Id LIMIT 1 OFFSET 3"_s);
    const QString number =
        conn()
            .scalar(u"SELECT IslemNo FROM TBLDegisiklikZincir WHERE Id = :i"_s, {{u"i"_s, link}})
            .toString();
    const qint64 record =
        conn()
            .scalar(u"SELECT MIN(Id) FROM TBLDegisiklik WHERE IslemNo = :n"_s, {{u"n"_s, number}})
            .toLongLong();
    struct Case {
        const char* what;
        QString sql;
        QString found;
    };
    const QString id = QString::number(record);
    const QString linkId = QString::number(link);
    const std::vector<Case> cases = {
        {"a record changed", u"UPDATE TBLDegisiklik SET Kullanici = 'başkası' WHERE Id = %1"_s.arg(id),
         u"%1 numaralı halkanın kayıtları (kayıt %2"_s.arg(linkId, id)},
        {"a value changed",
         u"UPDATE TBLDegisiklik SET Yeni = replace(Yeni%1, '1', '9') WHERE Id = %2"_s.arg(
             GetParam() == db::Backend::Postgres ? u" COLLATE \"C\""_s : QString(), id),
         u"%1 numaralı halkanın kayıtları"_s.arg(linkId)},
        {"a record deleted", u"DELETE FROM TBLDegisiklik WHERE Id = %1"_s.arg(id),
         u"%1 numaralı halkanın kayıtları eksik ya da fazla"_s.arg(linkId)},
        {"a record added to a link",
         u"INSERT INTO TBLDegisiklik (Zaman, Kullanici, Tablo, Anahtar, Islem, Yeni, IslemNo) SELECT Zaman, "
         u"Kullanici, Tablo, Anahtar, Islem, Yeni, IslemNo FROM TBLDegisiklik WHERE Id = %1"_s.arg(id),
         u"%1 numaralı halkanın kayıtları eksik ya da fazla"_s.arg(linkId)},
        {"a link deleted", u"DELETE FROM TBLDegisiklikZincir WHERE Id = %1"_s.arg(linkId), u"kopuk"_s},
        {"a trigger dropped",
         GetParam() == db::Backend::Sqlite ? u"DROP TRIGGER kalvo_gecmis_TBLHesap_sil"_s
                                           : u"DROP TRIGGER kalvo_gecmis_sil ON TBLHesap"_s,
         u"tetikleyicisi eksik"_s},
        {"a trigger switched off",
         GetParam() == db::Backend::Sqlite ? u"DROP TRIGGER kalvo_gecmis_TBLCari_degistir; CREATE TRIGGER "
                                             u"kalvo_gecmis_TBLCari_degistir AFTER "
                                             u"UPDATE ON TBLCari WHEN 0 BEGIN SELECT 1; END"_s
                                           : u"ALTER TABLE TBLCari DISABLE TRIGGER kalvo_gecmis_degistir"_s,
         GetParam() == db::Backend::Sqlite ? u"tetikleyicisi değiştirilmiş"_s
                                           : u"tetikleyicisi kapatılmış"_s},
        {"an open debt sums' trigger dropped",
         GetParam() == db::Backend::Sqlite ? u"DROP TRIGGER kalvo_acikborc_sil"_s
                                           : u"DROP TRIGGER kalvo_acikborc_sil ON TBLHarDetay"_s,
         u"Açık borç toplamlarının tetikleyicisi eksik: kalvo_acikborc_sil"_s},
        {"an open debt sums' trigger switched off",
         GetParam() == db::Backend::Sqlite
             ? u"DROP TRIGGER kalvo_acikborc_ekle; CREATE TRIGGER kalvo_acikborc_ekle "
               u"AFTER INSERT ON TBLHarDetay WHEN 0 BEGIN SELECT 1; END"_s
             : u"ALTER TABLE TBLHarDetay DISABLE TRIGGER kalvo_acikborc_ekle"_s,
         u"Açık borç toplamlarının tetikleyicisi değiştirilmiş: kalvo_acikborc_ekle"_s},
        // A record listing several rows (the two groups written by one statement) found through
        // the key table: a row of it gone or moved hides the record from that row's history.
        {"a key row deleted",
         u"DELETE FROM TBLDegisiklikAnahtar WHERE Id = (SELECT MIN(Id) FROM TBLDegisiklikAnahtar)"_s,
         u"satırlar anahtar tablosunda (TBLDegisiklikAnahtar) eksik ya da farklı: kayıtta 2 satır"_s},
        {"a key row moved to another row",
         u"UPDATE TBLDegisiklikAnahtar SET Anahtar = Anahtar + 1000 WHERE Id = (SELECT MIN(Id) FROM "
         u"TBLDegisiklikAnahtar)"_s,
         u"eksik ya da farklı: kayıtta 2 satır"_s},
        {"a key row given to a record of one row",
         u"INSERT INTO TBLDegisiklikAnahtar (KayitId, Tablo, Anahtar) VALUES (%1, 'TBLCari', 1)"_s.arg(id),
         u"Anahtar tablosunda (TBLDegisiklikAnahtar) 1 satır, birden çok satırı listeleyen bir kayıt olmayan "
         u"%1 numaralı kayda bağlı"_s.arg(id)},
        {"a row written by another tool",
         u"INSERT INTO TBLHesap (CariKod, Borc, Tipi) VALUES ('100', 5000, 'Cari Borç')"_s,
         u"Zincire bağlı olmayan kayıt"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(checked(), QString());
        byHand(c.sql);
        const QString found = checked();
        EXPECT_TRUE(found.contains(c.found)) << found.toStdString();
        // Put back for the next case: a fresh company.
        conn().close();
        store().dropCompany(company);
        company = store().createAndOpen(conn());
        test::fillBooks(conn());
    }
}

// The copies keep the history as it was, link for link, and add one linked record of what was
// done; the chain of the copy checks out.
TEST_P(HistoryCheck, TheChainSurvivesBackupRestoreAndMovesBetweenTheStores) {
    const auto original = conn().select(u"SELECT * FROM TBLDegisiklik ORDER BY Id"_s);
    const auto links =
        conn().select(u"SELECT IslemNo, KayitSayisi, OncekiOzet, Ozet FROM TBLDegisiklikZincir "
                      u"ORDER BY Id"_s);
    auto carried = [&](db::Connection& copy, const QString& action) {
        const CheckReport report = checkCompany(copy);
        EXPECT_TRUE(report.ok()) << report.text().toStdString();
        const auto rows = copy.select(u"SELECT * FROM TBLDegisiklik ORDER BY Id"_s);
        ASSERT_GT(rows.rows.size(), original.rows.size());
        for (int i = 0; i < original.rows.size(); ++i) {
            EXPECT_EQ(db::history::canonicalRecord(rows, i), db::history::canonicalRecord(original, i));
        }
        const auto copiedLinks = copy.select(u"SELECT IslemNo, KayitSayisi, OncekiOzet, Ozet FROM "
                                             u"TBLDegisiklikZincir ORDER BY Id"_s);
        ASSERT_GT(copiedLinks.rows.size(), links.rows.size());
        EXPECT_EQ(copiedLinks.rows.mid(0, links.rows.size()), links.rows);
        EXPECT_EQ(rows.value(rows.rows.size() - 1, u"Islem"_s).toString(), action);
    };
    QTemporaryDir folder;
    Progress none;
    const CompanyRef source{store().server(), store().user(), store().password(), company};
    const QString backup = backupCompany(source, folder.path(), none);
    EXPECT_TRUE(backupHistorySummary(backup).contains(db::history::chainSummary(conn()).lastHash));
    for (db::Backend target : {db::Backend::Sqlite, db::Backend::Postgres}) {
        if (target == db::Backend::Postgres && !test::TestStore::postgresConfigured()) {
            continue;
        }
        SCOPED_TRACE(target == db::Backend::Sqlite ? "geri yükleme: gömülü" : "geri yükleme: sunucu");
        test::TestStore there(target);
        const QString restored = there.newCompanyName(u"Geri"_s);
        restoreCompany(backup, {there.server(), there.user(), there.password(), restored}, false, none);
        db::Connection copy;
        copy.open(there.server(), there.user(), there.password(), restored);
        carried(copy, db::ChangeHistory::eventAction(db::HistoryEvent::Restore));
    }
    if (GetParam() == db::Backend::Sqlite && test::TestStore::postgresConfigured()) {
        // embedded → PostgreSQL → embedded
        test::TestStore server(db::Backend::Postgres);
        const QString onServer = server.newCompanyName(u"Tasi"_s);
        copyCompany(source, {server.server(), server.user(), server.password(), onServer}, none);
        const QString back = store().newCompanyName(u"Don"_s);
        copyCompany({server.server(), server.user(), server.password(), onServer},
                    {store().server(), store().user(), store().password(), back}, none);
        db::Connection returned;
        returned.open(store().server(), store().user(), store().password(), back);
        carried(returned, db::ChangeHistory::eventAction(db::HistoryEvent::Move));
        EXPECT_EQ(returned.scalar(u"SELECT COUNT(*) FROM TBLDegisiklik WHERE Islem = 'Tasima'"_s).toInt(), 2);
    }
}

} // namespace

// The canonical form every link hashes, pinned: a change to it would break every chain kept.
TEST(HistoryCanonicalForm, IsSortedCompactAndLeavesNullsOut) {
    db::ResultSet rs;
    rs.columns = {u"Id"_s,      u"Zaman"_s, u"Kullanici"_s, u"IsIstasyonu"_s, u"Tablo"_s,
                  u"Anahtar"_s, u"Islem"_s, u"Eski"_s,      u"Yeni"_s,        u"IslemNo"_s};
    rs.rows = {{qint64(12), QDateTime(QDate(2026, 12, 13), QTime(15, 26, 31, 123), Qt::UTC), u"ayşe"_s,
                u"KASA-1"_s, u"TBLCari"_s, 7, u"Degisiklik"_s, u"{\"CariUnv\":\"A \\\"B\\\"\"}"_s,
                u"{\"CariUnv\":\"Ç\tD\"}"_s, u"ab12"_s},
               {qint64(13), u"2026-12-13 15:26:31.500"_s, QVariant(), QVariant(), QVariant(), QVariant(),
                u"GeriYukleme"_s, QVariant(), u"{}"_s, QVariant()}};
    EXPECT_EQ(
        db::history::canonicalRecord(rs, 0),
        QByteArray(R"({"Anahtar":7,"Eski":"{\"CariUnv\":\"A \\\"B\\\"\"}","Id":12,"IsIstasyonu":"KASA-1",)"
                   R"("Islem":"Degisiklik","IslemNo":"ab12","Kullanici":"ayşe","Tablo":"TBLCari",)"
                   R"("Yeni":"{\"CariUnv\":\"Ç\tD\"}","Zaman":"2026-12-13T15:26:31.123Z"})"));
    EXPECT_EQ(
        db::history::canonicalRecord(rs, 1),
        QByteArray(R"({"Id":13,"Islem":"GeriYukleme","Yeni":"{}","Zaman":"2026-12-13T15:26:31.500Z"})"));
    // Control characters by name or as \u00XX; the record as the embedded store's trigger hands it
    // over (bytes, the time as it writes it) gives the same form as its values read back.
    const QByteArray odd("a\x01"
                         "b\x1f\r\n\"\\");
    const QByteArray expected(
        R"({"Anahtar":5,"Id":14,"Islem":"Ekleme","IslemNo":"cd34","Kullanici":"a\u0001b\u001f\r\n\"\\",)"
        R"("Tablo":"TBLCari","Zaman":"2026-12-13T15:26:31.007Z"})");
    rs.rows.append({qint64(14), u"2026-12-13 15:26:31.007"_s, QString::fromUtf8(odd), QVariant(),
                    u"TBLCari"_s, 5, u"Ekleme"_s, QVariant(), QVariant(), u"cd34"_s});
    EXPECT_EQ(db::history::canonicalRecord(rs, 2), expected);
    db::history::StoredRecord stored;
    stored.id = 14;
    stored.anahtar = 5;
    stored.zaman = "2026-12-13 15:26:31.007";
    stored.kullanici = odd;
    stored.tablo = "TBLCari";
    stored.islem = "Ekleme";
    stored.islemNo = "cd34";
    EXPECT_EQ(db::history::canonicalRecord(stored), std::optional<QByteArray>(expected));
}
