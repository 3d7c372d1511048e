/*
 * Shows the slip headers of the session's shared dataset in a grid and routes the user's commands
 * on its current row. Purchases and sales open in one of two SlipWindow dialogs made once with the
 * window, collections go through the m_collection callbacks, and deletion goes through
 * SlipDeletion. Every command reads the current row of m_session.slipHeaders(), the same dataset
 * the grid shows, so the grid's selection decides which slip is acted on. Editing and deleting
 * first ask for the user's password. The record counter in the status bar follows the dataset's
 * scroll, reset, insert and remove signals and is refreshed again after each command that may
 * change the rows.
 */
#include "slips/windows/SlipListWindow.h"
#include "history/windows/RowHistoryWindow.h"

#include "app/Session.h"
#include "db/Dataset.h"
#include "slips/SlipDeletion.h"
#include "slips/SlipEntry.h"
#include "slips/SlipSave.h"
#include "slips/windows/SlipWindow.h"
#include "ui/CommandGuard.h"
#include "ui/DataGrid.h"
#include "ui/StatusPane.h"
#include "ui/WindowState.h"

#include <QMenu>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace kalvo::slips {

const QString SlipListWindow::kNotAvailable = u"Tahsilat penceresi bu sürümde henüz kullanılamıyor."_s;

// The two SlipWindow dialogs are created once, parented to this window, and reused for every new
// or stored slip of their kind.
SlipListWindow::SlipListWindow(Session& session, QWidget* parent)
    : QMainWindow(parent), m_session(session), m_purchase(new SlipWindow(session, SlipKind::Purchase, this)),
      m_sale(new SlipWindow(session, SlipKind::Sale, this)) {
    setObjectName(u"ASList1"_s);
    setWindowFlag(Qt::Window);
    setWindowTitle(u"Alış-Satış İşlemleri"_s);
    buildToolBar();
    buildGrid();
    buildStatusBar();
    resize(900, 520);
    new ui::WindowState(this, session.settingsPath(), u"AlışSatış"_s);
    session.addWindow(this);
}

void SlipListWindow::buildToolBar() {
    QToolBar* bar = addToolBar(u"Alış-Satış"_s);
    bar->setObjectName(u"RzToolbar1"_s);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(32, 32));

    m_newMenu = new QMenu(this);
    m_newMenu->setObjectName(u"PopupMenu1"_s);
    connect(m_newMenu->addAction(u"Tahsilat"_s), &QAction::triggered, this, &SlipListWindow::newCollection);
    m_newMenu->addSeparator();
    connect(m_newMenu->addAction(u"Satış İşlemi"_s), &QAction::triggered, this, &SlipListWindow::newSale);
    connect(m_newMenu->addAction(u"Alış İşlemi"_s), &QAction::triggered, this, &SlipListWindow::newPurchase);

    // One entry per toolbar button; a null handler marks the "Yeni Ekle" button, which drops down
    // m_newMenu instead of running a slot.
    const struct {
        const char* name;
        QString caption;
        QStyle::StandardPixmap icon;
        void (SlipListWindow::*handler)();
    } buttons[] = {
        {"RzToolButton1", u"Yeni Ekle"_s, QStyle::SP_FileIcon, nullptr},
        {"RzToolButton2", u"  Düzenle  "_s, QStyle::SP_FileDialogContentsView, &SlipListWindow::openSlip},
        {"RzToolButton3", u"Sil"_s, QStyle::SP_TrashIcon, &SlipListWindow::removeSlip},
        {"RzToolButton5", u"Bul"_s, QStyle::SP_FileDialogDetailedView, &SlipListWindow::toggleFind},
        {"RzToolButton4", u"Rapor"_s, QStyle::SP_FileDialogInfoView, &SlipListWindow::showReport},
        {"RzToolButton6", u"Yenile"_s, QStyle::SP_BrowserReload, &SlipListWindow::refresh},
    };
    for (const auto& b : buttons) {
        QAction* a = bar->addAction(style()->standardIcon(b.icon), b.caption);
        a->setIconText(b.caption); // as written: "  Düzenle  " keeps its blanks
        // The bar makes a QToolButton for each added action; the object name is set on that
        // button, not on the action.
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(a));
        button->setObjectName(QString::fromLatin1(b.name));
        if (b.handler) {
            connect(a, &QAction::triggered, this, b.handler);
        } else {
            a->setMenu(m_newMenu);
            // InstantPopup opens the menu on a plain click, since this action has no handler of
            // its own.
            button->setPopupMode(QToolButton::InstantPopup);
        }
    }
}

