/*
 * Runs a save callback again and again until it succeeds, fails for a reason other than a lock, or
 * runs past the connection's wait limit. ShortWaits turns short lock waits on for the whole run.
 * When the run ends it turns them off again and, if any attempt waited, calls the connection's
 * finished callback. holderOf fills the Busy messages with who holds the rows.
 */
#include "db/SaveRetry.h"

#include "base/Error.h"
#include "db/Connection.h"

#include <QElapsedTimer>

using namespace Qt::StringLiterals;

namespace kalvo::db {

const QString SaveRetryMessages::kHeld =
    u"Kaydetmek istediğiniz kayıtlar %1 saniyedir %2 tarafından kullanılıyor. Kayıt yapılmadı; "
    u"yazdıklarınız ekranda duruyor. Biraz sonra yeniden kaydetmeyi deneyiniz."_s;
const QString SaveRetryMessages::kDeadlock =
    u"Aynı kayıtlar %1 ile aynı anda değiştirilmek istendi. Kayıt yapılmadı; yazdıklarınız ekranda "
    u"duruyor. Yeniden kaydetmeyi deneyiniz."_s;
const QString SaveRetryMessages::kGaveUp =
    u"Bekleme durduruldu; kayıt yapılmadı. Yazdıklarınız ekranda duruyor, daha sonra yeniden "
    u"kaydedebilirsiniz."_s;
const QString SaveRetryMessages::kAnotherProgram = u"başka bir program"_s;
const QString SaveRetryMessages::kAnotherUser = u"başka bir kullanıcı"_s;

QString SaveRetryMessages::holder(bool embedded, const QStringList& names) {
    if (embedded) {
        return kAnotherProgram;
    }
    // For example, names {"x", "y"} give kAnotherUser followed by " (x, y)"; an empty list gives
    // kAnotherUser alone.
    return names.isEmpty() ? kAnotherUser : kAnotherUser + u" ("_s + names.join(u", "_s) + u')';
}

namespace {

// Short lock waits for the length of one runSave, whatever way it ends.
class ShortWaits {
public:
    explicit ShortWaits(Connection& c) : m_c(c) { m_c.setShortLockWaits(true); }
    ~ShortWaits() {
        try {
            // The error is caught because the destructor may run while runSave's own Error is
            // unwinding, and a second throw there would end the program.
            m_c.setShortLockWaits(false);
        } catch (const Error& e) {
            qWarning("%s", e.what());
        }
        // m_waited is set only after a Busy attempt passed the limit check, so finished follows a
        // real wait and never a first-try success.
        if (m_waited && m_c.lockWaits().finished) {
            m_c.lockWaits().finished();
        }
    }
    ShortWaits(const ShortWaits&) = delete;
    ShortWaits& operator=(const ShortWaits&) = delete;
    void waited() { m_waited = true; }

private:
    Connection& m_c;
    bool m_waited = false;
};

QString holderOf(Connection& c) {
    QStringList names;
    try {
        names = c.lockHolders();
    } catch (const Error& e) {
        qWarning("%s", e.what()); // the message goes out without the names
    }
    return SaveRetryMessages::holder(c.backend() == Backend::Sqlite, names);
}

} // namespace

void runSave(Connection& c, const std::function<void()>& save) {
    // Inside an outer transaction a retry would redo only part of that transaction, so the save
    // runs once and its errors go up to the outermost runSave.
    if (c.transactionDepth() > 0) {
        save();
        return;
    }
    ShortWaits shortWaits(c);
    QElapsedTimer clock;
    clock.start();
    bool deadlockRedone = false;
    for (;;) {
        try {
            save();
            return;
        } catch (const Error& e) {
            if (e.category() == Error::Category::Deadlock) {
                if (!deadlockRedone) {
                    deadlockRedone = true;
                    // The first deadlock is retried at once, without a limit check or the waiting
                    // callback.
                    continue;
                }
                throw Error(SaveRetryMessages::kDeadlock.arg(holderOf(c)), Error::Category::Busy);
            }
            if (e.category() != Error::Category::Busy) {
                throw;
            }
            const int limit = c.lockWaits().limitMs;
            const auto elapsed = static_cast<int>(clock.elapsed());
            if (elapsed >= limit) {
                // The seconds are rounded to the nearest second: 10400 ms waited gives
                // (10400+500)/1000 = 10.
                throw Error(SaveRetryMessages::kHeld.arg((elapsed + 500) / 1000).arg(holderOf(c)),
                            Error::Category::Busy);
            }
            shortWaits.waited();
            // There is no sleep here: each attempt's short lock wait spaces the loop. A missing
            // waiting callback just tries again, and false means the user gave up.
            if (c.lockWaits().waiting && !c.lockWaits().waiting(elapsed, limit)) {
                throw Error(SaveRetryMessages::kGaveUp, Error::Category::Busy);
            }
        }
    }
}

} // namespace kalvo::db
