// Kalvo: start-up. The login comes first; the main window follows only after it connected.
#include "ProgramHelp.h"
#include "app/LoginSettings.h"
#include "app/Session.h"
#include "backup/CommandLine.h"
#include "base/Clock.h"
#include "base/Error.h"
#include "history/CommandLine.h"
#include "import/CommandLine.h"
#include "report/CommandLine.h"
#include "report/DatasetRegistry.h"
#include "report/DefaultTemplates.h"
#include "reports/CommandLine.h"
#include "shell/LoginWindow.h"
#include "shell/MainWindow.h"
#include "ui/MessageBoxPrompter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace {

// The desktop entry starts the windows with --desktop: like scripts/run, they work in the user's
// data folder ($XDG_DATA_HOME/Kalvo), where the templates and the embedded companies live.
bool enterDesktopFolder(int argc, char** argv) {
    if (argc < 2 || qstrcmp(argv[1], "--desktop") != 0) {
        return false;
    }
    QByteArray data = qgetenv("XDG_DATA_HOME");
    if (data.isEmpty()) {
        data = qgetenv("HOME") + "/.local/share";
    }
    const QString folder = QString::fromLocal8Bit(data) + u"/Kalvo"_s;
    QDir().mkpath(folder);
    QDir::setCurrent(folder);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (enterDesktopFolder(argc, argv)) {
        // The flag is the entry's, not the windows': drop it.
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    // Without TZ the C library looks at /etc/localtime again for every local date it converts,
    // which a report reading a hundred thousand dates pays for dearly; naming the same file once
    // keeps the zone and drops the lookups.
    if (qEnvironmentVariableIsEmpty("TZ") && QFile::exists(u"/etc/localtime"_s)) {
        qputenv("TZ", ":/etc/localtime");
    }
    if (kalvo::answersHelp(argc, argv)) {
        return 0;
    }
    // The books' commands (backup, restore, check, copy-company) need no display at all.
    if (kalvo::backup::isCommandLine(argc, argv)) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(u"Kalvo"_s);
        return kalvo::backup::runCommandLine(QCoreApplication::arguments());
    }
    // Importing and exporting the lists from the command line need no display either.
    if (kalvo::import::isImportCommand(argc, argv)) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(u"Kalvo"_s);
        return kalvo::import::runImportCommand(QCoreApplication::arguments());
    }
    // A report rendered from the command line needs no display.
    for (int i = 1; i < argc; ++i) {
        const bool headless =
            qstrcmp(argv[i], "--render") == 0 ||
            (i == 1 && (qstrcmp(argv[i], "report") == 0 || qstrcmp(argv[i], "history") == 0));
        if (headless && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Kalvo"_s);
    QApplication::setApplicationVersion(kalvo::programVersion());
    // Turkish whatever the machine's locale: numbers, dates and Qt's own buttons ("Evet", "Hayır").
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    QTranslator qtTranslation;
    if (qtTranslation.load(QLocale(QLocale::Turkish, QLocale::Turkey), u"qtbase"_s, u"_"_s,
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtTranslation);
    }

    if (kalvo::report::isCommandLine(QApplication::arguments())) {
        return kalvo::report::runCommandLine(QApplication::arguments());
    }
    if (kalvo::reports::isReportCommand(QApplication::arguments())) {
        return kalvo::reports::runReportCommand(QApplication::arguments());
    }
    if (kalvo::history::isHistoryCommand(QApplication::arguments())) {
        return kalvo::history::runHistoryCommand(QApplication::arguments());
    }

    kalvo::ui::MessageBoxPrompter prompter(u"El-Kalvo"_s);
    kalvo::Clock clock;
    kalvo::Session session(prompter, clock);
    session.setSettingsPath(kalvo::LoginSettings::defaultPath());
    kalvo::report::DatasetRegistry reportDatasets;
    session.setReportRegistry(&reportDatasets);

    // The report templates are looked up in the working folder: put the shipped ones there on
    // first start, never over a template the user has redesigned.
    try {
        kalvo::report::installDefaultTemplates(QDir::currentPath());
    } catch (const kalvo::Error& e) {
        prompter.error(e.message());
    }

    try {
        kalvo::shell::MainWindow mainWindow(session);
        kalvo::shell::LoginWindow login(session, &mainWindow);
        login.exec();
        if (!login.connected()) {
            return 0;
        }
        mainWindow.show();
        return QApplication::exec();
    } catch (const kalvo::Error& e) {
        prompter.error(e.message());
    } catch (const std::exception& e) {
        prompter.error(QString::fromLocal8Bit(e.what()));
    }
    return 1;
}
