/*
 * Checks the layout engine's paging and band placement by rendering small templates and inspecting
 * the placed texts, frames and records. Covered: page breaks, repeated headers and footers,
 * running totals carried across pages, numbers shrunk to fit their box, cells that grow and
 * stretch, groups, master-detail bands, totals filled in once known, split bands and the page
 * limit. The fixture helpers text(), band(), render(), texts() and textList() turn a Template and
 * Datasets into a Document and list what was printed.
 */
#include "ReportFixture.h"
#include "report/Formatter.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace kalvo::report::test {
namespace {

// A list of `rows` rows of 5 mm with a page header, a column header, a page footer with
// "Sayfa N / M" and a running total carried from one page to the next.
struct ListReport {
    Template tpl;
    Datasets data;

    // Every row's amount is 1.5, so the running total after row n is n × 1.5, and 120 rows total
    // 180.
    explicit ListReport(int rows) {
        std::vector<QVariantList> values;
        for (int i = 1; i <= rows; ++i) {
            values.push_back({u"Satır %1"_s.arg(i), 1.5});
        }
        data.add(u"ds"_s, {u"Ad"_s, u"Tutar"_s}, values);
        tpl.bands = {
            band(BandType::PageHeader, u"PageHeader1"_s, 50,
                 {text(u"Devir"_s, 0, 0, 900, 50, u"Devreden: [SUM(ds.Tutar, Data1, running)]"_s,
                       u"#,##0.00"_s)}),
            band(BandType::ColumnHeader, u"ColumnHeader1"_s, 50, {text(u"H1"_s, 0, 0, 600, 50, u"Ünvan"_s)}),
            band(BandType::Data, u"Data1"_s, 50,
                 {text(u"Ad"_s, 0, 0, 600, 50, u"[ds.\"Ad\"]"_s),
                  text(u"Tutar"_s, 600, 0, 300, 50, u"[ds.Tutar]"_s, u"#,##0.00"_s)},
                 {}, u"ds"_s),
            band(BandType::PageFooter, u"PageFooter1"_s, 100,
                 // Carried over only where a next page takes it up.
                 {text(u"Nakli"_s, 0, 0, 900, 50,
                       u"[IIF(Page < TotalPages, 'Nakli yekün: ' & FORMAT(SUM(ds.Tutar, Data1, running), "
                       "'#,##0.00'), '')]"_s),
                  text(u"No"_s, 0, 50, 900, 50, u"Sayfa [Page] / [TotalPages]"_s)}),
        };
    }
};

// 120 rows of 5 mm do not fit on one page, and the assertion requires at least three pages.
TEST(Layout, RowsFlowOverPagesWithHeadersRepeatedAndFooterClear) {
    ListReport r(120);
    const Document doc = render(r.tpl, r.data);
    ASSERT_GE(doc.pageCount(), 3);
    // The page footer band is 100 units tall and sits on the bottom margin, so its top is the page
    // height less the bottom margin less 100.
    const int footerTop = r.tpl.page.height - r.tpl.page.bottom - 100;
    int rowsSeen = 0;
    for (int p = 1; p <= doc.pageCount(); ++p) {
        SCOPED_TRACE(p);
        int columnHeaders = 0;
        QString pageNumber;
        for (const PlacedText& t : texts(doc)) {
            if (t.page != p) {
                continue;
            }
            if (t.text == u"Ünvan"_s) {
                ++columnHeaders;
            }
            if (t.text.startsWith(u"Sayfa"_s)) {
                pageNumber = t.text;
            }
            if (t.text.startsWith(u"Satır"_s)) {
                // Rows must come out numbered 1, 2, 3 and so on across all pages, so a lost or
                // repeated row shows up as a mismatch.
                EXPECT_EQ(t.text, u"Satır %1"_s.arg(++rowsSeen)); // in order, none lost
                EXPECT_LE(t.rect.bottom(), footerTop) << "a row overlaps the page footer";
            }
        }
        EXPECT_EQ(columnHeaders, 1);
        EXPECT_EQ(pageNumber, u"Sayfa %1 / %2"_s.arg(p).arg(doc.pageCount()));
    }
    EXPECT_EQ(rowsSeen, 120);
}

TEST(Layout, RunningTotalIsCarriedFromPageToPage) {
    ListReport r(120);
    const Document doc = render(r.tpl, r.data);
    // The vectors are indexed by page number from 1, so index 0 stays unused. section(' ', -1)
    // takes the last word of a text, which is the amount or the row number.
    std::vector<QString> carriedOut(doc.pageCount() + 1), broughtIn(doc.pageCount() + 1);
    std::vector<int> rowsUpTo(doc.pageCount() + 1, 0);
    for (const PlacedText& t : texts(doc)) {
        if (t.text.startsWith(u"Nakli"_s)) {
            carriedOut[t.page] = t.text.section(u' ', -1);
        }
        if (t.text.startsWith(u"Devreden"_s)) {
            broughtIn[t.page] = t.text.section(u' ', -1);
        }
        if (t.text.startsWith(u"Satır"_s)) {
            rowsUpTo[t.page] = t.text.section(u' ', -1).toInt();
        }
    }
    EXPECT_EQ(broughtIn[1], u"0,00"_s);
    for (int p = 1; p < doc.pageCount(); ++p) {
        SCOPED_TRACE(p);
        // rowsUpTo[p] ends as the number of the last row printed on page p. The amount carried out
        // must equal that many rows × 1.5, and the next page must bring in the same text.
        EXPECT_EQ(carriedOut[p], Formatter::formatNumber(rowsUpTo[p] * 1.5, u"#,##0.00"_s));
        EXPECT_EQ(broughtIn[p + 1], carriedOut[p]);
    }
    EXPECT_EQ(carriedOut[doc.pageCount()], QString()) << "nothing is carried from the last page";

    ListReport one(3);
    const Document single = render(one.tpl, one.data);
    ASSERT_EQ(single.pageCount(), 1);
    for (const QString& t : textList(single)) {
        EXPECT_FALSE(t.startsWith(u"Nakli"_s)) << "nothing is carried from a report's only page";
    }
}

// A number is never shown cut short: one too wide for its box is set smaller, down to a
// readable size, and "###" stands for one that does not fit even so. Totals filled in at the
// end follow the same rule; table exports keep the whole number.
TEST(Layout, AmountsShrinkToFitOrShowHashesButAreNeverCut) {
    Datasets data;
    // The box is 17 mm wide at 8 points. The first amount fits as it is, the second fits only at a
    // smaller size, and the third does not fit even at the smallest size.
    data.add(u"ds"_s, {u"Tutar"_s}, {{12.5}, {1234567.89}, {999999999999.99}});
    Template tpl;
    tpl.bands = {band(BandType::Data, u"Data1"_s, 50,
                      {text(u"T"_s, 0, 0, 170, 50, u"[ds.Tutar]"_s, u"#,##0.00"_s)}, {}, u"ds"_s),
                 band(BandType::Summary, u"Ozet"_s, 50,
                      {text(u"S"_s, 0, 0, 170, 50, u"[SUM(ds.Tutar, Data1)]"_s, u"#,##0.00"_s)})};
    for (Band& b : tpl.bands) {
        b.objects[0].font.size = 8;
    }
    const Document doc = render(tpl, data);
    std::vector<const Primitive*> cells;
    for (const Primitive& p : doc.pages[0].items) {
        if (p.kind == PrimitiveKind::Text) {
            cells.push_back(&p);
        }
    }
    ASSERT_EQ(cells.size(), 4u);
    const struct {
        QString text;
        double minSize, maxSize;
    } expected[] = {{u"12,50"_s, 8, 8}, {u"1.234.567,89"_s, 6, 7.9}, {u"###"_s, 8, 8}, {u"###"_s, 8, 8}};
    for (size_t i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cells[i]->text, expected[i].text);
        EXPECT_GE(doc.fonts[cells[i]->style].size, expected[i].minSize);
        EXPECT_LE(doc.fonts[cells[i]->style].size, expected[i].maxSize);
    }
    // The table records keep the full formatted number where the page shows "###". The summary's
    // total is 12.5 + 1234567.89 + 999999999999.99 = 1000001234580.38.
    EXPECT_EQ(doc.records[2].cells[0].text, u"999.999.999.999,99"_s);
    EXPECT_EQ(doc.records[3].cells[0].text, u"1.000.001.234.580,38"_s);
}

