#pragma once
// BoundCurrencyEdit: a money editor bound to a field (cxDBCurrencyEdit). A BoundLineEdit that
// shows "1.234,56 TL" while it has no focus and the plain number while it is typed into.
#include "ui/BoundLineEdit.h"

namespace kalvo::ui {

class BoundCurrencyEdit : public BoundLineEdit {
    Q_OBJECT
public:
    BoundCurrencyEdit(DataSource& source, const QString& field, QWidget* parent = nullptr);
};

} // namespace kalvo::ui
