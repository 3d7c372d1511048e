#pragma once
// Runs one job at a time on a thread of its own, so that a writer packs or writes what the
// layout made while the layout goes on to the next part (a PDF's page, a sheet's rows). The job
// catches what it throws; the caller learns of a failure the way the job leaves it.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kalvo::report {

class JobThread {
public:
    JobThread();
    // Waits for the job under way, then ends the thread.
    ~JobThread();
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    // The job before must be over (wait).
    void start(std::function<void()> job);
    void wait();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_job;
    bool m_busy = false, m_stop = false;
    std::thread m_thread; // last: starts once the rest is set up
};

} // namespace kalvo::report
