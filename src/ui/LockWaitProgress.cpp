/*
 * Hooks a Qt progress dialog into a database connection's lock-wait callbacks. Both lambdas share
 * one ProgressWindow, so waiting and finished act on the same dialog. waiting creates the dialog
 * on its first call, updates it and handles events, and its return value tells the caller whether
 * to keep waiting.
 */
#include "ui/LockWaitProgress.h"

#include "db/Connection.h"

#include <QApplication>
#include <QPointer>
#include <QProgressDialog>
#include <memory>

using namespace Qt::StringLiterals;

namespace kalvo::ui {

namespace {

struct ProgressWindow {
    QPointer<QProgressDialog> dialog;

    bool waiting(int elapsedMs, int limitMs) {
        if (!dialog) {
            dialog = new QProgressDialog(u"Kayıt, başka bir kullanıcının işini bitirmesini bekliyor..."_s,
                                         u"Vazgeç"_s, 0, limitMs, QApplication::activeWindow());
            dialog->setObjectName(u"KilitBekleme"_s);
            dialog->setWindowTitle(u"Bekleniyor"_s);
            dialog->setWindowModality(Qt::ApplicationModal);
            dialog->setMinimumDuration(0);
            dialog->setAutoClose(false);
            dialog->setAutoReset(false);
            dialog->show();
        }
        // The value is clamped so the bar never goes past its maximum.
        dialog->setValue(std::min(elapsedMs, limitMs));
        // Events are handled for up to 50 ms so the dialog repaints and a click on the cancel
        // button registers.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // Returns false if the dialog was destroyed during event handling or cancelled.
        return dialog && !dialog->wasCanceled();
    }
    // With no dialog the delete does nothing; the next wait creates a new one.
    void finished() { delete dialog.data(); }
};

} // namespace

void installLockWaitProgress(db::Connection& c) {
    auto window = std::make_shared<ProgressWindow>();
    db::LockWaits waits = c.lockWaits();
    waits.waiting = [window](int elapsedMs, int limitMs) { return window->waiting(elapsedMs, limitMs); };
    waits.finished = [window] { window->finished(); };
    c.setLockWaits(std::move(waits));
}

} // namespace kalvo::ui
