/*
 * Modal stock picker: a code box and a name box above a read-only result grid. It registers itself
 * as the session's stock finder and, on destruction, clears that only if it is still the
 * registered finder. Enter in a box searches with that box's text through StockSearch after the
 * other box is emptied; Enter in the grid, a double click or "Seç" accepts. lookupByCode and
 * lookupByName search the same way for a caller and open the dialog only when several rows match.
 * The answer is always read from the result list's current row through StockSearch::choice.
 */
#include "cards/windows/StockFinderWindow.h"

#include "app/Session.h"
#include "cards/FinderSearch.h"
#include "db/Dataset.h"
#include "ui/CommandBar.h"
#include "ui/CommandGuard.h"
#include "ui/DataGrid.h"
#include "ui/MoveKeys.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kalvo::cards {

StockFinderWindow::StockFinderWindow(Session& session, QWidget* parent)
    : QDialog(parent), m_session(session),
      m_results(new db::Dataset(session.connection(), u"qStkBul"_s, this)) {
    setObjectName(u"StokBul1"_s);
    setWindowTitle(u"Stok Seç"_s);
    setModal(true);
    m_results->setReadOnly(true);

    QToolBar* bar = ui::CommandBar::make(this, u"RzToolbar1"_s);
    m_codeBox = new QLineEdit(bar);
    m_codeBox->setObjectName(u"cxTextEdit1"_s);
    m_codeBox->setFixedWidth(110);
    m_codeBox->setPlaceholderText(u"Kod"_s);
    m_nameBox = new QLineEdit(bar);
    m_nameBox->setObjectName(u"cxTextEdit2"_s);
    m_nameBox->setFixedWidth(240);
    m_nameBox->setPlaceholderText(u"Stok Adı"_s);
    bar->addWidget(m_codeBox);
    bar->addWidget(m_nameBox);
    ui::CommandBar::fill(
        *bar, {{u"RzToolButton1"_s, u"Seç"_s, QStyle::SP_DialogApplyButton, [this] { choose(); }, true}});

    m_grid = new ui::DataGrid(session.prompter(), session.dateForm(), this);
    m_grid->setObjectName(u"cxGrid1"_s);
    m_grid->setColumns({
        {.field = u"StkKodu"_s, .caption = u"Kod"_s, .widthShare = 2},
        {.field = u"StkAciklama"_s, .caption = u"Stok Adı"_s, .widthShare = 5},
        {.field = u"StkBirim"_s, .caption = u"Birim"_s, .widthShare = 1},
        {.field = u"StkSatis"_s, .caption = u"Fiyat"_s, .format = u"#,##0.00"_s, .widthShare = 2},
        {.field = u"StkKdv"_s, .caption = u"Kdv"_s, .widthShare = 1},
        {.field = u"StkGrup"_s, .caption = u"Grup"_s, .widthShare = 2},
    });
    m_grid->setRowIndicatorVisible(false);
    m_grid->setFilterRowEnabled(false);
    m_grid->setDataset(m_results);
    connect(m_grid, &ui::DataGrid::rowDoubleClicked, this, &StockFinderWindow::choose);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_grid, 1);

    for (QWidget* w : {static_cast<QWidget*>(m_codeBox), static_cast<QWidget*>(m_nameBox),
                       static_cast<QWidget*>(m_grid)}) {
        w->installEventFilter(this);
    }
    ui::MoveKeys::forward(m_codeBox, m_grid);
    ui::MoveKeys::forward(m_nameBox, m_grid);

    resize(720, 400);
    session.addWindow(this);
    session.setStockFinder(this);
}

StockFinderWindow::~StockFinderWindow() {
    // A newer finder that registered later keeps its place.
    if (m_session.stockFinder() == this) {
        m_session.setStockFinder(nullptr);
    }
}

bool StockFinderWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter is consumed in all three watched widgets, so the key goes no further than the
        // search or the choice made here.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == m_codeBox) {
                search(Box::Code);
            } else if (watched == m_nameBox) {
                search(Box::Name);
            } else {
                choose();
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void StockFinderWindow::search(Box box) {
    ui::guarded(m_session.prompter(), [&] {
        (box == Box::Code ? m_nameBox : m_codeBox)->clear();
        try {
            StockSearch::run(*m_results, box == Box::Code ? StockSearch::Box::Code : StockSearch::Box::Name,
                             (box == Box::Code ? m_codeBox : m_nameBox)->text());
        } catch (...) {
            // A failed search closes the result list, so rows from an earlier search are not left
            // on show, and then passes the error on to guarded.
            m_results->close();
            throw;
        }
    });
}

StockChoice StockFinderWindow::lookup(Box box, const QString& text) {
    (box == Box::Code ? m_nameBox : m_codeBox)->clear();
    (box == Box::Code ? m_codeBox : m_nameBox)->setText(text);
    StockSearch::run(*m_results, box == Box::Code ? StockSearch::Box::Code : StockSearch::Box::Name, text);
    // With zero or one row the dialog is not shown and choice() reads the list as it stands.
    // Errors from this search are not guarded; they reach the caller.
    if (m_results->rowCount() > 1) {
        // Focus on the grid lets the arrow keys and Enter work on the rows at once; Enter there
        // chooses.
        m_grid->setFocus();
        exec();
    }
    return choice();
}

StockChoice StockFinderWindow::lookupByCode(const QString& text) {
    return lookup(Box::Code, text);
}

StockChoice StockFinderWindow::lookupByName(const QString& text) {
    return lookup(Box::Name, text);
}

StockChoice StockFinderWindow::choice() const {
    return StockSearch::choice(*m_results);
}

void StockFinderWindow::choose() {
    // Accepting only ends the modal loop; the caller reads the pick from the current row.
    accept();
}

} // namespace kalvo::cards
