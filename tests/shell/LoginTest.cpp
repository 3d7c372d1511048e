// The login window on both backends: its outcomes, company creation and the settings file.
#include "app/LoginSettings.h"
#include "app/Session.h"
#include "db/CompanyStore.h"
#include "db/Schema.h"
#include "shell/LoginWindow.h"
#include "shell/MarqueeLabel.h"
#include "support/FakePrompter.h"
#include "support/TestStore.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace kalvo;
using kalvo::test::BackendTest;
using kalvo::test::FakePrompter;

namespace {

struct LoginRig {
    FakePrompter prompter;
    Clock clock;
    Session session{prompter, clock};
    shell::LoginWindow* login = nullptr;

    explicit LoginRig(const QString& settingsPath) {
        session.setSettingsPath(settingsPath);
        clock.set(QDateTime(QDate(2026, 12, 12), QTime(10, 0)));
        login = new shell::LoginWindow(session);
    }
    ~LoginRig() { delete login; }
    void type(const QString& field, const QString& text) {
        login->findChild<QLineEdit*>(field)->setText(text);
    }
    QString text(const QString& field) const { return login->findChild<QLineEdit*>(field)->text(); }
    void fill(const kalvo::test::TestStore& store, const QString& company, const QString& password) {
        type(u"cxTextEdit1"_s, store.backend() == db::Backend::Postgres
                                   ? qEnvironmentVariable("KALVO_TEST_PG")
                                   : store.folder());
        type(u"cxTextEdit2"_s, store.user());
        type(u"cxTextEdit3"_s, password);
        type(u"cxTextEdit4"_s, company);
    }
};

} // namespace

class Login : public BackendTest {
protected:
    QTemporaryDir dir;
    QString ini() const { return dir.filePath(u"kalvo.INI"_s); }
};
KALVO_BOTH_BACKENDS(Login);

TEST_P(Login, WrongPasswordIsRefusedAndTheWindowStays) {
    LoginRig rig(ini());
    rig.fill(store(), conn().company(), store().password() + u"yanlis"_s);
    rig.login->logIn();
    EXPECT_EQ(rig.prompter.texts(),
              QStringList{u"Bağlantı kurulamadı '%1' parolası yanlış"_s.arg(store().user())});
    EXPECT_FALSE(rig.login->connected());
    EXPECT_EQ(rig.login->result(), 0);
    EXPECT_FALSE(rig.session.connection().isOpen());
    // The settings file is rewritten after a failed attempt, and the next start shows those values.
    LoginRig next(ini());
    EXPECT_EQ(next.text(u"cxTextEdit4"_s), conn().company());
    EXPECT_EQ(next.text(u"cxTextEdit2"_s), store().user());
    EXPECT_EQ(next.text(u"cxTextEdit3"_s), QString()); // no password is ever kept
    QFile f(ini());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains(store().password().toUtf8()));
}

TEST_P(Login, MissingCompanyIsCreatedOnYesThenOpensWithItsDatasets) {
    const QString company = store().newCompanyName(u"Yeni"_s);
    {
        LoginRig rig(ini());
        rig.fill(store(), company, store().password());
        rig.prompter.answers = {true};
        rig.login->logIn();
        ASSERT_EQ(rig.prompter.texts(),
                  (QStringList{u"Firma bulunamadı. Yeniden açmak istermisiniz?"_s, u"Firma Açıldı"_s}));
        EXPECT_EQ(rig.prompter.shown[0].caption, u"Dikkat"_s);
        EXPECT_TRUE(rig.login->endApplication());
    }
    LoginRig rig(ini());
    EXPECT_EQ(rig.text(u"cxTextEdit4"_s), company);
    rig.type(u"cxTextEdit3"_s, store().password());
    rig.login->logIn();
    EXPECT_TRUE(rig.prompter.texts().isEmpty()) << rig.prompter.texts().join(u" | "_s).toStdString();
    ASSERT_TRUE(rig.login->connected());
    EXPECT_EQ(rig.session.user(), store().user());
    EXPECT_TRUE(rig.session.checkPassword(store().password()));
    for (db::Dataset* ds : {&rig.session.accounts(), &rig.session.stockItems(), &rig.session.ledger(),
                            &rig.session.slipHeaders(), &rig.session.transactionTypes(),
                            &rig.session.groups(), &rig.session.asgPersons()}) {
        EXPECT_TRUE(ds->isOpen()) << ds->objectName().toStdString();
    }
    EXPECT_EQ(rig.session.ledger().fieldCount(), 21);
}

