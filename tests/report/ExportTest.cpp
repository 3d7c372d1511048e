/*
 * Checks every export format against one rendered statement. Each test builds a Document through
 * the shared fixture helpers and writes it with one exporter. It then reads the result back,
 * either directly or through the command-line tools pdftotext, pdfinfo, pdftoppm and unzip, whose
 * output `run` collects. Texts, numbers, layout, archive soundness and escaping are compared with
 * exact expectations. The full-disk test also checks three things when a write fails: the Turkish
 * error message, that the earlier file is unchanged, and that no stray file is left in the folder.
 */
#include "ReportFixture.h"
#include "base/Error.h"
#include "report/CommandLine.h"
#include "report/Exporters.h"
#include "report/PdfDirect.h"
#include "report/TableGrid.h"
#include "report/TemplateFile.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace kalvo::report::test {
namespace {

// A small statement: title, column header, three rows, a total.
Template statement() {
    // Positions and sizes are in tenths of a millimetre, as the A4 and RTF checks further down
    // bear out: 1900 is a 190 mm wide line and 400 is a 40 mm amount column. The title, header and
    // amount objects are built first so their bold and right alignment can be set before they go
    // into the bands.
    Template tpl;
    ReportObject title = text(u"Baslik"_s, 0, 0, 1900, 80, u"HESAP EKSTRESİ"_s);
    title.font.bold = true;
    ReportObject amountHeader = text(u"H3"_s, 1400, 0, 400, 50, u"Borç"_s);
    amountHeader.align = HAlign::Right;
    ReportObject amount = text(u"Borc"_s, 1400, 0, 400, 50, u"[ds.Borc]"_s, u"#,##0.00"_s);
    amount.align = HAlign::Right;
    ReportObject total = text(u"Top"_s, 1400, 0, 400, 50, u"[SUM(ds.Borc, Data1)]"_s, u"#,##0.00"_s);
    total.align = HAlign::Right;
    tpl.bands = {
        band(BandType::Title, u"T"_s, 100, {title}),
        band(BandType::ColumnHeader, u"CH"_s, 50,
             {text(u"H1"_s, 0, 0, 300, 50, u"Tarih"_s), text(u"H2"_s, 300, 0, 1100, 50, u"Ünvan"_s),
              amountHeader}),
        band(BandType::Data, u"Data1"_s, 50,
             {text(u"Tarih"_s, 0, 0, 300, 50, u"[ds.Tarih]"_s),
              text(u"Unv"_s, 300, 0, 1100, 50, u"[ds.CariUnv]"_s), amount},
             {}, u"ds"_s),
        band(BandType::Summary, u"S"_s, 50, {text(u"L"_s, 300, 0, 1100, 50, u"Toplam"_s), total}),
        band(BandType::PageFooter, u"PF"_s, 50,
             {text(u"P"_s, 0, 0, 1900, 50, u"Sayfa [Page] / [TotalPages]"_s)}),
    };
    return tpl;
}

// Three rows whose names hold a field separator, double quotes and dotted and dotless capital I,
// so every exporter has to quote, escape and encode them. The amounts add up to 1234.56 + 0.5 +
// 1000000 = 1001235.06, the total the summary band prints.
Document statementDocument() {
    Datasets data;
    data.add(u"ds"_s, {u"Tarih"_s, u"CariUnv"_s, u"Borc"_s},
             {{QDate(2018, 3, 7), u"Şükrü Öztürk; Ltd."_s, 1234.56},
              {QDate(2018, 3, 8), u"Işıl \"Çiçek\""_s, 0.5},
              {QDate(2018, 3, 9), u"İnci Ağaç"_s, 1000000.0}});
    return render(statement(), data);
}

// Returns the program's standard output, or an empty array if it does not finish within 30 seconds
// or exits with a non-zero code. Callers treat an empty result as a failure of the tool, so a tool
// that succeeds with no output is indistinguishable from one that failed.
QByteArray run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        return {};
    }
    return p.readAllStandardOutput();
}

// An empty array stands for a file that cannot be opened, so comparing it with expected content
// fails instead of throwing.
QByteArray readAll(const QString& fileName) {
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test gets its own temporary directory, removed with the fixture, and a fresh copy of the
// statement, so tests may change `doc` without affecting one another.
class Export : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Document doc = statementDocument();
    QString path(const QString& name) const { return dir.filePath(name); }
};

