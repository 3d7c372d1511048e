#pragma once
// A connection of its own to a company, in a thread of its own: what must not hold the window
// (the day's figures, a report's statements) runs there while the window repaints and answers
// "Vazgeç". Jobs run one after the other. The connection is opened by the first job, opened
// again after a job that failed (a dropped link), and closed with the object. The login is one
// the program's own connection opened the company with: it is opened alongside that one
// (Connection::openAlongside), without checking the login's hash again.
#include "base/Error.h"
#include "db/ServerAddress.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kalvo::db {

class Connection;

class ConnectionThread {
public:
    struct Login {
        ServerAddress server;
        QString user;
        QString password;
        QString company;
    };
    using Job = std::function<void(Connection&)>;
    using Done = std::function<void(const std::optional<Error>&)>;

    ConnectionThread(Login login, const QString& threadName);
    ~ConnectionThread(); // cancels the job under way, waits for it, closes the connection
    ConnectionThread(const ConnectionThread&) = delete;
    ConnectionThread& operator=(const ConnectionThread&) = delete;

    // Runs job on the thread's connection; done is called afterwards on the thread of context
    // (nothing is called when context is gone by then), with the job's Error when it threw one.
    // A job stopped by cancel() ends with Error::Cancelled.
    void run(Job job, QObject* context, Done done);
    // Stops the job under way, from any thread: its running statement is cancelled and no
    // further statement of it starts. A job queued after the call runs normally.
    void cancel();

private:
    void runHere(quint64 id, const Job& job, QObject* context, const Done& done);
    Connection& openHere();
    bool cancelled(quint64 id) const { return id <= m_cancelledUpTo; }

    Login m_login;
    QThread m_thread;
    QObject* m_worker;  // lives in m_thread; jobs are queued to it
    std::mutex m_mutex; // guards m_connection against cancel() from another thread
    std::unique_ptr<Connection> m_connection;
    // Jobs are numbered as queued; cancel() stops every job queued before it.
    std::atomic<quint64> m_queued{0};
    std::atomic<quint64> m_running{0};
    std::atomic<quint64> m_cancelledUpTo{0};
};

} // namespace kalvo::db
