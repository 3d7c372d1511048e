#pragma once
// A form of writing dates: the program's display form (dd.mm.yyyy, the session's for the whole
// run, in windows, grids and record stamps) and the form slip and collection lines are stamped
// with. Reports print dates with their templates' own formats.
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
    // The form slip and collection saves switch to while they build their stamps: 2018-3-7.
    static DateForm statement() { return {u'-', true, false}; }
};

} // namespace kalvo
