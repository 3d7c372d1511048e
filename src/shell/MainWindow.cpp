/*
 * Builds the program's main window and wires every command to it. The constructor takes the
 * lock-wait limit from the settings file. It then registers every command by name before the menus
 * and toolbar are built, because both look commands up in m_commands and disable any caption with
 * no entry. create() makes each other window once and keeps it in m_windows, and the command
 * lambdas hold raw pointers into it. On the first show with an open connection, the central
 * MainPanel gets a layout holding the DayPanel. Closing asks first, then closes the other
 * top-level windows and ends the event loop.
 */
#include "shell/MainWindow.h"
#include "history/windows/HistoryLogWindow.h"

#include "app/LockWaitSettings.h"
#include "app/Session.h"
#include "backup/windows/BookCommands.h"
#include "cards/windows/AsgPersonListWindow.h"
#include "cards/windows/CustomerCardWindow.h"
#include "cards/windows/CustomerFinderWindow.h"
#include "cards/windows/GroupListWindow.h"
#include "cards/windows/PriceHistoryWindow.h"
#include "cards/windows/StockCardWindow.h"
#include "cards/windows/StockFinderWindow.h"
#include "cards/windows/TransactionTypeListWindow.h"
#include "collect/windows/CollectionWindow.h"
#include "import/windows/ImportWindow.h"
#include "ledger/windows/LedgerListWindow.h"
#include "report/DatasetRegistry.h"
#include "reports/windows/AsgDialog.h"
#include "reports/windows/BalanceDialog.h"
#include "reports/windows/MovementDialog.h"
#include "reports/windows/StatementDialog.h"
#include "reportui/Designer.h"
#include "shell/DayFiguresLoader.h"
#include "shell/DayPanel.h"
#include "shell/MainPanel.h"
#include "shell/ToolbarIcons.h"
#include "slips/windows/SlipListWindow.h"
#include "ui/CommandGuard.h"
#include "ui/LockWaitProgress.h"
#include "ui/WindowState.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kalvo::shell {

MainWindow::MainWindow(Session& session, QWidget* parent) : QMainWindow(parent), m_session(session) {
    setObjectName(u"Menuler1"_s);
    setWindowTitle(u"Kalvo 1.22"_s);
    session.addWindow(this);
    // The connection's current lock-wait settings are copied and only the time limit is replaced
    // by the one from the settings file, so the other fields keep their values when the set is
    // written back.
    db::LockWaits waits = session.connection().lockWaits();
    waits.limitMs = lockWaitLimitMs(session.settingsPath());
    session.connection().setLockWaits(waits);
    ui::installLockWaitProgress(session.connection());
    // Order matters: buildMenus and buildToolBar look commands up by name, so building them before
    // this call would leave every action disabled.
    registerCommands();
    buildMenus();
    buildToolBar();
    buildCentralPanel();
    statusBar()->setObjectName(u"StatusBar1"_s);
    resize(1024, 700);
    new ui::WindowState(this, session.settingsPath(), u"Menuler"_s);
}

std::function<void()> MainWindow::command(const QString& name) {
    // For a name never registered, QHash::value returns an empty std::function; callers treat that
    // as not available and disable the action.
    return m_commands.value(name);
}

QAction* MainWindow::addCommand(QMenu* menu, const Command& c) {
    QAction* a = menu->addAction(c.caption);
    a->setEnabled(static_cast<bool>(c.run));
    if (c.run) {
        // The lambda holds its own copy of the command and runs it through ui::guarded with the
        // session's prompter on every trigger.
        connect(a, &QAction::triggered, this,
                [this, run = c.run] { ui::guarded(m_session.prompter(), run); });
    }
    // Collected so action() can find the action by caption; the toolbar appends its actions to the
    // same list after the menus.
    m_actions << a;
    return a;
}

template <typename W> W* MainWindow::create() {
    // m_windows owns the window until MainWindow is destroyed. Moving the unique_ptr into the
    // vector does not move the window itself, so the returned pointer stays usable by the command
    // lambdas.
    auto w = std::make_unique<W>(m_session);
    W* raw = w.get();
    m_windows.push_back(std::move(w));
    return raw;
}

