/*
 * Builds the "Hesap İşlemleri" window around the session's ledger dataset: a grid bound to it, a
 * tool bar whose commands act on the dataset's current row, and a status pane that is refreshed
 * from the dataset's signals. The three entry windows are made once, one per EntryKind, and
 * reused. Each one's saved signal comes back to entrySaved, which reads the list again at the
 * stored id. Commands that can fail go through command(), which hands the session's prompter to
 * ui::guarded; report() uses its result to decide whether to go on.
 */
#include "ledger/windows/LedgerListWindow.h"
#include "history/windows/RowHistoryWindow.h"

#include "app/Session.h"
#include "db/Dataset.h"
#include "ledger/LedgerList.h"
#include "ledger/windows/EntryWindow.h"
#include "report/DatasetRegistry.h"
#include "report/Report.h"
#include "reportui/ReportPreview.h"
#include "ui/CommandGuard.h"
#include "ui/DataGrid.h"
#include "ui/StatusPane.h"
#include "ui/WindowState.h"

#include <QAction>
#include <QMenu>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace kalvo::ledger {

// Shown by edit() when the entry window for the row's kind is still busy with an entry.
const QString LedgerListWindow::kCollectionOpen =
    u"Açık bir tahsilat girişi var; önce onu kaydedin ya da vazgeçin."_s;
// Shown by report() when the session has no "HesapRap1" window, or that window does not accept
// setTransactionTypes.
const QString LedgerListWindow::kNoStatement = u"Hesap ekstresi raporu bu sürümde henüz yok."_s;

namespace {
const QString kReceiptTemplate = u"TahsilatFisi.frf"_s;
// print() compares the current row's Tipi with this exactly; any other value, including an empty
// one, prints nothing.
const QString kCollectionTipi = u"C/H Tahsil"_s;
} // namespace

