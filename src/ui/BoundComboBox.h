#pragma once
// BoundComboBox: a text field with a drop-down list of suggestions (cxDBComboBox), e.g. the
// stock unit with "LT", "KG", "AD", "MT". Any text may be typed; picking an item writes its
// text. Typed text goes to the dataset at once (an emptied box becomes null). While
// FieldLink::canModify() is false the text cannot be changed and the list does not open.
//
//   auto* unit = new ui::BoundComboBox(*source, u"StkBirim"_s, panel);
//   unit->addItems({u"LT"_s, u"KG"_s, u"AD"_s, u"MT"_s});
#include <QComboBox>

namespace kalvo::ui {

class DataSource;
class FieldLink;

class BoundComboBox : public QComboBox {
    Q_OBJECT
public:
    BoundComboBox(DataSource& source, const QString& field, QWidget* parent = nullptr);
    FieldLink& link() const { return *m_link; }
    void showValue();
    void showPopup() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void typed(const QString& text);

    FieldLink* m_link;
};

} // namespace kalvo::ui