void MainWindow::registerCommands() {
    // The other windows, each once, in their fixed order; closing one only hides it.
    auto* cariKart = create<cards::CustomerCardWindow>();
    auto* slipList = create<slips::SlipListWindow>();       // with the purchase and sale windows
    auto* collection = create<collect::CollectionWindow>(); // with the collection slip
    // The slip list gets three callbacks into the collection window: start a new collection, show
    // a stored one, and show settled sales. The collection window must therefore exist before this
    // call.
    slipList->setCollectionWindow({[collection] { collection->startNew(); },
                                   [collection] { collection->showStored(); },
                                   [collection] { collection->showSettledSales(); }});
    auto* ledgerList = create<ledger::LedgerListWindow>(); // with its three entry windows
    auto* stokKart = create<cards::StockCardWindow>();
    auto* islemTan = create<cards::TransactionTypeListWindow>();
    auto* grupTan = create<cards::GroupListWindow>();
    create<cards::StockFinderWindow>();
    create<cards::PriceHistoryWindow>();
    auto* asgTan = create<cards::AsgPersonListWindow>();
    create<cards::CustomerFinderWindow>();
    create<reports::StatementDialog>(); // reached through the ledger list's "Rapor"
    auto* balances = create<reports::BalanceDialog>();
    auto* movements = create<reports::MovementDialog>();
    auto* asg = create<reports::AsgDialog>();
    auto* aktar = create<import::ImportWindow>();

    m_commands.insert(u"customerCard"_s, [cariKart] { cariKart->showFromMenu(); });

    m_commands.insert(u"slipList"_s, [slipList] { slipList->showFromMenu(); });
    m_commands.insert(u"ledgerList"_s, [ledgerList] { ledgerList->showFromMenu(); });
    // "Hesap Ekstresi" is the list's "Rapor".
    m_commands.insert(u"statement"_s, [ledgerList] { ledgerList->report(); });
    m_commands.insert(u"balanceReport"_s, [balances] { balances->showWindow(); });
    m_commands.insert(u"movementReport"_s, [movements] { movements->showWindow(); });
    m_commands.insert(u"asgReport"_s, [asg] { asg->showWindow(); });
    m_commands.insert(u"stockCard"_s, [stokKart] { stokKart->showFromMenu(); });
    m_commands.insert(u"transactionTypes"_s, [islemTan] { islemTan->showFromMenu(); });
    m_commands.insert(u"groups"_s, [grupTan] { grupTan->showWindow(); });
    m_commands.insert(u"asgPersons"_s, [asgTan] { asgTan->showWindow(); });
    // A non-empty command that does nothing when run: buildMenus only checks that it exists to
    // enable the design entries, and each entry calls designTemplate with its own file.
    m_commands.insert(u"design"_s, [] {});
    m_commands.insert(u"import"_s, [aktar] {
        aktar->show();
        aktar->raise();
    });
    // The four book lambdas share one BookCommands through the shared_ptr, so it lives as long as
    // m_commands holds any of them.
    auto books = std::make_shared<backup::BookCommands>(m_session, this);
    m_commands.insert(u"backup"_s, [books] { books->backup(); });
    m_commands.insert(u"restore"_s, [books] { books->restore(); });
    m_commands.insert(u"checkDatabase"_s, [books] { books->check(); });
    // A new history window is built on the stack for each call and destroyed when the lambda
    // returns.
    m_commands.insert(u"historyLog"_s, [this] { history::HistoryLogWindow(m_session, this).showWindow(); });
    m_commands.insert(u"moveCompany"_s, [books] { books->moveCompany(); });
    m_commands.insert(u"exit"_s, [this] { close(); });
    m_commands.insert(u"help"_s, [this] { help(); });
    m_commands.insert(u"about"_s, [this] { about(); });
}

