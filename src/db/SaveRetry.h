#pragma once
// The one place where a save waits for rows another workstation (or, on the embedded store,
// another program) holds. A save is a function that opens its own transaction; runSave() runs
// it with short lock waits (LockWaits::stepMs, about a quarter of a second) and, while a lock
// keeps it out, lets the transaction roll back and runs the whole save again, calling
// LockWaits::waiting between attempts so that a window repaints and can offer "Vazgeç". After
// LockWaits::limitMs it stops with an Error (Busy) that says who holds the rows and to try
// again; the caller's typing is untouched, since nothing of it was stored. A deadlock the server
// broke is redone once at once, then reported the same way. Refusals and other errors pass
// through on their first occurrence.
//
// A save run inside another's transaction runs once: the outermost one is redone.
#include <QString>
#include <QStringList>
#include <functional>

namespace kalvo::db {

class Connection;

struct SaveRetryMessages {
    static const QString kHeld;           // "%1": seconds waited, "%2": who holds the rows
    static const QString kDeadlock;       // "%1": who else was saving
    static const QString kGaveUp;         // the user pressed "Vazgeç"
    static const QString kAnotherProgram; // who holds the embedded store's file
    static const QString kAnotherUser;    // a server's holder that cannot be named
    // "%2" of the messages for this connection's store and the holders found.
    static QString holder(bool embedded, const QStringList& names);
};

void runSave(Connection& c, const std::function<void()>& save);

} // namespace kalvo::db
