// The data grid over real datasets on both backends: grid mode, the filter row, footer sums,
// the empty text, incremental search and editing in the grid.
#include "ui/DataGrid.h"
#include "ui/GridFooter.h"

#include "app/Session.h"
#include "db/Dataset.h"
#include "support/FakePrompter.h"
#include "support/TestStore.h"
#include "ui/DatasetTableModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace kalvo;
using kalvo::db::Dataset;
using kalvo::test::BackendTest;
using kalvo::ui::DataGrid;
using kalvo::ui::GridColumn;

namespace {

QString code(int i) {
    return u"%1"_s.arg(i, 6, 10, QChar(u'0'));
}

template <typename P> bool waitUntil(P done, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QTest::qWait(20);
    }
    return done();
}

} // namespace

class GridOn : public BackendTest {
protected:
    // Items 000001…: name "Ürün i", sale price i × 0.5, quantity i × 0.25.
    void fillStock(int n) {
        db::Transaction t(conn());
        for (int i = 1; i <= n; ++i) {
            conn().exec(
                u"INSERT INTO TBLStok (StkKodu, StkAciklama, StkSatis, StkMiktar) VALUES (:k, :a, :s, :m)"_s,
                {{u"k"_s, code(i)}, {u"a"_s, u"Ürün %1"_s.arg(i)}, {u"s"_s, i * 0.5}, {u"m"_s, i * 0.25}});
        }
        t.commit();
    }

    std::unique_ptr<Dataset> stock() {
        auto ds = std::make_unique<Dataset>(conn(), u"qStkDB1"_s);
        ds->setSql(u"Select * From TBLStok Order By StkKodu"_s);
        ds->open();
        return ds;
    }

    // A shown, focused grid over the stock list: code, name, price (summed), quantity (summed).
    std::unique_ptr<DataGrid> grid(Dataset& ds) {
        auto g = std::make_unique<DataGrid>(session.prompter(), session.dateForm());
        g->setColumns({
            {.field = u"StkKodu"_s, .caption = u"Ürün Kodu"_s},
            {.field = u"StkAciklama"_s, .caption = u"Ürün Adı"_s},
            {.field = u"StkSatis"_s,
             .caption = u"Fiyat"_s,
             .format = u"#,##0.00"_s,
             .summed = true,
             .summaryText = u"Toplam:"_s},
            {.field = u"StkMiktar"_s, .caption = u"Miktar"_s, .format = u"#,##0.##"_s, .summed = true},
        });
        g->setFooterVisible(true);
        g->setDataset(&ds);
        g->resize(640, 400);
        g->show();
        QApplication::setActiveWindow(g.get());
        g->setFocus();
        g->grab(); // paints the rows on screen, as a user would see them
        return g;
    }

    // Keys go where the focus is, as they would from the keyboard (the grid or its cell editor).
    static void type(DataGrid& g, const QString& text) {
        for (QChar c : text) {
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &g;
            QTest::sendKeyEvent(QTest::Click, target, Qt::Key(c.toUpper().unicode()), QString(c),
                                Qt::NoModifier);
        }
    }
    static void key(DataGrid& g, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &g, k, m);
        QApplication::processEvents(); // the delegate commits an editor's value queued
    }

    test::FakePrompter prompter;
    Clock clock;
    Session session{prompter, clock};
};
KALVO_BOTH_BACKENDS(GridOn);

TEST_P(GridOn, GridModeReadsOnlyThePagesShown) {
    fillStock(1000);
    auto ds = stock();
    auto g = grid(*ds);
    EXPECT_EQ(g->model()->rowCount(), 1000);
    EXPECT_EQ(ds->rowsFetched(), 100); // opening and painting read the first page only

    g->scrollTo(g->model()->index(450, 0), QAbstractItemView::PositionAtTop);
    g->grab();
    EXPECT_LE(ds->rowsFetched(), 300); // the page(s) under rows 450… only
    EXPECT_EQ(g->model()->index(450, 0).data().toString(), code(451));

    key(*g, Qt::Key_End, Qt::ControlModifier);
    g->grab();
    EXPECT_EQ(g->currentIndex().row(), 999);
    EXPECT_EQ(ds->currentRow(), 999); // the grid moves the dataset…
    EXPECT_EQ(ds->field(u"StkKodu"_s).toString(), code(1000));
    EXPECT_LE(ds->rowsFetched(), 500);
    EXPECT_FALSE(ds->allFetched());

    ds->setCurrentRow(7); // …and the dataset moves the grid
    EXPECT_EQ(g->currentIndex().row(), 7);
    EXPECT_EQ(g->selectedRows(), QList<int>{7});
    EXPECT_FALSE(ds->allFetched());
}

