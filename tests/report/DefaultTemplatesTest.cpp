#include "report/DefaultTemplates.h"
#include "ReportFixture.h"
#include "base/Error.h"
#include "report/Exporters.h"
#include "report/Formatter.h"
#include "report/Report.h"
#include "report/SampleData.h"
#include "report/TemplateFile.h"
#include "report/TextMeasurer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace kalvo::report::test {
namespace {

TEST(DefaultTemplates, AreInstalledOnceAndNeverOverwriteTheUsersDesign) {
    QTemporaryDir dir;
    EXPECT_EQ(installDefaultTemplates(dir.path()), defaultTemplateNames());
    const QString mine = dir.filePath(u"HesapRap.frf"_s);
    QFile file(mine);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << "installed templates must be writable";
    file.write("kullanıcının tasarımı");
    file.close();
    QFile::remove(dir.filePath(u"ASGRap.frf"_s));
    EXPECT_EQ(installDefaultTemplates(dir.path()), QStringList{u"ASGRap.frf"_s});
    QFile again(mine);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("kullanıcının tasarımı"));
}

// A template the program put there and nobody changed is replaced by a newer version's; one
// the shop redesigned, or one the program does not know it put there, stays as it is.
TEST(DefaultTemplates, ANewVersionReplacesOnlyUntouchedCopies) {
    QTemporaryDir dir;
    installDefaultTemplates(dir.path());
    auto write = [&](const QString& name, const QByteArray& content,
                     QIODevice::OpenMode mode = QIODevice::Truncate) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | mode));
        file.write(content);
    };
    auto read = [&](const QString& name) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // An older version's copy, recorded as shipped by it: stands in for an untouched template.
    write(u"HesapRap.frf"_s, "eski sürümün şablonu");
    write(u".kalvo-sablonlar"_s,
          "HesapRap.frf " +
              QCryptographicHash::hash("eski sürümün şablonu", QCryptographicHash::Sha256).toHex() + "\n",
          QIODevice::Append);
    write(u"ASGRap.frf"_s, "dükkânın kendi tasarımı");

    EXPECT_EQ(installDefaultTemplates(dir.path()), QStringList{u"HesapRap.frf"_s});
    QFile shipped(u":/kalvo/templates/HesapRap.frf"_s);
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    EXPECT_EQ(read(u"HesapRap.frf"_s), shipped.readAll());
    EXPECT_EQ(read(u"ASGRap.frf"_s), QByteArray("dükkânın kendi tasarımı"));
    EXPECT_TRUE(installDefaultTemplates(dir.path()).isEmpty());
}

// Each shipped template loads, reads only the datasets its window offers (the reports also
// offer frSecim, what they cover, for the page header), and prints its
// sample rows on a page with its page number.
TEST(DefaultTemplates, EachPreparesOverTheDatasetsItsWindowOffers) {
    const std::map<QString, QStringList> offered = {
        {u"TahsilatFisi.frf"_s, {u"frDBDataSet1"_s}},
        {u"HesapRap.frf"_s, {u"frDBDataSet1"_s, u"frSecim"_s}},
        {u"HareketRap.frf"_s, {u"frDBDataSet1"_s, u"frMiktarlar"_s, u"frDevir"_s, u"frSecim"_s}},
        {u"CariListe.frf"_s, {u"CariDB1"_s}},
        {u"CariBARap.frf"_s, {u"frDBCariBARap1"_s, u"frSecim"_s}},
        {u"CariBADetay.frf"_s, {u"frDBCariBARap1"_s, u"frDBDetay"_s, u"frSecim"_s}},
        {u"ASGRap.frf"_s, {u"frDBDataSet1"_s, u"frDBDataSet2"_s, u"frSecim"_s}},
        {u"KapatilanSatislar.frf"_s, {u"frDBDataSet1"_s, u"frDBDataSet2"_s}},
        {u"DegisiklikGecmisi.frf"_s, {u"frDBDataSet1"_s, u"frDBDataSet2"_s}},
    };
    QTemporaryDir dir;
    installDefaultTemplates(dir.path());
    for (const QString& name : defaultTemplateNames()) {
        SCOPED_TRACE(name.toStdString());
        Report report;
        report.load(dir.filePath(name));
        const auto used = SampleData::referencedFields(report.reportTemplate());
        for (auto it = used.begin(); it != used.end(); ++it) {
            EXPECT_TRUE(offered.at(name).contains(it.key())) << it.key().toStdString();
            report.addDataset(it.key(), SampleData::rowsFor(it.value()));
        }
        report.setTitle(u"Hesap İşlemleri"_s);
        const Document doc = report.prepare();
        ASSERT_GE(doc.pageCount(), 1);
        const QStringList texts = doc.pageTexts(0);
        EXPECT_TRUE(texts.join(u'\n').contains(u"Ahmet Yılmaz"_s) || name == u"CariListe.frf"_s ||
                    name == u"DegisiklikGecmisi.frf"_s || name == u"HareketRap.frf"_s)
            << texts.join(u" | ").toStdString();
        EXPECT_FALSE(texts.join(u'\n').contains(u"[")) << "an expression was printed as text";
    }
}

