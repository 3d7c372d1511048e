// Datasets on both backends: editing, identities, paging, filters and hooks.
#include "db/Dataset.h"
#include "base/Error.h"
#include "support/TestStore.h"

#include <QCoreApplication>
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

// Readable failures for lists of codes.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// The codes of the list as the dataset gives them, reading rows in the order given first (to
// read pages far apart before the gaps between them), then every row in order.
QStringList codesThrough(Dataset& ds, std::initializer_list<int> firstReads = {}) {
    for (int r : firstReads) {
        ds.value(r, u"StkKodu"_s);
    }
    QStringList codes;
    for (int r = 0; r < ds.rowCount(); ++r) {
        codes << ds.value(r, u"StkKodu"_s).toString();
    }
    return codes;
}

QStringList codesInDatabase(Connection& c) {
    QStringList codes;
    for (const auto& row : c.select(u"SELECT StkKodu FROM TBLStok ORDER BY StkKodu, StkId"_s).rows) {
        codes << row[0].toString();
    }
    return codes;
}

} // namespace

TEST_P(DatasetOn, PagedRowsEqualTheDatabaseAfterTheUsersOwnDeleteAndInsert) {
    fillStock(1050);
    for (const bool findRow : {false, true}) { // without and with "Bul" (every row read at once)
        SCOPED_TRACE(findRow ? "Bul" : "paged");
        Dataset ds(conn(), u"qStkDB1"_s);
        ds.setSql(u"Select * From TBLStok Order By StkKodu"_s);
        ds.open();
        ds.setCurrentRow(4);
        const QString gone = ds.field(u"StkKodu"_s).toString();
        ds.remove();
        ds.insert();
        const QString added = u"000300X"_s; // in the first half, after 000300
        ds.setField(u"StkKodu"_s, added);
        ds.post();
        // The new row stands where the database sorts it, and stays the current row.
        EXPECT_EQ(ds.field(u"StkKodu"_s).toString(), added);
        EXPECT_EQ(ds.value(ds.currentRow() - 1, u"StkKodu"_s).toString(), added.left(6));
        if (findRow) {
            ds.setGridMode(false);
            EXPECT_TRUE(ds.allFetched());
        }
        const QStringList expected = codesInDatabase(conn());
        ASSERT_EQ(ds.rowCount(), expected.size());
        EXPECT_EQ(codesThrough(ds, {1049, 600, 150}), expected);
        EXPECT_FALSE(expected.contains(gone));
        EXPECT_EQ(expected.count(u"000101"_s), 1);
        conn().exec(u"DELETE FROM TBLStok WHERE StkKodu = :k"_s, {{u"k"_s, added}});
        conn().exec(u"INSERT INTO TBLStok (StkKodu) VALUES (:k)"_s, {{u"k"_s, gone}});
    }
}

TEST_P(DatasetOn, ARowStoredElsewhereIsShownWhereTheDatabaseSortsIt) {
    fillStock(1050);
    Dataset ds(conn(), u"qStkDB1"_s);
    ds.setSql(u"Select * From TBLStok Order By StkKodu"_s);
    ds.open();
    ds.setCurrentRow(1000); // the old place is not looked for again
    conn().exec(u"INSERT INTO TBLStok (StkKodu) VALUES ('000500X')"_s);
    ASSERT_TRUE(ds.refreshAt(u"StkKodu"_s, u"000500X"_s));
    EXPECT_EQ(ds.currentRow(), 500);
    EXPECT_EQ(ds.field(u"StkKodu"_s).toString(), u"000500X"_s);
    EXPECT_EQ(codesThrough(ds, {1050, 20}), codesInDatabase(conn()));
    // A value no row holds leaves the list read again, on its first row.
    EXPECT_FALSE(ds.refreshAt(u"StkKodu"_s, u"YOK"_s));
    EXPECT_EQ(ds.currentRow(), 0);
}