LedgerListWindow::LedgerListWindow(Session& session, QWidget* parent)
    : QMainWindow(parent), m_session(session) {
    setObjectName(u"HesapIslem1"_s);
    setWindowFlag(Qt::Window);
    setWindowTitle(u"Hesap İşlemleri"_s);
    // The same dataset feeds the grid, the status signals and the report registry below.
    db::Dataset& list = session.ledger();

    buildToolBar();
    m_grid = new ui::DataGrid(session.prompter(), session.dateForm(), this);
    m_grid->setObjectName(u"cxGrid1"_s);
    // The columns share the window's width, so that "Tipi" is seen without scrolling sideways.
    m_grid->setColumns({
        {.field = u"Id"_s, .caption = u"No"_s, .format = u"000000"_s, .widthShare = 6},
        {.field = u"Tarih"_s, .caption = u"Tarih"_s, .format = u"date"_s, .widthShare = 9},
        {.field = u"CariKod"_s, .caption = u"Cari Kod"_s, .widthShare = 6},
        {.field = u"CariUnv"_s, .caption = u"Ünvan"_s, .widthShare = 17},
        {.field = u"BelgeNo"_s,
         .caption = u"Belge No"_s,
         .widthShare = 7,
         .widest = ui::widest::documentNumber},
        {.field = u"Arac"_s, .caption = u"Araç"_s, .widthShare = 8, .widest = ui::widest::plate},
        {.field = u"Aciklama"_s, .caption = u"Açıklama"_s, .widthShare = 15},
        {.field = u"AsgAdiSoyadi"_s, .caption = u"ASG"_s, .widthShare = 10},
        {.field = u"IslemTuru"_s,
         .caption = u"İşlem Türü"_s,
         .widthShare = 9,
         .widest = ui::widest::transactionType},
        {.field = u"Borc"_s, .caption = u"Borç"_s, .format = u"currency"_s, .widthShare = 10},
        {.field = u"Alacak"_s, .caption = u"Alacak"_s, .format = u"currency"_s, .widthShare = 10},
        {.field = u"Tipi"_s, .caption = u"Tipi"_s, .widthShare = 8, .widest = ui::widest::ledgerKind},
    });
    m_grid->setEmptyText(u"<Ulk Yazılım>"_s);
    m_grid->setGridLines(ui::DataGrid::GridLines::Vertical);
    m_grid->setOddRowColor(QColor(204, 224, 247));
    m_grid->setRowIndicatorVisible(false);
    auto* history = new QAction(u"Değişiklik Geçmişi"_s, m_grid);
    connect(history, &QAction::triggered, this, [this] {
        const db::Dataset& rows = m_session.ledger();
        // With no current row the history is asked for with a null id.
        const QVariant id = rows.currentRow() >= 0 ? rows.field(u"Id"_s) : QVariant();
        history::showRowHistory(
            m_session, this, u"TBLHesap"_s, id,
            u"Hesap işlemi %1 (%2)"_s.arg(id.toString(), rows.field(u"CariUnv"_s).toString()));
    });
    m_grid->addAction(history);
    // The history action is the only entry in the grid's context menu, because the policy shows
    // the grid's own actions.
    m_grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_grid->setDataset(&list);
    // A double-click takes the same path as "  Düzenle  ", password prompt included.
    connect(m_grid, &ui::DataGrid::rowDoubleClicked, this, &LedgerListWindow::edit);
    setCentralWidget(m_grid);
    buildStatusBar();

    // m_entries has three slots and is indexed by the kind's value, so each of these kinds must
    // convert to 0, 1 or 2. The windows are children of this window and live as long as it does.
    for (EntryKind kind : {EntryKind::Debit, EntryKind::Credit, EntryKind::Collection}) {
        auto* w = new EntryWindow(session, kind, this);
        connect(w, &EntryWindow::saved, this, &LedgerListWindow::entrySaved);
        m_entries[static_cast<size_t>(kind)] = w;
    }

    // Moving, reloading, adding and removing rows all change the "[current/count]" text, so each
    // one refreshes it.
    connect(&list, &db::Dataset::afterScroll, this, &LedgerListWindow::updateStatus);
    connect(&list, &db::Dataset::reset, this, &LedgerListWindow::updateStatus);
    connect(&list, &db::Dataset::rowInserted, this, &LedgerListWindow::updateStatus);
    connect(&list, &db::Dataset::rowRemoved, this, &LedgerListWindow::updateStatus);
    // Without a registry the dataset is simply not offered to reports; print() still passes it to
    // the receipt directly.
    if (report::DatasetRegistry* registry = session.reportRegistry()) {
        registry->add(objectName(), u"frDBDataSet1"_s, &list);
    }
    resize(1040, 560);
    // Parented to this window, so the saved size and position follow its lifetime.
    new ui::WindowState(this, session.settingsPath(), u"HesapIslemleri"_s);
    session.addWindow(this);
    // Sets the pane once at start, for example "[0/0]" while the dataset is still closed.
    updateStatus();
}

LedgerListWindow::~LedgerListWindow() = default;

// Returns whatever ui::guarded returns for the callable; report() stops when this is false.
template <typename F> bool LedgerListWindow::command(F&& run) {
    return ui::guarded(m_session.prompter(), std::forward<F>(run));
}