TEST_P(GridOn, FilterRowFiltersInTheDatabaseAndHidingItComesBackToTheRow) {
    fillStock(1000);
    conn().exec(u"UPDATE TBLStok SET StkAciklama = :a WHERE StkKodu = :k"_s,
                {{u"a"_s, u"Şeker ılık"_s}, {u"k"_s, code(777)}});
    auto ds = stock();
    auto g = grid(*ds);
    ASSERT_NE(g->filterEditor(1), nullptr);
    EXPECT_FALSE(g->filterEditor(1)->isVisible());
    ds->setCurrentRow(400);

    g->toggleFilterRow();
    EXPECT_TRUE(g->isFilterRowVisible());
    EXPECT_TRUE(g->filterEditor(1)->isVisible());
    EXPECT_EQ(g->filterEditor(1)->placeholderText(), u"Aradığınızı bu alandan bulabilirsiniz"_s);
    // A list over one table stays paged: the database does the filtering.
    EXPECT_FALSE(ds->allFetched());
    EXPECT_TRUE(ds->gridMode());

    // Typed into the box: Turkish, case-insensitive, anywhere in the text, after a short pause.
    g->filterEditor(1)->setText(u"ŞEKER ILI"_s);
    ASSERT_TRUE(waitUntil([&] { return ds->hasSqlFilter(); }));
    EXPECT_FALSE(ds->isFiltered());
    ASSERT_EQ(g->model()->rowCount(), 1);
    EXPECT_EQ(g->model()->index(0, 0).data().toString(), code(777));
    EXPECT_EQ(g->footerText(2), u"Toplam: 388,50"_s); // the footer sums what the filter shows
    EXPECT_FALSE(g->isShowingEmptyText());

    g->setFilterText(1, {});
    g->setFilterText(0, u"99"_s); // 000099, 000199 … 000999 and 000990 … 000998
    EXPECT_EQ(g->model()->rowCount(), 19);
    g->setFilterText(2, u"9,5 fiyat"_s); // and a price shown with "9,5": none (the text is no amount)
    EXPECT_EQ(g->model()->rowCount(), 0);
    g->setFilterText(2, u",5"_s); // a price shown with ",5": the odd codes (49,50 …)
    EXPECT_EQ(g->model()->rowCount(), 14);
    g->setFilterText(2, u"499,50"_s); // an amount typed: the price shown as it, found by value
    EXPECT_EQ(g->model()->rowCount(), 1);
    EXPECT_EQ(g->model()->index(0, 0).data().toString(), code(999));
    g->setFilterText(1, u"yok"_s);
    EXPECT_EQ(g->model()->rowCount(), 0);
    EXPECT_TRUE(g->isShowingEmptyText());
    EXPECT_LT(ds->rowsFetched(), 1000); // a page for each filter, never the whole list

    g->setFilterText(1, {});
    g->setFilterText(2, {});
    ds->setCurrentRow(5); // 000599
    g->toggleFilterRow();
    EXPECT_FALSE(g->isFilterRowVisible());
    EXPECT_FALSE(ds->hasSqlFilter());
    EXPECT_TRUE(g->filterEditor(0)->text().isEmpty());
    EXPECT_EQ(g->model()->rowCount(), 1000);
    EXPECT_EQ(ds->field(u"StkKodu"_s).toString(), code(599)); // the row the user stood on
    EXPECT_TRUE(ds->gridMode());
    EXPECT_FALSE(ds->allFetched());
}

TEST_P(GridOn, AListOfAnyOtherStatementIsFilteredInMemory) {
    fillStock(300);
    Dataset ds(conn(), u"q"_s);
    ds.setSql(
        u"Select StkKodu, StkAciklama, StkSatis, StkMiktar From TBLStok Where StkSatis > 0 Order By StkKodu"_s);
    ds.open();
    auto g = grid(ds);
    g->toggleFilterRow();
    EXPECT_TRUE(ds.allFetched());
    g->setFilterText(1, u"ürün 29"_s); // 29, 290 … 299
    EXPECT_TRUE(ds.isFiltered());
    EXPECT_EQ(g->model()->rowCount(), 11);
    g->toggleFilterRow();
    EXPECT_FALSE(ds.isFiltered());
    EXPECT_EQ(g->model()->rowCount(), 300);
}

