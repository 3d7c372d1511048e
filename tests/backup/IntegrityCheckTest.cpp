// The integrity check names each broken rule of the books with the rows concerned, and finds
// nothing in sound books.
#include "backup/IntegrityCheck.h"
#include "Books.h"
#include "base/Error.h"
#include "support/TestStore.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;
using namespace kalvo;

namespace {

class Check : public test::BackendTest {};
KALVO_BOTH_BACKENDS(Check);

TEST_P(Check, EachBrokenRuleIsNamedWithItsRows) {
    test::fillBooks(conn());
    ASSERT_TRUE(backup::checkCompany(conn()).ok()) << backup::checkCompany(conn()).text().toStdString();

    // Three sales to customer 2. In the matching save in the other test, a quantity of 2 at price
    // 5 books 10, so 3 × 4 here gives the 12,00 slip total named in the second case; `other` gets
    // an extra ledger row and `lost` loses its slip.
    const int sale = test::saveSale(conn(), u"2"_s, 3, 4);
    const int other = test::saveSale(conn(), u"2"_s, 5, 6);
    const int lost = test::saveSale(conn(), u"2"_s, 1, 1);
    const struct {
        QString breakIt;
        QString expected;
    } cases[] = {
        {u"UPDATE TBLHarDetay SET StokKMiktar = -1 WHERE RefId = %1"_s.arg(sale),
         u"tahsil edilen sıfırın altında"_s},
        {u"UPDATE TBLHesap SET Borc = 1 WHERE KaynakId = %1"_s.arg(sale),
         u"Satış fişi %1 (cari 2): cari hareketi 1,00 tutarında, fiş toplamı 12,00."_s.arg(sale)},
        {u"INSERT INTO TBLHesap (KaynakId, KaynakAdi, Borc) VALUES (%1, 'SHForm1', 30)"_s.arg(other),
         u"Satış fişi %1 (cari 2): 2 cari hareketi var"_s.arg(other)},
        {u"DELETE FROM TBLHareket WHERE Id = %1"_s.arg(lost), u"olmayan bir fişe (%1) bağlı."_s.arg(lost)},
        {u"DELETE FROM UndoTBL WHERE Id = (SELECT MIN(Id) FROM UndoTBL)"_s,
         u"için geri alma kaydı (UndoTBL) yok."_s},
        {u"UPDATE TBLHareket SET IslemTuru = 'Satış' WHERE IslemTuru = 'Tahsilat'"_s,
         u"bağlı olduğu tahsilat fişi"_s},
        {u"INSERT INTO TBLHareket (CariKod, IslemTuru, Toplam) VALUES ('1', 'Tahsilat', 0), ('1', 'Tahsilat', 0)"_s,
         u"Cari 1: silinebilir 2 tahsilat var"_s},
        // The open quantities kept per account and item, edited by hand.
        {u"UPDATE TBLAcikBorc SET Miktar = Miktar + 0.5 WHERE CariId = (SELECT Id FROM TBLCari WHERE CariKod = '2')"_s,
         u"Açık borç toplamı (cari 2, stok "_s},
        {u"INSERT INTO TBLAcikBorc (CariId, StkId, StokKod, Miktar, Satir) VALUES (987654, 0, 'Z', 3, 1)"_s,
         u"Açık borç toplamı (cari #987654, stok Z): kayıtlı 3 (1 satır), satırlardan 0 (0 satır)."_s},
    };
    // The company is never reset between cases, so the breaks pile up and each report also holds
    // the earlier problems; only the presence of the newest expected text is asserted.
    for (const auto& c : cases) {
        conn().exec(c.breakIt);
        const backup::CheckReport report = backup::checkCompany(conn());
        EXPECT_TRUE(report.text().contains(c.expected)) << c.expected.toStdString() << "\n"
                                                        << report.text().toStdString();
    }
}

// Past 200 of a kind the rest are counted rather than listed; the count says how many in all.
TEST_P(Check, EveryProblemIsCountedThoughNotAllAreListed) {
    test::fillBooks(conn());
    // Writes 2020 ledger rows under 'SHForm1' with KaynakId 1000001 to 1002020, and the test
    // expects each one to count as exactly one problem.
    conn().exec(
        u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2020) "
        u"INSERT INTO TBLHesap (KaynakId, KaynakAdi, Borc) SELECT 1000000 + i, 'SHForm1', 1 FROM n"_s);
    const backup::CheckReport report = backup::checkCompany(conn());
    // The count keeps every problem while only 200 are listed: 2020 − 200 = 1820, the number in
    // the closing "… ve bu türden" line.
    EXPECT_EQ(report.count, 2020);
    EXPECT_TRUE(report.text().startsWith(u"2020 sorun bulundu:"_s)) << report.text().left(200).toStdString();
    EXPECT_TRUE(report.text().contains(u"… ve bu türden 1820 sorun daha."_s));
    EXPECT_FALSE(report.ok());
}

// A company file with a damaged page: the check says in Turkish that the file is damaged and
// that a backup is to be restored, instead of SQLite's English alone.
TEST(CheckDamagedFile, SaysTheFileIsDamagedAndToRestoreABackup) {
    // Embedded store only, because the damage is written straight into the company's file.
    test::TestStore store(db::Backend::Sqlite);
    db::Connection c;
    const QString name = store.createAndOpen(c);
    test::fillBooks(c);
    // SQLite numbers pages from 1, so TBLHesap's root page starts at byte (root − 1) × page size;
    // with 4096-byte pages and root 5 that is offset 16384.
    const qint64 page = c.scalar(u"PRAGMA page_size"_s).toLongLong();
    const qint64 root =
        c.scalar(u"SELECT rootpage FROM sqlite_master WHERE name = 'TBLHesap'"_s).toLongLong();
    // The connection is closed first so the damage is written to a file no connection holds, and
    // it is read afresh on reopening.
    c.close();
    QFile file(QDir(store.folder()).filePath(u"ULK_"_s + name + u".db"_s));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek((root - 1) * page));
    // The whole root page is overwritten with one repeated byte, wrecking the table's b-tree.
    file.write(QByteArray(int(page), '\x5A'));
    file.close();

    QString said;
    // The damage may surface while opening or during the check itself; either way the Turkish text
    // ends up in `said` for the same assertions.
    try {
        c.open(store.server(), store.user(), store.password(), name);
        said = backup::checkCompany(c).text();
    } catch (const Error& e) {
        said = e.message();
    }
    EXPECT_TRUE(said.contains(u"Firma dosyası bozuk"_s)) << said.toStdString();
    EXPECT_TRUE(said.contains(u"yedeğini geri yükleyin"_s)) << said.toStdString();
}

} // namespace
