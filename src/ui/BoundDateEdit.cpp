#include "ui/BoundDateEdit.h"

#include "ui/FieldLink.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace kalvo::ui {

namespace {
// The first day the editor offers stands for "no date" and is shown blank.
const QDate kBlankDay(1899, 12, 30);
} // namespace

BoundDateEdit::BoundDateEdit(DataSource& source, const QString& field, QWidget* parent)
    : QDateEdit(parent), m_link(new FieldLink(source, field, this)) {
    setDisplayFormat(u"dd.MM.yyyy"_s);
    setCalendarPopup(true);
    setMinimumDate(kBlankDay);
    setSpecialValueText(u" "_s);
    connect(m_link, &FieldLink::refresh, this, &BoundDateEdit::showValue);
    connect(this, &QDateEdit::dateChanged, this, &BoundDateEdit::changed);
    showValue();
}

void BoundDateEdit::showValue() {
    const QVariant v = m_link->value();
    const QDate shown = v.isNull() ? kBlankDay : v.toDateTime().date();
    m_showing = true;
    setDate(shown.isValid() ? shown : kBlankDay);
    m_showing = false;
    setReadOnly(!m_link->canModify());
}

void BoundDateEdit::changed(const QDate& date) {
    if (m_showing) {
        return;
    }
    QVariant value;
    if (date.isValid() && date != kBlankDay) {
        const QVariant old = m_link->value();
        const QTime time = old.isNull() ? QTime(0, 0) : old.toDateTime().time();
        value = QDateTime(date, time.isValid() ? time : QTime(0, 0));
    }
    if (!m_link->write(value)) {
        showValue();
    }
}

} // namespace kalvo::ui
