#pragma once
// How long work (a backup, a restore, moving a company) tells where it is and learns that the
// user wants it stopped. The listener returns false to cancel; the work then throws Cancelled
// at its next step and removes what it had begun, so nothing half-made is left behind.
#include "base/Error.h"

#include <QElapsedTimer>
#include <QString>
#include <functional>

namespace kalvo::backup {

class Cancelled : public Error {
public:
    Cancelled() : Error(QStringLiteral("İşlem iptal edildi; yarım kalan kopya silindi.")) {}
};

class Progress {
public:
    // done out of total units (rows or pages), and what is being done, in Turkish.
    using Listener = std::function<bool(qint64 done, qint64 total, const QString& step)>;

    Progress() = default;
    explicit Progress(Listener listener) : m_listener(std::move(listener)) {}

    // A new count: `total` units, none of them done yet.
    void setTotal(qint64 total) {
        m_total = total;
        m_done = 0;
    }
    // How often at most the listener hears of rows done (tests: 0, every row).
    void setInterval(int ms) { m_interval = ms; }
    qint64 total() const { return m_total; }
    qint64 done() const { return m_done; }
    // Units done so far, absolute (pages of a file copy).
    void setDone(qint64 done) {
        m_done = done;
        advance(0);
    }
    // A new phase: always told to the listener.
    void step(const QString& what) {
        m_step = what;
        tell();
    }
    // Units done; the listener hears about it now and then (not for every row).
    void advance(qint64 units = 1) {
        m_done += units;
        if (!m_listener) {
            return;
        }
        if (!m_clock.isValid() || m_clock.elapsed() >= m_interval) {
            tell();
        }
    }

private:
    void tell() {
        if (!m_listener) {
            return;
        }
        m_clock.start();
        if (!m_listener(m_done, m_total, m_step)) {
            throw Cancelled();
        }
    }
    Listener m_listener;
    qint64 m_total = 0;
    qint64 m_done = 0;
    QString m_step;
    QElapsedTimer m_clock;
    int m_interval = 100;
};

} // namespace kalvo::backup
