#include "shell/DayFiguresLoader.h"

#include "base/Error.h"
#include "db/Connection.h"

#include <memory>

using namespace Qt::StringLiterals;

namespace kalvo::shell {

// Lives in the loader's thread; its connection is opened, used and closed only there.
class DayFiguresWorker : public QObject {
public:
    explicit DayFiguresWorker(DayFiguresLoader::Login login) : m_login(std::move(login)) {}

    home::DayFigures read(const QDate& today) {
        if (!m_connection) {
            auto c = std::make_unique<db::Connection>();
            c->open(m_login.server, m_login.user, m_login.password, m_login.company);
            m_connection = std::move(c);
        }
        try {
            return home::readDayFigures(*m_connection, today);
        } catch (const Error&) {
            m_connection.reset(); // a dropped link is opened again at the next read
            throw;
        }
    }
    void close() { m_connection.reset(); }

private:
    DayFiguresLoader::Login m_login;
    std::unique_ptr<db::Connection> m_connection;
};

DayFiguresLoader::DayFiguresLoader(Login login, QObject* parent)
    : QObject(parent), m_worker(new DayFiguresWorker(std::move(login))) {
    m_thread.setObjectName(u"DayFigures"_s);
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

DayFiguresLoader::~DayFiguresLoader() {
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker] { w->close(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

void DayFiguresLoader::request(const QDate& today) {
    m_next = today;
    if (m_busy) {
        m_again = true;
        return;
    }
    start(today);
}

void DayFiguresLoader::start(const QDate& today) {
    m_busy = true;
    QMetaObject::invokeMethod(m_worker, [this, w = m_worker, today] {
        std::optional<home::DayFigures> figures;
        QString error;
        try {
            figures = w->read(today);
        } catch (const Error& e) {
            error = e.message();
        }
        // Dropped by Qt if the loader is gone by then.
        QMetaObject::invokeMethod(this, [this, figures, error] { finish(figures, error); });
    });
}

void DayFiguresLoader::finish(const std::optional<home::DayFigures>& figures, const QString& error) {
    m_busy = false;
    if (figures) {
        Q_EMIT ready(*figures);
    } else {
        Q_EMIT failed(error);
    }
    if (m_again) {
        m_again = false;
        start(m_next);
    }
}

} // namespace kalvo::shell
