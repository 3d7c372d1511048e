#pragma once
// DatasetTableModel: a db::Dataset as a Qt table model, one model column per GridColumn.
// Values are asked of the dataset only for the rows a view shows, so a paged dataset reads its
// pages lazily. It follows the dataset's reset, rowInserted, rowRemoved, rowChanged and state
// changes. Display text comes from the column's DisplayFormat (Turkish locale, the session's
// date form); editing a cell makes its row the dataset's current row and calls setField, and
// an error from the dataset is reported through errorOccurred rather than thrown into Qt.
#include "app/DateForm.h"
#include "db/Dataset.h"
#include "ui/DisplayFormat.h"
#include "ui/GridColumn.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QVector>

namespace kalvo::ui {

class DatasetTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class ValueKind { Text, Number, Date, Bit };

    DatasetTableModel(const DateForm& dates, QObject* parent = nullptr);

    void setDataset(db::Dataset* dataset);
    db::Dataset* dataset() const { return m_dataset; }
    void setColumns(const QVector<GridColumn>& columns);
    const QVector<GridColumn>& columns() const { return m_columns; }
    const GridColumn& column(int c) const { return m_columns.at(c); }
    const DisplayFormat& format(int c) const { return m_formats.at(c); }
    int columnOf(const QString& field) const;
    int fieldIndex(int column) const; // the dataset's field index, -1 when it has no such field
    ValueKind valueKind(int column) const;
    bool isMoneyColumn(int column) const;
    int maxLength(int column) const; // text width from the schema, 0 when unknown
    void setEditable(bool editable);
    bool isEditable() const { return m_editable; }

    QVariant value(int row, int column) const;
    QString text(int row, int column) const; // as shown
    QString textOf(int column, const QVariant& value) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

Q_SIGNALS:
    void errorOccurred(const QString& message);
    void cellEdited(int row, const QString& field);
    void stateChanged(); // the dataset went to browse, edit or insert

private:
    void resolveFields();
    void datasetReset();
    void rowInserted(int row);
    void rowRemoved(int row);
    void rowChanged(int row);

    const DateForm& m_dates;
    QPointer<db::Dataset> m_dataset;
    QVector<GridColumn> m_columns;
    QVector<DisplayFormat> m_formats;
    QVector<int> m_fields;
    QVector<ValueKind> m_kinds;
    QVector<bool> m_money;
    QVector<int> m_widths;
    QVector<bool> m_keyOrCalculated;
    int m_rows = 0;
    bool m_editable = false;
    mutable bool m_errorPending = false;
    QVector<QMetaObject::Connection> m_connections;
};

} // namespace kalvo::ui
