#include "base/Error.h"
#include "report/MemoryDataSource.h"
#include "report/Report.h"
#include "report/ReportFixture.h"
#include "reportui/PageView.h"
#include "reportui/PreviewWindow.h"
#include "reportui/ReportPreview.h"
#include "support/FakePrompter.h"
#include "support/SmallDisk.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace kalvo::report::test {
namespace {

Document threePages() {
    Datasets data;
    std::vector<QVariantList> rows;
    for (int i = 1; i <= 150; ++i) {
        rows.push_back({i == 120 ? u"Işıl Çağ"_s : u"Satır %1"_s.arg(i)});
    }
    data.add(u"ds"_s, {u"Ad"_s}, rows);
    Template tpl;
    tpl.bands = {
        band(BandType::Data, u"Data1"_s, 50, {text(u"Ad"_s, 0, 0, 900, 50, u"[ds.Ad]"_s)}, {}, u"ds"_s)};
    return render(tpl, data);
}

// Three pages of numbered rows, each page footed with its number and the page count.
Template numberedPages() {
    Template tpl;
    tpl.bands = {
        band(BandType::PageFooter, u"Foot"_s, 50,
             {text(u"P"_s, 0, 0, 900, 50, u"Sayfa [Page] / [TotalPages]"_s)}),
        band(BandType::Data, u"Data1"_s, 50, {text(u"Ad"_s, 0, 0, 900, 50, u"[ds.Ad]"_s)}, {}, u"ds"_s)};
    return tpl;
}

std::vector<QVariantList> rowsOf(int count) {
    std::vector<QVariantList> rows;
    for (int i = 1; i <= count; ++i) {
        rows.push_back({u"Satır %1"_s.arg(i)});
    }
    return rows;
}

// The layout hands each finished page to its watcher before the report is whole: a text that
// needs the page count reads "…" there, and the document at the end is the one laid out
// without a watcher.
TEST(Preview, TheLayoutShowsPagesAsTheyAreLaidOut) {
    struct Watcher : LayoutWatcher {
        QStringList footers;
        int stopAt = -1;
        bool pageLaid(const Document&, int index, const PageContent& page) override {
            for (const Primitive& p : page.items) {
                if (p.text == u"…"_s || p.text.startsWith(u"Sayfa"_s)) { // the page footer
                    footers << p.text;
                }
            }
            return index != stopAt;
        }
    };
    Datasets data;
    data.add(u"ds"_s, {u"Ad"_s}, rowsOf(150));
    const Template tpl = numberedPages();
    Watcher watcher;
    Engine engine(tpl, data);
    const Document watched = engine.run(&watcher);
    EXPECT_EQ(watcher.footers, (QStringList{u"…"_s, u"…"_s}));
    const Document whole = render(tpl, data);
    ASSERT_EQ(watched.pageCount(), 3);
    for (int page = 0; page < 3; ++page) {
        EXPECT_EQ(watched.pageTexts(page), whole.pageTexts(page));
    }
    EXPECT_TRUE(watched.pageTexts(0).contains(u"Sayfa 1 / 3"_s));

    Watcher stopping;
    stopping.stopAt = 0;
    Engine again(tpl, data);
    try {
        again.run(&stopping);
        ADD_FAILURE() << "the layout went on";
    } catch (const Error& e) {
        EXPECT_EQ(e.category(), Error::Category::Cancelled);
    }
}

// The preview opens at the first page with the count to come and printing held back, is whole
// once the layout ends, and closing it early stops the layout.
TEST(Preview, OpensAtTheFirstPageAndFillsInBehindIt) {
    Report report;
    report.setTemplate(numberedPages());
    report.addDataset(u"ds"_s, std::make_shared<MemoryDataSource>(QStringList{u"Ad"_s}, rowsOf(150)));
    kalvo::test::FakePrompter prompter;
    struct Seen {
        int pages = -1;
        QString count;
        bool printable = true;
        bool complete = false;
    };
    const auto look = [](Seen& seen) {
        auto* window = qobject_cast<PreviewWindow*>(QApplication::activeModalWidget());
        if (!window) {
            return;
        }
        seen.pages = window->document().pageCount();
        seen.count = window->findChild<QLabel*>(u"pageCount"_s)->text();
        seen.printable = window->findChild<QAction*>(u"print"_s)->isEnabled();
        seen.complete = window->isComplete();
        window->reject();
    };
    Seen early;
    QTimer::singleShot(0, [&] { look(early); }); // at the first page: the layout lets events in
    showPreview(report, nullptr, prompter);
    EXPECT_EQ(early.pages, 1);
    EXPECT_EQ(early.count, u" / 1… "_s);
    EXPECT_FALSE(early.printable);
    EXPECT_FALSE(early.complete);

    Seen late;
    QTimer::singleShot(0, [&] { look(late); });
    // One page: nothing to show before the layout ends, and the window waits for the user.
    report.clearDatasets();
    report.addDataset(u"ds"_s, std::make_shared<MemoryDataSource>(QStringList{u"Ad"_s}, rowsOf(3)));
    showPreview(report, nullptr, prompter);
    EXPECT_EQ(late.pages, 1);
    EXPECT_EQ(late.count, u" / 1 "_s);
    EXPECT_TRUE(late.printable);
    EXPECT_TRUE(late.complete);
    EXPECT_TRUE(prompter.texts(u"error"_s).isEmpty());
}

TEST(Preview, FindsTextIgnoringTurkishCaseAndGoesToItsPage) {
    PreviewWindow preview(threePages());
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    EXPECT_EQ(preview.windowTitle(), u"Deneme"_s);
    ASSERT_EQ(preview.document().pageCount(), 3);
    auto* page = preview.findChild<QSpinBox*>(u"page"_s);
    ASSERT_TRUE(preview.findNext(u"IŞIL ÇAĞ"_s));
    EXPECT_EQ(page->value(), 3);
    EXPECT_EQ(preview.pageView()->currentPage(), 2);
    EXPECT_TRUE(preview.findNext(u"ışıl"_s)) << "the search wraps round to the only match";
    EXPECT_FALSE(preview.findNext(u"yok böyle bir metin"_s));
}

TEST(Preview, ZoomChoicesFitTheWidthThePageAndPercentages) {
    PreviewWindow preview(threePages());
    preview.resize(900, 700);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    auto* zoom = preview.findChild<QComboBox*>(u"zoom"_s);
    zoom->setCurrentIndex(1); // whole page
    const double wholePage = preview.pageView()->zoom();
    zoom->setCurrentIndex(0); // page width
    EXPECT_GT(preview.pageView()->zoom(), wholePage);
    zoom->setCurrentIndex(4); // 100 %
    EXPECT_DOUBLE_EQ(preview.pageView()->zoom(), 1.0);
}

// The export dialog proposes the report's name and the day it was prepared; the CSV choice is
// named for the semicolons it writes.
TEST(Preview, ExportProposesTheReportNameAndDay) {
    Document doc = threePages();
    doc.name = u"Hesap Ekstresi"_s;
    PreviewWindow preview(std::move(doc));
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    auto* csv = preview.findChild<QAction*>(u"export_csv"_s);
    ASSERT_NE(csv, nullptr);
    EXPECT_EQ(csv->text(), u"CSV (noktalı virgülle ayrılmış)..."_s);
    QString proposed;
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            proposed = dialog->selectedFiles().value(0);
            dialog->reject();
        }
    });
    preview.findChild<QAction*>(u"export_pdf"_s)->trigger();
    EXPECT_EQ(QFileInfo(proposed).fileName(), u"Hesap Ekstresi 2018-03-07.pdf"_s);
}

// An export onto a full disk is reported in the window, and no file is left under the name.
TEST(Preview, AFailedExportIsReportedInTurkishAndLeavesNoFile) {
    kalvo::test::SmallDisk disk;
    kalvo::test::FakePrompter prompter;
    PreviewWindow preview(threePages(), &prompter);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    const QString target = disk.path(u"ekstre.pdf"_s);
    const kalvo::test::SmallDisk::Full full(disk);
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            dialog->selectFile(target);
            static_cast<QDialog*>(dialog)->accept(); // as the "Kaydet" button does
        }
    });
    preview.findChild<QAction*>(u"export_pdf"_s)->trigger();
    ASSERT_EQ(prompter.texts(u"error"_s).size(), 1);
    EXPECT_TRUE(prompter.last().startsWith(u"'%1' yazılamadı: "_s.arg(target)))
        << prompter.last().toStdString();
    EXPECT_TRUE(prompter.last().endsWith(u"Dosya oluşturulmadı."_s));
    EXPECT_TRUE(disk.entries().isEmpty()) << disk.entries().join(u", "_s).toStdString();
}

} // namespace
} // namespace kalvo::report::test
