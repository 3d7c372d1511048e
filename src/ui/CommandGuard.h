#pragma once
// Runs a command handler and shows any error it raises in the standard error box, so that an
// error never escapes into Qt's event loop and the window stays usable. Shows the busy cursor
// while the command runs when asked to.
#include "base/Error.h"
#include "base/Prompter.h"

#include <QApplication>
#include <QCursor>
#include <exception>
#include <utility>

namespace kalvo::ui {

// Busy cursor for the lifetime of the object.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Returns true when the command finished without an error.
template <typename F> bool guarded(Prompter& prompter, F&& command) {
    try {
        std::forward<F>(command)();
        return true;
    } catch (const Error& e) {
        prompter.error(e.message());
    } catch (const std::exception& e) {
        prompter.error(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

} // namespace kalvo::ui
