#pragma once
// BoundCheckBox: a check box bound to a bit field (cxDBCheckBox); null shows unchecked. A click
// writes the new state; it does not toggle while FieldLink::canModify() is false.
#include <QCheckBox>

namespace kalvo::ui {

class DataSource;
class FieldLink;

class BoundCheckBox : public QCheckBox {
    Q_OBJECT
public:
    BoundCheckBox(DataSource& source, const QString& field, const QString& text, QWidget* parent = nullptr);
    FieldLink& link() const { return *m_link; }
    void showValue();

protected:
    void nextCheckState() override;

private:
    FieldLink* m_link;
};

} // namespace kalvo::ui