// When one cell of a row wraps onto more lines, the framed cells marked to stretch grow with
// the row, so the row's lines stay level.
TEST(Layout, StretchingCellsGrowWithTheirRow) {
    Datasets data;
    data.add(u"ds"_s, {u"Unvan"_s, u"Tutar"_s},
             {{u"Ahmet Yılmaz Nakliyat ve Ticaret Limited Şirketi"_s, 10.0}, {u"Kısa"_s, 20.0}});
    ReportObject title = text(u"U"_s, 0, 0, 300, 50, u"[ds.Unvan]"_s);
    title.canGrow = true;
    ReportObject amount = text(u"T"_s, 300, 0, 200, 50, u"[ds.Tutar]"_s, u"#,##0.00"_s);
    ReportObject fixed = text(u"F"_s, 500, 0, 200, 50, u"sabit"_s);
    for (ReportObject* o : {&title, &amount, &fixed}) {
        o->frameSides = frame::All;
    }
    title.stretch = amount.stretch = true;
    Template tpl;
    tpl.bands = {band(BandType::Data, u"Data1"_s, 50, {title, amount, fixed}, {}, u"ds"_s)};
    const Document doc = render(tpl, data);
    std::vector<QRect> frames;
    for (const Primitive& p : doc.pages[0].items) {
        if (p.kind == PrimitiveKind::Rect) {
            frames.push_back(p.rect);
        }
    }
    // Two rows with three framed objects each give six frames: 0 to 2 for the first row and 3 to 5
    // for the second.
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_GT(frames[0].height(), 50) << "the title wrapped";
    EXPECT_EQ(frames[1].bottom(), frames[0].bottom()) << "the amount's frame follows the row";
    EXPECT_EQ(frames[2].height(), 50) << "an object not marked keeps its height";
    // A QRect's bottom is its top plus height minus one, so a top of bottom + 1 means the next row
    // starts directly below, with no gap or overlap.
    EXPECT_EQ(frames[3].top(), frames[0].bottom() + 1) << "the next row starts below the grown one";
    EXPECT_EQ(frames[4].height(), 50) << "a row that does not grow keeps its design";
}

