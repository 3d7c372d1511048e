// A streamed report (two passes, no page kept) gives the pages of the one-pass layout that
// keeps them: same texts, same positions, same fonts, the page count and totals filled in.
#include "ReportFixture.h"
#include "report/DefaultTemplates.h"
#include "report/Exporters.h"
#include "report/Report.h"
#include "report/SampleData.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace kalvo::report::test {
namespace {

// Keeps what a streamed run hands over, to compare it with a prepared document.
class KeptPages : public PageSink {
public:
    int announced = -1;
    std::vector<PageContent> pages;
    std::vector<FontSpec> fonts;
    std::vector<int> indexes;
    int stopAfter = -1;

    void begin(const Document& doc, int pageCount) override {
        announced = pageCount;
        fonts = doc.fonts;
        EXPECT_TRUE(doc.pages.size() <= 1 && doc.records.empty()) << "nothing kept before the pages";
    }
    bool page(const Document& doc, int index, const PageContent& page) override {
        EXPECT_LE(doc.pages.size(), 1u) << "page " << index << ": earlier pages were kept";
        indexes.push_back(index);
        pages.push_back(page);
        fonts = doc.fonts;
        return stopAfter < 0 || int(pages.size()) < stopAfter;
    }
};

void expectSamePages(const Document& doc, const KeptPages& streamed) {
    ASSERT_EQ(streamed.announced, doc.pageCount());
    ASSERT_EQ(int(streamed.pages.size()), doc.pageCount());
    for (int p = 0; p < doc.pageCount(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        EXPECT_EQ(streamed.indexes[p], p);
        const auto& want = doc.pages[p].items;
        const auto& got = streamed.pages[p].items;
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            const Primitive& a = want[i];
            const Primitive& b = got[i];
            EXPECT_EQ(b.text, a.text) << "item " << i;
            EXPECT_EQ(b.rect, a.rect) << "item " << i << " " << a.text.toStdString();
            EXPECT_TRUE(b.kind == a.kind && b.align == a.align && b.sides == a.sides &&
                        b.lineHeight == a.lineHeight && b.color == a.color && b.fill == a.fill)
                << "item " << i << " " << a.text.toStdString();
            if (a.kind == PrimitiveKind::Text) {
                ASSERT_LT(b.style, streamed.fonts.size());
                EXPECT_TRUE(streamed.fonts[b.style] == doc.fonts[a.style]) << "item " << i << " font";
            } else {
                EXPECT_EQ(b.style, a.style);
            }
        }
    }
}

// Rows in memory that take the first pass's hint as a database source would: the fields not
// named read null until the hint is taken back.
class Sparse final : public MemoryDataSource {
public:
    explicit Sparse(DataSource& from) {
        setFields(from.fieldNames());
        for (from.first(); !from.eof(); from.next()) {
            QVariantList row;
            for (int f = 0; f < from.fieldNames().size(); ++f) {
                row << from.value(f);
            }
            addRow(row);
        }
    }
    void setWantedFields(const std::optional<QStringList>& fields) override {
        m_wanted = fields;
        hinted = hinted || fields.has_value();
    }
    void setReadAgain(const std::optional<QStringList>& fields) override {
        EXPECT_EQ(readAgain.has_value(), !fields.has_value()) << "told once before and once after";
        readAgain = fields;
        toldAgain = toldAgain || fields.has_value();
    }
    QVariant value(int field) const override {
        if (m_wanted && !m_wanted->contains(fieldNames().value(field), Qt::CaseInsensitive)) {
            return {};
        }
        return MemoryDataSource::value(field);
    }
    using DataSource::value;
    bool hinted = false;
    bool toldAgain = false;               // of the second reading, before the first
    std::optional<QStringList> readAgain; // as last told

private:
    std::optional<QStringList> m_wanted;
};

QByteArray fileBytes(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString unzipped(const QString& file, const QString& member) {
    QProcess p;
    p.start(u"unzip"_s, {u"-p"_s, file, member});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// What a sheet shows: its column widths and each cell by reference with its style and value,
// whether its text sits in the shared table or in the cell.
QStringList sheetCells(const QString& file) {
    const QString sheet = unzipped(file, u"xl/worksheets/sheet1.xml"_s);
    QStringList shared;
    static const QRegularExpression item(u"<si>(.*?)</si>"_s), tag(u"<[^>]*>"_s);
    for (const auto& m : item.globalMatch(unzipped(file, u"xl/sharedStrings.xml"_s))) {
        shared << m.captured(1).remove(tag);
    }
    static const QRegularExpression cols(u"<cols>.*</cols>"_s);
    QStringList out{cols.match(sheet).captured(0)};
    static const QRegularExpression cell(u"<c r=\"([A-Z]+\\d+)\"( s=\"\\d+\")?( t=\"(\\w+)\")?>(.*?)</c>"_s),
        value(u"<v>(.*?)</v>"_s);
    for (const auto& m : cell.globalMatch(sheet)) {
        QString v = m.captured(4) == u"inlineStr"_s ? QString(m.captured(5)).remove(tag)
                                                    : value.match(m.captured(5)).captured(1);
        if (m.captured(4) == u"s"_s) {
            v = shared.value(v.toInt());
        }
        out << m.captured(1) + m.captured(2) + u" "_s + v;
    }
    return out;
}

// Every shipped template over sample rows: on one page, and over many with the page count,
// the running totals carried over and the detail bands refreshed for each master row. The PDF
// written as the pages are laid out is the PDF of the prepared document, byte for byte.
TEST(Stream, DefaultTemplatesGiveThePagesOfTheKeptLayout) {
    QTemporaryDir dir;
    installDefaultTemplates(dir.path());
    for (const QString& name : defaultTemplateNames()) {
        for (int rows : {4, 90}) {
            SCOPED_TRACE(name.toStdString() + ", " + std::to_string(rows) + " rows");
            Report report;
            report.load(dir.filePath(name));
            report.setTitle(u"Hesap İşlemleri"_s);
            report.setNow(QDateTime(QDate(2026, 12, 12), QTime(9, 30)));
            const auto used = SampleData::referencedFields(report.reportTemplate());
            std::vector<std::shared_ptr<Sparse>> sources;
            for (auto it = used.begin(); it != used.end(); ++it) {
                sources.push_back(
                    std::make_shared<Sparse>(*SampleData::rowsFor(it.value(), sources.empty() ? rows : 3)));
                report.addDataset(it.key(), sources.back());
            }
            // The first pass reads only what decides the pages and the totals.
            const Document doc = report.prepare();
            KeptPages streamed;
            ASSERT_TRUE(report.stream(streamed));
            expectSamePages(doc, streamed);
            EXPECT_TRUE(std::any_of(sources.begin(), sources.end(), [](const auto& s) { return s->hinted; }));
            // The sources heard that the rows are read twice, and that the readings are over.
            EXPECT_TRUE(
                std::any_of(sources.begin(), sources.end(), [](const auto& s) { return s->toldAgain; }));
            EXPECT_TRUE(
                std::none_of(sources.begin(), sources.end(), [](const auto& s) { return s->readAgain; }));

            // A window's refresh of its detail sees every row, in each pass.
            int refreshed = 0;
            report.setDetailRefresh(used.firstKey(), [&](const DataSource&) { ++refreshed; });
            const Document again = report.prepare();
            const int perRun = refreshed;
            KeptPages withRefresh;
            ASSERT_TRUE(report.stream(withRefresh));
            expectSamePages(again, withRefresh);
            EXPECT_EQ(refreshed, 3 * perRun) << "the rows are read once by each pass";
            if (rows > 4 && name != u"TahsilatFisi.frf"_s) { // a slip prints the one row chosen
                EXPECT_GT(doc.pageCount(), 1);
            }

            const QString kept = dir.filePath(u"kept.pdf"_s), streamedPdf = dir.filePath(u"streamed.pdf"_s);
            exportPdf(doc, kept);
            report.exportTo(streamedPdf);
            EXPECT_EQ(fileBytes(streamedPdf), fileBytes(kept));
        }
    }
}

// The table exports read the band records without pages and write a row at a time; the files
// hold what the exports of the prepared document hold. A detail without rows leaves its band's
// columns out, which the template alone would have put in: the file is written again.
TEST(Stream, TableExportsEqualThoseOfThePreparedDocument) {
    QTemporaryDir dir;
    installDefaultTemplates(dir.path());
    for (const QString& name : defaultTemplateNames()) {
        for (int rows : {0, 4, 90}) {
            SCOPED_TRACE(name.toStdString() + ", " + std::to_string(rows) + " rows");
            Report report;
            report.load(dir.filePath(name));
            report.setTitle(u"Hesap İşlemleri"_s);
            report.setNow(QDateTime(QDate(2026, 12, 12), QTime(9, 30)));
            const auto used = SampleData::referencedFields(report.reportTemplate());
            bool first = true;
            for (auto it = used.begin(); it != used.end(); ++it) {
                report.addDataset(it.key(), std::make_shared<Sparse>(*SampleData::rowsFor(
                                                it.value(), first ? std::max(rows, 1) : rows)));
                first = false;
            }
            const Document doc = report.prepare();
            exportCsv(doc, dir.filePath(u"kept.csv"_s));
            report.exportTo(dir.filePath(u"streamed.csv"_s));
            const QByteArray csv = fileBytes(dir.filePath(u"kept.csv"_s));
            EXPECT_TRUE(rows == 0 || csv.size() > 3);
            EXPECT_EQ(fileBytes(dir.filePath(u"streamed.csv"_s)), csv);

            exportXlsx(doc, dir.filePath(u"kept.xlsx"_s));
            report.exportTo(dir.filePath(u"streamed.xlsx"_s));
            const QStringList cells = sheetCells(dir.filePath(u"kept.xlsx"_s));
            EXPECT_TRUE(rows == 0 || cells.size() > 2);
            EXPECT_EQ(sheetCells(dir.filePath(u"streamed.xlsx"_s)), cells);
        }
    }
}

// What fillDeferred patches in at the end of a kept layout: the page count, a total in the
// title and in each group's header before its rows, a page's own count in its header, a total
// that only fits set smaller (a font the layout did not use before), and a band split over pages.
TEST(Stream, TextsThatWaitForTheWholeReportAreFilledInOnTheirPage) {
    Datasets data;
    std::vector<QVariantList> rows;
    for (int i = 0; i < 260; ++i) {
        rows.push_back(
            {u"Hesap %1"_s.arg(i / 37), 98765432.5 + i, i % 9 == 0 ? u"uzun "_s.repeated(90) : u"kısa"_s});
    }
    data.add(u"ds"_s, {u"Hesap"_s, u"Tutar"_s, u"Aciklama"_s}, rows);
    Template tpl;
    ReportObject narrow =
        text(u"Toplam"_s, 0, 0, 250, 50, u"[SUM(ds.Tutar, Data1, report)]"_s, u"#,##0.00"_s);
    ReportObject grow = text(u"Aciklama"_s, 900, 0, 800, 50, u"[ds.Aciklama]"_s);
    grow.canGrow = true;
    Band data1 = band(BandType::Data, u"Data1"_s, 50,
                      {text(u"T"_s, 0, 0, 600, 50, u"[ds.Tutar]"_s, u"#,##0.00"_s), grow}, {}, u"ds"_s);
    data1.allowSplit = true;
    Band group = band(BandType::GroupHeader, u"Grup1"_s, 50,
                      {text(u"G"_s, 0, 0, 1500, 50, u"[ds.Hesap]: [SUM(ds.Tutar, Data1)] / [COUNT(Data1)]"_s,
                            u"#,##0.00"_s)},
                      u"Data1"_s);
    group.condition = u"ds.Hesap"_s;
    group.repeat = true;
    tpl.bands = {
        band(BandType::Title, u"Baslik"_s, 50, {narrow}),
        band(BandType::PageHeader, u"Ust"_s, 50,
             {text(u"S"_s, 0, 0, 900, 50, u"Bu sayfada [COUNT(Data1, page)] satır, [TotalPages] sayfa"_s),
              text(u"D"_s, 900, 0, 900, 50, u"Devreden: [SUM(ds.Tutar, Data1, running)]"_s, u"#,##0.00"_s)}),
        data1,
        group,
        band(BandType::GroupFooter, u"GrupAlt1"_s, 50,
             {text(u"F"_s, 0, 0, 900, 50, u"[ds.Hesap] toplamı: [SUM(ds.Tutar, Data1)]"_s, u"#,##0.00"_s)},
             u"Grup1"_s),
        band(BandType::PageFooter, u"Alt"_s, 50,
             {text(u"No"_s, 0, 0, 900, 50, u"Sayfa [Page] / [TotalPages]"_s)}),
    };
    const Document doc = render(tpl, data);
    ASSERT_GT(doc.pageCount(), 5);
    ASSERT_NE(doc.pages[0].items.size(), 0u);
    Engine engine(tpl, data);
    engine.setNow(QDateTime(QDate(2018, 3, 7), QTime(10, 30)));
    engine.setTitle(u"Deneme"_s);
    KeptPages streamed;
    ASSERT_TRUE(engine.stream(streamed));
    expectSamePages(doc, streamed);
    EXPECT_TRUE(textList(doc).contains(u"Sayfa %1 / %1"_s.arg(doc.pageCount())));
    EXPECT_GT(streamed.fonts.size(), 1u) << "the total was to be set smaller";
}

// Streamed pages are not kept, so a report may run past the limit that protects a kept one; a
// sink that stops ends the run there.
TEST(Stream, RunsPastTheKeptLimitAndStopsWhenTheSinkSaysSo) {
    std::vector<QVariantList> rows(Engine::MaxPages + 5, QVariantList{u"x"_s});
    Datasets data;
    data.add(u"ds"_s, {u"Ad"_s}, rows);
    Template tpl;
    tpl.bands = {
        band(BandType::Data, u"Data1"_s, 2000, {text(u"A"_s, 0, 0, 300, 50, u"[ds.Ad]"_s)}, {}, u"ds"_s),
        band(BandType::PageFooter, u"Alt"_s, 50, {text(u"No"_s, 0, 0, 900, 50, u"[Page] / [TotalPages]"_s)})};
    Engine engine(tpl, data);
    KeptPages all;
    ASSERT_TRUE(engine.stream(all));
    ASSERT_EQ(all.pages.size(), size_t(Engine::MaxPages + 5));
    EXPECT_EQ(all.announced, Engine::MaxPages + 5);
    EXPECT_EQ(all.pages.back().items.back().text, u"10005 / 10005"_s);

    Engine again(tpl, data);
    KeptPages some;
    some.stopAfter = 3;
    EXPECT_FALSE(again.stream(some));
    EXPECT_EQ(some.pages.size(), 3u);
}

} // namespace
} // namespace kalvo::report::test
