/*
 * Drives the report designer window with simulated keys, mouse drags, tree double-clicks and its
 * named actions, then checks the template it holds. The fixture saves a two-band template into a
 * temporary working directory, registers one dataset with three fields, opens the designer on that
 * file and waits until it is shown. Tests read the edited template through current() and map
 * band-relative points to viewport pixels through onScreen(). A separate test checks that opening
 * a missing file throws without leaving a new top-level window.
 */
#include "report/Designer.h"
#include "ReportFixture.h"
#include "app/Error.h"
#include "report/DatasetRegistry.h"
#include "report/DatasetTree.h"
#include "report/DesignScene.h"
#include "report/DesignerWindow.h"
#include "report/TemplateFile.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGraphicsView>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace kalvo::report::test {
namespace {

class Designer : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Captured when the fixture is built, before SetUp changes the working directory, so TearDown
    // can restore it.
    QString previous = QDir::currentPath();
    DatasetRegistry registry;
    Template original;
    // A QPointer turns null if the window is deleted, so TearDown only closes a window that still
    // exists.
    QPointer<DesignerWindow> window;

    void SetUp() override {
        // Relative names such as HesapRap.frf and its .bak backup resolve inside the temporary
        // directory.
        QDir::setCurrent(dir.path());
        original.datasets = {u"HesapRap1.frDBDataSet1"_s};
        original.bands = {band(BandType::PageHeader, u"SayfaBasligi"_s, 100,
                               {text(u"Baslik"_s, 0, 0, 1000, 80, u"HESAP EKSTRESİ"_s)}),
                          band(BandType::Data, u"Hareketler"_s, 50,
                               {text(u"Unvan"_s, 0, 0, 600, 50, u"[frDBDataSet1.\"CariUnv\"]"_s)}, {},
                               u"HesapRap1.frDBDataSet1"_s)};
        TemplateFile::save(original, u"HesapRap.frf"_s);
        // The source has column names only; their order matters, since the tree test expects Borc
        // as the third child.
        registry.add(u"HesapRap1"_s, u"frDBDataSet1"_s, [] {
            return std::make_shared<MemoryDataSource>(QStringList{u"Tarih"_s, u"CariUnv"_s, u"Borc"_s});
        });
        window = openDesigner(u"HesapRap.frf"_s, registry);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    void TearDown() override {
        if (window) {
            // The undo stack is marked clean before closing, so the window holds no unsaved edits
            // at that point.
            window->document().undoStack()->setClean();
            window->close();
        }
        QDir::setCurrent(previous);
    }
    const Template& current() { return window->document().reportTemplate(); }
    QAction* action(const char* name) { return window->findChild<QAction*>(QString::fromLatin1(name)); }
    // Adds the band-relative point to the band's scene origin, then maps it through the view to
    // viewport pixels for the QTest mouse calls.
    QPoint onScreen(const QString& band, QPoint bandPos) {
        return window->view()->mapFromScene(window->scene()->bandOrigin(band) + QPointF(bandPos));
    }
};

TEST_F(Designer, AddMoveUndoSaveAndReloadEqual) {
    window->scene()->selectNames({}, u"Hareketler"_s);
    action("addText")->trigger();
    ASSERT_EQ(window->scene()->selectedObjects().size(), 1);
    const QString added = window->scene()->selectedObjects().front();
    ASSERT_NE(const_cast<Template&>(current()).findObject(added), nullptr);

    // Arrow keys move by 1 mm; the moves of one object in a row make one undo step.
    const int stepsBefore = window->document().undoStack()->count();
    // Three Right presses and one Down move the object added at (600, 0) to (630, 10), in steps of
    // 10 units.
    for (int key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Down})
        QTest::keyClick(window->view()->viewport(), Qt::Key(key));
    const ReportObject* moved = const_cast<Template&>(current()).findObject(added);
    EXPECT_EQ(QPoint(moved->x, moved->y), QPoint(630, 10)) << "added beside the existing object, then moved";
    EXPECT_EQ(window->document().undoStack()->count(), stepsBefore + 1);