// Groups of rows by account with a sum in each group footer and the same sum announced in
// the group header, before its rows print.
TEST(Layout, GroupFootersSumTheirGroupAndHeadersKnowTheTotalInAdvance) {
    // Rows are already ordered by account. A new group starts when ds.Hesap changes, giving three
    // groups, A, B and C, with sums 1000 + 234.56 = 1234.56, 10 and 5.
    Datasets data;
    data.add(u"ds"_s, {u"Hesap"_s, u"Tutar"_s},
             {{u"A"_s, 1000.0}, {u"A"_s, 234.56}, {u"B"_s, 10.0}, {u"C"_s, 2.5}, {u"C"_s, 2.5}});
    Template tpl;
    Band group = band(BandType::GroupHeader, u"Grup1"_s, 50,
                      {text(u"G"_s, 0, 0, 900, 50, u"[ds.Hesap] ([SUM(ds.Tutar, Data1)])"_s, u"#,##0.00"_s)},
                      u"Data1"_s);
    group.condition = u"ds.Hesap"_s;
    tpl.bands = {
        band(BandType::Data, u"Data1"_s, 50, {text(u"T"_s, 0, 0, 300, 50, u"[ds.Tutar]"_s, u"#,##0.00"_s)},
             {}, u"ds"_s),
        group,
        band(BandType::GroupFooter, u"GrupAlt1"_s, 50,
             {text(u"S"_s, 0, 0, 900, 50, u"[ds.Hesap] toplamı: [SUM(ds.Tutar, Data1)]"_s, u"#,##0.00"_s)},
             u"Grup1"_s),
        band(BandType::Summary, u"Ozet"_s, 50,
             {text(u"R"_s, 0, 0, 900, 50, u"Genel: [SUM(ds.Tutar, Data1)] / [COUNT(Data1)] satır"_s)}),
    };
    // The summary text has no format, so its sum prints plainly as 1249,56, with a decimal comma
    // and no grouping.
    const QStringList expected = {
        u"A (1.234,56)"_s, u"1.000,00"_s, u"234,56"_s,           u"A toplamı: 1.234,56"_s,
        u"B (10,00)"_s,    u"10,00"_s,    u"B toplamı: 10,00"_s, u"C (5,00)"_s,
        u"2,50"_s,         u"2,50"_s,     u"C toplamı: 5,00"_s,  u"Genel: 1249,56 / 5 satır"_s};
    EXPECT_EQ(textList(render(tpl, data)), expected);
}