void MainWindow::buildMenus() {
    QMenu* islemler = menuBar()->addMenu(u"İşlemler"_s);
    addCommand(islemler, {u"Alış - Satış "_s, command(u"slipList"_s)});
    addCommand(islemler, {u"Hesap İşlemleri"_s, command(u"ledgerList"_s)});
    addCommand(islemler, {u"Aktar"_s, command(u"import"_s)});
    addCommand(islemler, {u"Değişiklik Geçmişi"_s, command(u"historyLog"_s)});
    islemler->addSeparator();
    addCommand(islemler, {u"Yedekle"_s, command(u"backup"_s)});
    addCommand(islemler, {u"Geri Yükle"_s, command(u"restore"_s)});
    addCommand(islemler, {u"Veritabanını Denetle"_s, command(u"checkDatabase"_s)});
    addCommand(islemler, {u"Firmayı Taşı"_s, command(u"moveCompany"_s)});
    islemler->addSeparator();
    addCommand(islemler, {u"Çıkış"_s, command(u"exit"_s)});

    QMenu* raporlar = menuBar()->addMenu(u"Raporlar"_s);
    addCommand(raporlar, {u"Cari B/A Raporu"_s, command(u"balanceReport"_s)});
    addCommand(raporlar, {u"Hesap Ekstresi"_s, command(u"statement"_s)});
    addCommand(raporlar, {u"Detaylı Hesap Ektresi"_s, command(u"movementReport"_s)});
    addCommand(raporlar, {u"ASG Raporu"_s, command(u"asgReport"_s)});

    QMenu* kartlar = menuBar()->addMenu(u"Kartlar"_s);
    addCommand(kartlar, {u"Cari Kart"_s, command(u"customerCard"_s)});
    addCommand(kartlar, {u"Stok Kart"_s, command(u"stockCard"_s)});

    QMenu* tanimlar = menuBar()->addMenu(u"Tanımlar"_s);
    addCommand(tanimlar, {u"İşlem Tanımları"_s, command(u"transactionTypes"_s)});
    addCommand(tanimlar, {u"Grup Tanımları"_s, command(u"groups"_s)});
    addCommand(tanimlar, {u"ASG Tanımları"_s, command(u"asgPersons"_s)});
    tanimlar->addSeparator();
    QMenu* dizaynlar = tanimlar->addMenu(u"Dizaynlar"_s);
    const std::pair<QString, QString> designs[] = {
        {u"Tahsilat Fişi"_s, u"TahsilatFisi.frf"_s},
        {u"Hesap Raporu"_s, u"HesapRap.frf"_s},
        {u"Alış-Satış Raporu"_s, u"HareketRap.frf"_s},
        {u"Cari List"_s, u"CariListe.frf"_s},
        {u"Borç/Alacak Raporu"_s, u"CariBARap.frf"_s},
        {u"Borç/Alacak Detaylı"_s, u"CariBADetay.frf"_s},
        {u"ASG Raporu"_s, u"ASGRap.frf"_s},
        {u"Kapatılan Satışlar"_s, u"KapatilanSatislar.frf"_s},
    };
    for (const auto& [caption, file] : designs) {
        std::function<void()> run;
        // The design entries are enabled only while the design command is registered. Each entry
        // then opens its own template file rather than running that command.
        if (command(u"design"_s)) {
            run = [this, file] { designTemplate(file); };
        }
        addCommand(dizaynlar, {caption, run});
    }

    QMenu* yardim = menuBar()->addMenu(u"Yardım"_s);
    addCommand(yardim, {u"Genel Yardım"_s, command(u"help"_s)});
    yardim->addSeparator();
    addCommand(yardim, {u"Hakkında"_s, command(u"about"_s)});
}

void MainWindow::buildToolBar() {
    QToolBar* bar = addToolBar(u"Araçlar"_s);
    bar->setObjectName(u"RzToolbar1"_s);
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(32, 32));
    const struct {
        QString caption;
        QString command;
        ToolbarPicture icon;
    } buttons[] = {
        {u"Alış - Satış"_s, u"slipList"_s, ToolbarPicture::Slips},
        {u"Hesap İşlemler"_s, u"ledgerList"_s, ToolbarPicture::Ledger},
        {u"Cari Kart"_s, u"customerCard"_s, ToolbarPicture::Customer},
        {u"Stok Kart"_s, u"stockCard"_s, ToolbarPicture::Stock},
        {u"Çıkış"_s, u"exit"_s, ToolbarPicture::Exit},
    };
    for (const auto& b : buttons) {
        // Same pattern as addCommand, with a drawn icon: a button whose command is missing stays
        // disabled and has no slot connected.
        QAction* a = bar->addAction(toolbarIcon(b.icon), b.caption);
        const auto run = command(b.command);
        a->setEnabled(static_cast<bool>(run));
        if (run) {
            connect(a, &QAction::triggered, this, [this, run] { ui::guarded(m_session.prompter(), run); });
        }
        // These actions come after the menu actions, so action("Cari Kart") returns the menu
        // entry, not the button with the same caption. "Alış - Satış" returns the button, because
        // the menu caption has a trailing space.
        m_actions << a;
    }
}