TEST_P(Login, NoToTheCreateQuestionEndsWithoutCreating) {
    const QString company = store().newCompanyName(u"Hayir"_s);
    LoginRig rig(ini());
    rig.fill(store(), company, store().password());
    rig.prompter.answers = {false};
    rig.login->logIn();
    EXPECT_EQ(rig.prompter.texts(), QStringList{u"Firma bulunamadı. Yeniden açmak istermisiniz?"_s});
    EXPECT_TRUE(rig.login->endApplication());
    EXPECT_FALSE(
        db::CompanyStore(store().server(), store().user(), store().password()).companies().contains(company));
}

TEST_P(Login, OtherFailuresAreShownAsConnectionProblems) {
    LoginRig rig(ini());
    rig.fill(store(), u"../disari"_s, store().password());
    if (GetParam() == db::Backend::Postgres) {
        rig.type(u"cxTextEdit1"_s, u"postgresql://127.0.0.1:1"_s); // nothing listens there
        rig.type(u"cxTextEdit4"_s, conn().company());
    }
    rig.login->logIn();
    ASSERT_EQ(rig.prompter.shown.size(), 1u);
    EXPECT_TRUE(rig.prompter.last().startsWith(u"Bağlantı sorunu: "_s)) << rig.prompter.last().toStdString();
    EXPECT_FALSE(rig.login->connected());
}

TEST(LoginServerAddress, LoginInTheAddressIsRefusedAndNeverKept) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(u"kalvo.INI"_s);
    LoginRig rig(ini);
    rig.type(u"cxTextEdit1"_s, u"postgresql://sa:Gizli123@127.0.0.1:1"_s);
    rig.type(u"cxTextEdit3"_s, u"x"_s);
    rig.login->logIn();
    ASSERT_EQ(rig.prompter.shown.size(), 1u);
    EXPECT_TRUE(rig.prompter.last().contains(u"\"Kullanıcı:\""_s)) << rig.prompter.last().toStdString();
    EXPECT_FALSE(rig.prompter.last().contains(u"Gizli123"_s));
    EXPECT_FALSE(rig.login->connected());
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("Gizli123"));
    EXPECT_EQ(LoginRig(ini).text(u"cxTextEdit1"_s), u"localhost"_s); // the last address kept instead
}

TEST(LoginStatusLine, ScrollsOnlyWhileTheWindowIsShown) {
    QTemporaryDir dir;
    LoginRig rig(dir.filePath(u"kalvo.INI"_s));
    auto* status = rig.login->findChild<shell::MarqueeLabel*>(u"StatusLine"_s);
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(status->isScrolling());
    rig.login->show();
    EXPECT_TRUE(status->isScrolling());
    rig.login->hide(); // as after connecting: the window stays for the run, hidden
    EXPECT_FALSE(status->isScrolling());
}

TEST(LoginSettingsFile, DefaultsWhenAbsentAndOnlyTheNamedKeys) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"kalvo.INI"_s);
    const LoginSettings d = LoginSettings::load(path);
    EXPECT_EQ(d.server, u"localhost"_s);
    EXPECT_EQ(d.user, u"sa"_s);
    EXPECT_EQ(d.company, u"LORU"_s);
    LoginSettings s{u"postgresql://db:5432"_s, u"muhasebe"_s, u"ŞEKER"_s};
    s.save(path, QDate(2026, 3, 7));
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(u"MSSQL"_s);
    EXPECT_EQ(ini.childKeys().size(), 5);
    EXPECT_EQ(ini.value(u"Yazan"_s).toString(), u"ulk"_s);
    EXPECT_EQ(ini.value(u"LastLogin "_s).toString(), u"2026-03-07"_s);
    EXPECT_EQ(LoginSettings::load(path).company, u"ŞEKER"_s);
}

// The companion-program buttons start the program from the working folder, or say that it is
// not there: a click that starts nothing must not look like one that worked.
TEST(LoginCompanions, StartTheProgramOrSayItWasNotFound) {
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    {
        LoginRig rig(dir.filePath(u"kalvo.INI"_s));
        auto* manage = rig.login->findChild<QToolButton*>(u"SpeedButton1"_s);
        auto* help = rig.login->findChild<QToolButton*>(u"SpeedButton2"_s);
        ASSERT_TRUE(manage && help);
        help->click();
        manage->click();
        EXPECT_EQ(rig.prompter.texts(),
                  QStringList({u"ObuYardim.exe bulunamadı."_s, u"KalvoYonetim.exe bulunamadı."_s}));

        // Here a companion is an executable with or without ".exe"; it leaves a mark when it runs.
        const QString program = dir.filePath(u"KalvoYonetim"_s);
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ntouch started\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        rig.prompter.clear();
        manage->click();
        EXPECT_TRUE(rig.prompter.shown.empty()) << rig.prompter.last().toStdString();
        const QString mark = dir.filePath(u"started"_s);
        for (int i = 0; i < 100 && !QFile::exists(mark); ++i) {
            QTest::qWait(50);
        }
        EXPECT_TRUE(QFile::exists(mark));
    }
    QDir::setCurrent(previous);
}
