// The default templates printed over rows holding the longest value of every field: no text is
// cut short or elided, and no two texts of a row run into each other.
#include "report/Report.h"
#include "report/TextMeasurer.h"
#include "reports/ReportFeeds.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace kalvo::test {
namespace {

// The longest value of each kind a report prints.
QVariant longest(const QString& column) {
    // Each text column gets one fixed long sample; any column not named here nor in the checks
    // below falls through to the amount value at the end of the function.
    static const QHash<QString, QVariant> texts = {
        {u"CariUnv"_s, u"KURUMSAL FİLO MÜŞTERİLERİ NAKLİYAT VE TİCARET LTD ŞTİ"_s},
        {u"CariKod"_s, u"120.01.000001"_s},
        {u"CariTipi"_s, u"KURUMSAL"_s},
        {u"CariGrup1"_s, u"FİLO MÜŞTERİSİ"_s},
        {u"Grup"_s, u"FİLO MÜŞTERİSİ"_s},
        {u"StkGrup"_s, u"AKARYAKIT ÜRÜNLERİ"_s},
        {u"Arac"_s, u"34 ABC 1234"_s},
        {u"BelgeNo"_s, u"ABC-2026-0001234"_s},
        {u"IslemTuru"_s, u"Cari Tahsilat İşlemi"_s},
        {u"Tipi"_s, u"Cari Alacak"_s},
        {u"StokAdi"_s, u"Kurşunsuz Benzin 95 Oktan"_s},
        {u"StokKod"_s, u"KBENZIN95"_s},
        {u"StkBirim"_s, u"LT"_s},
        {u"StokBirim"_s, u"LT"_s},
        {u"AsgAdiSoyadi"_s, u"Mehmet Ali Karakoyunlu"_s},
        {u"Aciklama"_s, u"123456 Nolu Tahsilat Fişi"_s},
        {u"CariTel"_s, u"0 (212) 123 45 67"_s},
        {u"CariGSM"_s, u"0 (532) 123 45 67"_s},
        {u"HesapKod"_s, u"120.01.000001"_s},
    };
    // Quantity columns get a five-digit value with three decimals, unlike amounts, which take the
    // negative default.
    static const QStringList quantities = {u"Miktar"_s,    u"StokMiktar"_s, u"StokGiren"_s,
                                           u"StokCikan"_s, u"KMiktar"_s,    u"YeniMiktar"_s};
    if (texts.contains(column)) {
        return texts.value(column);
    }
    // Last day of the year, so both day and month print with two digits.
    if (column == u"Tarih"_s) {
        return QDateTime(QDate(2026, 12, 31), QTime(0, 0));
    }
    if (column == u"Id"_s) {
        return 999999;
    }
    if (quantities.contains(column)) {
        return 99999.125;
    }
    return -9876543.21; // amounts and prices
}

// Builds a result of the given columns holding two identical rows, each cell its column's longest
// value, so every band fed from it is laid out more than once.
reports::Rows longestRows(const QStringList& columns) {
    auto rows = std::make_shared<db::ResultSet>();
    rows->columns = columns;
    for (int r = 0; r < 2; ++r) {
        QVector<QVariant> row;
        for (const QString& c : columns) {
            row << longest(c);
        }
        rows->rows << row;
    }
    return rows;
}

// What a reader sees of one printed text: where its ink lies across the page.
struct Ink {
    // Page coordinates in Primitive::rect units. Left and right bound the measured text, not its
    // cell.
    int left = 0, right = 0, top = 0, bottom = 0;
    // Set for right-aligned texts; faults() asks for a wider gap after such a text.
    bool rightAligned = false;
    QString text;
};

class TemplateFit : public ::testing::Test {
protected:
    // Loads the template, feeds it the datasets, fixes now before prepare(), and then checks each
    // band record's cells. It returns one message per cut text or touching pair; an empty vector
    // means the template fits.
    std::vector<QString> faults(const reports::ReportDatasets& data, const QString& file) {
        report::Report r(data.windowName());
        r.load(u":/kalvo/templates/"_s + file);
        data.feed(r);
        r.setNow(QDateTime(QDate(2026, 12, 31), QTime(9, 0)));
        const report::Document doc = r.prepare();
        std::vector<QString> found;
        for (const report::BandRecord& record : doc.records) {
            std::vector<Ink> inks;
            for (const report::TableCell& cell : record.cells) {
                // A cell's primitive is looked up on the page its record was laid out on.
                const report::Primitive& p = doc.pages[size_t(record.page)].items[cell.primitive];
                const QString shown = p.text;
                const QString whole = cell.text;
                // Whitespace is stripped from both sides before comparing, so a text wrapped over
                // lines, such as "AB CD" printed as "AB\nCD", still counts as whole. An ellipsis,
                // "###" or any other change of characters does not.
                QString a = shown, b = whole;
                a.remove(QRegularExpression(u"\\s"_s));
                b.remove(QRegularExpression(u"\\s"_s));
                if (shown.contains(QChar(0x2026)) || shown == u"###"_s || a != b) {
                    found.push_back(u"%1: \"%2\" printed as \"%3\""_s.arg(file, whole, shown));
                }
                // Blank texts were still checked for cutting above, but they leave no ink that
                // could touch another.
                if (shown.trimmed().isEmpty()) {
                    continue;
                }
                inks.push_back(ink(doc, p));
            }
            // After sorting by left edge, each pair is checked once with i as the left one, so
            // inks[j].left - inks[i].right is the space between them. It is negative when the two
            // overlap.
            std::sort(inks.begin(), inks.end(), [](const Ink& x, const Ink& y) { return x.left < y.left; });
            for (size_t i = 0; i < inks.size(); ++i) {
                for (size_t j = i + 1; j < inks.size(); ++j) {
                    // The vertical ranges must overlap strictly: a bottom equal to the next top is
                    // not the same line.
                    const bool sameLine = inks[i].top < inks[j].bottom && inks[j].top < inks[i].bottom;
                    // A number set right against a text set left reads as one ("0,00 S-0004"):
                    // those keep a wider gap than two texts whose margins part them.
                    const int gap = inks[i].rightAligned && !inks[j].rightAligned ? kAfterNumber : kGap;
                    // Example: a right-aligned number ending at 100 and a left-aligned text
                    // starting at 115 leave 15, which is below kAfterNumber (20), so this is a
                    // fault. Two left-aligned texts with the same 15 apart pass kGap (10).
                    if (sameLine && inks[j].left - inks[i].right < gap) {
                        found.push_back(
                            u"%1: \"%2\" runs into \"%3\""_s.arg(file, inks[i].text, inks[j].text));
                    }
                }
            }
        }
        return found;
    }

