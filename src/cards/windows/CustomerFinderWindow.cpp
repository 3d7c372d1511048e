/*
 * A modal dialog for picking an account by code or title. Typing in either box reruns
 * CustomerSearch into a read-only result dataset, and the lookup and pick calls return the row the
 * results point at as an AccountChoice once exec returns. m_mode holds the caller's mode only for
 * the length of one lookup or pick call. m_listMode and m_lastBox record which mode and box
 * produced the list on show, so pick can search again when the mode differs. The dialog registers
 * itself as the session's customer finder, and its "Cari Kart" command opens the card window above
 * it.
 */
#include "cards/windows/CustomerFinderWindow.h"

#include "app/Session.h"
#include "cards/FinderSearch.h"
#include "cards/windows/CustomerCardWindow.h"
#include "db/Dataset.h"
#include "ui/CommandBar.h"
#include "ui/CommandGuard.h"
#include "ui/DataGrid.h"
#include "ui/MoveKeys.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScopeGuard>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kalvo::cards {

CustomerFinderWindow::CustomerFinderWindow(Session& session, QWidget* parent)
    : QDialog(parent), m_session(session),
      m_results(new db::Dataset(session.connection(), u"ADOQuery1"_s, this)) {
    setObjectName(u"CariBul1"_s);
    setWindowTitle(u"Cari Bul"_s);
    setModal(true);
    m_results->setReadOnly(true);

    QToolBar* bar = ui::CommandBar::make(this, u"RzToolbar1"_s);
    m_codeBox = new QLineEdit(bar);
    m_codeBox->setObjectName(u"cxTextEdit1"_s);
    m_codeBox->setFixedWidth(90);
    m_codeBox->setPlaceholderText(u"Kod"_s);
    m_titleBox = new QLineEdit(bar);
    m_titleBox->setObjectName(u"cxTextEdit2"_s);
    m_titleBox->setFixedWidth(260);
    m_titleBox->setPlaceholderText(u"Ünvan"_s);
    bar->addWidget(m_codeBox);
    bar->addWidget(m_titleBox);
    ui::CommandBar::fill(
        *bar,
        {
            {u"RzToolButton1"_s, u"Seç"_s, QStyle::SP_DialogApplyButton, [this] { choose(); }, true},
            {u"RzToolButton2"_s, u"Cari Kart"_s, QStyle::SP_FileDialogDetailedView, [this] { showCard(); }},
            {u"RzToolButton3"_s, u"Kapat"_s, QStyle::SP_DialogCloseButton, [this] { closeFinder(); }, true},
        });

    m_grid = new ui::DataGrid(session.prompter(), session.dateForm(), this);
    m_grid->setObjectName(u"cxGrid1"_s);
    m_grid->setColumns({
        {.field = u"CariKod"_s, .caption = u"Kod"_s, .widthShare = 2},
        {.field = u"CariUnv"_s, .caption = u"Ünvan"_s, .widthShare = 6},
        {.field = u"CariSehir"_s, .caption = u"Şehir"_s, .widthShare = 2},
        {.field = u"CariTel"_s, .caption = u"Telefon"_s, .widthShare = 2},
        {.field = u"CariTipi"_s, .caption = u"Tipi"_s, .widthShare = 2, .widest = ui::widest::accountType},
        {.field = u"CariGrup1"_s, .caption = u"Grup"_s, .widthShare = 2},
    });
    m_grid->setEmptyText(u"<Ulk Yazılım>"_s);
    m_grid->setSearchColumn(u"CariUnv"_s);
    m_grid->setFilterRowEnabled(false);
    m_grid->setDataset(m_results);
    connect(m_grid, &ui::DataGrid::rowDoubleClicked, this, &CustomerFinderWindow::choose);
    // A list view takes Enter for itself before the window's shortcut sees it.
    m_grid->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_grid, 1);

    // The window's context menu; its shortcuts work anywhere in the finder.
    auto* pick = new QAction(u"Seç"_s, this);
    // Both the main Return key and the keypad Enter key choose.
    pick->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    connect(pick, &QAction::triggered, this, &CustomerFinderWindow::choose);
    auto* card = new QAction(u"Cari Kart"_s, this);
    connect(card, &QAction::triggered, this, &CustomerFinderWindow::showCard);
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    auto* close = new QAction(u"Kapat"_s, this);
    // Escape is routed to closeFinder, so the window title is set before the dialog rejects.
    close->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(close, &QAction::triggered, this, &CustomerFinderWindow::closeFinder);
    addActions({pick, card, separator, close});
    setContextMenuPolicy(Qt::ActionsContextMenu);

    // Every change of a box's text searches, also one the caller makes.
    connect(m_codeBox, &QLineEdit::textChanged, this, [this](const QString& t) { search(Box::Code, t); });
    connect(m_titleBox, &QLineEdit::textChanged, this, [this](const QString& t) { search(Box::Title, t); });
    ui::MoveKeys::forward(m_codeBox, m_grid);
    ui::MoveKeys::forward(m_titleBox, m_grid);

    resize(760, 420);
    session.addWindow(this);
    // The finder registers itself with the session. The destructor clears that registration.
    session.setCustomerFinder(this);
}

