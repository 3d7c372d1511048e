#pragma once
// MoveKeys: the row-moving keys (Up, Down, Page Up, Page Down) typed in a search box go to the
// list it searches, so the user can type a few letters and move to the wanted row without
// leaving the box.
//
//   ui::MoveKeys::forward(codeBox, grid);
#include <QObject>
#include <QPointer>

class QWidget;

namespace kalvo::ui {

class MoveKeys : public QObject {
    Q_OBJECT
public:
    static void forward(QWidget* from, QWidget* to);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MoveKeys(QWidget* from, QWidget* to);
    QPointer<QWidget> m_to;
};

} // namespace kalvo::ui
