/*
 * Builds the window that every definition list shares: a fixed toolbar holding a record navigator
 * over a DataSource on the given dataset, an optional "Kapat" action, and an editable grid over
 * the same dataset as the central widget. The constructor registers the window with the session.
 * showWindow reads the rows again before showing the window, and closeEvent leaves the current row
 * so that a pending row is posted first. Both run their dataset call through ui::guarded with the
 * session's prompter, and closeEvent uses its false result to keep the window open.
 */
#include "cards/windows/DefinitionListWindow.h"

#include "app/Session.h"
#include "ui/CommandGuard.h"
#include "ui/DataGrid.h"
#include "ui/DataSource.h"

#include <QCloseEvent>
#include <QStyle>
#include <QToolBar>

using namespace Qt::StringLiterals;

namespace kalvo::cards {

DefinitionListWindow::DefinitionListWindow(Session& session, db::Dataset& dataset, const Layout& layout,
                                           QWidget* parent)
    : QMainWindow(parent), m_session(session), m_dataset(dataset),
      m_source(new ui::DataSource(dataset, this)) {
    setObjectName(layout.name);
    setWindowFlag(Qt::Window);
    setWindowTitle(layout.caption);

    QToolBar* bar = addToolBar(layout.caption);
    bar->setObjectName(u"RzToolbar1"_s);
    bar->setMovable(false);
    bar->setFloatable(false);
    m_navigator = new ui::RecordNavigator(*m_source, session.prompter(), layout.buttons, bar);
    m_navigator->setObjectName(u"cxDBNavigator1"_s);
    bar->addWidget(m_navigator);
    if (layout.closeButton) {
        bar->addSeparator();
        bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        QAction* close = bar->addAction(style()->standardIcon(QStyle::SP_DialogCloseButton), u"Kapat"_s);
        bar->widgetForAction(close)->setObjectName(u"RzToolButton1"_s);
        // The action goes through QWidget::close, so "Kapat" passes through closeEvent and its row
        // save like any other way of closing.
        connect(close, &QAction::triggered, this, &QWidget::close);
    }

    m_grid = new ui::DataGrid(session.prompter(), session.dateForm(), this);
    m_grid->setObjectName(u"cxGrid1"_s);
    m_grid->setColumns(layout.columns);
    m_grid->setEmptyText(layout.emptyText);
    m_grid->setEditable(true);
    m_grid->setInsertAllowed(true);
    m_grid->setDeleteAllowed(true);
    m_grid->setDataset(&dataset);
    setCentralWidget(m_grid);

    resize(420, 360);
    session.addWindow(this);
}

void DefinitionListWindow::closeEvent(QCloseEvent* event) {
    // The list is saved row by row: closing is one more way of leaving the row.
    if (m_dataset.isOpen() && !ui::guarded(m_session.prompter(), [this] { m_dataset.leaveRow(); })) {
        // Leaving the row failed: ignoring the event keeps the window open on that row.
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void DefinitionListWindow::showWindow() {
    // Rows another workstation added or changed since the login are shown too (lists are small).
    if (m_dataset.isOpen() && !m_dataset.isEditing()) {
        ui::guarded(m_session.prompter(), [this] { m_dataset.refresh(); });
    }
    show();
    raise();
    activateWindow();
}

} // namespace kalvo::cards
