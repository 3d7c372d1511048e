// The main window's book commands on a logged-in session: each asks the password first, backs
// up the open company, refuses to restore over it, restores beside it, and shows the check.
#include "backup/windows/BookCommands.h"
#include "Books.h"
#include "db/CompanyStore.h"
#include "support/SessionBackendTest.h"

#include <QDir>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace kalvo;

namespace {

class BookCommandsTest : public test::SessionBackendTest {
protected:
    void SetUp() override {
        SessionBackendTest::SetUp();
        if (IsSkipped() || HasFailure()) {
            return;
        }
        test::fillBooks(db());
        commands = std::make_unique<backup::BookCommands>(session, nullptr);
        commands->chooseFolder = [this] { return out.path(); };
        commands->showReport = [this](const QString& text, bool ok) {
            report = text;
            reportOk = ok;
        };
    }
    QTemporaryDir out;
    std::unique_ptr<backup::BookCommands> commands;
    QString report;
    bool reportOk = false;
};
KALVO_BOTH_BACKENDS(BookCommandsTest);

TEST_P(BookCommandsTest, BackupRestoreAndCheckFromTheMenu) {
    // A wrong password stops at once.
    prompter.inputs = {u"yanlış"_s};
    commands->backup();
    EXPECT_EQ(prompter.last(), u"Parola hatalı işlem iptal edildi."_s);
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files).isEmpty());

    prompter.inputs = {store().password()};
    commands->backup();
    const QStringList files = QDir(out.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << prompter.last().toStdString();
    EXPECT_TRUE(prompter.last().startsWith(u"Yedek alındı:"_s)) << prompter.last().toStdString();
    commands->chooseBackupFile = [&] { return out.filePath(files.first()); };

    // Not over the company that is open here.
    prompter.inputs = {store().password(), db().company()};
    commands->restore();
    EXPECT_TRUE(prompter.last().contains(u"şu anda bu programda açık"_s)) << prompter.last().toStdString();

    // Beside it, under a new name: the window proposes the company's name from the file.
    const QString fresh = store().newCompanyName(u"Menu"_s);
    prompter.inputs = {store().password(), fresh};
    commands->restore();
    EXPECT_EQ(prompter.last(), u"Yedek '%1' firması olarak geri yüklendi."_s.arg(fresh));
    EXPECT_TRUE(db::CompanyStore(store().server(), store().user(), store().password()).find(fresh));

    // The check asks for the password too.
    prompter.inputs = {u"yanlış"_s};
    commands->check();
    EXPECT_EQ(prompter.last(), u"Parola hatalı işlem iptal edildi."_s);
    EXPECT_TRUE(report.isEmpty());
    prompter.inputs = {store().password()};
    commands->check();
    EXPECT_TRUE(reportOk) << report.toStdString();
    EXPECT_TRUE(report.startsWith(u"Veritabanında sorun bulunmadı."_s)) << report.toStdString();
    // A sale line settled beyond its quantity is named with its rows.
    db().exec(
        u"UPDATE TBLHarDetay SET StokKMiktar = StokMiktar + 1 WHERE Id = (SELECT MIN(Id) FROM TBLHarDetay)"_s);
    prompter.inputs = {store().password()};
    commands->check();
    EXPECT_FALSE(reportOk);
    EXPECT_TRUE(report.contains(u"miktarından fazla tahsil edilmiş"_s)) << report.toStdString();
}

} // namespace
