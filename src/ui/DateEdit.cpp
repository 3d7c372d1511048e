/*
 * Implements a date line edit that keeps its committed day in m_date and shows it as dd.MM.yyyy.
 * Typed text is read by parse() when the field loses focus or Enter is pressed. commit() then
 * stores the day through accept(), which emits dateChanged only on a real change, or it refuses
 * the text, shows the last day again and pulls the focus back. The calendar popup is built on
 * demand, opens at the typed day and writes the picked day through the same accept(). today()
 * supplies the year for short entries and the calendar's fallback day, from an injected clock when
 * one is set.
 */
#include "ui/DateEdit.h"

#include "base/Prompter.h"

#include <QAction>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kalvo::ui {

namespace {

// Also the output form of showDate(); with its dots it is exactly ten characters, the limit the
// constructor sets.
const QString kShownForm = u"dd.MM.yyyy"_s;

// A small calendar sheet for the drop-down button, drawn so that no icon theme is needed.
QIcon calendarIcon(const QPalette& palette) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(palette.color(QPalette::Text));
    p.drawRect(1, 2, 13, 12);
    p.fillRect(2, 3, 12, 3, palette.color(QPalette::Highlight));
    // Two rows (y 8 and 11) of three dots (x 3, 6, 9) stand for the day grid under the highlighted
    // header band.
    for (int y = 8; y <= 12; y += 3) {
        for (int x = 3; x <= 11; x += 3) {
            p.drawPoint(x, y);
        }
    }
    return QIcon(pixmap);
}

std::optional<int> number(const QString& digits) {
    bool ok = false;
    const int n = digits.toInt(&ok);
    return ok ? std::optional(n) : std::nullopt;
}

// Two digits are this century's years; four are written out; anything else is no year.
std::optional<int> fullYear(const QString& digits) {
    if (digits.size() == 2) {
        // Callers pass only digits here, so the dereference holds: "26" gives 2026.
        return 2000 + *number(digits);
    }
    // An empty optional never compares as at least 1900, so "1899" and text that is no number give
    // no year.
    if (digits.size() == 4 && number(digits) >= 1900) {
        return number(digits);
    }
    return std::nullopt;
}

std::optional<QDate> day(int d, int m, std::optional<int> y) {
    // QDate(y, m, d) is invalid for impossible days such as 31.02, which then becomes nullopt, as
    // does a missing year.
    const QDate date = y ? QDate(*y, m, d) : QDate();
    return date.isValid() ? std::optional(date) : std::nullopt;
}

} // namespace

const QString& DateEdit::invalidMessage() {
    static const QString text = u"Geçersiz tarih. Gün.ay.yıl yazınız (örnek: 05.12.2026)."_s;
    return text;
}

std::optional<QDate> DateEdit::parse(const QString& typed, const QDate& today) {
    const QString text = typed.trimmed();
    // Empty text is a valid answer meaning "no date", kept distinct from nullopt.
    if (text.isEmpty()) {
        return QDate();
    }
    static const QRegularExpression digitsOnly(u"^\\d+$"_s);
    // The third part may be empty, so "5.12." counts as a day in today's year.
    static const QRegularExpression separated(u"^(\\d{1,4})[./-](\\d{1,2})(?:[./-](\\d{0,4}))?$"_s);
    if (digitsOnly.match(text).hasMatch()) {
        // Typed without separators: ddMM, ddMMyy or ddMMyyyy.
        if (text.size() != 4 && text.size() != 6 && text.size() != 8) {
            return std::nullopt;
        }
        // Example: "051226" takes the year 2026 from "26", then day 05 and month 12.
        const std::optional<int> year =
            text.size() == 4 ? std::optional(today.year()) : fullYear(text.mid(4));
        return day(*number(text.left(2)), *number(text.mid(2, 2)), year);
    }
    const QRegularExpressionMatch m = separated.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const QString first = m.captured(1), second = m.captured(2), third = m.captured(3);
    if (first.size() == 4) { // 2026-12-05, as the command line and exports write it
        // Year-first needs all three parts; the third is then the day and the second the month.
        return third.isEmpty() ? std::nullopt : day(*number(third), *number(second), fullYear(first));
    }
    // A leading part of three digits fits no form.
    if (first.size() > 2) {
        return std::nullopt;
    }
    // A third part of one or three digits gives no year and so no day.
    const std::optional<int> year = third.isEmpty() ? std::optional(today.year()) : fullYear(third);
    return day(*number(first), *number(second), year);
}

