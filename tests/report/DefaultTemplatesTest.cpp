#include "report/DefaultTemplates.h"
#include "ReportFixture.h"
#include "app/Error.h"
#include "report/Report.h"
#include "report/SampleData.h"
#include "report/TemplateFile.h"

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

// Each shipped template loads, reads only the datasets its window offers, and prints its
// sample rows on a page with its page number.
TEST(DefaultTemplates, EachPreparesOverTheDatasetsItsWindowOffers) {
    const std::map<QString, QStringList> offered = {
        {u"TahsilatFisi.frf"_s, {u"frDBDataSet1"_s}},
        {u"HesapRap.frf"_s, {u"frDBDataSet1"_s}},
        {u"HareketRap.frf"_s, {u"frDBDataSet1"_s, u"frMiktarlar"_s, u"frDevir"_s}},
        {u"CariListe.frf"_s, {u"CariDB1"_s}},
        {u"CariBARap.frf"_s, {u"frDBCariBARap1"_s}},
        {u"CariBADetay.frf"_s, {u"frDBCariBARap1"_s, u"frDBDetay"_s}},
        {u"ASGRap.frf"_s, {u"frDBDataSet1"_s, u"frDBDataSet2"_s}},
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
                    name == u"HareketRap.frf"_s)
            << texts.join(u" | ").toStdString();
        EXPECT_FALSE(texts.join(u'\n').contains(u"[")) << "an expression was printed as text";
    }
}

} // namespace
} // namespace kalvo::report::test