TEST_F(Export, CsvIsExact) {
    exportCsv(doc, path(u"a.csv"_s));
    QFile f(path(u"a.csv"_s));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The three leading bytes come before the text. Lines end in CRLF, fields are separated by
    // semicolons, numbers and dates use the Turkish separators, and a field holding ';' or '"' is
    // quoted with inner quotes doubled. The title row is padded with empty fields to the table's
    // three columns, and the summary row leaves the date column empty.
    const QByteArray expected = "\xEF\xBB\xBF"
                                "HESAP EKSTRESİ;;\r\n"
                                "Tarih;Ünvan;Borç\r\n"
                                "07.03.2018;\"Şükrü Öztürk; Ltd.\";1.234,56\r\n"
                                "08.03.2018;\"Işıl \"\"Çiçek\"\"\";0,50\r\n"
                                "09.03.2018;İnci Ağaç;1.000.000,00\r\n"
                                ";Toplam;1.001.235,06\r\n";
    EXPECT_EQ(f.readAll(), expected);
}

// Texts from the data that a spreadsheet would run as formulas are written as text; numbers,
// negative ones included, stay numbers.
TEST_F(Export, CsvWritesFormulaLikeTextsAsText) {
    // Each case is chosen to test the rule. A leading '=', '+', '@', tab, "- " before a word, or
    // spaces before '=' all get an apostrophe. Texts that read as Turkish numbers ("-1.234,56",
    // "-12") and a plain leading space are left alone.
    Datasets data;
    data.add(u"ds"_s, {u"Ad"_s, u"Tutar"_s},
             {{u"=HYPERLINK(\"http://x\";\"tıkla\")"_s, -1234.5},
              {u"+90 532 000 00 00"_s, -5.0},
              {u"-1.234,56"_s, 0.0},
              {u"@SUM(A1)"_s, 1.0},
              {u"\tx"_s, 2.0},
              {u"- indirim"_s, 3.0},
              {u"-12"_s, 4.0},
              {u"  =1+1"_s, 5.0},
              {u" Ali"_s, 6.0}});
    Template tpl;
    tpl.bands = {band(BandType::Data, u"D"_s, 50,
                      {text(u"A"_s, 0, 0, 900, 50, u"[ds.Ad]"_s),
                       text(u"T"_s, 1000, 0, 400, 50, u"[ds.Tutar]"_s, u"#,##0.00"_s)},
                      {}, u"ds"_s)};
    exportCsv(render(tpl, data), path(u"f.csv"_s));
    // mid(3) skips the three leading bytes seen in CsvIsExact. Because the file ends in CRLF, the
    // split ends with one empty string, which is the trailing QString() in the expected list.
    const QStringList lines = QString::fromUtf8(readAll(path(u"f.csv"_s)).mid(3)).split(u"\r\n"_s);
    // The first cell gets both an apostrophe and the usual CSV quoting because it holds ';' and
    // '"', and the apostrophe goes inside the quotes.
    const QStringList expected = {u"\"'=HYPERLINK(\"\"http://x\"\";\"\"tıkla\"\")\";-1.234,50"_s,
                                  u"'+90 532 000 00 00;-5,00"_s,
                                  u"-1.234,56;0,00"_s,
                                  u"'@SUM(A1);1,00"_s,
                                  u"'\tx;2,00"_s,
                                  u"'- indirim;3,00"_s,
                                  u"-12;4,00"_s,
                                  u"'  =1+1;5,00"_s,
                                  u" Ali;6,00"_s,
                                  QString()};
    EXPECT_EQ(lines, expected);
}

TEST_F(Export, TextAlignsColumnsAndRightAlignsNumbers) {
    exportText(doc, path(u"a.txt"_s));
    QFile f(path(u"a.txt"_s));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    ASSERT_GE(lines.size(), 6);
    EXPECT_TRUE(lines[2].startsWith(u"07.03.2018 "_s));
    EXPECT_EQ(lines[2].indexOf(u"Şükrü"_s), lines[1].indexOf(u"Ünvan"_s)) << "columns line up";
    EXPECT_TRUE(lines[2].endsWith(u" 1.234,56"_s));
    EXPECT_TRUE(lines[5].endsWith(u" 1.001.235,06"_s));
    // The first row and the summary both end in their amount. Equal line lengths therefore mean
    // the amount column is padded on the left to one common right edge.
    EXPECT_EQ(lines[2].size(), lines[5].size()) << "numbers are right-aligned";
}

