/*
 * Drives the report designer window through its real widgets and actions. It checks that edits
 * land in the template, undo in the expected steps, and survive a save and reload. The Designer
 * fixture writes a two-band template into a temporary working directory, registers one dataset
 * whose fields the designer lists, and opens a window that asks its questions through a fake
 * prompter. Through that prompter each answer is scripted and each shown message recorded.
 * TearDown marks the undo stack clean before closing, then deletes the window while the prompter
 * still exists.
 */
#include "reportui/Designer.h"
#include "base/Error.h"
#include "report/DatasetRegistry.h"
#include "report/ReportFixture.h"
#include "report/TemplateFile.h"
#include "reportui/DatasetTree.h"
#include "reportui/DesignScene.h"
#include "reportui/DesignerWindow.h"
#include "support/FakePrompter.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGraphicsView>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace kalvo::report::test {
namespace {

class Designer : public ::testing::Test {
protected:
    // Made the working directory in SetUp, so the relative template and backup names resolve
    // inside it and are removed with it.
    QTemporaryDir dir;
    // Captured before SetUp changes directory, and restored in TearDown so later tests are not
    // left inside the removed temporary directory.
    QString previous = QDir::currentPath();
    DatasetRegistry registry;
    kalvo::test::FakePrompter prompter;
    // The template as first written to disk; undo and save round-trips are compared against it
    // field for field.
    Template original;
    // A QPointer turns null once the window deletes itself on close, which the closing test and
    // TearDown both rely on.
    QPointer<DesignerWindow> window;

    void SetUp() override {
        QDir::setCurrent(dir.path());
        // The dataset name joins the registry's owner and dataset names with a dot, matching the
        // registry entry added below and the data band's dataset.
        original.datasets = {u"HesapRap1.frDBDataSet1"_s};
        original.bands = {band(BandType::PageHeader, u"SayfaBasligi"_s, 100,
                               {text(u"Baslik"_s, 0, 0, 1000, 80, u"HESAP EKSTRESİ"_s)}),
                          band(BandType::Data, u"Hareketler"_s, 50,
                               {text(u"Unvan"_s, 0, 0, 600, 50, u"[frDBDataSet1.\"CariUnv\"]"_s)}, {},
                               u"HesapRap1.frDBDataSet1"_s)};
        // Written before the designer opens because openDesigner reads it; the first save later
        // keeps this content as HesapRap.frf.bak.
        TemplateFile::save(original, u"HesapRap.frf"_s);
        // The factory's field order is the tree's child order, so Borc is the third child in the
        // dataset-tree test.
        registry.add(u"HesapRap1"_s, u"frDBDataSet1"_s, [] {
            return std::make_shared<MemoryDataSource>(QStringList{u"Tarih"_s, u"CariUnv"_s, u"Borc"_s});
        });
        window = openDesigner(u"HesapRap.frf"_s, registry, prompter);
        // Waits until the window is mapped so coordinate mapping and the simulated key and mouse
        // events reach a visible viewport.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    void TearDown() override {
        if (window) {
            // A clean stack makes close treat the document as unchanged, so no save question is
            // put to a prompter whose scripted answers may be used up.
            window->document().undoStack()->setClean();
            window->close();
            delete window.data(); // before the prompter goes
        }
        QDir::setCurrent(previous);
    }
    const Template& current() { return window->document().reportTemplate(); }
    QAction* action(const char* name) { return window->findChild<QAction*>(QString::fromLatin1(name)); }
    // Turns a point in a band's own units into viewport pixels by adding the band's scene origin
    // and mapping through the view, so mouse events hit the same template spot at any zoom.
    QPoint onScreen(const QString& band, QPoint bandPos) {
        return window->view()->mapFromScene(window->scene()->bandOrigin(band) + QPointF(bandPos));
    }
};

TEST_F(Designer, AddMoveUndoSaveAndReloadEqual) {
    // With only the band selected and no objects, addText places the new object in that band and
    // leaves it as the sole selection.
    window->scene()->selectNames({}, u"Hareketler"_s);
    action("addText")->trigger();
    ASSERT_EQ(window->scene()->selectedObjects().size(), 1);
    const QString added = window->scene()->selectedObjects().front();
    ASSERT_NE(const_cast<Template&>(current()).findObject(added), nullptr);

    // Arrow keys move by 1 mm; the moves of one object in a row make one undo step.
    const int stepsBefore = window->document().undoStack()->count();
    // The object is added at x 600, y 0; with 10 units to the millimetre, three right presses and
    // one down give 630, 10.
    for (int key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Down}) {
        QTest::keyClick(window->view()->viewport(), Qt::Key(key));
    }
    const ReportObject* moved = const_cast<Template&>(current()).findObject(added);
    EXPECT_EQ(QPoint(moved->x, moved->y), QPoint(630, 10)) << "added beside the existing object, then moved";
    EXPECT_EQ(window->document().undoStack()->count(), stepsBefore + 1);

