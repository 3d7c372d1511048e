// The three definition lists through their windows on both backends: rows added, changed and
// deleted in the grid reach the table row by row, and every other view of the list's shared
// dataset (a picker) shows them at once.
#include "cards/windows/AsgPersonListWindow.h"
#include "cards/windows/GroupListWindow.h"
#include "cards/windows/TransactionTypeListWindow.h"
#include "support/SessionBackendTest.h"
#include "support/UiTestHelpers.h"
#include "ui/BoundLookupCombo.h"
#include "ui/DataGrid.h"

#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace kalvo;
using kalvo::cards::DefinitionListWindow;
using kalvo::db::Dataset;

namespace {

struct ListCase {
    QString window;
    QString caption;
    QString table;
    QString field;
    QStringList columns;
    QString emptyText;
    std::function<DefinitionListWindow*(Session&)> make;
};

const ListCase kLists[] = {
    {u"CariIslemTan1"_s,
     u"İşlem Tanımları"_s,
     u"TBLCariTan"_s,
     u"CariIslem"_s,
     {u"Kod"_s, u"Tanım Açıklaması"_s},
     u"<Veri Yok>"_s,
     [](Session& s) { return new cards::TransactionTypeListWindow(s); }},
    {u"GrupTan1"_s,
     u"Grup Tanımları"_s,
     u"TBLGrup"_s,
     u"Grup"_s,
     {u"Grup"_s},
     u"<Gruplar>"_s,
     [](Session& s) { return new cards::GroupListWindow(s); }},
    {u"ASGTanim1"_s,
     u"ASG Tanımları"_s,
     u"TBLAsgTan"_s,
     u"AdiSoyadi"_s,
     {u"Kod"_s, u"Adı Soyadı"_s},
     u"<Veri Yok>"_s,
     [](Session& s) { return new cards::AsgPersonListWindow(s); }},
};

} // namespace

class DefinitionListsOn : public test::SessionBackendTest {
protected:
    int rowsWith(const ListCase& c, const QString& text) {
        return count(u"SELECT COUNT(*) FROM %1 WHERE %2 = :t"_s.arg(c.table, c.field), {{u"t"_s, text}});
    }
    static void pressEnter() {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QApplication::processEvents(); // the cell editor's value is committed queued
    }
    // Keys as a fast typist sends them: each goes through the window to whatever has the focus
    // at that moment, with no events processed in between.
    static void typeFast(QWidget& window, const char* keys) {
        for (const char* k = keys; *k; ++k) {
            QTest::keyClick(window.windowHandle(), *k);
        }
    }
    static void clickAt(QWidget& window, ui::DataGrid* grid, int row, int column, bool twice = false) {
        const QPoint at =
            grid->viewport()->mapTo(&window, grid->visualRect(grid->model()->index(row, column)).center());
        if (twice) {
            QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, at);
        } else {
            QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at);
        }
    }
    static void press(DefinitionListWindow& window, ui::RecordNavigator::Button button) {
        QToolButton* b = window.navigator()->button(button);
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isEnabled());
        QTest::mouseClick(b, Qt::LeftButton);
    }
    QStringList stored(const ListCase& c) {
        QStringList texts;
        for (const auto& r : db().select(u"SELECT %1 FROM %2 ORDER BY Id"_s.arg(c.field, c.table)).rows) {
            texts << r.first().toString();
        }
        return texts;
    }
};
KALVO_BOTH_BACKENDS(DefinitionListsOn);

TEST_P(DefinitionListsOn, RowsAreAddedChangedAndDeletedInTheGrid) {
    for (const ListCase& c : kLists) {
        SCOPED_TRACE(c.window.toStdString());
        std::unique_ptr<DefinitionListWindow> window(c.make(session));
        ui::DataGrid* grid = window->grid();
        Dataset& ds = window->dataset();
        EXPECT_EQ(window->objectName(), c.window);
        EXPECT_EQ(session.window(c.window), window.get());
        EXPECT_EQ(window->windowTitle(), c.caption);
        QStringList captions;
        for (int i = 0; i < grid->model()->columnCount(); ++i) {
            captions << grid->model()->headerData(i, Qt::Horizontal).toString();
        }
        EXPECT_EQ(captions, c.columns);
        EXPECT_TRUE(grid->isShowingEmptyText());
        EXPECT_EQ(grid->emptyText(), c.emptyText);
        // Another view of the same dataset, as a debit entry's picker is.
        ui::BoundLookupCombo picker(ds, c.field, c.field);
        ASSERT_TRUE(test::activate(*window));

        // Insert, type, Enter: the row is stored with its Id.
        grid->setFocus();
        for (const QString& text : {u"Peşin"_s, u"Veresiye"_s}) {
            QTest::keyClick(grid, Qt::Key_Insert);
            test::typeIntoFocus(text);
            pressEnter();
            EXPECT_EQ(ds.state(), Dataset::State::Browse);
            EXPECT_EQ(rowsWith(c, text), 1);
            EXPECT_GT(ds.field(u"Id"_s).toInt(), 0);
        }
        EXPECT_FALSE(grid->isShowingEmptyText());
        ASSERT_EQ(picker.count(), 2);
        EXPECT_EQ(picker.itemText(1), u"Veresiye"_s);
        if (captions.size() == 2) {
            EXPECT_FALSE(grid->model()->flags(grid->model()->index(0, 0)) & Qt::ItemIsEditable); // Id
        }

        // Change the first row; moving to the next row posts it.
        const int textColumn = static_cast<int>(captions.size()) - 1;
        grid->setCurrentIndex(grid->model()->index(0, textColumn));
        QTest::keyClick(grid, Qt::Key_F2);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        test::typeIntoFocus(u"Nakit"_s);
        pressEnter();
        EXPECT_EQ(ds.currentRow(), 1);
        EXPECT_EQ(rowsWith(c, u"Peşin"_s), 0);
        EXPECT_EQ(rowsWith(c, u"Nakit"_s), 1);
        EXPECT_EQ(picker.itemText(0), u"Nakit"_s);

        // Delete the second row.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete, Qt::ControlModifier);
        EXPECT_EQ(rowsWith(c, u"Veresiye"_s), 0);
        EXPECT_EQ(ds.rowCount(), 1);
        EXPECT_EQ(picker.count(), 1);

        window->close();
        EXPECT_FALSE(window->isVisible());
    }
}