TEST_F(Export, PdfTextReadsBack) {
    exportPdf(doc, path(u"a.pdf"_s));
    // -layout keeps the page's horizontal placement, so a cell's text comes back as one contiguous
    // string. The last argument "-" sends the text to standard output, which `run` collects.
    const QString text = QString::fromUtf8(run(u"pdftotext"_s, {u"-layout"_s, path(u"a.pdf"_s), u"-"_s}));
    ASSERT_FALSE(text.isEmpty()) << "pdftotext could not read the file";
    for (const QString& expected :
         {u"HESAP EKSTRESİ"_s, u"Şükrü Öztürk; Ltd."_s, u"1.234,56"_s, u"1.001.235,06"_s, u"Sayfa 1 / 1"_s}) {
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << " not in:\n" << text.toStdString();
    }
    const QString info = QString::fromUtf8(run(u"pdfinfo"_s, {path(u"a.pdf"_s)}));
    // pdfinfo prints the page size followed by a paper name in parentheses, so "(A4)" confirms the
    // page format.
    EXPECT_TRUE(info.contains(u"(A4)"_s)) << info.toStdString();
}

// Runs of scanlines that hold ink: one for each line of text, with its extent.
struct InkRun {
    // top and bottom are scanline indexes, both inclusive. left and right are the outermost ink
    // columns over all scanlines of the run.
    int top, bottom, left, right;
};

// A pixel counts as ink when its grey level is below 128. A scanline with no ink ends the current
// run, and the next scanline with ink starts a new one. Each scanline that has ink widens the
// current run's left and right extent. An all-white image yields no runs.
std::vector<InkRun> inkRuns(const QImage& image) {
    std::vector<InkRun> runs;
    bool inRun = false;
    for (int y = 0; y < image.height(); ++y) {
        int left = image.width(), right = -1;
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = x;
            }
        }
        // right stays -1 only when no pixel on this scanline was dark.
        if (right < 0) {
            inRun = false;
            continue;
        }
        if (!inRun) {
            runs.push_back({y, y, left, right});
        }
        InkRun& run = runs.back();
        run.bottom = y;
        run.left = std::min(run.left, left);
        run.right = std::max(run.right, right);
        inRun = true;
    }
    return runs;
}

// The PDF is drawn by the same painter as the images, on another device: its page, turned
// into an image by another program, must show the same texts at the same sizes and places.
TEST_F(Export, PdfPageMatchesThePngOfTheSamePage) {
    exportPdf(doc, path(u"a.pdf"_s));
    // Both images are rendered at 100 dpi so their pixels can be compared one for one.
    exportImages(doc, path(u"a.png"_s), 100);
    QProcess pdftoppm;
    // With -singlefile, pdftoppm writes the first page to the prefix plus ".png", here p.png,
    // without a page-number suffix.
    pdftoppm.start(u"pdftoppm"_s,
                   {u"-r"_s, u"100"_s, u"-png"_s, u"-singlefile"_s, path(u"a.pdf"_s), path(u"p"_s)});
    ASSERT_TRUE(pdftoppm.waitForFinished(30000) && pdftoppm.exitCode() == 0)
        << "pdftoppm could not read the file";
    const QImage fromPdf(path(u"p.png"_s)), fromPng(path(u"a.png"_s));
    ASSERT_NEAR(fromPdf.width(), fromPng.width(), 1);
    ASSERT_NEAR(fromPdf.height(), fromPng.height(), 1) << "pdftoppm rounds the page up";
    // Runs are compared in order, so the first check is that both pages split into the same number
    // of text lines.
    const std::vector<InkRun> expected = inkRuns(fromPng), got = inkRuns(fromPdf);
    ASSERT_EQ(got.size(), expected.size()) << "lines of text";
    // At 100 dpi one pixel is 0.254 mm, so the tolerance allows roughly half a millimetre of
    // difference in position or size.
    constexpr int tolerance = 2; // pixels of 0.25 mm
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(got[i].top, expected[i].top, tolerance);
        EXPECT_NEAR(got[i].bottom, expected[i].bottom, tolerance);
        EXPECT_NEAR(got[i].left, expected[i].left, tolerance);
        EXPECT_NEAR(got[i].right, expected[i].right, tolerance);
    }
}

