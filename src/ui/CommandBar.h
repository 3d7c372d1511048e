#pragma once
// CommandBar: a window's fixed toolbar of buttons with a caption beside an icon (RzToolbar with
// RzToolButtons), one button per command, each named for tests and in the order given, with a
// separator where a command asks for a gap:
//
//   ui::CommandBar::add(*this, u"RzToolbar1"_s, {
//       {u"RzToolButton1"_s, u"Yeni Ekle"_s, QStyle::SP_FileIcon, [this] { addNew(); }},
//       {u"RzToolButton5"_s, u"Sil"_s, QStyle::SP_TrashIcon, [this] { remove(); }, true},
//   });
#include <QStyle>
#include <QToolBar>
#include <QVector>
#include <functional>

class QMainWindow;

namespace kalvo::ui {

struct Command {
    QString objectName; // of the button
    QString caption;
    QStyle::StandardPixmap icon = QStyle::SP_CustomBase; // SP_CustomBase: no icon
    std::function<void()> run;
    bool gapBefore = false;
};

class CommandBar {
public:
    // A toolbar at the top of a main window.
    static QToolBar* add(QMainWindow& window, const QString& objectName, const QVector<Command>& commands);
    // The buttons added to an existing toolbar (a dialog's, or after other widgets).
    static void fill(QToolBar& bar, const QVector<Command>& commands);
    // A toolbar for a window without a toolbar area; the caller puts it in its layout.
    static QToolBar* make(QWidget* parent, const QString& objectName);
};

} // namespace kalvo::ui
