/*
 * Runs each started job on one worker thread: start stores it and sets busy, run takes it under
 * the mutex, runs it unlocked and clears busy, which is what wait waits for.
 */
#include "report/JobThread.h"

namespace kalvo::report {

JobThread::JobThread() : m_thread([this] { run(); }) {}

JobThread::~JobThread() {
    // Waiting first lets a started job finish, since run checks m_stop before taking a job and
    // stopping earlier could drop it.
    wait();
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void JobThread::start(std::function<void()> job) {
    {
        const std::lock_guard lock(m_mutex);
        m_job = std::move(job);
        m_busy = true;
    }
    m_changed.notify_all();
}

void JobThread::wait() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_busy; });
}

void JobThread::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return (m_busy && m_job) || m_stop; });
        if (m_stop) {
            return;
        }
        std::function<void()> job = std::move(m_job);
        m_job = nullptr;
        lock.unlock();
        job();
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
}

} // namespace kalvo::report