void LedgerListWindow::buildToolBar() {
    QToolBar* bar = addToolBar(u"Hesap İşlemleri"_s);
    bar->setObjectName(u"RzToolbar1"_s);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->setIconSize(QSize(20, 20));

    // The same menu opens from the arrow part of "Yeni Ekle" and, through showNewMenu, from the
    // button itself.
    m_newMenu = new QMenu(this);
    m_newMenu->setObjectName(u"PopupMenu1"_s);
    connect(m_newMenu->addAction(u"Cari Tahsilat"_s), &QAction::triggered, this,
            &LedgerListWindow::addCollection);
    m_newMenu->addSeparator();
    connect(m_newMenu->addAction(u"Cari Borç İşlemi"_s), &QAction::triggered, this,
            &LedgerListWindow::addDebit);
    connect(m_newMenu->addAction(u"Cari Alacak İşlemi"_s), &QAction::triggered, this,
            &LedgerListWindow::addCredit);
    m_newMenu->addSeparator();

    m_newButton = new QToolButton(bar);
    m_newButton->setObjectName(u"RzToolButton1"_s);
    m_newButton->setText(u"Yeni Ekle"_s);
    m_newButton->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    m_newButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_newButton->setMenu(m_newMenu);
    // In this mode only the main part of the button emits clicked; the arrow part opens the menu
    // directly.
    m_newButton->setPopupMode(QToolButton::MenuButtonPopup);
    connect(m_newButton, &QToolButton::clicked, this, &LedgerListWindow::showNewMenu);
    bar->addWidget(m_newButton);

    // gapBefore puts a separator before a button. "Bul" has none, so it sits right after "Rapor".
    const struct {
        const char* name;
        QString caption;
        QStyle::StandardPixmap icon;
        void (LedgerListWindow::*handler)();
        bool gapBefore;
    } buttons[] = {
        {"RzToolButton2", u"  Düzenle  "_s, QStyle::SP_FileDialogContentsView, &LedgerListWindow::edit, true},
        {"RzToolButton3", u" Sil  "_s, QStyle::SP_TrashIcon, &LedgerListWindow::remove, true},
        {"RzToolButton4", u"Rapor"_s, QStyle::SP_FileDialogDetailedView, &LedgerListWindow::report, true},
        {"RzToolButton5", u"Bul"_s, QStyle::SP_FileDialogListView, &LedgerListWindow::find, false},
        {"RzToolButton6", u"Yazdır"_s, QStyle::SP_DialogSaveButton, &LedgerListWindow::print, true},
    };
    for (const auto& b : buttons) {
        if (b.gapBefore) {
            bar->addSeparator();
        }
        QAction* a = bar->addAction(style()->standardIcon(b.icon), b.caption);
        a->setIconText(b.caption); // the button shows the caption with its blanks, untrimmed
        connect(a, &QAction::triggered, this, b.handler);
        // The object name goes on the tool button the bar made for the action, not on the action.
        bar->widgetForAction(a)->setObjectName(QString::fromLatin1(b.name));
    }
}

void LedgerListWindow::buildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(u"RzStatusBar1"_s);
    auto* caption = new ui::StatusPane(bar);
    caption->setObjectName(u"RzStatusPane1"_s);
    caption->setText(u"Kayıt:"_s);
    bar->addWidget(caption);
    m_countPane = new ui::StatusPane(bar);
    m_countPane->setObjectName(u"RzStatusPane2"_s);
    m_countPane->setMinimumWidth(140);
    bar->addWidget(m_countPane);
}

QString LedgerListWindow::statusText() const {
    return m_countPane->text();
}

// Both numbers are 0 while the dataset is closed. An open list with no current row has currentRow
// -1 and shows "[0/120]"; the third of 120 rows shows "[3/120]".
void LedgerListWindow::updateStatus() {
    const db::Dataset& list = m_session.ledger();
    const int count = list.isOpen() ? list.rowCount() : 0;
    const int current = list.isOpen() ? list.currentRow() + 1 : 0;
    m_countPane->setText(u"[%1/%2]"_s.arg(current).arg(count));
}

void LedgerListWindow::showFromMenu() {
    show();
    raise();
    activateWindow();
    command([this] {
        ui::BusyCursor busy;
        // The list is read again under a busy cursor. If that fails, the window is still shown.
        LedgerList(m_session).showLatest();
    });
    // Once the window has its size, the last row is wholly in view.
    QTimer::singleShot(0, m_grid, [g = m_grid] { g->scrollTo(g->currentIndex()); });
}

void LedgerListWindow::showNewMenu() {
    // The frame's top-left corner, moved 5 pixels right and 50 down, puts the menu near the tool
    // bar.
    m_newMenu->popup(frameGeometry().topLeft() + QPoint(5, 50));
}