    // Dragged with the mouse it snaps to whole millimetres.
    QWidget* viewport = window->view()->viewport();
    // Grabs the object 20 units inside its corner so the press lands on it rather than on the bare
    // band.
    const QPoint grab = onScreen(u"Hareketler"_s, QPoint(moved->x + 20, moved->y + 20));
    QTest::mousePress(viewport, Qt::LeftButton, {}, grab);
    // The short first move starts the drag; the second brings the pointer 143 units from the grab,
    // which the 1 mm snap rounds to a multiple of 10 near 140.
    QTest::mouseMove(viewport, grab + QPoint(20, 0));
    QTest::mouseMove(viewport, onScreen(u"Hareketler"_s, QPoint(moved->x + 20 + 143, moved->y + 20)));
    QTest::mouseRelease(viewport, Qt::LeftButton, {},
                        onScreen(u"Hareketler"_s, QPoint(moved->x + 20 + 143, moved->y + 20)));
    // Lets queued scene events run before the template is read back.
    QApplication::processEvents();
    const ReportObject* dragged = const_cast<Template&>(current()).findObject(added);
    ASSERT_NE(dragged, nullptr);
    EXPECT_EQ(dragged->x % 10, 0);
    EXPECT_NEAR(dragged->x, 630 + 140, 10);

    // Three undos take back, in order, the drag, the merged key moves and the addition.
    action("undo")->trigger(); // the drag
    action("undo")->trigger(); // the key moves
    EXPECT_EQ(const_cast<Template&>(current()).findObject(added)->x, 600) << "where it was added";
    action("undo")->trigger(); // the addition
    EXPECT_EQ(current(), original);
    // Two redos restore the addition and the key moves but not the drag, so the saved template is
    // the key-moved one.
    action("redo")->trigger();
    action("redo")->trigger();
    const Template designed = current();

    // Saving writes the template, keeps the previous file as the .bak beside it, and clears the
    // modified flag.
    ASSERT_TRUE(window->save());
    EXPECT_FALSE(window->document().isModified());
    EXPECT_EQ(TemplateFile::load(u"HesapRap.frf"_s), designed);
    EXPECT_EQ(TemplateFile::load(u"HesapRap.frf.bak"_s), original);
}

// An object is marked to stretch with its band, and the report gets its name, through the
// property panel; both are undone as one step each and saved.
TEST_F(Designer, StretchAndReportNameAreSetInThePropertyPanel) {
    // Selecting the existing Unvan object shows its properties, including the stretch check box.
    window->scene()->selectNames({u"Unvan"_s});
    auto* stretch = window->findChild<QCheckBox*>(u"stretch"_s);
    ASSERT_NE(stretch, nullptr);
    ASSERT_TRUE(stretch->isVisibleTo(window));
    stretch->click();
    EXPECT_TRUE(const_cast<Template&>(current()).findObject(u"Unvan"_s)->stretch);

    // Selecting nothing switches the panel to the report's own properties, where the title field
    // is.
    window->scene()->selectNames({});
    auto* title = window->findChild<QLineEdit*>(u"reportTitle"_s);
    ASSERT_NE(title, nullptr);
    title->setText(u"Hesap Ekstresi"_s);
    // setText alone does not emit editingFinished, so the signal is raised here to commit the
    // title as an edit.
    Q_EMIT title->editingFinished();
    EXPECT_EQ(current().title, u"Hesap Ekstresi"_s);
    // The step count is expected to be unchanged after undo, since undoing moves back through the
    // stack rather than dropping the step.
    const int steps = window->document().undoStack()->count();
    ASSERT_TRUE(window->save());
    const Template saved = TemplateFile::load(u"HesapRap.frf"_s);
    EXPECT_EQ(saved.title, u"Hesap Ekstresi"_s);
    EXPECT_TRUE(const_cast<Template&>(saved).findObject(u"Unvan"_s)->stretch);
    // Undo after the save changes only the live template: the title is empty again while the file
    // keeps it.
    action("undo")->trigger();
    EXPECT_EQ(current().title, QString());
    EXPECT_EQ(window->document().undoStack()->count(), steps);
}