// The PDF is written from the pages directly. An image (with and without transparency) lands
// where the page puts it; text in a character its font lacks is left to Qt's writer, which
// looks for another font, so nothing prints as an empty box.
TEST_F(Export, PdfDrawsImagesAndLeavesMissingCharactersToQt) {
    Document pictured = doc;
    // One opaque image and one at half alpha, so the direct writer's handling of transparency is
    // checked as well.
    QImage red(40, 20, QImage::Format_RGB32), half(40, 20, QImage::Format_ARGB32);
    red.fill(Qt::red);
    half.fill(QColor(0, 0, 255, 128));
    pictured.images = {red, half};
    for (int i = 0; i < 2; ++i) {
        // style is used here as an index into pictured.images: 0 is the red image and 1 the
        // half-transparent one. The two 40 by 20 mm boxes are placed 60 mm apart, 200 mm down the
        // page.
        Primitive image;
        image.kind = PrimitiveKind::Image;
        image.style = quint16(i);
        image.rect = QRect(100 + 600 * i, 2000, 400, 200);
        pictured.pages[0].items.push_back(image);
    }
    ASSERT_TRUE(writeDirectPdf(pictured, path(u"i.pdf"_s)));
    ASSERT_EQ(QProcess::execute(u"pdftoppm"_s, {u"-r"_s, u"50"_s, u"-png"_s, u"-singlefile"_s,
                                                path(u"i.pdf"_s), path(u"i"_s)}),
              0);
    const QImage page(path(u"i.png"_s));
    ASSERT_FALSE(page.isNull());
    // Page units are tenths of a millimetre, 254 to the inch, so at 50 dpi one unit is 50/254
    // pixel. The point (300, 2100) is the centre of the first image's box and lands on pixel (59,
    // 413).
    const double dots = 50 / 254.0;
    EXPECT_EQ(page.pixelColor(int(300 * dots), int(2100 * dots)), QColor(Qt::red));
    const QColor blended = page.pixelColor(int(900 * dots), int(2100 * dots));
    // Blue at alpha 128 over white leaves red at about 255 × (1 − 128/255) ≈ 127, while blue stays
    // at 255.
    EXPECT_NEAR(blended.red(), 127, 3) << "half transparent blue over white";
    EXPECT_NEAR(blended.blue(), 255, 3);

    Document foreign = doc;
    for (Primitive& p : foreign.pages[0].items) {
        if (p.kind == PrimitiveKind::Text && p.text == u"Toplam"_s) {
            p.text = u"Toplam 合計"_s;
        }
    }
    // The direct writer refuses text it cannot encode and returns false. It must not leave a
    // partial file behind, because exportPdf then writes to the same path.
    EXPECT_FALSE(writeDirectPdf(foreign, path(u"f.pdf"_s)));
    EXPECT_FALSE(QFile::exists(path(u"f.pdf"_s))) << "nothing half written is left";
    // exportPdf takes the Qt writer path for this document. The check is that the rest of the text
    // survives, not how the CJK characters come out.
    exportPdf(foreign, path(u"f.pdf"_s));
    const QString text = QString::fromUtf8(run(u"pdftotext"_s, {path(u"f.pdf"_s), u"-"_s}));
    EXPECT_TRUE(text.contains(u"Şükrü Öztürk"_s)) << text.toStdString();
}

TEST_F(Export, XlsxKeepsNumbersAsNumbersWithTheirFormat) {
    exportXlsx(doc, path(u"a.xlsx"_s));
    // Each unzip -p call prints one archive entry's content, and an empty string means the entry
    // is missing or unzip failed.
    const QString sheet =
        QString::fromUtf8(run(u"unzip"_s, {u"-p"_s, path(u"a.xlsx"_s), u"xl/worksheets/sheet1.xml"_s}));
    const QString styles =
        QString::fromUtf8(run(u"unzip"_s, {u"-p"_s, path(u"a.xlsx"_s), u"xl/styles.xml"_s}));
    const QString strings =
        QString::fromUtf8(run(u"unzip"_s, {u"-p"_s, path(u"a.xlsx"_s), u"xl/sharedStrings.xml"_s}));
    ASSERT_FALSE(sheet.isEmpty());
    // Row 1 is the title and row 2 the column header, so C3 is the first row's amount and C6 the
    // summary total. Each cell must hold a bare numeric value with a style index rather than a
    // string, and the number format is attached through that style.
    EXPECT_TRUE(sheet.contains(QRegularExpression(u"<c r=\"C3\" s=\"\\d+\"><v>1234.56</v></c>"_s)))
        << sheet.toStdString();
    EXPECT_TRUE(sheet.contains(QRegularExpression(u"<c r=\"C6\" s=\"\\d+\"><v>1001235.06</v></c>"_s)));
    EXPECT_TRUE(sheet.contains(QRegularExpression(u"<c r=\"A3\" s=\"\\d+\"><v>43166</v></c>"_s)))
        << "7 March 2018 as an Excel date serial";
    EXPECT_TRUE(styles.contains(u"formatCode=\"#,##0.00\""_s)) << styles.toStdString();
    EXPECT_TRUE(styles.contains(u"formatCode=\"dd.mm.yyyy\""_s));
    EXPECT_TRUE(strings.contains(u"Şükrü Öztürk; Ltd."_s));
}

