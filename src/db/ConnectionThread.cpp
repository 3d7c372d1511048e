#include "db/ConnectionThread.h"

#include "db/Connection.h"

using namespace Qt::StringLiterals;

namespace kalvo::db {

ConnectionThread::ConnectionThread(Login login, const QString& threadName)
    : m_login(std::move(login)), m_worker(new QObject) {
    m_thread.setObjectName(threadName);
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

ConnectionThread::~ConnectionThread() {
    cancel();
    QMetaObject::invokeMethod(
        m_worker,
        [this] {
            std::lock_guard lock(m_mutex);
            m_connection.reset();
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

void ConnectionThread::run(Job job, QObject* context, Done done) {
    const quint64 id = ++m_queued;
    QMetaObject::invokeMethod(m_worker, [this, id, job = std::move(job), context, done = std::move(done)] {
        runHere(id, job, context, done);
    });
}

void ConnectionThread::cancel() {
    m_cancelledUpTo = m_queued.load();
    std::lock_guard lock(m_mutex);
    if (m_connection) {
        m_connection->cancelRunning();
    }
}

Connection& ConnectionThread::openHere() {
    if (!m_connection) {
        auto c = std::make_unique<Connection>();
        c->openAlongside(m_login.server, m_login.user, m_login.password, m_login.company);
        // A statement of a cancelled job that had not started yet never starts.
        c->setStatementHook([this](const QString&) {
            if (cancelled(m_running)) {
                throw Error(u"İşlem durduruldu."_s, Error::Category::Cancelled);
            }
        });
        std::lock_guard lock(m_mutex);
        m_connection = std::move(c);
    }
    return *m_connection;
}

void ConnectionThread::runHere(quint64 id, const Job& job, QObject* context, const Done& done) {
    m_running = id;
    std::optional<Error> error;
    try {
        job(openHere());
    } catch (const Error& e) {
        error = e;
    } catch (const std::exception& e) {
        error = Error(QString::fromUtf8(e.what()));
    }
    // What a cancelled job read may be cut short (an interrupted read ends like a finished one).
    if (cancelled(id) && (!error || error->category() != Error::Category::Cancelled)) {
        error = Error(u"İşlem durduruldu."_s, Error::Category::Cancelled);
    }
    if (error && error->category() != Error::Category::Cancelled) {
        std::lock_guard lock(m_mutex);
        m_connection.reset(); // a dropped link is opened again by the next job
    }
    // Dropped by Qt when the context is gone by then.
    QMetaObject::invokeMethod(context, [done, error] { done(error); });
}

} // namespace kalvo::db
