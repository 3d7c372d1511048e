/*
 * Runs at most one figures read at a time on its own connection thread. A request made during a
 * read only records the latest date and sets a flag. finish() then reports that read's result and
 * starts exactly one more read for the latest date, so any number of requests during a read
 * collapse into one.
 */
#include "shell/DayFiguresLoader.h"

#include "base/Error.h"
#include "db/Connection.h"

#include <memory>

using namespace Qt::StringLiterals;

namespace kalvo::shell {

DayFiguresLoader::DayFiguresLoader(Login login, QObject* parent)
    : QObject(parent), m_thread(std::move(login), u"DayFigures"_s) {}

DayFiguresLoader::~DayFiguresLoader() = default;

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
    // The result lives in storage shared by the worker lambda and the completion callback, so the
    // value written on the worker thread outlives start() and reaches finish() on this object's
    // thread.
    auto figures = std::make_shared<std::optional<home::DayFigures>>();
    m_thread.run([figures, today](db::Connection& c) { *figures = home::readDayFigures(c, today); }, this,
                 [this, figures](const std::optional<Error>& error) {
                     finish(*figures, error ? error->message() : QString());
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
