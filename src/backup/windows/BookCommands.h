#pragma once
// The main window's commands for the company's books: "Yedekle" (backup of the open company),
// "Geri Yükle" (restore a backup as a new company or over another one), "Veritabanını Denetle"
// (the integrity check of the open company) and "Firmayı Taşı" (copy the open company into
// another store). Each asks the login password again before it reads the whole company, shows
// progress with a cancel button, and reports in Turkish through the Prompter.
#include <QString>
#include <functional>

class QWidget;

namespace kalvo {
class Session;
}

namespace kalvo::backup {

class BookCommands {
public:
    BookCommands(Session& session, QWidget* parent);

    void backup();
    void restore();
    void check();
    void moveCompany();

    // The file dialogs; tests put answers in their place. Empty means cancelled.
    std::function<QString()> chooseFolder;
    std::function<QString()> chooseBackupFile;
    // Shows the integrity check's report (a window of its own by default).
    std::function<void(const QString& text, bool ok)> showReport;

private:
    bool askPassword(QString& password);
    Session& m_session;
    QWidget* m_parent;
};

} // namespace kalvo::backup
