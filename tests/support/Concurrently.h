#pragma once
// Two workstations at once, deterministically: a second workstation's work runs on a thread of
// its own (a Qt connection belongs to the thread that opened it) in two steps, `prepare` and
// `act`, and the test decides when `act` starts. waitUntilLockWaiting() tells, from another
// connection, that a PostgreSQL backend is blocked on a lock, so the test goes on exactly when
// the other side is stuck at the point it means to test.
#include "base/Error.h"
#include "db/Connection.h"

#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

namespace kalvo::test {

class ConcurrentWork {
public:
    // body runs on the thread: it sets up its workstation, calls ready() with the connection it
    // works on, and goes on once the test calls go(). An Error it throws is kept as its message.
    explicit ConcurrentWork(std::function<void(ConcurrentWork&)> body) : m_body(std::move(body)) {}
    ~ConcurrentWork() {
        if (m_thread) {
            m_go.release();
            m_thread->wait();
        }
    }

    // Starts the thread and returns once the body is ready (false when it failed first).
    bool start() {
        m_thread.reset(QThread::create([this] { run(); }));
        m_thread->start();
        return m_prepared.tryAcquire(1, 120000) && m_ready;
    }
    // Called by the body: tells the test it is ready, then waits for go().
    void ready(db::Connection& c) {
        if (c.backend() == db::Backend::Postgres) {
            m_pid = c.scalar(QStringLiteral("SELECT pg_backend_pid()")).toInt();
        }
        m_ready = true;
        m_prepared.release();
        m_go.acquire();
    }
    void go() { m_go.release(); }
    // Waits for the body to end; returns its Error's message, empty when it ended normally.
    QString finish() {
        if (m_thread) {
            m_thread->wait();
            m_thread.reset();
        }
        return m_outcome;
    }
    int backendPid() const { return m_pid; }

private:
    void run() {
        try {
            m_body(*this);
        } catch (const Error& e) {
            m_outcome = e.message().isEmpty() ? QStringLiteral("?") : e.message();
        } catch (const std::exception& e) {
            m_outcome = QString::fromUtf8(e.what());
        }
        if (!m_ready) {
            m_prepared.release();
        }
    }

    std::function<void(ConcurrentWork&)> m_body;
    std::unique_ptr<QThread> m_thread;
    QSemaphore m_prepared;
    QSemaphore m_go;
    std::atomic<bool> m_ready{false};
    std::atomic<int> m_pid{0};
    QString m_outcome;
};

// True once the PostgreSQL backend `pid` waits for a lock (seen through `observer`, a connection
// of the same server); polls the server's activity view. The embedded store has no row locks
// to wait for: true at once (pid 0).
inline bool waitUntilLockWaiting(db::Connection& observer, int pid) {
    if (pid == 0 || observer.backend() != db::Backend::Postgres) {
        return true;
    }
    for (int i = 0; i < 12000; ++i) {
        if (observer
                .scalar(QStringLiteral("SELECT wait_event_type FROM pg_stat_activity WHERE pid = :pPid"),
                        {{QStringLiteral("pPid"), pid}})
                .toString() == QStringLiteral("Lock")) {
            return true;
        }
        QThread::msleep(5);
    }
    return false;
}

} // namespace kalvo::test
