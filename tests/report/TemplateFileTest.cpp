/*
 * Tests how report templates are saved to and loaded from files. A save keeps the previous file as
 * a .bak backup, and the saved file loads back equal to the template that was written. Missing
 * files, foreign files and files of a higher version are refused with File-category errors.
 * Report::load resolves a relative path against the working folder and keeps its old template when
 * a load fails. Out-of-range or mistyped numbers in the JSON are clamped or replaced by defaults.
 */
#include "report/TemplateFile.h"
#include "ReportFixture.h"
#include "base/Error.h"
#include "report/Report.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace kalvo::report::test {
namespace {

// ASSERT_TRUE in a void helper returns only from this function, so the calling test goes on after
// a failed open.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The page is 2970 wide by 2100 high, the reverse of the loader's defaults (2100 by 2970), so a
// loader that dropped the page size would fail the round trip.
Template sample() {
    Template tpl;
    tpl.page.width = 2970;
    tpl.page.height = 2100;
    tpl.datasets = {u"HesapRap1.frDBDataSet1"_s};
    ReportObject title = text(u"Baslik"_s, 0, 0, 1000, 80, u"HESAP EKSTRESİ"_s);
    title.font.bold = true;
    title.font.size = 14;
    title.align = HAlign::Center;
    title.frameSides = frame::Bottom | frame::Top;
    title.fill = QColor(u"#eeeeee"_s);
    ReportObject line;
    line.type = ObjectType::Line;
    line.name = u"Cizgi1"_s;
    line.w = 1900;
    line.h = 0;
    Band data = band(BandType::Data, u"MasterData1"_s, 50,
                     {text(u"Borc"_s, 1500, 0, 300, 50, u"[frDBDataSet1.\"Borc\"]"_s, u"#,##0.00"_s)}, {},
                     u"HesapRap1.frDBDataSet1"_s);
    data.printIfEmpty = true;
    tpl.bands = {band(BandType::Title, u"ReportTitle1"_s, 100, {title, line}), data};
    return tpl;
}

TEST(TemplateFile, SavesAndLoadsBackEqualKeepingABackupOfThePreviousFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"HesapRap.frf"_s);
    const Template first = sample();
    TemplateFile::save(first, path);
    EXPECT_FALSE(QFile::exists(path + u".bak"_s)) << "nothing to back up the first time";
    EXPECT_EQ(TemplateFile::load(path), first);

    // Changing a single format string is enough to tell the new file from its backup.
    Template second = first;
    second.bands[1].objects[0].format = u"000000"_s;
    TemplateFile::save(second, path);
    EXPECT_EQ(TemplateFile::load(path), second);
    // The backup holds the content from before the second save.
    EXPECT_EQ(TemplateFile::load(path + u".bak"_s), first);
}

TEST(TemplateFile, MissingAndForeignFilesAreRefusedWithAClearMessage) {
    QTemporaryDir dir;
    const QString missing = dir.filePath(u"Yok.frf"_s);
    // The binary entry has an explicit length of 15 because it holds a NUL byte: 6 escaped bytes
    // plus the 9 letters.
    const std::pair<const char*, QByteArray> foreign[] = {
        {"binary layout", QByteArray("\x17\x00\x01\x02\xff\xfeTfrReport", 15)},
        {"empty file", QByteArray()},
        {"other JSON", QByteArray(R"({"name": "x", "bands": []})")},
        {"JSON array", QByteArray("[1, 2, 3]")},
        {"unknown band type",
         QByteArray(R"({"format":"kalvo-report","version":1,"bands":[{"type":"cross"}]})")},
        {"unknown object type",
         QByteArray(
             R"({"format":"kalvo-report","version":1,"bands":[{"type":"data","objects":[{"type":"chart"}]}]})")},
    };
    try {
        TemplateFile::load(missing);
        ADD_FAILURE() << "missing file accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.category(), Error::Category::File);
        // The message for a missing file carries the full path, while the message for a foreign
        // file below names only the file.
        EXPECT_EQ(e.message(), u"Rapor şablonu bulunamadı: "_s + missing);
    }
    for (const auto& [what, bytes] : foreign) {
        SCOPED_TRACE(what);
        // The same path is reused for every entry; opening with WriteOnly truncates the file, so
        // no earlier bytes are left over.
        const QString path = dir.filePath(u"Yabanci.frf"_s);
        writeFile(path, bytes);
        try {
            TemplateFile::load(path);
            ADD_FAILURE() << "foreign file accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.category(), Error::Category::File);
            EXPECT_EQ(e.message(), u"'Yabanci.frf' bir Kalvo rapor şablonu değil."_s);
        }
    }
    const QString newer = dir.filePath(u"Yeni.frf"_s);
    // A file in the right format but with a higher version is also refused; only the exception
    // type is checked here.
    writeFile(newer, R"({"format":"kalvo-report","version":99,"bands":[]})");
    EXPECT_THROW(TemplateFile::load(newer), Error);
}

TEST(TemplateFile, ReportLoadsRelativeToTheWorkingFolderAndKeepsItsTemplateOnFailure) {
    QTemporaryDir dir;
    // The working directory belongs to the whole process, so it is restored at the end; the checks
    // in between are non-fatal and cannot skip the restore.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    TemplateFile::save(sample(), u"HesapRap.frf"_s);
    Report report;
    report.load(u"HesapRap.frf"_s);
    EXPECT_EQ(report.reportTemplate(), sample());
    EXPECT_THROW(report.load(u"CariListe.frf"_s), Error);
    // The failed load leaves the template from the earlier load in place.
    EXPECT_EQ(report.reportTemplate(), sample());
    QDir::setCurrent(previous);
}

TEST(TemplateFile, OutOfRangeNumbersAreClampedNotTrusted) {
    const QByteArray json = R"({"format":"kalvo-report","version":1,"page":{"width":"wide"},
        "bands":[{"type":"data","name":"D","height":1e9,
                  "objects":[{"type":"text","x":-1e9,"w":"wide","lineWidth":1e9}]}]})";
    const Template tpl = TemplateFile::fromJson(json, u"x.frf"_s);
    // A width given as a string falls back to the default 2100, and the missing height takes the
    // default 2970.
    EXPECT_EQ(tpl.page.width, 2100);
    EXPECT_EQ(tpl.page.height, 2970);
    // Values of ±1e9 are clamped to ±100000, a mistyped w takes the ReportObject default, and
    // lineWidth is capped at 200.
    EXPECT_EQ(tpl.bands[0].height, 100000);
    EXPECT_EQ(tpl.bands[0].objects[0].x, -100000);
    EXPECT_EQ(tpl.bands[0].objects[0].w, ReportObject().w);
    EXPECT_EQ(tpl.bands[0].objects[0].lineWidth, 200) << "2 cm at most";
}

} // namespace
} // namespace kalvo::report::test
