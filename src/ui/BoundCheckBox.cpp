/*
 * Mirrors a field in a check box through a FieldLink. Refresh redraws the box from the field, and
 * a click writes the new state first, so the box toggles only if the write succeeds.
 */
#include "ui/BoundCheckBox.h"

#include "ui/FieldLink.h"

namespace kalvo::ui {

BoundCheckBox::BoundCheckBox(DataSource& source, const QString& field, const QString& text, QWidget* parent)
    : QCheckBox(text, parent), m_link(new FieldLink(source, field, this)) {
    connect(m_link, &FieldLink::refresh, this, &BoundCheckBox::showValue);
    showValue();
}

void BoundCheckBox::showValue() {
    // A null value converts to false, so a null field shows unchecked.
    setChecked(m_link->value().toBool());
}

void BoundCheckBox::nextCheckState() {
    if (!m_link->write(!isChecked())) {
        return;
    }
    QCheckBox::nextCheckState();
}

} // namespace kalvo::ui
