// The main window: captions, the exit question, help and About; ending processes by name.
#include "shell/MainWindow.h"
#include "app/ProcessControl.h"
#include "app/Session.h"
#include "report/DefaultTemplates.h"
#include "support/FakePrompter.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kalvo;
using kalvo::test::FakePrompter;

namespace {
struct MainRig {
    QTemporaryDir dir;
    FakePrompter prompter;
    Clock clock;
    Session session{prompter, clock};
    std::unique_ptr<shell::MainWindow> window;
    MainRig() {
        session.setSettingsPath(dir.filePath(u"kalvo.INI"_s));
        window = std::make_unique<shell::MainWindow>(session);
    }
};
} // namespace

TEST(MainWindow, CaptionsAndMenus) {
    MainRig rig;
    EXPECT_EQ(rig.window->windowTitle(), u"Kalvo 1.22"_s);
    QStringList menus;
    for (QAction* a : rig.window->menuBar()->actions()) {
        menus << a->text();
    }
    EXPECT_EQ(menus, (QStringList{u"İşlemler"_s, u"Raporlar"_s, u"Kartlar"_s, u"Tanımlar"_s, u"Yardım"_s}));
    for (const QString& caption :
         {u"Alış - Satış "_s, u"Hesap İşlemleri"_s, u"Cari B/A Raporu"_s, u"Hesap Ekstresi"_s,
          u"Detaylı Hesap Ektresi"_s, u"İşlem Tanımları"_s, u"Grup Tanımları"_s, u"Borç/Alacak Detaylı"_s,
          u"Genel Yardım"_s, u"Hakkında"_s, u"Hesap İşlemler"_s}) {
        EXPECT_NE(rig.window->action(caption), nullptr) << caption.toStdString();
    }
    ASSERT_NE(rig.window->action(u"Çıkış"_s), nullptr);
    EXPECT_TRUE(rig.window->action(u"Çıkış"_s)->isEnabled());
    for (const QString& caption : {u"Hesap İşlemleri"_s, u"Hesap İşlemler"_s, u"Hesap Ekstresi"_s}) {
        EXPECT_TRUE(rig.window->action(caption)->isEnabled()) << caption.toStdString();
    }
}

TEST(MainWindow, ExitQuestionOnEveryCloseAndNoKeepsItOpen) {
    MainRig rig;
    rig.window->show();
    rig.prompter.answers = {false};
    rig.window->action(u"Çıkış"_s)->trigger();
    EXPECT_TRUE(rig.window->isVisible());
    ASSERT_EQ(rig.prompter.shown.size(), 1u);
    EXPECT_EQ(rig.prompter.shown[0].text, u"Çıkmak istediğinize emin misiniz?"_s);
    EXPECT_EQ(rig.prompter.shown[0].caption, u"Dikkat"_s);

    rig.prompter.answers = {false};
    EXPECT_FALSE(rig.window->close()); // the close box asks the same
    EXPECT_TRUE(rig.window->isVisible());

    rig.prompter.answers = {true};
    EXPECT_TRUE(rig.window->close());
    EXPECT_FALSE(rig.window->isVisible());
    // Its place is kept in the settings file.
    QSettings ini(rig.session.settingsPath(), QSettings::IniFormat);
    EXPECT_TRUE(ini.value(u"Menuler/Saved"_s).toBool());
    EXPECT_EQ(ini.value(u"Menuler/Right"_s).toInt() - ini.value(u"Menuler/Left"_s).toInt(),
              rig.window->width());
}

