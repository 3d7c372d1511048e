// Datasets on both backends: editing, identities, paging, filters and hooks.
#include "db/Dataset.h"
#include "app/Error.h"
#include "support/TestStore.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace kalvo;
using namespace kalvo::db;
using kalvo::test::BackendTest;

class DatasetOn : public BackendTest {
protected:
    void fillStock(int n) {
        Transaction t(conn());
        for (int i = 1; i <= n; ++i) {
            conn().exec(u"INSERT INTO TBLStok (StkKodu, StkAciklama, StkSatis) VALUES (:k, :a, :s)"_s,
                        {{u"k"_s, u"%1"_s.arg(i, 6, 10, QChar(u'0'))},
                         {u"a"_s, u"Ürün %1"_s.arg(i)},
                         {u"s"_s, i * 0.5}});
        }
        t.commit();
    }
};
KALVO_BOTH_BACKENDS(DatasetOn);

TEST_P(DatasetOn, InsertPostReadsBackTheIdentityAndDefaults) {
    Dataset ds(conn(), u"qStkDB1"_s);
    ds.setSql(u"Select * From TBLStok Order By StkKodu"_s);
    ds.open();
    EXPECT_TRUE(ds.isEmpty());
    ds.insert();
    EXPECT_EQ(ds.state(), Dataset::State::Insert);
    ds.setField(u"StkKodu"_s, u"01"_s);
    ds.setField(u"stkaciklama"_s, u"Motorin"_s);
    ds.setField(u"StkSatis"_s, 41.12345);
    ds.post();
    const int first = ds.field(u"StkId"_s).toInt();
    EXPECT_GT(first, 0);
    EXPECT_EQ(ds.field(u"StkSatis"_s).toDouble(), 41.1235); // money keeps four decimals
    ds.append();
    ds.setField(u"StkKodu"_s, u"02"_s);
    ds.post();
    EXPECT_EQ(ds.field(u"StkId"_s).toInt(), first + 1);
    EXPECT_EQ(ds.rowCount(), 2);
    EXPECT_EQ(ds.fieldName(ds.fieldIndex(u"stkid"_s)), u"StkId"_s); // the schema's spelling on every backend

    // A second view of the same table sees both rows in order.
    Dataset other(conn(), u"other"_s);
    other.setSql(u"Select * From TBLStok Order By StkKodu"_s);
    other.open();
    ASSERT_EQ(other.rowCount(), 2);
    EXPECT_EQ(other.value(0, u"StkAciklama"_s).toString(), u"Motorin"_s);
}

TEST_P(DatasetOn, EditCancelAndPostAndRemove) {
    fillStock(3);
    Dataset ds(conn(), u"qStkDB1"_s);
    ds.setSql(u"Select * From TBLStok Order By StkKodu"_s);
    ds.open();
    ds.setCurrentRow(1);
    ds.edit();
    ds.setField(u"StkAciklama"_s, u"Benzin"_s);
    EXPECT_EQ(ds.value(1, u"StkAciklama"_s).toString(), u"Benzin"_s); // the grid shows the edit
    ds.cancel();
    EXPECT_EQ(ds.field(u"StkAciklama"_s).toString(), u"Ürün 2"_s);
    EXPECT_EQ(conn().scalar(u"SELECT StkAciklama FROM TBLStok WHERE StkKodu='000002'"_s).toString(),
              u"Ürün 2"_s);

    ds.edit();
    ds.setField(u"StkAciklama"_s, u"Benzin"_s);
    ds.setField(u"StkMiktar"_s, 12.5);
    ds.setCurrentRow(2); // moving posts, as in a grid
    EXPECT_EQ(ds.state(), Dataset::State::Browse);
    EXPECT_EQ(conn().scalar(u"SELECT StkAciklama FROM TBLStok WHERE StkKodu='000002'"_s).toString(),
              u"Benzin"_s);

    QSignalSpy removed(&ds, &Dataset::rowRemoved);
    ds.setCurrentRow(0);
    ds.remove();
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(ds.rowCount(), 2);
    EXPECT_EQ(ds.field(u"StkKodu"_s).toString(), u"000002"_s);
    EXPECT_EQ(conn().scalar(u"SELECT COUNT(*) FROM TBLStok"_s).toInt(), 2);
}