// A row saved by other statements (a slip with its lines) is put in its place by key: the list
// is not counted or read again, only the rows between it and the nearest row read are counted,
// and the list then holds exactly the database's rows.
TEST_P(DatasetOn, ARowSavedElsewhereIsPlacedByKeyWithoutCountingTheList) {
    struct Case {
        const char* what;
        int standOn;      // the row the list stands on first (its page is read)
        const char* code; // the row stored: a new code, or an existing one renamed to it
        const char* renamed = nullptr;
        bool countsWholeList = false; // placed the old way (refreshAt)
    };
    const Case cases[] = {
        {"new, after the last row, the list at its start", 0, "001050X"},
        {"new, after the last row, the list at its end", 1049, "001050X"},
        {"new, before the first row", 0, "000000X"},
        {"new, among the rows read", 0, "000050X"},
        {"new, between two runs read", 1049, "000500X"},
        {"edited, moved from the rows read to the middle", 0, "000600X", "000007"},
        {"edited, moved to the end", 1049, "001060X", "001030"},
        {"stored before where the list has not read", 0, "000800X", "000800", true},
    };
    fillStock(1050);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dataset ds(conn(), u"qStkDB1"_s);
        ds.setSql(u"Select * From TBLStok Order By StkKodu"_s);
        ds.open();
        ds.setCurrentRow(c.standOn);
        ds.field(u"StkKodu"_s); // shown, so read
        const QString code = QString::fromLatin1(c.code);
        if (c.renamed) {
            conn().exec(u"UPDATE TBLStok SET StkKodu = :k WHERE StkKodu = :old"_s,
                        {{u"k"_s, code}, {u"old"_s, QString::fromLatin1(c.renamed)}});
        } else {
            conn().exec(u"INSERT INTO TBLStok (StkKodu) VALUES (:k)"_s, {{u"k"_s, code}});
        }
        const QVariant key =
            conn().scalar(u"SELECT StkId FROM TBLStok WHERE StkKodu = :k"_s, {{u"k"_s, code}});
        QStringList statements;
        conn().setStatementHook([&statements](const QString& sql) { statements << sql; });
        ASSERT_TRUE(ds.showStored(key, c.renamed == nullptr));
        conn().setStatementHook({});
        const bool counted = std::any_of(statements.begin(), statements.end(), [](const QString& sql) {
            return sql.contains(u"SELECT COUNT(*) FROM TBLStok"_s, Qt::CaseInsensitive);
        });
        EXPECT_EQ(counted, c.countsWholeList) << statements.join(u'\n').toStdString();
        EXPECT_EQ(ds.field(u"StkKodu"_s).toString(), code);
        const QStringList expected = codesInDatabase(conn());
        EXPECT_EQ(ds.currentRow(), expected.indexOf(code));
        EXPECT_EQ(codesThrough(ds, {1049, 500}), expected);
        if (c.renamed) {
            conn().exec(u"UPDATE TBLStok SET StkKodu = :old WHERE StkKodu = :k"_s,
                        {{u"k"_s, code}, {u"old"_s, QString::fromLatin1(c.renamed)}});
        } else {
            conn().exec(u"DELETE FROM TBLStok WHERE StkKodu = :k"_s, {{u"k"_s, code}});
        }
    }
}

TEST_P(DatasetOn, AnEditThatChangesTheOrderMovesTheRowAndTheListStaysWhole) {
    fillStock(250);
    Dataset ds(conn(), u"qStkDB1"_s);
    ds.setSql(u"Select * From TBLStok Order By StkKodu"_s);
    ds.open();
    ds.setCurrentRow(2);
    ds.setField(u"StkKodu"_s, u"000240X"_s); // 000003 moves into the unread third page
    ds.setCurrentRow(5);                     // moving off posts; the aimed row is still 000006
    EXPECT_EQ(ds.field(u"StkKodu"_s).toString(), u"000006"_s);
    EXPECT_EQ(codesThrough(ds, {249}), codesInDatabase(conn()));
    EXPECT_EQ(ds.value(239, u"StkKodu"_s).toString(), u"000240X"_s);
}

TEST_P(DatasetOn, RowsDeletedElsewhereUnderAPageAreReadAgainWithAMessage) {
    fillStock(1050);
    Connection other;
    other.open(store().server(), store().user(), store().password(), conn().company());
    Dataset ds(conn(), u"qStkDB1"_s);
    ds.setSql(u"Select * From TBLStok Order By StkKodu"_s);
    ds.open();
    // Another workstation deletes 300 rows after the count and the first page.
    other.exec(u"DELETE FROM TBLStok WHERE StkKodu > '000200' AND StkKodu <= '000500'"_s);
    // Pages read from the far end, then from the start, leave a gap that no longer holds its rows.
    ds.value(1049, 0);
    ds.value(850, 0);
    ds.value(150, 0);
    try {
        codesThrough(ds);
        ADD_FAILURE() << "the missing rows went unnoticed";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), Dataset::kRowsDeletedElsewhere);
    }
    QCoreApplication::processEvents(); // a reader that was painting gets the list read again after
    EXPECT_EQ(ds.rowCount(), 750);
    EXPECT_EQ(codesThrough(ds, {700, 300}), codesInDatabase(conn()));

    // Editing a row whose page is gone meanwhile: no crash, the list is read again and says so.
    ds.requery(); // the first page only
    ds.setCurrentRow(400);
    other.exec(u"DELETE FROM TBLStok WHERE StkKodu > '000600'"_s);
    try {
        ds.edit();
        ADD_FAILURE() << "edited a row that is gone";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), Dataset::kRowsDeletedElsewhere);
    }
    EXPECT_EQ(ds.state(), Dataset::State::Browse);
    EXPECT_EQ(ds.rowCount(), 300);
    EXPECT_EQ(codesThrough(ds), codesInDatabase(conn()));
    EXPECT_NO_THROW(ds.edit());
    ds.cancel();
}