void LedgerListWindow::addNew(EntryKind kind) {
    EntryWindow* w = entryWindow(kind);
    if (w->isBusy()) {
        // Only the collection stays open beside the list: bring it forward, start no other.
        w->show();
        w->raise();
        w->activateWindow();
        return;
    }
    // Debit and credit run modally, so openNew returns only when the window closes. The collection
    // is opened beside the list and stays busy until it is saved or dropped.
    command([&] { w->openNew(kind != EntryKind::Collection); });
}

void LedgerListWindow::addCollection() {
    addNew(EntryKind::Collection);
}

void LedgerListWindow::addDebit() {
    addNew(EntryKind::Debit);
}

void LedgerListWindow::addCredit() {
    addNew(EntryKind::Credit);
}

// Does nothing without an open list and a current row, or when the password is refused. Rows whose
// Tipi maps to no EntryKind are left alone.
void LedgerListWindow::edit() {
    db::Dataset& list = m_session.ledger();
    if (!list.isOpen() || list.currentRow() < 0) {
        return;
    }
    LedgerList ledger(m_session);
    if (!ledger.confirmPassword()) {
        return;
    }
    const std::optional<EntryKind> kind = entryKindOf(ledger.currentTipi());
    if (!kind) {
        return; // rows of slips and collections are changed with their slip
    }
    EntryWindow* w = entryWindow(*kind);
    // A busy window here gets the message before it is brought forward, unlike addNew, which only
    // brings it forward.
    if (w->isBusy()) {
        m_session.prompter().message(kCollectionOpen);
        w->raise();
        w->activateWindow();
        return;
    }
    // The id is read before the command runs, so the row opened is the one that was current when
    // the command began.
    const QVariant id = list.field(u"Id"_s);
    command([&] { w->openStored(id); });
}

// Same guards as edit(), but every Tipi can be removed, slip and collection rows included.
void LedgerListWindow::remove() {
    db::Dataset& list = m_session.ledger();
    if (!list.isOpen() || list.currentRow() < 0) {
        return;
    }
    LedgerList ledger(m_session);
    if (!ledger.confirmPassword()) {
        return;
    }
    command([&] { ledger.removeCurrent(); });
}

void LedgerListWindow::report() {
    QStringList types;
    // If reading the types fails, the report stops here; no second message is shown.
    if (!command([&] {
            ui::BusyCursor busy;
            types = LedgerList(m_session).statementTypes();
        })) {
        return;
    }
    // The statement window is found by name and called through Qt's meta-object system, so this
    // file needs no header of its own for it. invokeMethod returns false when the slot does not
    // exist.
    QObject* statement = m_session.window(u"HesapRap1"_s);
    if (!statement ||
        !QMetaObject::invokeMethod(statement, "setTransactionTypes", Q_ARG(QStringList, types))) {
        m_session.prompter().message(kNoStatement);
        return;
    }
    // The result of showWindow is not checked.
    QMetaObject::invokeMethod(statement, "showWindow");
}

void LedgerListWindow::find() {
    m_grid->toggleFilterRow();
    m_grid->scrollTo(m_grid->currentIndex()); // the filter row takes a line from the view
}

// Only collection rows have a receipt. For any other row the button does nothing and shows no
// message.
void LedgerListWindow::print() {
    if (LedgerList(m_session).currentTipi() != kCollectionTipi) {
        return;
    }
    command([this] {
        report::Report receipt(objectName(), m_session.reportRegistry());
        receipt.load(kReceiptTemplate);
        receipt.setTitle(u"Tahsilat Fişi"_s);
        // The receipt is given the whole ledger dataset under the same name the registry uses in
        // the constructor.
        receipt.addDataset(u"frDBDataSet1"_s, m_session.ledger());
        report::showPreview(receipt, this, m_session.prompter());
    });
}

// Reads the list again and moves to the saved row, so the grid shows the new or changed values.
void LedgerListWindow::entrySaved(const QVariant& id) {
    command([&] {
        ui::BusyCursor busy;
        LedgerList(m_session).showStored(id);
    });
}

} // namespace kalvo::ledger
