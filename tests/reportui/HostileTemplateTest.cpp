// Template files come from other people: whatever is in one, reading it must end in the
// template or in a clear refusal, never in a crash, a hang or gigabytes of memory.
#include "base/Error.h"
#include "report/CommandLine.h"
#include "report/DatasetRegistry.h"
#include "report/Exporters.h"
#include "report/Expression.h"
#include "report/ReportFixture.h"
#include "report/TemplateFile.h"
#include "reportui/Designer.h"
#include "reportui/DesignerWindow.h"
#include "support/FakePrompter.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace kalvo::report::test {
namespace {

// Builds a text object named Metin1, adding the format key only when a format is given.
QJsonObject textObject(const QString& text, const QString& format = {}) {
    QJsonObject o{{u"type"_s, u"text"_s}, {u"name"_s, u"Metin1"_s}, {u"text"_s, text}};
    if (!format.isEmpty()) {
        o[u"format"_s] = format;
    }
    return o;
}

// Named Veri unless told otherwise; the expected messages quote this band name and the object name
// Metin1.
QJsonObject dataBand(QJsonArray objects, const QString& name = u"Veri"_s) {
    return {{u"type"_s, u"data"_s}, {u"name"_s, name}, {u"objects"_s, objects}};
}

// Wraps bands in the template's JSON root with format kalvo-report, version 1 and an optional page
// object, written compact.
QByteArray file(QJsonArray bands, QJsonObject page = {}) {
    QJsonObject root{{u"format"_s, u"kalvo-report"_s}, {u"version"_s, 1}, {u"bands"_s, bands}};
    if (!page.isEmpty()) {
        root[u"page"_s] = page;
    }
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QByteArray withText(const QString& text, const QString& format = {}) {
    return file({dataBand({textObject(text, format)})});
}

// A picture of `w` x `h` pixels, one bit each: large on the page, small in the file.
QByteArray bigPicture(int w, int h) {
    // Format_Mono keeps one bit per pixel and fill(1) makes every pixel alike, so the PNG stays
    // small while the decoded image is still w × h.
    QImage image(w, h, QImage::Format_Mono);
    image.fill(1);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The bytes go into the JSON base64-encoded; the 9 MB case passes plain 'x' bytes that are no
// image, and its expected reason is the size, not a decoding error.
QByteArray withImage(const QByteArray& bytes) {
    QJsonObject image{
        {u"type"_s, u"image"_s}, {u"name"_s, u"Logo"_s}, {u"image"_s, QString::fromLatin1(bytes.toBase64())}};
    return file({dataBand({image})});
}

struct Hostile {
    const char* what;
    QByteArray bytes;
    QString reason; // the part of the message after "'Kotu.frf' şablonu okunamadı: "
};

std::vector<Hostile> hostileFiles() {
    // Expected lengths count every character of the text: 20,000 opening and 20,000 closing
    // brackets plus '[', '1' and ']' give 40,003, written with dots as thousand separators.
    const QString label = u"'Veri' bandındaki 'Metin1' nesnesi: "_s;
    const QString tooLong = label + u"metin çok uzun (%1 karakter; en çok 10.000)"_s;
    std::vector<Hostile> cases;
    cases.push_back({"20,000 nested brackets",
                     withText(u'[' + QString(20000, u'(') + u'1' + QString(20000, u')') + u']'),
                     tooLong.arg(u"40.003"_s)});
    cases.push_back(
        {"200,000 minus signs", withText(u'[' + QString(200000, u'-') + u"1]"_s), tooLong.arg(u"200.003"_s)});
    // 300,000 ones joined by 299,999 plus signs, with the two brackets, make 600,001 characters.
    QString terms = u"[1"_s;
    for (int i = 1; i < 300000; ++i) {
        terms += u"+1"_s;
    }
    cases.push_back({"300,000 terms", withText(terms + u']'), tooLong.arg(u"600.001"_s)});
    // The same three shapes short enough to pass the length check meet the parser's limits.
    cases.push_back({"brackets nested beyond the limit",
                     withText(u'[' + QString(150, u'(') + u'1' + QString(150, u')') + u']'),
                     label + u"İfade hatası (101. karakter): ifade çok derin iç içe (en çok 100 düzey) — "_s +
                         QString(79, u'(') + QChar(0x2026)});
    cases.push_back({"signs nested beyond the limit", withText(u'[' + QString(150, u'-') + u"1]"_s),
                     label + u"İfade hatası (100. karakter): ifade çok derin iç içe (en çok 100 düzey) — "_s +
                         QString(79, u'-') + QChar(0x2026)});
    // Four hundred ones make a 799-character chain; the '+' signs fall on even positions, so the
    // 251st, one past the limit of 250, is at character 502.
    QString chain = u"1"_s;
    for (int i = 1; i < 400; ++i) {
        chain += u"+1"_s;
    }
    cases.push_back(
        {"a chain of 400 additions", withText(u'[' + chain + u']'),
         label + u"İfade hatası (502. karakter): ifadede çok fazla ardışık işlem var (en çok 250) — "_s +
             chain.left(79) + QChar(0x2026)});
    // Group conditions are parsed as well, and their reason names the group rather than a band and
    // object.
    QJsonObject group{{u"type"_s, u"groupHeader"_s},
                      {u"name"_s, u"Grup"_s},
                      {u"parent"_s, u"Veri"_s},
                      {u"condition"_s, QString(120, u'(') + u'1' + QString(120, u')')}};
    cases.push_back(
        {"group condition nested beyond the limit", file({dataBand({}), group}),
         u"'Grup' grubunun koşulu: İfade hatası (101. karakter): ifade çok derin iç içe (en çok 100 "
         "düzey) — "_s +
             QString(79, u'(') + QChar(0x2026)});

    // Bands with no name or objects still count: 100,000 of them pass the 1,000 band limit.
    QJsonArray manyBands;
    for (int i = 0; i < 100000; ++i) {
        manyBands.append(QJsonObject{{u"type"_s, u"data"_s}});
    }
    cases.push_back({"100,000 bands", file(manyBands), u"çok fazla band var (100.000; en çok 1.000)"_s});
    QJsonArray manyObjects;
    // Three thousand line objects in one band pass the 2,000 object limit.
    for (int i = 0; i < 3000; ++i) {
        manyObjects.append(QJsonObject{{u"type"_s, u"line"_s}});
    }
    cases.push_back(
        {"3,000 objects", file({dataBand(manyObjects)}), u"çok fazla nesne var (3.000; en çok 2.000)"_s});
    // A million units for 100 m makes a unit a tenth of a millimetre, far over the 2,000 mm limit.
    cases.push_back({"a page of 100 x 100 m",
                     file({}, QJsonObject{{u"width"_s, 1000000}, {u"height"_s, 1000000}}),
                     u"sayfa çok büyük (en çok 2.000 × 2.000 mm)"_s});
    cases.push_back({"a format of a million digits", withText(u"[1]"_s, QString(1000000, u'0')),
                     label + u"biçim çok uzun (1.000.000 karakter; en çok 100)"_s});
    // The leading zero and 39 more after the point make 40 digits, inside the 100 character format
    // limit but over 30 digits.
    cases.push_back({"a format of 40 digits", withText(u"[1]"_s, u"0."_s + QString(39, u'0')),
                     label + u"biçimde çok fazla basamak var (40; en çok 30)"_s});
    // 6,000 × 5,000 is 30 million pixels, over the 25 million limit, though the PNG itself is
    // small.
    cases.push_back({"a picture of 6,000 x 5,000 pixels", withImage(bigPicture(6000, 5000)),
                     u"'Veri' bandındaki 'Logo' nesnesi: görüntü çok büyük (6.000 × 5.000 nokta; en çok 25 "
                     "milyon nokta)"_s});
    cases.push_back({"a picture of 9 MB", withImage(QByteArray(9 * 1024 * 1024, 'x')),
                     u"'Veri' bandındaki 'Logo' nesnesi: görüntü çok büyük (9 MB; en çok 8 MB)"_s});
    // The too-long name is quoted cut to 39 letters and an ellipsis.
    cases.push_back({"a band name of 100,000 letters", file({dataBand({}, QString(100000, u'B'))}),
                     u"'"_s + QString(39, u'B') + QChar(0x2026) + u"' adı çok uzun (en çok 200 karakter)"_s});
    // Thirty-three megabytes of spaces is refused for its size alone.
    cases.push_back(
        {"a file of 33 MB", QByteArray(33 * 1024 * 1024, ' '), u"dosya çok büyük (33 MB; en çok 32 MB)"_s});
    return cases;
}

class HostileTemplate : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    // Every case overwrites the same Kotu.frf, so each expected message names that file; the
    // ASSERT here returns only from write.
    void write(const QByteArray& bytes) {
        QFile f(path(u"Kotu.frf"_s));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

// Each file is refused with its reason by the loader, by the command line (which writes
// nothing) and by the designer's Open (which tells the user and opens no window); the program
// carries on.
TEST_F(HostileTemplate, IsRefusedNamingTheFileAndWhatIsWrong) {
    DatasetRegistry registry;
    kalvo::test::FakePrompter prompter;
    const QString out = path(u"cikti.pdf"_s);
    // A valid template gives a designer to call openFile on; unique_ptr deletes the window at the
    // end of the test.
    TemplateFile::save(Template(), path(u"Iyi.frf"_s));
    std::unique_ptr<DesignerWindow> designer(openDesigner(path(u"Iyi.frf"_s), registry, prompter));
    for (const Hostile& h : hostileFiles()) {
        SCOPED_TRACE(h.what);
        write(h.bytes);
        const QString expected = u"'Kotu.frf' şablonu okunamadı: "_s + h.reason;
        try {
            TemplateFile::load(path(u"Kotu.frf"_s));
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.category(), Error::Category::File);
            EXPECT_EQ(e.message(), expected);
        }
        // The command line returns exit code 1 and must leave no output file behind.
        EXPECT_EQ(runCommandLine({u"kalvo"_s, u"--render"_s, path(u"Kotu.frf"_s), u"--out"_s, out}), 1);
        EXPECT_FALSE(QFile::exists(out)) << "nothing is written";

        const auto windowsBefore = QApplication::topLevelWidgets().size();
        prompter.clear();
        // openFile returns null for a refused file and passes the loader's exact message to the
        // prompter once.
        EXPECT_EQ(designer->openFile(path(u"Kotu.frf"_s)), nullptr) << "the designer opened it";
        EXPECT_EQ(prompter.texts(u"error"_s), QStringList{expected});
        EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
    }
}

// A page image is drawn whole in memory: one too large for the resolution asked for is
// refused before anything is allocated or written.
TEST_F(HostileTemplate, PageImageBeyondItsLimitIsRefusedBeforeWriting) {
    Document doc;
    // 2,000 mm is about 78.74 inches, which at 600 dots per inch is 47,244 dots a side, over 2.2
    // billion dots for the page.
    doc.pageWidth = doc.pageHeight = TemplateFile::MaxPageSize;
    doc.pages.resize(1);
    try {
        exportImages(doc, path(u"sayfa.png"_s), 600);
        ADD_FAILURE() << "written";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(),
                  u"'sayfa.png' yazılamadı: sayfa görüntüsü çok büyük (47244 × 47244 nokta; en çok "
                  "100 milyon nokta). Daha düşük bir çözünürlük seçin."_s);
    }
    EXPECT_FALSE(QFile::exists(path(u"sayfa.png"_s)));
    // At 50 dots per inch the side is about 3,937 dots, near 15.5 million in all, inside the
    // limit; the returned list has one entry for the one page.
    EXPECT_EQ(exportImages(doc, path(u"sayfa.png"_s), 50).size(), 1) << "at a lower resolution it is written";
}

// Just inside every limit, a template still loads and renders.
TEST_F(HostileTemplate, ExpressionsAtTheLimitsStillWork) {
    // Each shape sits one step inside its limit; the chain of ones sums to 250, as the rendered
    // text shows.
    QString chain = u"1"_s;
    for (int i = 1; i < MaxExpressionHeight; ++i) {
        chain += u"+1"_s;
    }
    const QString nested =
        QString(MaxExpressionNesting - 1, u'(') + u'1' + QString(MaxExpressionNesting - 1, u')');
    const QString signs = QString(MaxExpressionNesting - 1, u'-') + u'1';
    write(file({dataBand({textObject(u'[' + chain + u"] ["_s + nested + u"] ["_s + signs + u']')})}));
    Template tpl = TemplateFile::load(path(u"Kotu.frf"_s));
    // Made a summary band so it prints once with no dataset behind it.
    tpl.bands[0].type = BandType::Summary;
    const Document doc = render(tpl, Datasets());
    EXPECT_EQ(textList(doc), QStringList{u"250 1 -1"_s});
    // One more step on each shape crosses its limit, and parsing throws ExpressionLimitError.
    EXPECT_THROW(Expression::parse(u"1+"_s + chain), ExpressionLimitError);
    EXPECT_THROW(Expression::parse(u'(' + nested + u')'), ExpressionLimitError);
    EXPECT_THROW(Expression::parse(u'-' + signs), ExpressionLimitError);
}

// A template the designer made too big is not written, so no file is left that cannot be read.
TEST_F(HostileTemplate, TemplateBeyondTheLimitsIsNotSaved) {
    Template tpl;
    // Saving checks the same limits as loading, so a 20,000-character text is refused and no file
    // appears.
    tpl.bands.push_back(
        band(BandType::Summary, u"Ozet"_s, 50, {text(u"M"_s, 0, 0, 100, 50, QString(20000, u'x'))}));
    try {
        TemplateFile::save(tpl, path(u"Buyuk.frf"_s));
        ADD_FAILURE() << "saved";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(),
                  u"'Buyuk.frf' şablonu kaydedilemedi: 'Ozet' bandındaki 'M' nesnesi: metin çok uzun "
                  "(20.000 karakter; en çok 10.000)"_s);
    }
    EXPECT_FALSE(QFile::exists(path(u"Buyuk.frf"_s)));
}

} // namespace
} // namespace kalvo::report::test