// Rows another workstation adds under pages already read are no reason for alarm: no row shows
// twice, nothing is said, and where pages read apart show it, the list is read again quietly.
TEST_P(DatasetOn, RowsAddedElsewhereUnderAPageAreReadAgainQuietly) {
    fillStock(1050);
    Connection other;
    other.open(store().server(), store().user(), store().password(), conn().company());
    for (const std::initializer_list<int> reads :
         {std::initializer_list<int>{1049, 850, 150}, std::initializer_list<int>{150, 850}, {}}) {
        SCOPED_TRACE(reads.size());
        Dataset ds(conn(), u"qStkDB1"_s);
        ds.setSql(u"Select * From TBLStok Order By StkKodu"_s);
        ds.open();
        for (int r : reads) {
            ds.value(r, 0);
        }
        {
            Transaction t(other);
            for (int i = 0; i < 300; ++i) { // between the pages read, and at both ends
                const QString code = i < 100   ? u"000400%1"_s.arg(i, 3, 10, QChar(u'0'))
                                     : i < 200 ? u"00000%1"_s.arg(i)
                                               : u"999999%1"_s.arg(i);
                other.exec(u"INSERT INTO TBLStok (StkKodu) VALUES (:k)"_s, {{u"k"_s, code}});
            }
            t.commit();
        }
        QStringList seen;
        EXPECT_NO_THROW(seen = codesThrough(ds));
        EXPECT_EQ(seen.size(), 1050);
        EXPECT_EQ(seen.removeDuplicates(), 0);
        if (reads.size() > 0) { // pages read apart showed the added rows between them
            QCoreApplication::processEvents();
            EXPECT_EQ(codesThrough(ds, {700, 300}), codesInDatabase(conn()));
        }
        other.exec(u"DELETE FROM TBLStok WHERE LENGTH(StkKodu) > 6"_s);
    }
}

TEST_P(DatasetOn, AnUntouchedNewRowIsDroppedWhenTheListMovesOffIt) {
    fillStock(3);
    Dataset ds(conn(), u"qGrup1"_s);
    ds.setSql(u"SELECT * FROM TBLStok Order By StkKodu"_s);
    ds.open();
    // "Yeni Ekle", then a click on another row.
    ds.insert();
    ds.setCurrentRow(1);
    EXPECT_EQ(ds.state(), Dataset::State::Browse);
    EXPECT_EQ(ds.rowCount(), 3);
    EXPECT_EQ(ds.field(u"StkKodu"_s).toString(), u"000002"_s);
    // Insert pressed twice; a starting value alone does not make the row worth keeping.
    ds.insert();
    ds.setDefault(u"StkBirim"_s, u"LT"_s);
    ds.insert();
    EXPECT_EQ(ds.rowCount(), 4);
    ds.requery();
    EXPECT_EQ(ds.rowCount(), 3);
    EXPECT_EQ(conn().scalar(u"SELECT COUNT(*) FROM TBLStok"_s).toInt(), 3);
    // Something typed is stored, with its starting value.
    ds.insert();
    ds.setDefault(u"StkBirim"_s, u"LT"_s);
    ds.setField(u"StkKodu"_s, u"000000"_s);
    ds.first(); // the stored row sorts first: the row aimed at moves down by one
    EXPECT_EQ(conn().scalar(u"SELECT StkBirim FROM TBLStok WHERE StkKodu = '000000'"_s).toString(), u"LT"_s);
    EXPECT_EQ(ds.value(0, u"StkKodu"_s).toString(), u"000000"_s);
    EXPECT_EQ(ds.field(u"StkKodu"_s).toString(), u"000001"_s);
}

TEST_P(DatasetOn, RowsAreFoundOnAnyColumnOfALargeListWithAFewStatements) {
    fillStock(1050);
    Dataset ds(conn(), u"qStkDB1"_s);
    ds.setSql(u"Select * From TBLStok Order By StkKodu"_s);
    ds.open();
    const int before = ds.pagesFetched();
    // Not the sort column, far past the first page; then from row 600 on, wrapping to the top.
    EXPECT_EQ(ds.findRow(u"StkAciklama"_s, u"ürün 1000"_s, 0), 999);
    EXPECT_EQ(ds.findRow(u"StkAciklama"_s, u"ÜRÜN 5"_s, 600), 4);
    EXPECT_EQ(ds.findRow(u"StkAciklama"_s, u"ürün 1051"_s, 0), -1);
    EXPECT_EQ(ds.findRow(u"StkKodu"_s, u"00090"_s, 0), 899);
    // A value as the caller shows it (a price, say), streamed in the list's order.
    EXPECT_EQ(ds.findRow(
                  ds.fieldIndex(u"StkSatis"_s), [](const QVariant& v) { return v.toDouble() == 500.0; }, 0),
              999);
    EXPECT_TRUE(ds.locate(u"StkAciklama"_s, u"ÜRÜN 777"_s));
    EXPECT_EQ(ds.currentRow(), 776);
    const QVariant id = conn().scalar(u"SELECT StkId FROM TBLStok WHERE StkKodu = '000321'"_s);
    EXPECT_TRUE(ds.locate(u"StkId"_s, id));
    EXPECT_EQ(ds.currentRow(), 320);
    EXPECT_FALSE(ds.allFetched());
    EXPECT_LE(ds.pagesFetched() - before, 16);
    // Every row read stands where the database has it.
    EXPECT_EQ(codesThrough(ds), codesInDatabase(conn()));
}
