/*
 * Shows one named field of a db::Dataset as a one-column list model. The constructor ties the
 * model to the dataset's signals: an insert or remove changes the count the views know by one row,
 * a change emits dataChanged for that row, and a reset or close counts the rows again from the
 * dataset (zero when it is closed). data answers the display and edit roles with the field's value
 * as text.
 */
#include "ui/DatasetColumnModel.h"

#include "db/Dataset.h"

namespace kalvo::ui {

DatasetColumnModel::DatasetColumnModel(db::Dataset& dataset, QString field, QObject* parent)
    : QAbstractListModel(parent), m_dataset(&dataset), m_field(std::move(field)) {
    connect(&dataset, &db::Dataset::reset, this, &DatasetColumnModel::resetAll);
    connect(&dataset, &db::Dataset::closed, this, &DatasetColumnModel::resetAll);
    connect(&dataset, &db::Dataset::rowInserted, this, &DatasetColumnModel::inserted);
    connect(&dataset, &db::Dataset::rowRemoved, this, &DatasetColumnModel::removed);
    connect(&dataset, &db::Dataset::rowChanged, this, &DatasetColumnModel::changed);
    m_rows = dataset.isOpen() ? dataset.rowCount() : 0;
}

int DatasetColumnModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

QVariant DatasetColumnModel::data(const QModelIndex& index, int role) const {
    // Rows are checked against m_rows, the count the views were told, not the dataset's own count;
    // a destroyed dataset leaves the QPointer null and every cell empty.
    if (!m_dataset || !index.isValid() || index.row() >= m_rows ||
        (role != Qt::DisplayRole && role != Qt::EditRole)) {
        return {};
    }
    return m_dataset->value(index.row(), m_field).toString();
}

// The dataset reports a change after making it; the model's count is kept apart so that the
// views are told about each change in order.
void DatasetColumnModel::inserted(int row) {
    beginInsertRows({}, row, row);
    ++m_rows;
    endInsertRows();
}

void DatasetColumnModel::removed(int row) {
    beginRemoveRows({}, row, row);
    --m_rows;
    endRemoveRows();
}

void DatasetColumnModel::changed(int row) {
    const QModelIndex i = index(row);
    Q_EMIT dataChanged(i, i);
}

void DatasetColumnModel::resetAll() {
    beginResetModel();
    // A closed or destroyed dataset gives an empty list, not a stale count.
    m_rows = m_dataset && m_dataset->isOpen() ? m_dataset->rowCount() : 0;
    endResetModel();
}

} // namespace kalvo::ui
