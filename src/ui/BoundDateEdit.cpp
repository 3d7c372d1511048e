/*
 * Connects a DateEdit to a date-time field through a FieldLink. Refresh shows the field's date, or
 * an empty date for null. Each dateChanged writes back a QDateTime built from the new day and the
 * field's old time of day.
 */
#include "ui/BoundDateEdit.h"

#include "ui/FieldLink.h"

#include <QDateTime>

namespace kalvo::ui {

BoundDateEdit::BoundDateEdit(DataSource& source, const QString& field, QWidget* parent)
    : DateEdit(parent), m_link(new FieldLink(source, field, this)) {
    connect(m_link, &FieldLink::refresh, this, &BoundDateEdit::showValue);
    connect(this, &DateEdit::dateChanged, this, &BoundDateEdit::changed);
    showValue();
}

void BoundDateEdit::showValue() {
    const QVariant v = m_link->value();
    setDate(v.isNull() ? QDate() : v.toDateTime().date());
    setReadOnly(!m_link->canModify());
}

void BoundDateEdit::changed(const QDate& date) {
    QVariant value;
    if (date.isValid()) {
        const QVariant old = m_link->value();
        // The old time is kept so that changing only the day does not reset it; a null field, or
        // one whose time is invalid, gets midnight.
        const QTime time = old.isNull() ? QTime(0, 0) : old.toDateTime().time();
        value = QDateTime(date, time.isValid() ? time : QTime(0, 0));
    }
    // An invalid date leaves value null, so clearing the date writes null; a refused write redraws
    // the old value.
    if (!m_link->write(value)) {
        showValue();
    }
}

} // namespace kalvo::ui