// Rows entered as a user does it: "+" on the navigator, typing at once or after clicking the
// cell, and the row stored by ✓, Enter, the navigator's moves or closing the window, whether or
// not the cell editor is still open.
TEST_P(DefinitionListsOn, WhatIsTypedIsStoredHoweverTheRowIsPosted) {
    using Nav = ui::RecordNavigator;
    for (const ListCase& c : kLists) {
        SCOPED_TRACE(c.window.toStdString());
        std::unique_ptr<DefinitionListWindow> window(c.make(session));
        ui::DataGrid* grid = window->grid();
        Dataset& ds = window->dataset();
        const int textColumn = grid->model()->columnCount() - 1;
        window->showWindow();
        ASSERT_TRUE(test::activate(*window));

        // "+": the cursor stands in the first cell that can be typed into; typed fast, ✓.
        press(*window, Nav::Insert);
        EXPECT_EQ(grid->currentIndex().column(), textColumn);
        EXPECT_TRUE(grid->hasFocus());
        typeFast(*window, "ABC");
        press(*window, Nav::Post);
        EXPECT_EQ(ds.state(), Dataset::State::Browse);
        EXPECT_EQ(stored(c), QStringList({u"ABC"_s}));

        // "+", double-click the cell, type, ✓ while the editor is still open.
        press(*window, Nav::Insert);
        clickAt(*window, grid, ds.currentRow(), textColumn, true);
        typeFast(*window, "Nakit");
        press(*window, Nav::Post);
        EXPECT_EQ(stored(c), QStringList({u"ABC"_s, u"Nakit"_s}));

        // One click on the new row's cell, then type fast and Enter: stored at once.
        press(*window, Nav::Insert);
        clickAt(*window, grid, ds.currentRow(), textColumn);
        typeFast(*window, "DEF\r");
        EXPECT_EQ(stored(c), QStringList({u"ABC"_s, u"Nakit"_s, u"DEF"_s}));

        // Typing on the first cell of a stored row (the read-only Kod, where there is one)
        // replaces its text; the navigator's move stores it.
        grid->setCurrentIndex(grid->model()->index(0, 0));
        typeFast(*window, "Havale");
        EXPECT_EQ(ds.state(), Dataset::State::Edit);
        press(*window, Nav::Next);
        EXPECT_EQ(stored(c), QStringList({u"Havale"_s, u"Nakit"_s, u"DEF"_s}));

        // Closing the window stores the row being typed, editor open or not; an untouched new
        // row is dropped.
        press(*window, Nav::Insert);
        typeFast(*window, "Son");
        window->close();
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(ds.state(), Dataset::State::Browse);
        window->showWindow();
        press(*window, Nav::Insert);
        window->close();
        EXPECT_EQ(ds.state(), Dataset::State::Browse);
        EXPECT_EQ(stored(c), QStringList({u"Havale"_s, u"Nakit"_s, u"DEF"_s, u"Son"_s}));
        EXPECT_TRUE(prompter.shown.empty());
    }
}

TEST_P(DefinitionListsOn, TheMenuShowsTransactionTypesAddedElsewhere) {
    cards::TransactionTypeListWindow window(session);
    db().exec(u"INSERT INTO TBLCariTan (CariIslem) VALUES ('Havale')"_s); // another workstation
    EXPECT_EQ(window.dataset().rowCount(), 0);
    window.showFromMenu();
    ASSERT_EQ(window.dataset().rowCount(), 1);
    EXPECT_EQ(window.dataset().value(0, u"CariIslem"_s).toString(), u"Havale"_s);
    EXPECT_TRUE(window.isVisible());
}

TEST_P(DefinitionListsOn, GroupsAndAsgNamesAddedOnAnotherWorkstationAreOfferedWhenOpened) {
    // Another workstation adds a group and an ASG name after this one logged in.
    db::Connection other;
    other.open(store().server(), store().user(), store().password(), db().company());
    other.exec(u"INSERT INTO TBLGrup (Grup) VALUES ('Filo')"_s);
    other.exec(u"INSERT INTO TBLAsgTan (AdiSoyadi) VALUES ('Ayşe Kaya')"_s);
    other.close();

    // A picker offers the group once it is opened, and a customer can be given it.
    ui::BoundLookupCombo picker(session.groups(), u"Grup"_s, u"Grup"_s);
    EXPECT_EQ(picker.count(), 0);
    picker.showPopup();
    ASSERT_EQ(picker.count(), 1);
    EXPECT_EQ(picker.itemText(0), u"Filo"_s);
    picker.hidePopup();

    // The list window shows the ASG name when it is opened.
    std::unique_ptr<DefinitionListWindow> asg(kLists[2].make(session));
    asg->showWindow();
    ASSERT_EQ(asg->dataset().rowCount(), 1);
    EXPECT_EQ(asg->dataset().value(0, u"AdiSoyadi"_s).toString(), u"Ayşe Kaya"_s);
}