TEST_F(Designer, FieldsOfEveryRegisteredDatasetAreListedAndCanBeAdded) {
    auto* tree = window->findChild<DatasetTree*>();
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->datasetNames(), QStringList{u"HesapRap1.frDBDataSet1"_s});
    QTreeWidgetItem* borc = tree->topLevelItem(0)->child(2);
    ASSERT_EQ(borc->text(0), u"Borc"_s);
    window->scene()->selectNames({}, u"Hareketler"_s);
    // Double-clicking a field while a band is selected adds a text object there holding the field
    // in the frDBDataSet1."Field" form, and selects it.
    Q_EMIT tree->itemDoubleClicked(borc, 0);
    const QStringList selected = window->scene()->selectedObjects();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(const_cast<Template&>(current()).findObject(selected[0])->text, u"[frDBDataSet1.\"Borc\"]"_s);
}

TEST_F(Designer, BandHeightFollowsItsHandle) {
    QWidget* viewport = window->view()->viewport();
    // The band's lower edge lies at its height of 50, so pressing there takes the resize handle;
    // releasing at 81 is expected to snap to 80.
    const QPoint handle = onScreen(u"Hareketler"_s, QPoint(960, 50));
    QTest::mousePress(viewport, Qt::LeftButton, {}, handle);
    QTest::mouseMove(viewport, onScreen(u"Hareketler"_s, QPoint(960, 81)));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, onScreen(u"Hareketler"_s, QPoint(960, 81)));
    QApplication::processEvents();
    EXPECT_EQ(current().findBand(u"Hareketler"_s)->height, 80);
}

