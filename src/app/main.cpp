// Kalvo: start-up. The login comes first; the main window follows only after it connected.
#include "app/Clock.h"
#include "app/Error.h"
#include "app/LoginSettings.h"
#include "app/Session.h"
#include "shell/TLogin1.h"
#include "shell/TMenuler1.h"
#include "ui/MessageBoxPrompter.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

using namespace Qt::StringLiterals;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Kalvo"_s);
    QApplication::setApplicationVersion(u"1.22"_s);
    // Turkish whatever the machine's locale: numbers, dates and Qt's own buttons ("Evet", "Hayır").
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    QTranslator qtTranslation;
    // Qt's own Turkish texts come from Qt's translation folder. When they cannot be loaded, the
    // run goes on with Qt's default texts.
    if (qtTranslation.load(QLocale(QLocale::Turkish, QLocale::Turkey), u"qtbase"_s, u"_"_s,
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtTranslation);
    }

    kalvo::ui::MessageBoxPrompter prompter(u"El-Kalvo"_s);
    kalvo::Clock clock;
    kalvo::Session session(prompter, clock);
    session.setSettingsPath(kalvo::LoginSettings::defaultPath());

    try {
        kalvo::shell::TMenuler1 mainWindow(session);
        // The main window is built first so the login dialog can take it as parent; it is shown
        // only after the login connected.
        kalvo::shell::TLogin1 login(session, &mainWindow);
        login.exec();
        if (!login.connected()) {
            // Closing the login without connecting ends the run with exit code 0, not as a
            // failure.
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
