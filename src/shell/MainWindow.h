#pragma once
// The main window "Kalvo 1.22": menu bar, toolbar, the exit question, About and help, and the
// commands that open every other window. Commands whose window is not part of this build yet
// are disabled.
#include <QHash>
#include <QMainWindow>
#include <functional>
#include <memory>
#include <vector>

class QAction;

namespace kalvo {
class Session;
}

namespace kalvo::shell {

class DayFiguresLoader;
class DayPanel;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(Session& session, QWidget* parent = nullptr);

    // The menu or toolbar action with this caption (menu captions exactly as shown).
    QAction* action(const QString& caption) const;
    // The day at a glance on the panel; null until the window is first shown logged in.
    DayPanel* dayPanel() const { return m_dayPanel; }

public Q_SLOTS:
    void help();
    void about();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // After Yes to the exit question: closes the other windows and ends the event loop.
    void endApplication();
    struct Command {
        QString caption;
        std::function<void()> run; // empty: not available in this build
    };
    QAction* addCommand(QMenu* menu, const Command& command);
    void registerCommands();
    void buildMenus();
    void buildToolBar();
    void buildCentralPanel();
    void buildDayPanel();
    void openAccount(const QString& code);
    void designTemplate(const QString& fileName);
    std::function<void()> command(const QString& name);

    template <typename W> W* create();

    Session& m_session;
    std::vector<std::unique_ptr<QWidget>> m_windows;  // every other window, created once, in order
    QHash<QString, std::function<void()>> m_commands; // by command name
    QList<QAction*> m_actions;
    DayFiguresLoader* m_dayLoader = nullptr;
    DayPanel* m_dayPanel = nullptr;
};

} // namespace kalvo::shell
