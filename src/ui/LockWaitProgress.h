#pragma once
// The progress window a save shows while it waits for rows another workstation holds (see
// db/SaveRetry.h): modal, with "Vazgeç", shown from the first wait and closed when the save
// ends. Installed once on the session's connection; the window repaints between attempts.
namespace kalvo::db {
class Connection;
}

class QWidget;

namespace kalvo::ui {

// Sets the connection's LockWaits callbacks to show the window (parent: the active window).
void installLockWaitProgress(db::Connection& c);

} // namespace kalvo::ui
