/*
 * A BoundLineEdit preset for money. The text is right-aligned, and the "currency" display format
 * is used while the editor has no focus.
 */
#include "ui/BoundCurrencyEdit.h"

using namespace Qt::StringLiterals;

namespace kalvo::ui {

BoundCurrencyEdit::BoundCurrencyEdit(DataSource& source, const QString& field, QWidget* parent)
    : BoundLineEdit(source, field, parent) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setDisplayFormat(u"currency"_s);
}

} // namespace kalvo::ui