TEST_P(DatasetOn, GridModeReadsPagesOfAHundredAndTheLastPageFromTheEnd) {
    fillStock(1050);
    Dataset ds(conn(), u"qStkDB1"_s);
    ds.setSql(u"Select * From TBLStok Order By StkKodu"_s);
    ds.open();
    EXPECT_TRUE(ds.isPaged());
    EXPECT_EQ(ds.rowCount(), 1050);
    EXPECT_EQ(ds.rowsFetched(), 100);
    ds.last();
    EXPECT_EQ(ds.field(u"StkKodu"_s).toString(), u"001050"_s);
    EXPECT_EQ(ds.rowsFetched(), 150); // the short last page only
    EXPECT_EQ(ds.value(1000, u"StkKodu"_s).toString(), u"001001"_s);
    EXPECT_EQ(ds.value(550, u"StkKodu"_s).toString(), u"000551"_s);
    EXPECT_EQ(ds.pagesFetched(), 3);

    // A deleted row closes the gap; an inserted one comes at the end.
    ds.setCurrentRow(5);
    ds.remove();
    EXPECT_EQ(ds.value(5, u"StkKodu"_s).toString(), u"000007"_s);
    ds.insert();
    ds.setField(u"StkKodu"_s, u"X"_s);
    ds.post();
    EXPECT_EQ(ds.rowCount(), 1050);
    EXPECT_EQ(ds.value(1049, u"StkKodu"_s).toString(), u"X"_s);

    ds.fetchAll();
    EXPECT_TRUE(ds.allFetched());
    for (int r = 0; r < 1049; r += 97) {
        EXPECT_FALSE(ds.value(r, u"StkKodu"_s).toString().isEmpty()) << r;
    }
}

TEST_P(DatasetOn, LocateInALargeSortedListReadsOnlyThePageItLandsOn) {
    fillStock(1050);
    Dataset ds(conn(), u"qStkDB1"_s);
    ds.setSql(u"Select * From TBLStok Order By StkKodu"_s);
    ds.open();
    ds.setCurrentRow(3);
    ds.remove(); // 000004 goes: later positions move up by one
    const int before = ds.rowsFetched();
    ASSERT_TRUE(ds.locate(u"StkKodu"_s, u"000777"_s));
    EXPECT_EQ(ds.currentRow(), 775);
    EXPECT_EQ(ds.field(u"StkKodu"_s).toString(), u"000777"_s);
    EXPECT_TRUE(ds.locate(u"StkKodu"_s, u"00100"_s, true));
    EXPECT_EQ(ds.field(u"StkKodu"_s).toString(), u"001000"_s);
    EXPECT_LE(ds.rowsFetched() - before, 200);
    EXPECT_FALSE(ds.locate(u"StkKodu"_s, u"X"_s, true));
    EXPECT_EQ(ds.field(u"StkKodu"_s).toString(), u"001000"_s); // stays put
}

TEST_P(DatasetOn, FilterHidesRowsAndHooksRun) {
    fillStock(20);
    Dataset ds(conn(), u"qStkDB1"_s);
    ds.setSql(u"Select * From TBLStok Order By StkKodu"_s);
    ds.setCalculatedFields({u"Cift"_s},
                           [](RowRef& r) { r.setValue(u"Cift"_s, r.value(u"StkSatis"_s).toDouble() * 2); });
    QSignalSpy scrolled(&ds, &Dataset::afterScroll);
    ds.open();
    EXPECT_EQ(ds.value(3, u"Cift"_s).toDouble(), 4.0);
    ds.setRowFilter([](const RowRef& r) { return r.value(u"StkKodu"_s).toString().endsWith(u'5'); });
    ASSERT_EQ(ds.rowCount(), 2);
    EXPECT_EQ(ds.value(1, u"StkKodu"_s).toString(), u"000015"_s);
    ds.clearRowFilter();
    EXPECT_EQ(ds.rowCount(), 20);
    EXPECT_TRUE(ds.locate(u"StkAciklama"_s, u"ürün 1"_s, true));
    EXPECT_TRUE(ds.locate(u"StkAciklama"_s, u"ÜRÜN 12"_s));
    EXPECT_EQ(ds.currentRow(), 11);
    EXPECT_GE(scrolled.count(), 3);
}

TEST_P(DatasetOn, ReadOnlyStatementsAreReadWhole) {
    fillStock(5);
    Dataset ds(conn(), u"q"_s);
    ds.setSql(u"SELECT StkKodu, SUM(StkSatis) AS Toplam FROM TBLStok GROUP BY StkKodu ORDER BY StkKodu"_s);
    ds.open();
    EXPECT_FALSE(ds.isPaged());
    EXPECT_TRUE(ds.isReadOnly());
    EXPECT_EQ(ds.rowCount(), 5);
    EXPECT_THROW(ds.insert(), Error);
    Dataset bad(conn(), u"bad"_s);
    bad.setSql(u"Select * From TBLYok"_s);
    EXPECT_THROW(bad.open(), Error);
    EXPECT_FALSE(bad.isOpen());
}
