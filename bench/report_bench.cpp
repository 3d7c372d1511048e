// Prepares a 10,000-row statement (about 250 pages) and writes it to PDF; prints the time of
// each step and the peak memory of the process. Then reads a template at every limit a file may
// reach, and refuses one far beyond them, to show that reading stays bounded.
#include "BenchSupport.h"
#include "report/DefaultTemplates.h"
#include "report/Exporters.h"
#include "report/MemoryDataSource.h"
#include "report/Report.h"
#include "report/TemplateFile.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace kalvo::report;

namespace {

// Converts the kilobytes reported by bench::peakKb into megabytes, so 51,200 KB prints as 50.0.
double peakMegabytes() {
    return static_cast<double>(kalvo::bench::peakKb()) / 1024.0;
}

// Builds the nine-field rows in memory. Two rows in three are debits of 125.75 plus i % 17, and
// every third row (i % 3 == 0) is a collection crediting 300 plus i % 11. Dates move one day per
// 40 rows from 2018-01-01, so 10,000 rows span 250 days. Titles and account codes 100 to 103 both
// cycle on i % 4.
std::shared_ptr<MemoryDataSource> ledgerRows(int count) {
    const QStringList fields = {u"Id"_s,       u"Tarih"_s,   u"IslemTuru"_s, u"CariKod"_s, u"CariUnv"_s,
                                u"Aciklama"_s, u"BelgeNo"_s, u"Borc"_s,      u"Alacak"_s};
    static const QString titles[] = {u"Ahmet Yılmaz"_s, u"Şükrü Öztürk Petrol Ltd. Şti."_s, u"İnci Çağlar"_s,
                                     u"Gül Işık Nakliyat"_s};
    std::vector<QVariantList> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        const bool debit = i % 3 != 0;
        rows.push_back({qlonglong(i + 1), QDate(2018, 1, 1).addDays(i / 40),
                        debit ? u"Satış İşlem"_s : u"C/H Tahsil"_s, QString::number(100 + i % 4),
                        titles[i % 4], u"%1 Nolu Satış Fişi"_s.arg(5000 + i), QString::number(70000 + i),
                        debit ? 125.75 + i % 17 : 0.0, debit ? 0.0 : 300.0 + i % 11});
    }
    // The rows are moved into the data source, so the vector is not copied a second time.
    return std::make_shared<MemoryDataSource>(fields, std::move(rows));
}

// As many bands and objects as a file may hold, every text as long as allowed and full of
// expressions nested and chained to the limits.
Template largestTemplate() {
    Template tpl;
    QString text;
    // The chunk appended below is 58 characters, so the 60-character margin stops the loop before
    // the text could pass MaxTextLength.
    while (text.size() + 60 < TemplateFile::MaxTextLength) {
        text += u"[IIF(((1 + 2) * 3) > 4, UPPER('a' & 'b'), ROUND(5.5, 1))] "_s;
    }
    for (int b = 0; b < TemplateFile::MaxBands; ++b) {
        Band band;
        band.type = BandType::Data;
        band.name = u"Bant%1"_s.arg(b);
        // Each band after the first names the previous one as its parent, chaining every band into
        // one line of nesting.
        band.parent = b > 0 ? u"Bant%1"_s.arg(b - 1) : QString();
        // Objects are shared evenly among the bands. Integer division drops any remainder, so the
        // total never exceeds MaxObjects.
        for (int o = 0; o < TemplateFile::MaxObjects / TemplateFile::MaxBands; ++o) {
            ReportObject obj;
            obj.name = u"Metin%1_%2"_s.arg(b).arg(o);
            obj.text = text;
            band.objects.push_back(obj);
        }
        tpl.bands.push_back(std::move(band));
    }
    return tpl;
}

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform is set only when the caller has not already chosen one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // The first argument gives the row count, floored at 1; a non-numeric argument makes atoi
    // return 0, which becomes 1.
    const int rowCount = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    QTemporaryDir dir;
    // The default templates are written into the temporary folder, and HesapRap.frf is loaded from
    // there below.
    installDefaultTemplates(dir.path());

    const double startMb = peakMegabytes();
    QElapsedTimer timer;
    timer.start();
    Report report;
    report.load(dir.filePath(u"HesapRap.frf"_s));
    report.setTitle(u"Hesap İşlemleri"_s);
    report.addDataset(u"frDBDataSet1"_s, ledgerRows(rowCount));
    const double dataMb = peakMegabytes();
    // restart returns the elapsed time and starts again, so each figure covers only its own step.
    const qint64 loadMs = timer.restart();

    const Document doc = report.prepare();
    const qint64 prepareMs = timer.restart();
    const double preparedMb = peakMegabytes();
    size_t primitives = 0;
    for (const PageContent& page : doc.pages) {
        primitives += page.items.size();
    }

    const QString pdf = dir.filePath(u"bench.pdf"_s);
    exportPdf(doc, pdf);
    const qint64 pdfMs = timer.restart();

    std::printf("rows %d, pages %d, primitives %zu\n", rowCount, doc.pageCount(), primitives);
    std::printf("data set-up  %6lld ms\n", static_cast<long long>(loadMs));
    std::printf("prepare      %6lld ms\n", static_cast<long long>(prepareMs));
    std::printf("PDF export   %6lld ms  (%.1f MB file)\n", static_cast<long long>(pdfMs),
                QFileInfo(pdf).size() / 1048576.0);
    std::printf("total        %6lld ms  (prepare + PDF)\n", static_cast<long long>(prepareMs + pdfMs));
    std::printf("peak memory  %6.1f MB  (start %.1f, with data %.1f, prepared %.1f)\n", peakMegabytes(),
                startMb, dataMb, preparedMb);

    const QString largest = dir.filePath(u"EnBuyuk.frf"_s);
    // Saving and then loading the template times the reading of a file at the limits, not its
    // building.
    TemplateFile::save(largestTemplate(), largest);
    timer.restart();
    const Template loaded = TemplateFile::load(largest);
    std::printf("largest template allowed: %zu bands, %.1f MB, read and checked in %lld ms\n",
                loaded.bands.size(), QFileInfo(largest).size() / 1048576.0,
                static_cast<long long>(timer.restart()));
    // The oversized template is written with toJson directly and never goes through save.
    Template beyond;
    beyond.bands.resize(100000);
    QFile file(dir.filePath(u"Asiri.frf"_s));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(TemplateFile::toJson(beyond));
    }
    file.close();
    timer.restart();
    // A refusal prints its time and message. If load does not throw, nothing is printed here.
    try {
        TemplateFile::load(file.fileName());
    } catch (const std::exception& e) {
        std::printf("100,000 bands refused in %lld ms: %s\n", static_cast<long long>(timer.restart()),
                    e.what());
    }
    return 0;
}