    // Dragged with the mouse it snaps to whole millimetres.
    QWidget* viewport = window->view()->viewport();
    // Grabs 20 units inside the object; the short first move starts the drag, then it travels 143
    // units, which snapping should bring to a multiple of 10 near 770.
    const QPoint grab = onScreen(u"Hareketler"_s, QPoint(moved->x + 20, moved->y + 20));
    QTest::mousePress(viewport, Qt::LeftButton, {}, grab);
    QTest::mouseMove(viewport, grab + QPoint(20, 0));
    QTest::mouseMove(viewport, onScreen(u"Hareketler"_s, QPoint(moved->x + 20 + 143, moved->y + 20)));
    QTest::mouseRelease(viewport, Qt::LeftButton, {},
                        onScreen(u"Hareketler"_s, QPoint(moved->x + 20 + 143, moved->y + 20)));
    QApplication::processEvents();
    const ReportObject* dragged = const_cast<Template&>(current()).findObject(added);
    ASSERT_NE(dragged, nullptr);
    EXPECT_EQ(dragged->x % 10, 0);
    EXPECT_NEAR(dragged->x, 630 + 140, 10);

    // Three undos take the template back to the original; the two redos restore the addition and
    // the key moves, but not the drag.
    action("undo")->trigger(); // the drag
    action("undo")->trigger(); // the key moves
    EXPECT_EQ(const_cast<Template&>(current()).findObject(added)->x, 600) << "where it was added";
    action("undo")->trigger(); // the addition
    EXPECT_EQ(current(), original);
    action("redo")->trigger();
    action("redo")->trigger();
    const Template designed = current();

    // Saving writes the designed template and keeps the previous file contents as
    // HesapRap.frf.bak.
    ASSERT_TRUE(window->save());
    EXPECT_FALSE(window->document().isModified());
    EXPECT_EQ(TemplateFile::load(u"HesapRap.frf"_s), designed);
    EXPECT_EQ(TemplateFile::load(u"HesapRap.frf.bak"_s), original);
}

TEST_F(Designer, FieldsOfEveryRegisteredDatasetAreListedAndCanBeAdded) {
    auto* tree = window->findChild<DatasetTree*>();
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->datasetNames(), QStringList{u"HesapRap1.frDBDataSet1"_s});
    QTreeWidgetItem* borc = tree->topLevelItem(0)->child(2);
    ASSERT_EQ(borc->text(0), u"Borc"_s);
    window->scene()->selectNames({}, u"Hareketler"_s);
    Q_EMIT tree->itemDoubleClicked(borc, 0);
    const QStringList selected = window->scene()->selectedObjects();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(const_cast<Template&>(current()).findObject(selected[0])->text, u"[frDBDataSet1.\"Borc\"]"_s);
}

TEST_F(Designer, BandHeightFollowsItsHandle) {
    QWidget* viewport = window->view()->viewport();
    // The handle is grabbed at the band's bottom edge, height 50; dragging it to 81 should snap
    // the height to 80.
    const QPoint handle = onScreen(u"Hareketler"_s, QPoint(960, 50));
    QTest::mousePress(viewport, Qt::LeftButton, {}, handle);
    QTest::mouseMove(viewport, onScreen(u"Hareketler"_s, QPoint(960, 81)));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, onScreen(u"Hareketler"_s, QPoint(960, 81)));
    QApplication::processEvents();
    EXPECT_EQ(current().findBand(u"Hareketler"_s)->height, 80);
}

TEST(DesignerOpen, MissingTemplateThrowsBeforeAnyWindowOpens) {
    DatasetRegistry registry;
    const int before = QApplication::topLevelWidgets().size();
    EXPECT_THROW(openDesigner(u"/yok/CariListe.frf"_s, registry), Error);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
}

} // namespace
} // namespace kalvo::report::test