void SlipListWindow::buildGrid() {
    m_grid = new ui::DataGrid(m_session.prompter(), m_session.dateForm(), this);
    m_grid->setObjectName(u"cxGrid1"_s);
    m_grid->setColumns({
        {.field = u"Id"_s, .caption = u"Fiş No"_s, .format = u"000000"_s, .widthShare = 2},
        {.field = u"Tarih"_s, .caption = u"Tarih"_s, .format = u"date"_s, .widthShare = 2},
        {.field = u"CariKod"_s, .caption = u"Cari Kod"_s, .widthShare = 2},
        {.field = u"CariUnv"_s, .caption = u"Ünvan"_s, .widthShare = 5},
        {.field = u"BelgeNo"_s, .caption = u"Belge No"_s, .widthShare = 2},
        {.field = u"AsgAdiSoyadi"_s, .caption = u"ASG"_s, .widthShare = 3},
        {.field = u"IslemTuru"_s, .caption = u"İşlem Türü"_s, .widthShare = 2},
        {.field = u"Toplam"_s, .caption = u"Tutar"_s, .format = u"currency"_s, .widthShare = 2},
    });
    m_grid->setEmptyText(u"<Ulk Yazılım>"_s);
    m_grid->setGridLines(ui::DataGrid::GridLines::Vertical);
    m_grid->setOddRowColor(QColor(255, 251, 240)); // cream
    m_grid->setSelectionColor(QColor(254, 166, 1));
    m_grid->setMultiSelect(true);
    // The grid shows the session's shared header dataset, so moving in the grid moves the current
    // row that every command reads.
    m_grid->setDataset(&m_session.slipHeaders());
    setCentralWidget(m_grid);
    connect(m_grid, &ui::DataGrid::rowDoubleClicked, this, &SlipListWindow::openSlip);

    m_contextMenu = new QMenu(this);
    m_contextMenu->setObjectName(u"PopupMenu2"_s);
    connect(m_contextMenu->addAction(u"Düzenle"_s), &QAction::triggered, this, &SlipListWindow::openSlip);
    connect(m_contextMenu->addAction(u"Sil"_s), &QAction::triggered, this, &SlipListWindow::removeSlip);
    m_contextMenu->addAction(u"Rapor"_s); // does nothing, as it always has
    m_contextMenu->addSeparator();
    connect(m_contextMenu->addAction(u"Bilgi"_s), &QAction::triggered, this, &SlipListWindow::showNote);
    m_contextMenu->addSeparator();
    connect(m_contextMenu->addAction(u"iDetay"_s), &QAction::triggered, this, &SlipListWindow::showStamps);
    m_contextMenu->addSeparator();
    QAction* settled = m_contextMenu->addAction(u"Kapatılan Satışlar"_s);
    connect(settled, &QAction::triggered, this, &SlipListWindow::showSettledSales);
    // The enabled state is recomputed each time the menu opens. It is on only when a settled-sales
    // callback exists, a row is current and that row is a collection slip.
    connect(m_contextMenu, &QMenu::aboutToShow, this, [this, settled] {
        const db::Dataset& h = m_session.slipHeaders();
        settled->setEnabled(m_collection.settledSales && h.currentRow() >= 0 &&
                            h.field(u"IslemTuru"_s).toString() == kCollectionSlipType);
    });
    m_contextMenu->addSeparator();
    connect(m_contextMenu->addAction(u"Değişiklik Geçmişi"_s), &QAction::triggered, this, [this] {
        const db::Dataset& h = m_session.slipHeaders();
        // With no current row the history is asked for with a null id.
        const QVariant id = h.currentRow() >= 0 ? h.field(u"Id"_s) : QVariant();
        history::showRowHistory(m_session, this, u"TBLHareket"_s, id,
                                u"%1 fişi %2"_s.arg(h.field(u"IslemTuru"_s).toString(), id.toString()));
    });
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_contextMenu->popup(m_grid->viewport()->mapToGlobal(at)); });
}

