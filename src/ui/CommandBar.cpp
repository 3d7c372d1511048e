/*
 * Builds toolbars from Command lists. make creates a fixed, non-floating bar with text beside
 * 20-pixel icons. add creates one for a main window, titles it with the window title and fills it.
 * fill appends one action per command in order, with an optional separator before it.
 */
#include "ui/CommandBar.h"

#include <QAction>
#include <QMainWindow>
#include <QToolButton>

namespace kalvo::ui {

QToolBar* CommandBar::make(QWidget* parent, const QString& objectName) {
    auto* bar = new QToolBar(parent);
    bar->setObjectName(objectName);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->setIconSize(QSize(20, 20));
    return bar;
}

QToolBar* CommandBar::add(QMainWindow& window, const QString& objectName, const QVector<Command>& commands) {
    QToolBar* bar = make(&window, objectName);
    bar->setWindowTitle(window.windowTitle());
    window.addToolBar(bar);
    fill(*bar, commands);
    return bar;
}

void CommandBar::fill(QToolBar& bar, const QVector<Command>& commands) {
    for (const Command& c : commands) {
        if (c.gapBefore) {
            bar.addSeparator();
        }
        // SP_CustomBase marks a command without an icon, which gets a text-only action.
        QAction* a = c.icon == QStyle::SP_CustomBase
                         ? bar.addAction(c.caption)
                         : bar.addAction(bar.style()->standardIcon(c.icon), c.caption);
        // The function is captured by value and an empty one is ignored, so a command without a
        // handler gives a button that does nothing.
        QObject::connect(a, &QAction::triggered, &bar, [run = c.run] {
            if (run) {
                run();
            }
        });
        // The name goes on the tool button that shows the action, not on the action itself.
        if (QWidget* button = bar.widgetForAction(a)) {
            button->setObjectName(c.objectName);
        }
    }
}

} // namespace kalvo::ui