TEST(MainWindow, YesEndsTheProgramEvenWithOtherWindowsOpen) {
    MainRig rig;
    QWidget other; // a list or card left open
    other.show();
    rig.window->show();
    rig.prompter.answers = {true};
    QTimer::singleShot(0, rig.window.get(), [&rig] { rig.window->close(); });
    QTimer watchdog; // without it a run that does not end would hang the test
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(60000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(rig.window->isVisible());
    EXPECT_FALSE(other.isVisible());
}

TEST(MainWindow, HelpAndAbout) {
    MainRig rig;
    rig.window->action(u"Genel Yardım"_s)->trigger();
    rig.window->action(u"Hakkında"_s)->trigger();
    ASSERT_EQ(rig.prompter.shown.size(), 2u);
    EXPECT_EQ(rig.prompter.shown[0].text, u"Yardım isteği kabul edilmedi"_s);
    EXPECT_TRUE(rig.prompter.shown[1].text.startsWith(u"Kalvo 1.22\r"_s));
    EXPECT_EQ(rig.prompter.shown[1].text.count(u'\r'), 2);
}

TEST(ProcessControl, EndsTheCurrentUsersProcessesByName) {
    QTemporaryDir dir;
    const QString fake = dir.filePath(u"Morka.exe"_s);
    ASSERT_TRUE(QFile::copy(u"/bin/sleep"_s, fake));
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::ExeOwner);
    QProcess p;
    p.start(fake, {u"30"_s});
    ASSERT_TRUE(p.waitForStarted());
    EXPECT_TRUE(ProcessControl::find({u"MORKA.EXE"_s}).contains(static_cast<pid_t>(p.processId())));
    EXPECT_TRUE(ProcessControl::find({u"Kalvo.exe"_s}).isEmpty() ||
                !ProcessControl::find({u"Kalvo.exe"_s}).contains(static_cast<pid_t>(p.processId())));
    EXPECT_EQ(ProcessControl::end({u"Morka.exe"_s}), 1);
    EXPECT_TRUE(p.waitForFinished(5000));
}

TEST(MainWindow, DesignCommandsOpenTheDesignerOnTheirTemplate) {
    MainRig rig;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(rig.dir.path());
    const auto designers = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            n += w->isVisible() && w->inherits("kalvo::report::DesignerWindow") ? 1 : 0;
        }
        return n;
    };
    // No template in the working folder: the file error is shown and no designer opens.
    QAction* detailed = rig.window->action(u"Borç/Alacak Detaylı"_s);
    ASSERT_NE(detailed, nullptr);
    EXPECT_TRUE(detailed->isEnabled());
    detailed->trigger();
    ASSERT_EQ(rig.prompter.texts(u"error"_s).size(), 1);
    EXPECT_TRUE(rig.prompter.texts(u"error"_s)[0].contains(u"CariBADetay.frf"_s));
    EXPECT_EQ(designers(), 0);

    report::installDefaultTemplates(rig.dir.path());
    for (const QString& caption : {u"Tahsilat Fişi"_s, u"Hesap Raporu"_s, u"Alış-Satış Raporu"_s,
                                   u"Cari List"_s, u"Borç/Alacak Raporu"_s, u"Borç/Alacak Detaylı"_s}) {
        QAction* a = rig.window->action(caption);
        ASSERT_NE(a, nullptr) << caption.toStdString();
        EXPECT_TRUE(a->isEnabled());
        a->trigger();
    }
    EXPECT_EQ(rig.prompter.texts(u"error"_s).size(), 1);
    EXPECT_EQ(designers(), 6);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->inherits("kalvo::report::DesignerWindow")) {
            w->close();
        }
    }
    QDir::setCurrent(previous);
}

TEST(MainWindow, DefinitionAndStockCommandsShowTheirWindows) {
    MainRig rig;
    for (const auto& [caption, window] :
         {std::pair{u"Cari Kart"_s, u"CariKart"_s}, std::pair{u"Stok Kart"_s, u"StokKart1"_s},
          std::pair{u"Grup Tanımları"_s, u"GrupTan1"_s}, std::pair{u"ASG Tanımları"_s, u"ASGTanim1"_s}}) {
        QAction* a = rig.window->action(caption);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->isEnabled()) << caption.toStdString();
        auto* w = qobject_cast<QWidget*>(rig.session.window(window));
        ASSERT_NE(w, nullptr) << window.toStdString();
    }
    // The finders other windows call exist from the start, reached through the session.
    EXPECT_NE(rig.session.window(u"CariBul1"_s), nullptr);
    EXPECT_NE(rig.session.window(u"StokBul1"_s), nullptr);
    EXPECT_NE(rig.session.customerFinder(), nullptr);
    EXPECT_NE(rig.session.stockFinder(), nullptr);
    rig.window->action(u"Grup Tanımları"_s)->trigger();
    EXPECT_TRUE(qobject_cast<QWidget*>(rig.session.window(u"GrupTan1"_s))->isVisible());
}