TEST(Layout, GrowingTextPushesWhatIsBelowItDown) {
    Datasets data;
    const QString longText = u"Bu açıklama bir satıra sığmayacak kadar uzun; kalan sözcükler alt satırlara "
                             "geçmeli ve altındaki her şeyi aşağı itmelidir."_s;
    data.add(u"ds"_s, {u"Aciklama"_s}, {{longText}, {u"kısa"_s}});
    Template tpl;
    ReportObject grow = text(u"Grow"_s, 0, 0, 400, 50, u"[ds.Aciklama]"_s);
    grow.canGrow = true;
    tpl.bands = {
        band(BandType::Data, u"Data1"_s, 100,
             {grow, text(u"Below"_s, 0, 60, 400, 40, u"alt"_s), text(u"Beside"_s, 500, 0, 300, 50, u"yan"_s)},
             {}, u"ds"_s)};
    const std::vector<PlacedText> t = texts(render(tpl, data));
    // Two rows of three objects give six texts: 0 to 2 for the row with the long text and 3 to 5
    // for the short one.
    ASSERT_EQ(t.size(), 6u);
    const QRect grown = t[0].rect, below = t[1].rect, beside = t[2].rect, nextRow = t[3].rect;
    EXPECT_GT(t[0].text.count(u'\n'), 1) << "the long text was not wrapped";
    EXPECT_GT(grown.height(), 50);
    EXPECT_GE(below.top(), grown.bottom()) << "the object below was not pushed down";
    EXPECT_EQ(beside.top(), grown.top()) << "an object beside the text must stay where it is";
    EXPECT_GE(nextRow.top(), below.bottom()) << "the next row overlaps the grown band";
    // In the short row "Below" sits 60 units under the top of "Grow", the same as in the design.
    EXPECT_EQ(t[4].rect.top() - t[3].rect.top(), 60) << "a row whose text fits keeps its designed layout";
}

struct MasterDetail {
    Datasets data;
    Template tpl;
    // Points into the dataset owned by `data`. The render callback refills it before each master
    // row's detail is laid out.
    MemoryDataSource* detail = nullptr;
    std::map<QString, std::vector<QVariantList>> linesByAccount{{u"A"_s, {{u"a1"_s, 5.0}, {u"a2"_s, 7.0}}},
                                                                {u"C"_s, {{u"c1"_s, 1.0}}}};

    explicit MasterDetail(bool printIfEmpty) {
        data.add(u"master"_s, {u"Kod"_s}, {{u"A"_s}, {u"B"_s}, {u"C"_s}});
        detail = &data.add(u"detay"_s, {u"Stok"_s, u"Tutar"_s});
        Band detailBand = band(BandType::Data, u"Detail1"_s, 50,
                               {text(u"S"_s, 100, 0, 300, 50, u"[detay.Stok]"_s)}, u"Master1"_s, u"detay"_s);
        detailBand.printIfEmpty = printIfEmpty;
        tpl.bands = {
            band(BandType::Data, u"Master1"_s, 50, {text(u"K"_s, 0, 0, 300, 50, u"[master.Kod]"_s)}, {},
                 u"master"_s),
            detailBand,
            band(BandType::DataHeader, u"DH"_s, 50, {text(u"H"_s, 100, 0, 300, 50, u"Stoklar"_s)},
                 u"Detail1"_s),
            band(BandType::DataFooter, u"DF"_s, 50,
                 {text(u"F"_s, 100, 0, 300, 50, u"[master.Kod]: [SUM(detay.Tutar, Detail1)]"_s)},
                 u"Detail1"_s),
        };
    }
    Document run() {
        return render(tpl, data, [this](const QString& dataset, const DataSource& row) {
            if (dataset == u"master"_s) {
                // operator[] gives an empty list for an account with no lines, such as B, so its
                // detail band has no rows. The field name is given as "kod" because field lookups
                // ignore case.
                detail->setRows(linesByAccount[row.value(u"kod"_s).toString()]);
            }
        });
    }
};

TEST(Layout, DetailIsRefreshedForEveryMasterRowAndSkippedWhenEmpty) {
    MasterDetail md(false);
    const QStringList expected = {u"A"_s, u"Stoklar"_s, u"a1"_s,      u"a2"_s, u"A: 12"_s,
                                  u"B"_s, u"C"_s,       u"Stoklar"_s, u"c1"_s, u"C: 1"_s};
    EXPECT_EQ(textList(md.run()), expected);
}