CustomerFinderWindow::~CustomerFinderWindow() {
    // The registration is cleared only when it still points at this dialog, so a finder registered
    // later stays registered.
    if (m_session.customerFinder() == this) {
        m_session.setCustomerFinder(nullptr);
    }
}

// run returning true records in m_listMode and m_lastBox what the list now holds; false leaves
// them unchanged. On an exception the mode is cleared and the results closed before rethrowing
// into ui::guarded, so no stale list stays marked as belonging to a mode.
void CustomerFinderWindow::search(Box box, const QString& text) {
    ui::guarded(m_session.prompter(), [&] {
        try {
            if (CustomerSearch::run(*m_results,
                                    box == Box::Code ? CustomerSearch::Box::Code : CustomerSearch::Box::Title,
                                    m_mode, text)) {
                m_listMode = m_mode;
                m_lastBox = box;
            }
        } catch (...) {
            m_listMode.clear();
            m_results->close();
            throw;
        }
    });
}

// The scope guard clears m_mode on every exit, exceptions included. Unlike search, an exception
// from this first run reaches the caller directly. Exactly one hit returns that row without
// showing the dialog; for example, a code matching two accounts opens the dialog instead.
AccountChoice CustomerFinderWindow::lookup(Box box, const QString& mode, const QString& text) {
    m_mode = mode;
    const auto reset = qScopeGuard([this] { m_mode.clear(); });
    const bool searched = CustomerSearch::run(
        *m_results, box == Box::Code ? CustomerSearch::Box::Code : CustomerSearch::Box::Title, mode, text);
    if (searched) {
        m_listMode = mode;
        m_lastBox = box;
    }
    if (searched && m_results->rowCount() == 1) {
        return choice();
    }
    // The box takes the typed text and searches with it, as typing there does.
    QLineEdit* target = box == Box::Code ? m_codeBox : m_titleBox;
    // Changing the box's text reaches search through the textChanged connection while m_mode still
    // holds this call's mode.
    target->setText(text);
    showModal();
    return choice();
}

AccountChoice CustomerFinderWindow::lookupByCode(const QString& mode, const QString& text) {
    return lookup(Box::Code, mode, text);
}

AccountChoice CustomerFinderWindow::lookupByTitle(const QString& mode, const QString& text) {
    return lookup(Box::Title, mode, text);
}

// When the list on show was built for another mode, the last used box's current text is searched
// again under the new mode before the dialog opens.
AccountChoice CustomerFinderWindow::pick(const QString& mode) {
    m_mode = mode;
    const auto reset = qScopeGuard([this] { m_mode.clear(); });
    if (m_listMode != mode) {
        search(m_lastBox, (m_lastBox == Box::Code ? m_codeBox : m_titleBox)->text());
        if (m_listMode != mode) {
            m_results->close(); // the search failed: offer nothing rather than the other mode's list
        }
    }
    showModal();
    return choice();
}

AccountChoice CustomerFinderWindow::choice() const {
    return CustomerSearch::choice(*m_results);
}

// Focus goes to the grid when there are rows and to the title box when there are none. exec then
// blocks until choose or closeFinder ends the dialog.
int CustomerFinderWindow::showModal() {
    if (m_results->rowCount() > 0) {
        m_grid->setFocus();
    } else {
        m_titleBox->setFocus();
    }
    return exec();
}

// Accepting ShortcutOverride claims the key for the grid, so the window's "Seç" shortcut does not
// fire as well. The KeyPress that follows then calls choose once.
bool CustomerFinderWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_grid &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (event->type() == QEvent::KeyPress) {
                choose();
            }
            event->accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Choosing only accepts the dialog. The caller reads the selected row afterwards through choice().
void CustomerFinderWindow::choose() {
    accept();
}

void CustomerFinderWindow::showCard() {
    // If the session has no window named "CariKart", the command does nothing.
    if (auto* card = m_session.window<CustomerCardWindow>(u"CariKart"_s)) {
        card->showOverModal();
    }
}

void CustomerFinderWindow::closeFinder() {
    setWindowTitle(u"Cari Bul - ESC"_s);
    reject();
}

} // namespace kalvo::cards