// The document's band records as a report hands them to a table export, `copies` times over.
RecordStream recordsOf(const Document& doc, int copies = 1) {
    // The stream keeps a reference to `doc`, so the document must outlive every call of the
    // returned stream. Each call pushes all of doc.records to the sink, in order, `copies` times.
    return [&doc, copies](RecordSink& sink) {
        for (int i = 0; i < copies; ++i) {
            for (const BandRecord& r : doc.records) {
                sink.record(r);
            }
        }
    };
}

// A sheet written as the rows come: long enough to pass through the packer many times over, it
// is one sound archive whose every row is there, with the cells the prepared document's sheet
// has (numbers and dates as values, texts escaped, blanks kept).
TEST_F(Export, AStreamedSheetIsASoundArchiveWithEveryRow) {
    Document odd = doc;
    // The replacement text has markup characters, quotes, a control character and blanks at both
    // ends, so the streamed writer's escaping is exercised.
    for (BandRecord& r : odd.records) {
        for (TableCell& c : r.cells) {
            if (c.text == u"Işıl \"Çiçek\""_s) {
                c.text = u" <Işıl> & \"Çiçek\"\x01 "_s;
            }
        }
    }
    const int copies = 3000; // 18,000 rows, some 2 MB of sheet
    // The stream overload takes a second argument, passed empty here. It writes the sheet as
    // records arrive instead of building the whole table first.
    exportXlsx(recordsOf(odd, copies), {}, path(u"long.xlsx"_s));
    // unzip -tq tests every entry's CRC and size. `run` returns empty on a non-zero exit, so a
    // non-empty result means the whole archive checked out.
    ASSERT_FALSE(run(u"unzip"_s, {u"-tq"_s, path(u"long.xlsx"_s)}).isEmpty())
        << "every entry's CRC and size hold";
    const QString sheet =
        QString::fromUtf8(run(u"unzip"_s, {u"-p"_s, path(u"long.xlsx"_s), u"xl/worksheets/sheet1.xml"_s}));
    // The grid built from the prepared document gives the rows one copy makes, six for this
    // statement, so 3000 copies must make 18,000 rows.
    const int perCopy = int(TableGrid::build(odd).rows.size());
    EXPECT_EQ(sheet.count(u"<row "_s), copies * perCopy);
    EXPECT_TRUE(sheet.contains(QRegularExpression(u"<c r=\"C3\" s=\"\\d+\"><v>1234.56</v></c>"_s)));
    EXPECT_TRUE(sheet.contains(QRegularExpression(u"<c r=\"A3\" s=\"\\d+\"><v>43166</v></c>"_s)));
    EXPECT_TRUE(sheet.contains(u"<t xml:space=\"preserve\"> &lt;Işıl&gt; &amp; \"Çiçek\"_x0001_ </t>"_s))
        << "markup escaped, a control character as Excel writes it, blanks at the ends kept";
    // Rows are numbered from 1 with no gap, so the last row's number equals the total row count.
    const QString last = u"<row r=\"%1\">"_s.arg(copies * perCopy);
    EXPECT_TRUE(sheet.contains(last)) << last.toStdString();
    EXPECT_TRUE(sheet.endsWith(u"</worksheet>"_s));
    const QString styles =
        QString::fromUtf8(run(u"unzip"_s, {u"-p"_s, path(u"long.xlsx"_s), u"xl/styles.xml"_s}));
    EXPECT_TRUE(styles.contains(u"formatCode=\"#,##0.00\""_s)) << styles.toStdString();
    EXPECT_TRUE(styles.contains(u"formatCode=\"dd.mm.yyyy\""_s));
    // unzip reads square brackets in a name as a wildcard class, so they are escaped to match the
    // literal entry name.
    for (const QString& part : {u"\\[Content_Types\\].xml"_s, u"_rels/.rels"_s, u"xl/workbook.xml"_s,
                                u"xl/_rels/workbook.xml.rels"_s}) {
        EXPECT_FALSE(run(u"unzip"_s, {u"-p"_s, path(u"long.xlsx"_s), part}).isEmpty()) << part.toStdString();
    }
}

