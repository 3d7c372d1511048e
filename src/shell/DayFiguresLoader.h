#pragma once
// Reads the main window's day at a glance in a thread of its own, on a connection of its own to
// the same company, so that the window never waits for the statements (a slow server shows "…"
// until they answer). Requests made while a read runs are folded into one more read after it.
#include "db/ConnectionThread.h"
#include "home/DayFigures.h"

#include <QObject>
#include <optional>

namespace kalvo::shell {

class DayFiguresLoader : public QObject {
    Q_OBJECT
public:
    using Login = db::ConnectionThread::Login;

    explicit DayFiguresLoader(Login login, QObject* parent = nullptr);
    ~DayFiguresLoader() override; // stops a read under way, closes the connection

    // Asks for the figures of `today`; ready() or failed() answers on this object's thread.
    void request(const QDate& today);
    bool busy() const { return m_busy; }

Q_SIGNALS:
    void ready(const kalvo::home::DayFigures& figures);
    void failed(const QString& message);

private:
    void start(const QDate& today);
    void finish(const std::optional<home::DayFigures>& figures, const QString& error);

    db::ConnectionThread m_thread;
    // Touched on this object's thread only.
    bool m_busy = false;
    bool m_again = false;
    QDate m_next;
};

} // namespace kalvo::shell