DateEdit::DateEdit(QWidget* parent) : QLineEdit(parent) {
    setMaxLength(10); // the longest form, 05.12.2026
    setPlaceholderText(u"gg.aa.yyyy"_s);
    // The trailing action is the drop-down button; triggering it opens the same popup as F4.
    m_drop = addAction(calendarIcon(palette()), QLineEdit::TrailingPosition);
    m_drop->setObjectName(u"takvim"_s);
    m_drop->setToolTip(u"Takvim (F4)"_s);
    connect(m_drop, &QAction::triggered, this, &DateEdit::showCalendar);
}

QDate DateEdit::today() const {
    return m_today ? m_today() : QDate::currentDate();
}

void DateEdit::setDate(const QDate& day) {
    // Any invalid day is stored as the null QDate, so accept() sees every empty value as the same
    // one.
    m_date = day.isValid() ? day : QDate();
    showDate();
}

void DateEdit::showDate() {
    setText(m_date.isValid() ? m_date.toString(kShownForm) : QString());
}

void DateEdit::accept(const QDate& day) {
    // Compared before setDate() overwrites m_date.
    const bool changed = day != m_date;
    setDate(day);
    if (changed) {
        Q_EMIT dateChanged(m_date);
    }
}

bool DateEdit::commit() {
    // A commit reached again while a refusal is running, such as from a focus-out during the
    // message, returns at once; a read-only field has nothing to take.
    if (m_refusing || isReadOnly()) {
        return true;
    }
    if (const std::optional<QDate> typed = parse(text(), today())) {
        accept(*typed);
        return true;
    }
    m_refusing = true;
    if (m_prompter) {
        m_prompter->message(invalidMessage());
    }
    // The rejected text is replaced by the last committed day and selected so it can be typed
    // over.
    showDate();
    selectAll();
    m_refusing = false;
    // Back to the field once the focus change that found the fault is over.
    QTimer::singleShot(0, this, [this] {
        setFocus(Qt::OtherFocusReason);
        selectAll();
    });
    return false;
}

void DateEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Opening the calendar moves the focus with PopupFocusReason; committing then would judge
    // half-typed text, which the popup uses as its start day instead.
    if (event->reason() != Qt::PopupFocusReason) {
        commit();
    }
}

void DateEdit::keyPressEvent(QKeyEvent* event) {
    const bool altDown = event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier);
    if ((event->key() == Qt::Key_F4 || altDown) && !isReadOnly()) {
        showCalendar();
        return;
    }
    // Enter commits, but the key still reaches QLineEdit, so its own Enter handling runs after the
    // commit.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        commit();
    }
    QLineEdit::keyPressEvent(event);
}

QCalendarWidget* DateEdit::calendar() const {
    // The QPointer clears when the popup deletes itself on close, so a stale m_calendar is never
    // returned.
    return m_popup && m_popup->isVisible() ? m_calendar : nullptr;
}

void DateEdit::showCalendar() {
    if (isReadOnly() || calendar()) {
        return;
    }
    const std::optional<QDate> typed = parse(text(), today());
    // Start day: the typed text if it parses to a day, else the stored day, else today; typing
    // "5.12" opens on 5 December of today's year.
    const QDate start = typed && typed->isValid() ? *typed : m_date.isValid() ? m_date : today();
    auto* popup = new QFrame(this, Qt::Popup);
    m_popup = popup;
    // Deletion on close also destroys m_calendar, which is the popup's child.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(1, 1, 1, 1);
    m_calendar = new QCalendarWidget(popup);
    m_calendar->setObjectName(u"takvim"_s);
    m_calendar->setGridVisible(true);
    m_calendar->setSelectedDate(start);
    layout->addWidget(m_calendar);
    auto pick = [this, popup](const QDate& day) {
        accept(day);
        popup->close();
        // The focus goes back to the edit once the popup is closed.
        setFocus(Qt::PopupFocusReason);
    };
    connect(m_calendar, &QCalendarWidget::clicked, this, pick);
    // clicked covers mouse picks and activated covers Enter or a double-click; both go through
    // accept().
    connect(m_calendar, &QCalendarWidget::activated, this, pick);
    popup->adjustSize();
    popup->move(mapToGlobal(QPoint(0, height())));
    popup->show();
    m_calendar->setFocus(Qt::PopupFocusReason);
}

} // namespace kalvo::ui