TEST_F(Export, PngHasThePageSizeAndIsNotBlank) {
    const QStringList files = exportImages(doc, path(u"a.png"_s), 150);
    ASSERT_EQ(files, QStringList{path(u"a.png"_s)});
    const QImage image(files[0]);
    // 210 mm at 150 dpi is 210 / 25.4 × 150 ≈ 1240.2 pixels and 297 mm is ≈ 1753.9, rounded to
    // 1240 by 1754.
    EXPECT_EQ(image.size(), QSize(1240, 1754)); // A4 at 150 dpi
    int dark = 0;
    // Every second pixel in both directions is sampled, a quarter of the page. This is enough to
    // tell printed text from a blank page.
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            dark += qGray(image.pixel(x, y)) < 128;
        }
    }
    EXPECT_GT(dark, 200) << "the page is blank";
}

TEST_F(Export, ImagesOfSeveralPagesAreNumbered) {
    Document two = doc;
    // A copy of the first page makes the document two pages long, and only the file naming depends
    // on the count.
    two.pages.push_back(two.pages.front());
    const QStringList files = exportImages(two, path(u"b.jpg"_s), 50);
    // With more than one page the extension stays, and "-N" numbered from 1 is added before it.
    EXPECT_EQ(files, (QStringList{path(u"b-1.jpg"_s), path(u"b-2.jpg"_s)}));
    EXPECT_FALSE(QImage(files[1]).isNull());
}

TEST_F(Export, OdtIsAnOpenDocumentWithTheTable) {
    exportOdt(doc, path(u"a.odt"_s));
    // The mimetype entry holds exactly the type string, with no newline after it.
    EXPECT_EQ(run(u"unzip"_s, {u"-p"_s, path(u"a.odt"_s), u"mimetype"_s}),
              "application/vnd.oasis.opendocument.text");
    const QString content = QString::fromUtf8(run(u"unzip"_s, {u"-p"_s, path(u"a.odt"_s), u"content.xml"_s}));
    EXPECT_TRUE(content.contains(u"table:table"_s));
    EXPECT_TRUE(content.contains(u"İnci Ağaç"_s));
    EXPECT_TRUE(content.contains(u"1.000.000,00"_s));
}

// Collects the numbers of every \cellx control word in the order they appear. For a three-column
// table that is three right edges per row, in twips.
std::vector<int> cellRightEdges(const QByteArray& rtf) {
    std::vector<int> out;
    const QString text = QString::fromLatin1(rtf);
    for (const auto& m : QRegularExpression(u"\\\\cellx(\\d+)"_s).globalMatch(text)) {
        out.push_back(m.captured(1).toInt());
    }
    return out;
}

