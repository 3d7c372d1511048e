/*
 * Offers the rows of a list dataset in a combo box through a DatasetColumnModel and maps between a
 * combo row and a key value. The key comes from the FieldLink once bind() is called, and from
 * m_key before that. showValue looks up the row whose keyField equals the key and selects it; a
 * key the list does not hold is shown as placeholder text. pick moves the list's current row and
 * then writes or stores that row's key. Changes to the model and the link's refresh both run
 * showValue again.
 */
#include "ui/BoundLookupCombo.h"

#include "base/Error.h"
#include "db/Dataset.h"
#include "db/TurkishText.h"
#include "ui/DatasetColumnModel.h"
#include "ui/FieldLink.h"

#include <QKeyEvent>
#include <QWheelEvent>

namespace kalvo::ui {

BoundLookupCombo::BoundLookupCombo(db::Dataset& list, const QString& keyField, const QString& listField,
                                   QWidget* parent)
    : QComboBox(parent), m_list(&list), m_keyField(keyField), m_listField(listField),
      m_model(new DatasetColumnModel(list, listField, this)) {
    setModel(m_model);
    // The combo adjusts its current item when its model changes; put back what it should show.
    connect(m_model, &QAbstractItemModel::modelReset, this, &BoundLookupCombo::showValue);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &BoundLookupCombo::showValue);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &BoundLookupCombo::showValue);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &BoundLookupCombo::showValue);
    // activated comes only from the user. When pick refuses, showValue puts back the item that
    // matches the key.
    connect(this, &QComboBox::activated, this, [this](int row) {
        if (!pick(row)) {
            showValue();
        }
    });
    showValue();
}

void BoundLookupCombo::bind(DataSource& source, const QString& field) {
    // bind can be called again. The previous link is deleted, which also drops its connection to
    // showValue.
    delete m_link;
    m_link = new FieldLink(source, field, this);
    connect(m_link, &FieldLink::refresh, this, &BoundLookupCombo::showValue);
    showValue();
}

QVariant BoundLookupCombo::keyValue() const {
    return m_link ? m_link->value() : m_key;
}

void BoundLookupCombo::setKeyValue(const QVariant& key) {
    // A bound combo ignores this, because its key is always the field's value.
    if (!m_link) {
        m_key = key;
        showValue();
    }
}

bool BoundLookupCombo::canPick() const {
    // An unbound picker can always pick; a bound one only when the link allows a change.
    return !m_link || m_link->canModify();
}

bool BoundLookupCombo::pick(int row) {
    // m_list is a QPointer, so it becomes null once the list dataset is destroyed. Rows outside
    // the model are refused.
    if (!m_list || row < 0 || row >= m_model->rowCount() || !canPick()) {
        return false;
    }
    try {
        // The list's current row is moved before any key is written. If the move throws, a warning
        // is logged and nothing is written.
        m_list->setCurrentRow(row);
    } catch (const Error& e) {
        qWarning("%s", e.what());
        return false;
    }
    // The key is read from the chosen row by row number, not from the current record.
    const QVariant key = m_list->value(row, m_keyField);
    if (m_link) {
        // A refused write leaves the field unchanged, and the caller's activated handler redraws
        // it.
        if (!m_link->write(key)) {
            return false;
        }
    } else {
        m_key = key;
    }
    showValue();
    Q_EMIT picked(row);
    return true;
}

int BoundLookupCombo::rowOfKey(const QVariant& key) const {
    // A null key never matches, so an empty field or an unbound picker with no choice selects no
    // row.
    if (!m_list || key.isNull()) {
        return -1;
    }
    // Text keys are compared with tr::compare, so a match does not depend on plain QString
    // equality; other keys use QVariant equality. The scan is linear over the model's rows, and
    // the first match wins.
    const bool isText = key.typeId() == QMetaType::QString;
    for (int r = 0; r < m_model->rowCount(); ++r) {
        const QVariant candidate = m_list->value(r, m_keyField);
        if (isText ? tr::compare(candidate.toString(), key.toString()) == 0 : candidate == key) {
            return r;
        }
    }
    return -1;
}

void BoundLookupCombo::showValue() {
    const QVariant key = keyValue();
    const int row = rowOfKey(key);
    // A value the list does not hold (a renamed group, say) is still shown, as the placeholder.
    setPlaceholderText(row < 0 ? key.toString() : QString());
    // setCurrentIndex is called only on a change, which avoids needless currentIndexChanged
    // signals during model updates.
    if (currentIndex() != row) {
        setCurrentIndex(row);
    }
}

void BoundLookupCombo::showPopup() {
    if (!canPick()) {
        return;
    }
    // Another workstation may have added a row since the list was read; the lists are small.
    if (m_list && m_list->isOpen() && !m_list->isEditing()) {
        try {
            m_list->refresh();
        } catch (const Error& e) {
            qWarning("%s", e.what()); // the rows read before are still offered
        }
    }
    QComboBox::showPopup();
}

void BoundLookupCombo::keyPressEvent(QKeyEvent* event) {
    // Tab and Backtab still go through, so focus can leave a combo that cannot be changed.
    if (!canPick() && event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab) {
        event->ignore();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void BoundLookupCombo::wheelEvent(QWheelEvent* event) {
    if (!canPick()) {
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}

} // namespace kalvo::ui
