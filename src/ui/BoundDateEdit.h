#pragma once
// BoundDateEdit: a date editor bound to a date-time field (cxDBDateEdit), shown as dd.MM.yyyy
// with a calendar drop-down. A null field shows blank. A changed day keeps the time of day the
// field held (midnight for a field that was null). Read-only while FieldLink::canModify() is
// false.
#include <QDateEdit>

namespace kalvo::ui {

class DataSource;
class FieldLink;

class BoundDateEdit : public QDateEdit {
    Q_OBJECT
public:
    BoundDateEdit(DataSource& source, const QString& field, QWidget* parent = nullptr);
    FieldLink& link() const { return *m_link; }
    void showValue();

private:
    void changed(const QDate& date);

    FieldLink* m_link;
    bool m_showing = false;
};

} // namespace kalvo::ui