TEST_P(GridOn, FooterSumsComeFromTheRowsOrFromOneStatement) {
    fillStock(1000);
    auto ds = stock();
    auto g = grid(*ds);
    // 0.5 × (1 + … + 1000) and 0.25 × the same, without reading the other 900 rows.
    EXPECT_EQ(g->footerText(2), u"Toplam: 250.250,00"_s);
    EXPECT_EQ(g->footerText(3), u"125.125"_s);
    EXPECT_TRUE(g->footerText(0).isEmpty());
    EXPECT_EQ(ds->rowsFetched(), 100);

    // An edit shows once posted; a deleted row leaves the sums.
    ds->setCurrentRow(0);
    ds->edit();
    ds->setField(u"StkSatis"_s, 100.5);
    ds->post();
    EXPECT_EQ(g->columnSum(2), 250350.0);
    ds->remove();
    EXPECT_EQ(g->columnSum(2), 250249.5);

    // A small list is summed from its rows, exactly to four decimals.
    conn().exec(u"DELETE FROM TBLStok"_s);
    for (int i = 0; i < 3; ++i) {
        conn().exec(u"INSERT INTO TBLStok (StkKodu, StkSatis) VALUES (:k, :s)"_s,
                    {{u"k"_s, code(i)}, {u"s"_s, 0.1}});
    }
    ds->requery();
    EXPECT_TRUE(ds->allFetched());
    EXPECT_EQ(g->columnSum(2), 0.3);
    EXPECT_EQ(g->footerText(2), u"Toplam: 0,30"_s);
    EXPECT_EQ(g->footerText(3), u"0"_s);
}

TEST_P(GridOn, AFooterSumIsNeverShownCut) {
    fillStock(1000);
    auto ds = stock();
    auto g = grid(*ds);
    const auto pieceOf = [&](const QString& text) -> std::optional<ui::GridFooter::Piece> {
        for (const ui::GridFooter::Piece& p : g->footer()->layout()) {
            if (p.text == text) {
                return p;
            }
        }
        return std::nullopt;
    };
    // Too wide for its own column: it takes the empty footer cells on its left.
    g->setColumnWidth(2, 30);
    const auto wide = pieceOf(u"Toplam: 250.250,00"_s);
    ASSERT_TRUE(wide.has_value());
    EXPECT_LT(wide->box.left(), g->columnViewportPosition(2));
    // With no room at all, the spreadsheet's mark instead of a cut number.
    for (int c = 0; c < 4; ++c) {
        g->setColumnWidth(c, 12);
    }
    EXPECT_TRUE(pieceOf(u"###"_s).has_value());
    EXPECT_FALSE(pieceOf(u"Toplam: 250.250,00"_s).has_value());
}

TEST_P(GridOn, FooterOfAParameterisedPagedListIsSummedByTheDatabase) {
    fillStock(1000);
    Dataset ds(conn(), u"qStkDB1"_s);
    ds.setSql(u"Select * From TBLStok Where StkSatis > :pAlt Order By StkKodu"_s, {{u"pAlt"_s, 250.0}});
    ds.open();
    auto g = grid(ds);
    // Rows 501 … 1000: 0.5 × (501 + … + 1000), read without the other 400 rows.
    EXPECT_EQ(ds.rowCount(), 500);
    EXPECT_EQ(g->columnSum(2), 187625.0);
    EXPECT_EQ(ds.rowsFetched(), 100);
}