void SlipListWindow::buildStatusBar() {
    statusBar()->setObjectName(u"RzStatusBar1"_s);
    auto* caption = new ui::StatusPane(statusBar());
    caption->setText(u"Kayıt:"_s);
    statusBar()->addWidget(caption);
    m_recordPane = new ui::StatusPane(statusBar());
    m_recordPane->setObjectName(u"RzStatusPane2"_s);
    statusBar()->addWidget(m_recordPane, 1);
    db::Dataset& headers = m_session.slipHeaders();
    connect(&headers, &db::Dataset::afterScroll, this, &SlipListWindow::updateRecordPane);
    connect(&headers, &db::Dataset::reset, this, &SlipListWindow::updateRecordPane);
    connect(&headers, &db::Dataset::rowInserted, this, &SlipListWindow::updateRecordPane);
    connect(&headers, &db::Dataset::rowRemoved, this, &SlipListWindow::updateRecordPane);
    updateRecordPane();
}

// Gives "[current / count]" with a 1-based position: 12 rows with row index 4 current give "[5 /
// 12]", and a closed or empty dataset gives "[0 / 0]".
QString SlipListWindow::recordText() const {
    const db::Dataset& h = m_session.slipHeaders();
    const int count = h.isOpen() ? h.rowCount() : 0;
    return u"[%1 / %2]"_s.arg(count > 0 ? h.currentRow() + 1 : 0).arg(count);
}

void SlipListWindow::updateRecordPane() {
    m_recordPane->setText(recordText());
}

// Rereads the headers from the database and moves to the last row before showing the window.
// Showing it comes after the guarded block.
void SlipListWindow::showFromMenu() {
    ui::guarded(m_session.prompter(), [this] {
        ui::BusyCursor busy;
        db::Dataset& h = m_session.slipHeaders();
        h.requery();
        h.last();
    });
    show();
    raise();
    activateWindow();
}

// A cancelled prompt yields an empty optional, which value_or turns into an empty text that is
// then checked like any typed password.
bool SlipListWindow::confirmPassword() {
    // Masked: a password should not stand on the screen.
    const QString typed = m_session.prompter()
                              .input(u"Dikkat"_s, u"Kullanıcı parolasını giriniz?"_s, QString(), true)
                              .value_or(QString());
    if (m_session.checkPassword(typed)) {
        return true;
    }
    m_session.prompter().message(u"Parola hatalı işlem iptal edildi."_s);
    return false;
}

// The dialog runs only when its prepare step succeeds. The counter is refreshed either way, since
// preparing or editing may change the list's rows.
void SlipListWindow::runSlip(SlipWindow* window, bool stored) {
    if (stored ? window->prepareStored() : window->prepareNew()) {
        window->exec();
    }
    updateRecordPane();
}

void SlipListWindow::newPurchase() {
    runSlip(m_purchase, false);
}

void SlipListWindow::newSale() {
    runSlip(m_sale, false);
}

void SlipListWindow::newCollection() {
    // Without a startNew callback, collections cannot be entered and the user is told so.
    if (!m_collection.startNew) {
        m_session.prompter().message(kNotAvailable);
        return;
    }
    ui::guarded(m_session.prompter(), [this] {
        db::Dataset& h = m_session.slipHeaders();
        // A new header row is inserted into the list dataset and preset with today at midnight,
        // the collection type and the creation stamp. This is done before the callback runs, so it
        // finds these fields already set.
        h.insert();
        h.setField(u"Tarih"_s, QDateTime(m_session.clock().today(), QTime(0, 0)));
        h.setField(u"IslemTuru"_s, kCollectionSlipType);
        h.setField(u"CreaInf"_s, m_session.stamp());
        m_collection.startNew();
    });
}

