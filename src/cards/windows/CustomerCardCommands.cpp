// The customer card's commands and the loading of an account's details; the layout is in
// CustomerCardWindow.cpp.
#include "app/Session.h"
#include "cards/windows/CustomerCardWindow.h"
#include "db/Dataset.h"
#include "ui/BoundLineEdit.h"
#include "ui/CommandGuard.h"
#include "ui/DataGrid.h"
#include "ui/DisplayFormat.h"
#include "ui/PictureBox.h"
#include "ui/StatusPane.h"

#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace kalvo::cards {

namespace {

QString textOf(const db::Dataset& ds, const QString& field) {
    QString s = ds.field(field).toString();
    return s.isNull() ? QString(u""_s) : s;
}

} // namespace

template <typename F> bool CustomerCardWindow::command(F&& run) {
    return ui::guarded(m_session.prompter(), std::forward<F>(run));
}

void CustomerCardWindow::showFromMenu() {
    // An account being edited stays as typed: the list is read again once it is saved.
    if (!m_session.accounts().isEditing()) {
        command([this] { m_session.accounts().requery(); });
    }
    // Group names are the shop's own: the list's group column holds the longest one defined.
    const db::Dataset& groups = m_session.groups();
    QString longest;
    for (int r = 0; groups.isOpen() && r < groups.rowCount(); ++r) {
        const QString group = groups.value(r, u"Grup"_s).toString();
        longest = group.size() > longest.size() ? group : longest;
    }
    m_list->setWidest(u"CariGrup1"_s, longest);
    show();
    raise();
    activateWindow();
}

void CustomerCardWindow::showOverModal() {
    // A non-modal window cannot be used while the modal finder is open: it comes back modal
    // above the finder, and non-modal again once it is closed.
    if (isVisible() && windowModality() == Qt::NonModal) {
        hide();
    }
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
}

void CustomerCardWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    if (windowModality() != Qt::NonModal) {
        setWindowModality(Qt::NonModal);
    }
}

bool CustomerCardWindow::detailsPending() const {
    return m_detailsTimer->isActive();
}

// --- the account's details -------------------------------------------------------------------

void CustomerCardWindow::accountScrolled() {
    const db::Dataset& ds = m_session.accounts();
    m_position->setText(u"[%1/%2]"_s.arg(ds.currentRow() + 1).arg(ds.rowCount()));
    // What is shown belongs to the account left: it goes at once, the new one's comes after a
    // pause (or at once when the move was a click in the list).
    m_detailsTimer->stop();
    m_detailsOf = QVariant();
    m_card.clearDetails();
    showBalance(std::nullopt);
    m_extrasOf = QVariant();
    showExtras();
    if (ds.currentRow() < 0 || ds.state() == db::Dataset::State::Insert || !isVisible()) {
        return;
    }
    m_detailsTimer->start();
}

void CustomerCardWindow::loadDetails() {
    m_detailsTimer->stop();
    m_listClicked = false;
    const db::Dataset& ds = m_session.accounts();
    if (ds.currentRow() < 0 || ds.state() == db::Dataset::State::Insert) {
        return;
    }
    command([&] {
        const AccountDetails d = m_card.loadDetails(textOf(ds, u"CariKod"_s), textOf(ds, u"CariTipi"_s),
                                                    textOf(ds, u"CariGrup1"_s));
        m_stack->setCurrentWidget(d.kind == AccountDetails::Kind::Analysis ? m_analysisGrid : m_ledgerGrid);
        showBalance(d.kind == AccountDetails::Kind::None ? std::nullopt : std::optional<Money>(d.balance));
        m_detailsOf = ds.field(u"Id"_s);
        showExtras();
    });
}

void CustomerCardWindow::showBalance(const std::optional<Money>& balance) {
    static const ui::DisplayFormat currency(u"currency"_s);
    m_balance->setText(balance ? currency.format(balance->toDouble()) : QString());
}

void CustomerCardWindow::showExtras() {
    const db::Dataset& ds = m_session.accounts();
    const bool wanted = m_tabs->currentIndex() > 0;
    if (!wanted && !ds.isEditing()) {
        return;
    }
    const QVariant id =
        ds.currentRow() >= 0 && ds.state() != db::Dataset::State::Insert ? ds.field(u"Id"_s) : QVariant();
    if (m_extrasOf.isValid() && m_extrasOf == id && !id.isNull()) {
        return;
    }
    AccountExtras shown;
    if (!id.isNull()) {
        if (!command([&] { shown = AccountExtras::read(m_session.connection(), id.toInt()); })) {
            return;
        }
    }
    m_extrasOf = id.isNull() ? QVariant(0) : id;
    if (m_pending.picture) {
        shown.picture = m_pending.picture;
    }
    if (m_pending.notes) {
        shown.notes = m_pending.notes;
    }
    m_picture->setPicture(shown.picture.value_or(QByteArray()));
    m_showingNotes = true;
    m_notes->setPlainText(shown.notes.value_or(QString()));
    m_showingNotes = false;
}