TEST_P(GridOn, AColumnSumTheWindowWorksOutIsAskedAgainWhenRowsChange) {
    // A calculated column over a paged list: the window's own sum, no row read for it.
    fillStock(300);
    Dataset ds(conn(), u"qStkDB1"_s);
    ds.setSql(u"Select * From TBLStok Order By StkKodu"_s);
    ds.setCalculatedFields(
        {u"Tutar"_s}, [](db::RowRef& r) { r.setValue(u"Tutar"_s, r.value(u"StkSatis"_s).toDouble() * 2); });
    ds.open();
    auto g = std::make_unique<DataGrid>(session.prompter(), session.dateForm());
    int asked = 0;
    g->setColumns({{.field = u"StkKodu"_s, .caption = u"Ürün Kodu"_s},
                   {.field = u"Tutar"_s,
                    .caption = u"Tutar"_s,
                    .format = u"#,##0.00"_s,
                    .summed = true,
                    .summaryText = u"Toplam:"_s}});
    // Given before the rows, so that nothing is summed from them first.
    g->setColumnSum(u"Tutar"_s, [&] {
        ++asked;
        return 1234.5 + asked;
    });
    g->setFooterVisible(true);
    g->setDataset(&ds);
    const QString shown = g->footerText(1);
    EXPECT_EQ(shown, u"Toplam: 1.2%1,50"_s.arg(34 + asked));
    const int askedBefore = asked;
    EXPECT_EQ(g->footerText(1), shown); // not asked again while nothing changed
    EXPECT_EQ(asked, askedBefore);
    EXPECT_LE(ds.rowsFetched(), 100);
    ds.first();
    ds.edit();
    ds.setField(u"StkSatis"_s, 1.0);
    ds.post();
    g->footerText(1);
    EXPECT_EQ(asked, askedBefore + 1);
    g->setColumnSum(u"Tutar"_s, {});
    EXPECT_LT(g->columnSum(1), 1000.0 * 300); // summed from the rows again
}

TEST_P(GridOn, EmptyTextShowsWhileThereAreNoRows) {
    Dataset ds(conn(), u"qGrup1"_s);
    ds.setSql(u"SELECT * FROM TBLGrup Order By Id"_s);
    DataGrid g(session.prompter(), session.dateForm());
    g.setColumns({{.field = u"Grup"_s, .caption = u"Grup"_s, .summaryText = u"Toplam:"_s}});
    g.setDataset(&ds);
    EXPECT_EQ(g.emptyText(), u"<Ulk Yazılım>"_s);
    g.setEmptyText(u"<Gruplar>"_s);
    EXPECT_TRUE(g.isShowingEmptyText()); // closed: nothing to show either
    ds.open();
    EXPECT_TRUE(g.isShowingEmptyText());
    EXPECT_EQ(g.footerText(0), u"Toplam:"_s);
    ds.insert();
    EXPECT_FALSE(g.isShowingEmptyText());
    ds.cancel();
    EXPECT_TRUE(g.isShowingEmptyText());
    g.setEmptyText({});
    EXPECT_FALSE(g.isShowingEmptyText());
}

TEST_P(GridOn, TypingSearchesIncrementally) {
    fillStock(30);
    auto ds = stock();
    auto g = grid(*ds);
    g->setCurrentIndex(g->model()->index(0, 1)); // the name column has the focus
    type(*g, u"ürün 2"_s);                       // Turkish, case-insensitive prefix
    EXPECT_EQ(ds->currentRow(), 1);
    type(*g, u"5"_s);
    EXPECT_EQ(ds->field(u"StkKodu"_s).toString(), code(25));
    type(*g, u"x"_s); // matches nothing: the key is dropped and the row stays
    EXPECT_EQ(ds->currentRow(), 24);
    EXPECT_EQ(g->searchText(), u"ürün 25"_s);
    key(*g, Qt::Key_Escape);
    EXPECT_TRUE(g->searchText().isEmpty());
    EXPECT_TRUE(g->incrementalSearch(u"ÜRÜN 1"_s)); // from the current row on, then from the top
    EXPECT_EQ(ds->currentRow(), 0);

    // A fixed search column, whatever column has the focus.
    g->setSearchColumn(u"StkAciklama"_s);
    g->setCurrentIndex(g->model()->index(0, 0));
    EXPECT_TRUE(g->incrementalSearch(u"ÜRÜN 17"_s));
    EXPECT_EQ(ds->field(u"StkKodu"_s).toString(), code(17));
    EXPECT_FALSE(g->incrementalSearch(u"ÜRÜN 17x"_s));
    EXPECT_EQ(ds->currentRow(), 16);

    // Digits in the code column, shown as typed.
    g->setSearchColumn({});
    g->setCurrentIndex(g->model()->index(0, 0));
    type(*g, u"00003"_s);
    EXPECT_EQ(ds->field(u"StkKodu"_s).toString(), code(30));
}