void SlipListWindow::openSlip() {
    // The password is asked before the current row is looked at, so it is asked even when no row
    // is current.
    if (!confirmPassword()) {
        return;
    }
    const db::Dataset& h = m_session.slipHeaders();
    // With no current row the type is an empty text. A type that is neither a purchase or sale
    // kind nor a collection opens nothing.
    const QString type = h.currentRow() >= 0 ? h.field(u"IslemTuru"_s).toString() : QString();
    if (const SlipKindInfo* kind = SlipKindInfo::forSlipType(type)) {
        runSlip(kind->kind == SlipKind::Purchase ? m_purchase : m_sale, true);
    } else if (type == kCollectionSlipType) {
        if (m_collection.showStored) {
            ui::guarded(m_session.prompter(), m_collection.showStored);
        } else {
            m_session.prompter().message(kNotAvailable);
        }
    }
}

void SlipListWindow::removeSlip() {
    db::Dataset& h = m_session.slipHeaders();
    if (h.currentRow() < 0) {
        return;
    }
    // A locked collection is refused before the password is asked, so the user is not prompted for
    // nothing.
    if (SlipDeletion::isLocked(h.field(u"IslemTuru"_s).toString(), h.field(u"ModiInf"_s).toString())) {
        m_session.prompter().message(SlipDeletion::kLockedCollection);
        return;
    }
    // Both the password and a yes to the confirmation are needed; failing either leaves the list
    // untouched.
    if (!confirmPassword() || !m_session.prompter().confirm(u"Silmek istediğinize emin misiniz?"_s)) {
        return;
    }
    // SlipRefused is caught first because it derives from Error and would otherwise fall into the
    // second handler. A refusal shows its message and goes on to the refresh below, while any
    // other Error is shown as an error and returns without refreshing.
    try {
        ui::BusyCursor busy;
        SlipDeletion::remove(m_session.connection(), SlipEntry::headerRow(h));
    } catch (const SlipRefused& e) {
        m_session.prompter().message(e.message());
    } catch (const Error& e) {
        m_session.prompter().error(e.message());
        return;
    }
    // Deleted, or refused because the row is not what the list showed: show it as stored.
    ui::guarded(m_session.prompter(), [&h] { h.refresh(); });
    updateRecordPane();
}

void SlipListWindow::toggleFind() {
    m_grid->toggleFilterRow();
}

void SlipListWindow::showReport() {
    // The report window is looked up in the session by its object name and brought forward if
    // found. Otherwise the user is told it is not available.
    if (auto* report = qobject_cast<QWidget*>(m_session.window(u"ASRap1"_s))) {
        report->show();
        report->raise();
        report->activateWindow();
        return;
    }
    m_session.prompter().message(u"Alış-Satış raporu bu sürümde henüz kullanılamıyor."_s);
}

// Requeries the whole header dataset; the counter is updated even if the requery reports an error.
void SlipListWindow::refresh() {
    ui::guarded(m_session.prompter(), [this] {
        ui::BusyCursor busy;
        m_session.slipHeaders().requery();
    });
    updateRecordPane();
}

void SlipListWindow::showSettledSales() {
    const db::Dataset& h = m_session.slipHeaders();
    // Repeats the menu's enabling test, so nothing runs when there is no callback, no current row
    // or the row is not a collection slip.
    if (m_collection.settledSales && h.currentRow() >= 0 &&
        h.field(u"IslemTuru"_s).toString() == kCollectionSlipType) {
        m_collection.settledSales();
    }
}

void SlipListWindow::showNote() {
    const db::Dataset& h = m_session.slipHeaders();
    // With no current row only the label is shown, followed by an empty text.
    m_session.prompter().message(u"Açıklama: "_s +
                                 (h.currentRow() >= 0 ? h.field(u"Aciklama"_s).toString() : QString()));
}

void SlipListWindow::showStamps() {
    const db::Dataset& h = m_session.slipHeaders();
    const bool row = h.currentRow() >= 0;
    // Shows the creation and modification stamps of the current row, separated by a carriage
    // return. Both are empty when no row is current.
    m_session.prompter().message(u"Oluşturan:"_s + (row ? h.field(u"CreaInf"_s).toString() : QString()) +
                                 u"\rDeğiştiren:"_s + (row ? h.field(u"ModiInf"_s).toString() : QString()));
}

} // namespace kalvo::slips
