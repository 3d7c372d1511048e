#pragma once
// BoundLineEdit: a one-line editor bound to a field of a DataSource (cxDBTextEdit). Shows the
// current row's value and follows scrolling; what the user types goes to the dataset at once
// (Dataset::setField), starting an edit only when the source allows automatic editing.
//
// - Text fields: at most the column's width; an emptied field becomes null.
// - Number fields: only digits, sign and the Turkish marks are accepted; the value is read the
//   Turkish way ("1.234,5"). While the editor has no focus it shows the display format (see
//   DisplayFormat; "" by default), while it has the focus the plain number ("1234,5").
// - Read-only whenever FieldLink::canModify() says the value cannot change now.
//
//   auto* name = new ui::BoundLineEdit(*source, u"StkAciklama"_s, panel);
//   name->setObjectName(u"cxDBTextEdit2"_s);
#include "ui/DisplayFormat.h"

#include <QLineEdit>
#include <QVariant>
#include <optional>

namespace kalvo::ui {

class DataSource;
class FieldLink;

class BoundLineEdit : public QLineEdit {
    Q_OBJECT
public:
    BoundLineEdit(DataSource& source, const QString& field, QWidget* parent = nullptr);

    FieldLink& link() const { return *m_link; }
    void setDisplayFormat(const QString& format);
    const DisplayFormat& displayFormat() const { return m_format; }

    // Shows the field's value again (the link calls it; a window rarely needs to).
    void showValue();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool isNumeric() const;
    // The typed text as a field value; nullopt when it is not one.
    std::optional<QVariant> parse(const QString& text) const;
    QString editText(const QVariant& value) const;
    void typed(const QString& text);

    FieldLink* m_link;
    DisplayFormat m_format;
};

} // namespace kalvo::ui
