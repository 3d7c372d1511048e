#pragma once
// BoundDateEdit: the kit's date field (DateEdit) bound to a date-time field (cxDBDateEdit). A
// null field shows empty, and emptying the text writes null. A changed day keeps the time of day
// the field held (midnight for a field that was null). Read-only while FieldLink::canModify() is
// false.
#include "ui/DateEdit.h"

namespace kalvo::ui {

class DataSource;
class FieldLink;

class BoundDateEdit : public DateEdit {
    Q_OBJECT
public:
    BoundDateEdit(DataSource& source, const QString& field, QWidget* parent = nullptr);
    FieldLink& link() const { return *m_link; }
    void showValue();

private:
    void changed(const QDate& date);

    FieldLink* m_link;
};

} // namespace kalvo::ui
