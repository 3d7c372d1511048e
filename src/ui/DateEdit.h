#pragma once
// DateEdit: the one date field of the kit. A line edit that takes a day typed the way people
// write it (05.12.2026, 5.12.2026, 05122026, 5.12.26 for 2026, 5.12 for this year; "/" or "-"
// may stand for the dots) or picked from a calendar that opens at the field's day or today.
// An empty field is empty and date() is null. Text that is no day is refused when the field is
// left or Enter is pressed: the message goes through the prompter (when one is set), the field
// shows its last day again and keeps the focus, so a wrong entry never turns into "no date".
#include <QDate>
#include <QLineEdit>
#include <QPointer>
#include <functional>
#include <optional>

class QAction;
class QCalendarWidget;
class QFrame;

namespace kalvo {
class Prompter;
}

namespace kalvo::ui {

class DateEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DateEdit(QWidget* parent = nullptr);

    static const QString& invalidMessage();
    // The day `text` names, an invalid QDate for empty text, nullopt for text that is no day.
    // A two-digit year is 20yy; a day without a year is in `today`'s year.
    static std::optional<QDate> parse(const QString& text, const QDate& today);

    QDate date() const { return m_date; } // null when empty
    void setDate(const QDate& day);       // null: empty; does not emit dateChanged
    // Takes the typed text: true when it names a day or is empty; otherwise refuses it as above.
    bool commit();

    void setPrompter(Prompter* prompter) { m_prompter = prompter; }
    // Where "today" comes from (the session's clock in the program); the system date otherwise.
    void setToday(std::function<QDate()> today) { m_today = std::move(today); }
    QDate today() const;

    // The calendar drop-down (also the button beside the text); null while it is closed.
    void showCalendar();
    QCalendarWidget* calendar() const;

Q_SIGNALS:
    void dateChanged(const QDate& day); // a day typed and committed, or picked

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showDate();
    void accept(const QDate& day);

    QDate m_date;
    QAction* m_drop = nullptr;
    QPointer<QFrame> m_popup;
    QCalendarWidget* m_calendar = nullptr;
    Prompter* m_prompter = nullptr;
    std::function<QDate()> m_today;
    bool m_refusing = false;
};

} // namespace kalvo::ui
