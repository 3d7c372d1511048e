#pragma once
// The application-wide date display form. Statements and reports switch it; whichever set it
// last decides how dates are shown and stamped.
#include <QDate>
#include <QDateTime>
#include <QString>

namespace kalvo {

struct DateForm {
    QChar separator = u'.';
    bool yearFirst = false; // "yyyy.mm.dd" instead of "dd.mm.yyyy"
    bool padded = true;     // day and month with two digits ("07"), or as few as they need ("7")

    QString formatDate(const QDate& d) const;
    QString formatDateTime(const QDateTime& dt) const; // date, a blank, HH:mm:ss
    static DateForm display() { return {}; }           // dd.mm.yyyy
    static DateForm report() { return {u'.', true}; }  // yyyy.mm.dd
    // The form slip and collection saves switch to while they build their stamps: 2018-3-7.
    static DateForm statement() { return {u'-', true, false}; }
};

} // namespace kalvo