// Every amount column of the shipped templates shows the largest amount a shop writes, with
// its sign, at the column's own font size: no shrinking, no "###".
TEST(DefaultTemplates, AmountColumnsHoldNineHundredMillionsWithTheirSign) {
    QTemporaryDir dir;
    installDefaultTemplates(dir.path());
    TextMeasurer measurer;
    for (const QString& name : defaultTemplateNames()) {
        const Template tpl = TemplateFile::load(dir.filePath(name));
        for (const Band& band : tpl.bands) {
            for (const ReportObject& obj : band.objects) {
                if (obj.type != ObjectType::Text || !obj.format.contains(u"0.00"_s)) {
                    continue;
                }
                const QString widest = Formatter::format(-999999999.99, obj.format);
                const double needed = measurer.width(widest, obj.font) + 10; // the inner margins
                EXPECT_LE(needed, obj.w) << name.toStdString() << " " << band.name.toStdString() << "."
                                         << obj.name.toStdString() << " shows " << widest.toStdString();
            }
        }
    }
}

// The statement carries its totals over only to a page that follows, and its exports are
// offered under the report's name and the day it was prepared.
TEST(DefaultTemplates, StatementCarriesOverOnlyToANextPageAndIsExportedUnderItsName) {
    QTemporaryDir dir;
    installDefaultTemplates(dir.path());
    Report report;
    report.load(dir.filePath(u"HesapRap.frf"_s));
    report.setTitle(u"Hesap İşlemleri"_s);
    report.setNow(QDateTime(QDate(2026, 12, 12), QTime(9, 30)));
    const QStringList fields = SampleData::referencedFields(report.reportTemplate()).value(u"frDBDataSet1"_s);
    for (int rows : {4, 120}) {
        SCOPED_TRACE(rows);
        report.addDataset(u"frDBDataSet1"_s, SampleData::rowsFor(fields, rows));
        const Document doc = report.prepare();
        ASSERT_EQ(doc.pageCount() > 1, rows > 4);
        for (int page = 0; page < doc.pageCount(); ++page) {
            const bool carried = doc.pageTexts(page).contains(u"Nakli yekün"_s);
            EXPECT_EQ(carried, page + 1 < doc.pageCount()) << "page " << page + 1;
        }
        EXPECT_EQ(proposedExportName(doc, u"pdf"_s), u"Hesap Ekstresi 2026-12-12.pdf"_s);
    }

    Document untitled;
    untitled.title = u"Cari: A/B \"Özel\""_s;
    EXPECT_EQ(proposedExportName(untitled, u"csv"_s), u"Cari- A-B -Özel-.csv"_s) << "no date, no slashes";
}

} // namespace
} // namespace kalvo::report::test