TEST_F(Designer, ClosingWithUnsavedChangesAsksWhetherToSave) {
    using Answer = Prompter::Answer;
    struct Case {
        const char* what;
        bool changed;
        Answer answer;
        bool unwritable; // the template's path is taken by a folder, so saving fails
        // Whether close() returns true, that is, whether the window accepted being closed.
        bool closes;
        // Whether the file on disk should then hold the edited template rather than the original.
        bool saved;
    };
    const Case cases[] = {
        {"unchanged: closes without a question", false, Answer::Cancel, false, true, false},
        {"Cancel keeps the window and the changes", true, Answer::Cancel, false, false, false},
        {"No closes and drops the changes", true, Answer::No, false, true, false},
        {"Yes saves, then closes", true, Answer::Yes, false, true, true},
        {"Yes with a failed save reports it and stays open", true, Answer::Yes, true, false, false},
    };
    // Cases share one window in order; once a case closes it, the next rewrites the original file
    // and opens a fresh designer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!window) {
            TemplateFile::save(original, u"HesapRap.frf"_s);
            window = openDesigner(u"HesapRap.frf"_s, registry, prompter);
        }
        // Drops prompts recorded by earlier cases so the checks below see only this close.
        prompter.clear();
        if (c.changed) {
            window->scene()->selectNames({}, u"Hareketler"_s);
            action("addText")->trigger();
        }
        const Template designed = current();
        if (c.unwritable) {
            // A directory under the template's name makes writing the backup fail, which the error
            // text below checks.
            ASSERT_TRUE(QFile::remove(u"HesapRap.frf"_s));
            ASSERT_TRUE(QDir().mkdir(u"HesapRap.frf"_s));
        }
        // The single scripted answer to the save question; the unchanged case never asks it.
        prompter.choices = {c.answer};

        EXPECT_EQ(window->close(), c.closes);

        if (c.changed) {
            ASSERT_EQ(prompter.texts(u"askYesNoCancel"_s),
                      QStringList{u"Şablondaki değişiklikler kaydedilsin mi?"_s});
            EXPECT_EQ(prompter.shown.front().caption, u"Dikkat"_s);
        } else {
            EXPECT_TRUE(prompter.shown.empty());
        }
        if (c.unwritable) {
            ASSERT_EQ(prompter.texts(u"error"_s).size(), 1);
            EXPECT_TRUE(prompter.texts(u"error"_s).front().startsWith(u"Yedek dosyası yazılamadı"_s))
                << prompter.texts(u"error"_s).front().toStdString();
            EXPECT_TRUE(window->document().isModified());
            // Removes the directory again; the window stays open with its addition still unsaved.
            ASSERT_TRUE(QDir().rmdir(u"HesapRap.frf"_s));
        } else {
            EXPECT_TRUE(prompter.texts(u"error"_s).isEmpty());
            EXPECT_EQ(TemplateFile::load(u"HesapRap.frf"_s), c.saved ? designed : original);
        }
        if (c.closes) {
            // Delivers pending deferred deletions so a closed window has deleted itself before the
            // QPointer is checked.
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(window.isNull()) << "the designer deletes itself when closed";
        } else {
            EXPECT_TRUE(window->isVisible());
        }
    }
}

TEST_F(Designer, FaultsAndHintsAreToldThroughThePrompter) {
    action("check")->trigger();
    EXPECT_EQ(prompter.last(), u"Tüm ifadeler geçerli."_s);
    // Breaks the Unvan expression with a trailing + through a document change, as an edit in the
    // designer would.
    window->document().change(u"Bozuk ifade"_s, [](Template& t) {
        t.findObject(u"Unvan"_s)->text = u"[frDBDataSet1.\"CariUnv\" +]"_s;
    });
    prompter.clear();
    action("check")->trigger();
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0].kind, u"message"_s);
    EXPECT_EQ(prompter.shown[0].caption, u"İfadeler"_s);
    EXPECT_TRUE(prompter.shown[0].text.startsWith(u"Hareketler / Unvan: "_s))
        << prompter.last().toStdString();

    // The faulty template never reaches the preview: preparing it fails first. Should a
    // preview open after all, close it so that the test fails instead of waiting.
    prompter.clear();
    // The window is the timer's context, so the guard is dropped if the window is gone before it
    // fires.
    QTimer::singleShot(2000, window, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
        }
    });
    action("preview")->trigger();
    ASSERT_EQ(prompter.texts(u"error"_s).size(), 1);
    EXPECT_TRUE(prompter.texts(u"error"_s).front().startsWith(u"'Hareketler' bandındaki 'Unvan' nesnesi: "_s))
        << prompter.last().toStdString();

    // A group footer needs a group header to belong to.
    prompter.clear();
    // Counted first so the refusal can be shown to leave the band list unchanged.
    const int bands = int(current().bands.size());
    // Band actions are named band_ plus the type's key; the group-footer one is refused because
    // the template has no group header.
    window->findChild<QAction*>(u"band_"_s + bandTypeKey(BandType::GroupFooter))->trigger();
    EXPECT_EQ(prompter.texts(u"message"_s), QStringList{u"Önce bir grup başlığı ekleyin."_s});
    EXPECT_EQ(int(current().bands.size()), bands);
}

// No prompter is passed; the failure must come as an Error thrown before any top-level widget is
// created.
TEST(DesignerOpen, MissingTemplateThrowsBeforeAnyWindowOpens) {
    DatasetRegistry registry;
    const int before = QApplication::topLevelWidgets().size();
    EXPECT_THROW(openDesigner(u"/yok/CariListe.frf"_s, registry), Error);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
}

} // namespace
} // namespace kalvo::report::test