TEST(Layout, EmptyDetailPrintsItsHeaderAndFooterWhenAskedTo) {
    MasterDetail md(true);
    const QStringList expected = {u"A"_s,       u"Stoklar"_s, u"a1"_s, u"a2"_s,      u"A: 12"_s, u"B"_s,
                                  u"Stoklar"_s, u"B: 0"_s,    u"C"_s,  u"Stoklar"_s, u"c1"_s,    u"C: 1"_s};
    EXPECT_EQ(textList(md.run()), expected);
}

TEST(Layout, TotalsInTheTitleAndPageHeaderAreFilledInOnceKnown) {
    ListReport r(120);
    r.tpl.bands.push_back(
        band(BandType::Title, u"Baslik"_s, 50,
             {text(u"T"_s, 0, 0, 900, 50, u"Toplam [SUM(ds.Tutar, Data1, report)] TL"_s, u"#,##0.00"_s)}));
    r.tpl.bands[0].objects.push_back(
        text(u"PageSum"_s, 1000, 0, 800, 50, u"Bu sayfa: [COUNT(Data1, page)]"_s));
    const Document doc = render(r.tpl, r.data);
    QStringList pageCounts;
    // Indexed by page number, so this holds pages 1 to 9 only.
    int rowsOnPage[10] = {};
    for (const PlacedText& t : texts(doc)) {
        if (t.text.startsWith(u"Bu sayfa"_s)) {
            pageCounts.append(t.text.section(u' ', -1));
        }
        if (t.text.startsWith(u"Satır"_s)) {
            ++rowsOnPage[t.page];
        }
    }
    // The title prints before any row, yet it shows the grand total of 120 × 1.5 = 180.
    EXPECT_TRUE(textList(doc).contains(u"Toplam 180,00 TL"_s));
    ASSERT_EQ(pageCounts.size(), doc.pageCount());
    for (int p = 1; p <= doc.pageCount(); ++p) {
        EXPECT_EQ(pageCounts[p - 1].toInt(), rowsOnPage[p]) << "page " << p;
    }
}

TEST(Layout, BandAllowedToSplitContinuesOnTheNextPage) {
    Datasets data;
    QStringList words;
    for (int i = 0; i < 400; ++i) {
        words.append(u"sözcük%1"_s.arg(i));
    }
    data.add(u"ds"_s, {u"Metin"_s}, {{u"ilk"_s}, {words.join(u' ')}});
    Template tpl;
    // A page only 100 mm tall makes the 400-word text reach past the first page's bottom, so the
    // band has to split.
    tpl.page.height = 1000;
    ReportObject grow = text(u"Grow"_s, 0, 0, 1900, 50, u"[ds.Metin]"_s);
    grow.canGrow = true;
    Band data1 = band(BandType::Data, u"Data1"_s, 50, {grow}, {}, u"ds"_s);
    data1.allowSplit = true;
    tpl.bands = {data1};
    const std::vector<PlacedText> t = texts(render(tpl, data));
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[1].page, 1) << "the long text should start right below the first row";
    EXPECT_EQ(t[1].rect.top(), t[0].rect.bottom() + 5);
    QString joined;
    for (size_t i = 1; i < t.size(); ++i) {
        // The pieces of the split text are joined back with line breaks, then every break becomes
        // a space. The result must equal the original words exactly.
        joined += (i > 1 ? u"\n"_s : QString()) + t[i].text;
    }
    EXPECT_EQ(joined.split(u'\n').join(u' ').simplified(), words.join(u' ')) << "no word lost or repeated";
    EXPECT_LE(t[1].rect.bottom(), tpl.page.height - tpl.page.bottom);
}

// A template that takes a page for each row stops with an error instead of filling the memory.
TEST(Layout, ReportLongerThanTheLimitStopsWithAnError) {
    // One row more than the engine's page limit. Each row's 2000-unit band fills a page by itself,
    // so the report would need more pages than the limit allows.
    std::vector<QVariantList> rows(Engine::MaxPages + 1, QVariantList{u"x"_s});
    Datasets data;
    data.add(u"ds"_s, {u"Ad"_s}, rows);
    Template tpl;
    tpl.bands = {
        band(BandType::Data, u"Data1"_s, 2000, {text(u"A"_s, 0, 0, 300, 50, u"[ds.Ad]"_s)}, {}, u"ds"_s)};
    try {
        render(tpl, data);
        ADD_FAILURE() << "no limit";
    } catch (const std::exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), u"Rapor hazırlanamadı: 10.000 sayfadan uzun."_s);
    }
}

} // namespace
} // namespace kalvo::report::test
