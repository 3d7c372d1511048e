#pragma once
// DatasetColumnModel: one field of a dataset as a list model, row for row, following the
// dataset's inserts, deletes, changes and requeries as they happen. It feeds the drop-down of
// BoundLookupCombo, so a row added to a definition list shows in every picker at once.
#include "db/Dataset.h"

#include <QAbstractListModel>
#include <QPointer>

namespace kalvo::ui {

class DatasetColumnModel : public QAbstractListModel {
    Q_OBJECT
public:
    DatasetColumnModel(db::Dataset& dataset, QString field, QObject* parent = nullptr);

    db::Dataset* dataset() const { return m_dataset.data(); }
    const QString& field() const { return m_field; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void inserted(int row);
    void removed(int row);
    void changed(int row);
    void resetAll();

    QPointer<db::Dataset> m_dataset;
    QString m_field;
    int m_rows = 0; // the count the views were last told about
};

} // namespace kalvo::ui