bool CustomerCardWindow::eventFilter(QObject* watched, QEvent* event) {
    // A click in the list reads the chosen account's details without the pause.
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        m_listClicked = true;
        if (m_detailsOf.isNull()) {
            QTimer::singleShot(0, this, [this] {
                if (m_listClicked && m_detailsOf.isNull()) {
                    loadDetails();
                }
            });
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool CustomerCardWindow::event(QEvent* event) {
    // Details skipped while the card was hidden are read when it is shown again.
    if (event->type() == QEvent::WindowActivate && m_detailsOf.isNull() && !m_detailsTimer->isActive()) {
        const db::Dataset& ds = m_session.accounts();
        if (ds.currentRow() >= 0 && ds.state() != db::Dataset::State::Insert) {
            m_detailsTimer->start();
        }
    }
    return QMainWindow::event(event);
}

void CustomerCardWindow::stateChanged() {
    const db::Dataset& ds = m_session.accounts();
    const bool editing = ds.isEditing();
    // Moving to another row would post the pending one unchecked: the list waits for
    // "Kaydet" or "Vazgeç".
    m_list->setEnabled(!editing);
    m_notes->setReadOnly(!editing);
    m_pictureLoad->setEnabled(editing);
    m_pictureClear->setEnabled(editing);
    if (!editing) {
        m_code->setEnabled(false);
        m_pending = AccountExtras();
        m_extrasOf = QVariant();
        showExtras();
    }
}

// --- commands ----------------------------------------------------------------------------

void CustomerCardWindow::addNew() {
    // The account being edited is saved first, with the card's checks; refused, it stays.
    if (m_session.accounts().isEditing() && !saveCard()) {
        return;
    }
    command([this] {
        m_card.addNew();
        m_code->setEnabled(true);
        m_code->setFocus();
    });
}

void CustomerCardWindow::editWithPassword() {
    db::Dataset& ds = m_session.accounts();
    if (ds.currentRow() < 0 || ds.isEditing()) {
        return;
    }
    if (!m_session.reauthenticate()) {
        return;
    }
    command([&] {
        ds.edit();
        // A code that another account shares too (a company from before codes were unique)
        // may be given a new one here.
        m_code->setEnabled(m_card.isCodeShared());
    });
}

bool CustomerCardWindow::saveCard() {
    bool saved = false;
    // A copy: posting the row ends the edit, which drops the pending picture and notes.
    const AccountExtras extras = m_pending;
    command([&] {
        ui::BusyCursor busy;
        m_code->setEnabled(false);
        saved = m_card.save(extras.isEmpty() ? nullptr : &extras);
    });
    if (saved) {
        loadDetails();
        return true;
    }
    // A failed save that was rolled back read the row again: what was typed stays pending.
    if (m_session.accounts().isEditing() && m_pending.isEmpty() && !extras.isEmpty()) {
        m_pending = extras;
        m_extrasOf = QVariant();
        showExtras();
    }
    // The code field stays disabled whatever the outcome: a refused new account takes a code
    // from the new-code button, which still fills it while adding; a refused rename of a
    // shared code is typed again after "Vazgeç" and "Düzenle".
    return false;
}

void CustomerCardWindow::cancelEdit() {
    command([this] {
        m_code->setEnabled(false);
        m_session.accounts().cancel();
    });
}

void CustomerCardWindow::remove() {
    command([this] { m_card.removeCurrent(); });
}

void CustomerCardWindow::toggleFind() {
    command([this] { m_list->toggleFilterRow(); });
}

void CustomerCardWindow::report() {
    const db::Dataset& ds = m_session.accounts();
    QObject* movements = m_session.window(u"ASRap1"_s);
    if (!movements) {
        m_session.prompter().message(u"Alış Satış Raporu bu sürümde henüz yok."_s);
        return;
    }
    command([&] {
        QMetaObject::invokeMethod(movements, "showForAccount", Q_ARG(QString, textOf(ds, u"CariUnv"_s)),
                                  Q_ARG(QString, textOf(ds, u"CariGrup1"_s)));
    });
}

void CustomerCardWindow::fillNewCode() {
    command([this] {
        const QString code = m_card.newCode();
        db::Dataset& ds = m_session.accounts();
        if (ds.state() == db::Dataset::State::Insert && !code.isEmpty()) {
            ds.setField(u"CariKod"_s, code);
        }
    });
}

void CustomerCardWindow::removeAllMovements() {
    bool removed = false;
    command([&] {
        ui::BusyCursor busy;
        removed = m_card.removeAllMovements();
    });
    if (removed) {
        loadDetails();
    }
}

void CustomerCardWindow::choosePicture(const QByteArray& bytes) {
    if (!m_session.accounts().isEditing()) {
        return;
    }
    m_pending.picture = bytes;
    m_picture->setPicture(bytes);
}

void CustomerCardWindow::pickPictureFile() {
    const QString path = QFileDialog::getOpenFileName(this, u"Resim Seç"_s, QString(),
                                                      u"Resimler (*.png *.jpg *.jpeg *.bmp *.gif)"_s);
    if (path.isEmpty()) {
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_session.prompter().message(u"Resim okunamadı: %1"_s.arg(file.errorString()));
        return;
    }
    const QByteArray bytes = file.readAll();
    if (QImage::fromData(bytes).isNull()) {
        m_session.prompter().message(u"Bu dosya bir resim değil: %1"_s.arg(path));
        return;
    }
    choosePicture(bytes);
}

} // namespace kalvo::cards
