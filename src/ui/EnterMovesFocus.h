#pragma once
// EnterMovesFocus: Enter (Return or the keypad's Enter) in an entry field of a window moves the
// focus to the next control in focus order, as Tab does. Install it once per window, after or
// before its controls are made (controls added later are covered too):
//
//   ui::EnterMovesFocus::install(this);
//
// Entry fields are line edits, spin and date boxes, combo boxes and check boxes. Enter keeps its
// own meaning in multi-line memos, on buttons, in grids (and their cell editors) and in open
// drop-down lists. A field that handles Enter itself (a lookup that runs first, say) opts out
// with EnterMovesFocus::exclude(field); a memo whose Enter moves on too (a new line is then
// Shift+Enter) opts in with EnterMovesFocus::include(memo).
#include <QObject>
#include <QPointer>

class QWidget;

namespace kalvo::ui {

class EnterMovesFocus : public QObject {
    Q_OBJECT
public:
    static EnterMovesFocus* install(QWidget* window);
    static void exclude(QWidget* field);
    static void include(QWidget* memo);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit EnterMovesFocus(QWidget* window);
    void watch(QWidget* widget);
    bool isEntryField(QWidget* widget) const;

    QPointer<QWidget> m_window;
};

} // namespace kalvo::ui