TEST_F(Export, RtfIsSevenBitWithEscapesAndScalesTheColumns) {
    // Braces, a backslash and the lira sign in one cell, to be escaped.
    for (BandRecord& r : doc.records) {
        for (TableCell& c : r.cells) {
            if (c.text == u"İnci Ağaç"_s) {
                c.text = u"İnci {Ağaç} \\ ₺"_s;
            }
        }
    }
    // a.rtf is written at the default scale and b.rtf at RtfWideScale. c.rtf goes through the
    // extension dispatch and must come out byte for byte like a.rtf.
    exportRtf(doc, path(u"a.rtf"_s));
    exportRtf(doc, path(u"b.rtf"_s), RtfWideScale);
    ASSERT_TRUE(isExportExtension(u"c.RTF"_s));
    exportDocument(doc, path(u"c.rtf"_s));
    const QByteArray plain = readAll(path(u"a.rtf"_s)), wide = readAll(path(u"b.rtf"_s));
    EXPECT_EQ(readAll(path(u"c.rtf"_s)), plain) << "by extension the plain kind is written";

    ASSERT_TRUE(plain.startsWith("{\\rtf1\\ansi\\ansicpg1254\\deff0")) << plain.constData();
    EXPECT_TRUE(std::all_of(plain.begin(), plain.end(), [](char c) { return uchar(c) < 0x80; }));
    for (const char* expected :
         {"I\\u351?\\u305?l \"\\u199?i\\u231?ek\"", "\\u304?nci \\{A\\u287?a\\u231?\\} \\\\ \\u8378?",
          "\\u350?\\u252?kr\\u252? \\u214?zt\\u252?rk; Ltd.", "\\paperw11906\\paperh16838\\margl567"}) {
        EXPECT_TRUE(plain.contains(expected)) << expected;
    }
    EXPECT_TRUE(
        QString::fromLatin1(plain).contains(QRegularExpression(u"\\\\qr[^\\n]* 1\\.234,56\\\\cell\\n"_s)))
        << "numbers as printed, right-aligned";
    EXPECT_TRUE(plain.contains(" 1.001.235,06\\cell"));
    EXPECT_FALSE(plain.contains("Sayfa")) << "page footers are not part of the table";
    // \clmgf opens a merged cell and \clmrg continues it, so the title covers the first cell and
    // at least one more. The count check that follows allows exactly one merge in the whole file.
    EXPECT_TRUE(plain.contains("\\trleft0\\clmgf\\cellx1701\\clmrg\\cellx")) << "the title spans the row";
    EXPECT_EQ(plain.count("\\clmgf"), 1) << "narrower texts keep their own cells";

    for (const QByteArray* rtf : {&plain, &wide}) {
        int depth = 0, lowest = 0;
        // Skipping the character after each backslash keeps escaped braces and backslashes out of
        // the count. `lowest` records whether depth ever went below zero, that is, a '}' with no
        // matching '{'.
        for (qsizetype i = 0; i < rtf->size(); ++i) {
            const char c = rtf->at(i);
            if (c == '\\') {
                ++i; // an escaped character or the first letter of a control word
            } else if (c == '{' || c == '}') {
                lowest = std::min(lowest, depth += c == '{' ? 1 : -1);
            }
        }
        EXPECT_EQ(depth, 0);
        EXPECT_EQ(lowest, 0);
        EXPECT_TRUE(rtf->trimmed().endsWith('}'));
    }

    const std::vector<int> narrow = cellRightEdges(plain), stretched = cellRightEdges(wide);
    ASSERT_EQ(narrow.size(), stretched.size());
    ASSERT_EQ(narrow.size() % 3, 0u) << "three columns a row";
    // The date column is 300 units, 30 mm, and 30 / 25.4 × 1440 ≈ 1700.8 twips, rounded to 1701.
    EXPECT_EQ(narrow[0], 1701) << "the date column ends where the name column starts, 30 mm";
    for (size_t i = 0; i < narrow.size(); ++i) {
        // Every edge is scaled by 1.3 to within a twip of rounding, while the paper size stays the
        // same.
        EXPECT_NEAR(stretched[i], narrow[i] * 1.3, 1.0) << i;
    }
    EXPECT_TRUE(wide.contains("\\paperw11906")) << "the paper keeps its size";
}

TEST_F(Export, UnknownExtensionAndUnwritablePathAreErrors) {
    // ".doc" is not an export extension, and the "yok" folder does not exist in the temporary
    // directory, so both paths must raise Error instead of failing silently.
    EXPECT_THROW(exportDocument(doc, path(u"a.doc"_s)), Error);
    EXPECT_THROW(exportCsv(doc, path(u"yok/a.csv"_s)), Error);
    EXPECT_THROW(exportXlsx(doc, path(u"yok/a.xlsx"_s)), Error);
}

