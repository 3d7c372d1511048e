/*
 * Turns dates into text by the separator, order and padding fields of a DateForm.
 */
#include "app/DateForm.h"

namespace kalvo {

QString DateForm::formatDate(const QDate& d) const {
    if (!d.isValid()) {
        return {};
    }
    const QString sep(separator);
    const QString dd = QString::number(d.day()).rightJustified(padded ? 2 : 1, u'0');
    const QString mm = QString::number(d.month()).rightJustified(padded ? 2 : 1, u'0');
    const QString yyyy = QString::number(d.year()).rightJustified(4, u'0');
    // Example for 7 March 2018: display() gives "07.03.2018" and statement() gives "2018-3-7".
    return yearFirst ? yyyy + sep + mm + sep + dd : dd + sep + mm + sep + yyyy;
}

QString DateForm::formatDateTime(const QDateTime& dt) const {
    // An invalid date gives an empty date part, so only a blank and the time are left.
    return formatDate(dt.date()) + u' ' + dt.time().toString(QStringLiteral("HH:mm:ss"));
}

} // namespace kalvo