    // Width is the widest line of the text in the primitive's font, rounded up. The ink is placed
    // inside rect by alignment, inset by kPad on the aligned side; centred text gets no inset.
    Ink ink(const report::Document& doc, const report::Primitive& p) {
        const report::FontSpec& font = doc.fonts[p.style];
        double widest = 0;
        for (const QString& line : p.text.split(u'\n')) {
            widest = std::max(widest, measurer.width(line, font));
        }
        const int w = int(std::ceil(widest));
        Ink k;
        k.top = p.rect.y();
        // max(1, …) gives a zero-height primitive a non-empty range, so it can still share a line
        // with others.
        k.bottom = p.rect.y() + std::max(1, p.rect.height());
        k.text = p.text;
        switch (p.hAlign()) {
        case report::HAlign::Right:
            k.rightAligned = true;
            k.right = p.rect.x() + p.rect.width() - kPad;
            k.left = k.right - w;
            break;
        case report::HAlign::Center:
            // Example: rect x 100, width 200, text width 50: left 175, right 225.
            k.left = p.rect.x() + (p.rect.width() - w) / 2;
            k.right = k.left + w;
            break;
        default:
            k.left = p.rect.x() + kPad;
            k.right = k.left + w;
        }
        return k;
    }

    static constexpr int kPad = 5;          // the engine's inner margin of a text, 0.5 mm
    static constexpr int kGap = 10;         // two texts of a row: at least their margins apart, 1 mm
    static constexpr int kAfterNumber = 20; // 2 mm after a number set to the right
    report::TextMeasurer measurer;
};

// Replaces each named dataset with longest rows over the columns columnsOf gives for it.
void fillAll(reports::ReportDatasets& data, const QStringList& names,
             const std::function<QStringList(const QString&)>& columnsOf) {
    for (const QString& name : names) {
        data.set(name, longestRows(columnsOf(name)));
    }
}

TEST_F(TemplateFit, NoTextIsCutAndNoColumnsTouch) {
    // The returned function holds data by reference and reads a dataset's columns as declared,
    // just before fillAll replaces its rows.
    auto columnsOf = [](const reports::ReportDatasets& data) {
        return [&data](const QString& name) { return data.rows(name)->columns; };
    };
    std::vector<QString> found;
    // Collects faults from every file instead of stopping at the first, so one run lists them all.
    auto check = [&](reports::ReportDatasets& data, const QStringList& names, const QStringList& files) {
        fillAll(data, names, columnsOf(data));
        const QString title = longest(u"CariUnv"_s).toString();
        // The selection header is filled with the same long texts, so it is measured like the
        // rows.
        data.set(reports::kSelectionDataset,
                 reports::Selection{QDate(2026, 12, 1), QDate(2026, 12, 31), title, u"FİLO MÜŞTERİSİ"_s,
                                    u"Mehmet Ali Karakoyunlu"_s, u"Cari Tahsilat İşlemi"_s, u"KURUMSAL"_s,
                                    u"Borç/Alacak"_s, u"120.01.000001 "_s + title}
                     .row());
        for (const QString& file : files) {
            const std::vector<QString> f = faults(data, file);
            found.insert(found.end(), f.begin(), f.end());
        }
    };
    reports::ReportDatasets statement(u"HesapRap1"_s, u"Hesap İşlemleri"_s);
    reports::declareStatement(statement);
    check(statement, {u"frDBDataSet1"_s}, {reports::kStatementTemplate});

    reports::ReportDatasets balances(u"CariBARap1"_s, u"Hesap İşlemleri"_s);
    reports::declareBalance(balances);
    // The detail callback returns the same longest item rows whatever master row it is given.
    const reports::Rows items = longestRows(reports::BalanceResult::itemColumns());
    balances.setDetail(u"frDBCariBARap1"_s, u"frDBDetay"_s,
                       [items](const report::DataSource&) { return items; });
    check(balances, {u"frDBCariBARap1"_s, u"frDBDetay"_s},
          {reports::kBalanceTemplate, reports::kBalanceDetailTemplate});

    reports::ReportDatasets movements(u"ASRap1"_s, u"Hareket Raporu"_s);
    reports::declareMovements(movements);
    check(movements, {u"frDBDataSet1"_s, u"frDevir"_s, u"frMiktarlar"_s}, {reports::kMovementTemplate});

    reports::ReportDatasets asg(u"ASGRapor1"_s, u"Hesap İşlemleri"_s);
    reports::declareAsg(asg);
    // Reads the entries dataset's declared columns before setDetail, which then supplies that
    // dataset's rows per master row.
    const reports::Rows entries = longestRows(asg.rows(u"frDBDataSet2"_s)->columns);
    asg.setDetail(u"frDBDataSet1"_s, u"frDBDataSet2"_s,
                  [entries](const report::DataSource&) { return entries; });
    check(asg, {u"frDBDataSet1"_s}, {reports::kAsgTemplate});

    // Each fault becomes its own failure message.
    for (const QString& f : found) {
        ADD_FAILURE() << f.toStdString();
    }
}

} // namespace
} // namespace kalvo::test