// Every format onto a full disk: the export fails in Turkish, the previous file keeps every byte,
// and nothing is left beside it. (Qt's PDF writer is the path for text the direct one refuses.)
TEST_F(Export, AFailedExportLeavesThePreviousFileAndSaysSo) {
    // SmallDisk provides a directory on a small filesystem. Its Full guard fills the free space
    // while it is in scope, and entries() lists the directory's files in sorted order.
    kalvo::test::SmallDisk disk;
    Document foreign = doc;
    for (Primitive& p : foreign.pages[0].items) {
        if (p.kind == PrimitiveKind::Text && p.text == u"Toplam"_s) {
            p.text = u"Toplam 合計"_s;
        }
    }
    Document twoPages = doc;
    twoPages.pages.push_back(twoPages.pages.front());
    struct Case {
        QString name;
        std::function<void(const QString&)> write;
    };
    const std::vector<Case> cases = {
        {u"a.pdf"_s, [&](const QString& f) { exportPdf(doc, f); }},
        {u"qt.pdf"_s, [&](const QString& f) { exportPdf(foreign, f); }},
        {u"a.xlsx"_s, [&](const QString& f) { exportXlsx(doc, f); }},
        {u"streamed.xlsx"_s, [&](const QString& f) { exportXlsx(recordsOf(doc, 2000), {}, f); }},
        {u"a.csv"_s, [&](const QString& f) { exportCsv(doc, f); }},
        {u"a.txt"_s, [&](const QString& f) { exportText(doc, f); }},
        {u"a.png"_s, [&](const QString& f) { exportImages(doc, f, 50); }},
        {u"b-1.jpg"_s,
         [&](const QString& f) { exportImages(twoPages, f.left(f.size() - 6) + u".jpg"_s, 50); }},
        {u"a.odt"_s, [&](const QString& f) { exportOdt(doc, f); }},
        {u"a.rtf"_s, [&](const QString& f) { exportRtf(doc, f); }},
    };
    const QByteArray previous = "the previous export, complete\n";
    // Every target gets known content first, so afterwards the test can tell an untouched file
    // from a truncated or replaced one.
    for (const Case& c : cases) {
        QFile old(disk.path(c.name));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write(previous) == previous.size());
        old.close();
    }
    {
        const kalvo::test::SmallDisk::Full full(disk);
        for (const Case& c : cases) {
            try {
                c.write(disk.path(c.name));
                // Reaching this line means the write returned normally. On a full disk that counts
                // as a failure.
                ADD_FAILURE() << c.name.toStdString() << " reported success on a full disk";
            } catch (const Error& e) {
                EXPECT_TRUE(e.message().contains(u"yazılamadı"_s)) << e.message().toStdString();
                EXPECT_TRUE(e.message().contains(u"Önceki dosya olduğu gibi duruyor."_s))
                    << e.message().toStdString();
                // The message about no space left is required only on tmpfs, where the test can
                // rely on the full-disk error reaching the exporter.
                if (disk.onTmpfs()) {
                    EXPECT_TRUE(e.message().contains(u"diskte yer kalmadı"_s)) << e.message().toStdString();
                }
            }
        }
    }
    for (const Case& c : cases) {
        EXPECT_EQ(readAll(disk.path(c.name)), previous) << c.name.toStdString();
    }
    QStringList expected;
    for (const Case& c : cases) {
        expected << c.name;
    }
    expected.sort();
    // The directory must hold exactly the files written beforehand, with no temporary file left
    // from any attempt.
    EXPECT_EQ(disk.entries(), expected) << "a hidden file was left behind";

    // With room again the same exports replace the old files and keep their permissions.
    ::chmod(QFile::encodeName(disk.path(u"a.csv"_s)).constData(), 0640);
    for (const Case& c : cases) {
        c.write(disk.path(c.name));
        EXPECT_NE(readAll(disk.path(c.name)), previous) << c.name.toStdString();
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(disk.path(u"a.csv"_s)).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The two-page image export now succeeds and also writes b-2.jpg, which did not exist before.
    expected << u"b-2.jpg"_s;
    expected.sort();
    EXPECT_EQ(disk.entries(), expected);
}

TEST_F(Export, CommandLineRendersFromCsvFiles) {
    const QString tpl = path(u"Ekstre.frf"_s);
    TemplateFile::save(statement(), tpl);
    QFile csv(path(u"rows.csv"_s));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    // The dates in this file are ISO dates and the amounts use a decimal point. The output shows
    // them converted to the Turkish format, and the quoted name with ';' comes back quoted.
    csv.write("Tarih;CariUnv;Borc\n2018-03-07;\"Ayşe; Işık\";1234.56\n2018-03-08;007 Ltd;10\n");
    csv.close();
    const QString out = path(u"out.csv"_s);
    const QStringList args{u"kalvo"_s, u"--render"_s, tpl, u"--data"_s, u"ds="_s + csv.fileName(), u"--out"_s,
                           out};
    // isCommandLine only reports whether the arguments ask for a batch render. The plain program
    // name alone does not qualify.
    ASSERT_TRUE(isCommandLine(args));
    ASSERT_EQ(runCommandLine(args), 0);
    QFile result(out);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(result.readAll());
    EXPECT_TRUE(text.contains(u"07.03.2018;\"Ayşe; Işık\";1.234,56"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"007 Ltd"_s)) << "a code with a leading zero stays text";

    EXPECT_FALSE(isCommandLine({u"kalvo"_s}));
    // The exit code is 1 for a template that cannot be loaded. It is 2 for an output extension
    // with no exporter and for a --data value that lacks the "name=file" form.
    EXPECT_EQ(runCommandLine({u"kalvo"_s, u"--render"_s, path(u"Yok.frf"_s), u"--out"_s, out}), 1);
    EXPECT_EQ(runCommandLine({u"kalvo"_s, u"--render"_s, tpl, u"--out"_s, path(u"a.doc"_s)}), 2);
    EXPECT_EQ(runCommandLine({u"kalvo"_s, u"--render"_s, tpl, u"--data"_s, u"ds"_s, u"--out"_s, out}), 2);
}

} // namespace
} // namespace kalvo::report::test
