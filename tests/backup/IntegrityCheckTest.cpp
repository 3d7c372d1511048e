// The integrity check names each broken rule of the books with the rows concerned, and finds
// nothing in sound books.
#include "backup/IntegrityCheck.h"
#include "Books.h"
#include "support/TestStore.h"

using namespace Qt::StringLiterals;
using namespace kalvo;

namespace {

class Check : public test::BackendTest {};
KALVO_BOTH_BACKENDS(Check);

TEST_P(Check, EachBrokenRuleIsNamedWithItsRows) {
    test::fillBooks(conn());
    ASSERT_TRUE(backup::checkCompany(conn()).ok()) << backup::checkCompany(conn()).text().toStdString();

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
    };
    for (const auto& c : cases) {
        conn().exec(c.breakIt);
        const backup::CheckReport report = backup::checkCompany(conn());
        EXPECT_TRUE(report.text().contains(c.expected)) << c.expected.toStdString() << "\n"
                                                        << report.text().toStdString();
    }
}

} // namespace