void MainWindow::buildCentralPanel() {
    auto* panel = new MainPanel(u"Ulk Yazılım  2011 - 2018"_s, this);
    panel->setObjectName(u"RzPanel1"_s);
    setCentralWidget(panel);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Built only once, because m_dayPanel is set afterwards. If the connection is not open yet,
    // the next show tries again.
    if (!m_dayPanel && m_session.connection().isOpen()) {
        buildDayPanel();
    }
}

// The panel's picture area becomes the day at a glance, read on a connection of its own.
void MainWindow::buildDayPanel() {
    const db::Connection& c = m_session.connection();
    // The loader gets the session's server, user, login password and company, and the main window
    // as its parent.
    m_dayLoader =
        new DayFiguresLoader({c.server(), m_session.user(), m_session.loginPassword(), c.company()}, this);
    // The panel gets the committed-writes count and today's date through callbacks, so it reads
    // the session's current values each time it asks. A chosen account code comes back to
    // openAccount.
    m_dayPanel = new DayPanel(
        m_dayLoader, [this] { return m_session.connection().committedWrites(); },
        [this] { return m_session.clock().today(); }, [this](const QString& code) { openAccount(code); },
        centralWidget());
    // Giving the central MainPanel a layout makes its layout() non-null, which stops it drawing
    // the empty picture frame. Zero margins let the day panel fill it.
    auto* layout = new QVBoxLayout(centralWidget());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_dayPanel);
}

void MainWindow::openAccount(const QString& code) {
    ui::guarded(m_session.prompter(), [&] {
        // If the session has no customer card window under CariKart, nothing happens. Otherwise
        // the card is shown and the accounts dataset is asked to locate the row whose CariKod
        // equals the code.
        if (auto* card = m_session.window<cards::CustomerCardWindow>(u"CariKart"_s)) {
            card->showFromMenu();
            m_session.accounts().locate(u"CariKod"_s, code);
        }
    });
}

QAction* MainWindow::action(const QString& caption) const {
    // A linear search in the order the actions were added: the first match wins, and nullptr means
    // no action has that caption.
    for (QAction* a : m_actions) {
        if (a->text() == caption) {
            return a;
        }
    }
    return nullptr;
}

void MainWindow::designTemplate(const QString& fileName) {
    // The main window's report object has no dataset of its own: the designer offers every
    // window's report datasets. A missing file raises the file error before anything opens.
    static const report::DatasetRegistry none;
    // The function-local static outlives every call, so openDesigner always gets a reference to a
    // live registry, even when the session has none.
    const report::DatasetRegistry* registry = m_session.reportRegistry();
    report::openDesigner(fileName, registry ? *registry : none, m_session.prompter(), this);
}

void MainWindow::help() {
    m_session.prompter().message(u"Yardım isteği kabul edilmedi"_s);
}

void MainWindow::about() {
    m_session.prompter().message(windowTitle() + u"\r"_s + u"Cari hesap, stok ve litre takip programı"_s +
                                 u"\r"_s + u"Ulk Yazılım 2011-2018"_s);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Yes accepts the close and shuts down the rest of the program; any other answer ignores the
    // event, so the main window stays open.
    if (m_session.prompter().ask(u"Çıkmak istediğinize emin misiniz?"_s, u"Dikkat"_s,
                                 Prompter::Icon::Question)) {
        event->accept();
        endApplication();
    } else {
        event->ignore();
    }
}

void MainWindow::endApplication() {
    // Every other window closes as it would by hand (keeping its place in the settings file);
    // the run ends even when one of them stays open.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        if (w != this && w->isVisible()) {
            w->close();
        }
    }
    // Outside a running event loop there is nothing to end, and exit() would make the next
    // modal loop return at once.
    if (QThread::currentThread()->loopLevel() > 0) {
        QCoreApplication::exit(0);
    }
}

} // namespace kalvo::shell
