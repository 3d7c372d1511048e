#pragma once
// BoundLookupCombo: a drop-down that offers the rows of another dataset (cxDBLookupComboBox),
// e.g. the transaction types, groups or ASG names. The list shows listField of every row and
// follows that dataset at once (a row added in the definition window is offered immediately);
// opening the drop-down reads the list's rows again, so rows another workstation added are
// offered too.
// Picking an item makes its row the list dataset's current row, so the caller can read other
// fields of the chosen row from there.
//
// Bound (bind()): shows the field's value and writes the picked row's keyField into the field;
// a value the list no longer holds is still shown (greyed). Picking is refused while
// FieldLink::canModify() is false. Unbound: a filter picker; keyValue() is the picked key.
//
//   auto* type = new ui::BoundLookupCombo(session.transactionTypes(), u"CariIslem"_s, u"CariIslem"_s, this);
//   type->bind(*source, u"IslemTuru"_s);
#include "db/Dataset.h"

#include <QComboBox>
#include <QPointer>
#include <QVariant>

namespace kalvo::ui {

class DataSource;
class DatasetColumnModel;
class FieldLink;

class BoundLookupCombo : public QComboBox {
    Q_OBJECT
public:
    BoundLookupCombo(db::Dataset& list, const QString& keyField, const QString& listField,
                     QWidget* parent = nullptr);

    void bind(DataSource& source, const QString& field);
    FieldLink* link() const { return m_link; } // null when unbound

    db::Dataset* listDataset() const { return m_list.data(); }
    // The key shown: the bound field's value, or the unbound picker's choice (null for none).
    QVariant keyValue() const;
    // Unbound: shows the row with this key (null: none). Bound pickers show their field.
    void setKeyValue(const QVariant& key);
    // Picks a list row as the user would (bound: writes its key). False when refused.
    bool pick(int row);

    void showValue();
    void showPopup() override;

Q_SIGNALS:
    void picked(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    bool canPick() const;
    int rowOfKey(const QVariant& key) const;

    QPointer<db::Dataset> m_list;
    QString m_keyField;
    QString m_listField;
    DatasetColumnModel* m_model;
    FieldLink* m_link = nullptr;
    QVariant m_key; // unbound choice
};

} // namespace kalvo::ui
