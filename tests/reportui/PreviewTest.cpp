#include "report/ReportFixture.h"
#include "reportui/PageView.h"
#include "reportui/PreviewWindow.h"
#include "support/FakePrompter.h"
#include "support/SmallDisk.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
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