TEST_P(GridOn, SearchOverALargePagedListReadsFewPages) {
    fillStock(6000);
    auto ds = stock();
    auto g = grid(*ds);
    g->setCurrentIndex(g->model()->index(0, 0));
    EXPECT_TRUE(g->incrementalSearch(u"00590"_s));
    EXPECT_EQ(ds->field(u"StkKodu"_s).toString(), code(5900));
    EXPECT_FALSE(ds->allFetched());
    EXPECT_LT(ds->rowsFetched(), 3000);
}

TEST_P(GridOn, SearchOnAColumnThatIsNotTheSortOrderFindsRowsPastTheFirstThousands) {
    fillStock(6000);
    auto ds = stock();
    auto g = grid(*ds);
    g->setCurrentIndex(g->model()->index(0, 1)); // the name column
    EXPECT_TRUE(g->incrementalSearch(u"ürün 5999"_s));
    EXPECT_EQ(ds->field(u"StkKodu"_s).toString(), code(5999));
    g->setCurrentIndex(g->model()->index(0, 3)); // a quantity, searched as shown ("1.499,75")
    EXPECT_TRUE(g->incrementalSearch(u"1.499,7"_s));
    EXPECT_EQ(ds->field(u"StkKodu"_s).toString(), code(5999));
    EXPECT_FALSE(ds->allFetched());
    EXPECT_LT(ds->rowsFetched(), 3000);
}

TEST_P(GridOn, EditingInTheGridPostsAndEnterMovesOn) {
    Dataset ds(conn(), u"ADOTable1"_s);
    ds.setSql(u"Select * From TBLAsgTan"_s);
    ds.open();
    DataGrid g(session.prompter(), session.dateForm());
    g.setColumns({{.field = u"Id"_s, .caption = u"Kod"_s, .format = u"000000"_s},
                  {.field = u"AdiSoyadi"_s, .caption = u"Adı Soyadı"_s, .widthShare = 3}});
    g.setEmptyText(u"<Veri Yok>"_s);
    g.setEditable(true);
    g.setInsertAllowed(true);
    g.setDeleteAllowed(true);
    g.setDataset(&ds);
    g.resize(500, 300);
    g.show();
    QApplication::setActiveWindow(&g);
    g.setFocus();
    auto stored = [&] {
        QStringList names;
        for (const auto& r : conn().select(u"SELECT AdiSoyadi FROM TBLAsgTan ORDER BY Id"_s).rows) {
            names << r.first().toString();
        }
        return names.join(u'|');
    };

    // Insert, type a name, Enter: the Id cannot be typed, so Enter leaves the last cell of the
    // last row and the row is stored.
    key(g, Qt::Key_Insert);
    EXPECT_EQ(ds.state(), Dataset::State::Insert);
    EXPECT_EQ(g.currentIndex().column(), 1);
    type(g, u"Ali Veli"_s);
    key(g, Qt::Key_Return);
    EXPECT_EQ(ds.state(), Dataset::State::Browse);
    EXPECT_EQ(stored(), u"Ali Veli"_s);
    EXPECT_EQ(g.model()->index(0, 0).data().toString(), code(ds.field(u"Id"_s).toInt()));

    // A second row; editing the first and pressing Enter moves to the next row, which posts.
    key(g, Qt::Key_Insert);
    type(g, u"Ayse"_s);
    key(g, Qt::Key_Return);
    ASSERT_EQ(ds.rowCount(), 2);
    g.setCurrentIndex(g.model()->index(0, 1));
    type(g, u"Mehmet"_s);
    EXPECT_EQ(ds.state(), Dataset::State::Edit);
    key(g, Qt::Key_Return);
    EXPECT_EQ(g.currentIndex().row(), 1);
    EXPECT_EQ(ds.state(), Dataset::State::Browse);
    EXPECT_EQ(stored(), u"Mehmet|Ayse"_s);

    // Esc drops an edit; Ctrl+Delete asks the window first.
    type(g, u"Hasan"_s);
    key(g, Qt::Key_Escape); // closes the cell editor
    key(g, Qt::Key_Escape); // cancels the row
    EXPECT_EQ(ds.field(u"AdiSoyadi"_s).toString(), u"Ayse"_s);
    bool answer = false;
    g.setDeleteConfirmation([&] { return answer; });
    key(g, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(stored(), u"Mehmet|Ayse"_s);
    answer = true;
    key(g, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(stored(), u"Mehmet"_s);
    EXPECT_EQ(g.model()->rowCount(), 1);
    EXPECT_TRUE(prompter.shown.empty());
}
