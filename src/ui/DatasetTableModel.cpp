/*
 * Shows a dataset as a Qt table model in which each GridColumn maps to one dataset field.
 * setDataset and setColumns reset the model and call resolveFields, which caches per column the
 * field index, value kind, money flag, schema width and whether the field is the key or
 * calculated. data, flags and setData work from these caches. The dataset's row signals are
 * applied one row at a time only while its row count agrees with the model's, and otherwise with a
 * full reset. Cell values are read only when a view asks for them, and dataset errors come out
 * through errorOccurred.
 */
#include "ui/DatasetTableModel.h"

#include "base/Error.h"
#include "db/Dataset.h"
#include "db/Schema.h"

#include <QTimer>

using namespace Qt::StringLiterals;

namespace kalvo::ui {

DatasetTableModel::DatasetTableModel(const DateForm& dates, QObject* parent)
    : QAbstractTableModel(parent), m_dates(dates) {}

void DatasetTableModel::setDataset(db::Dataset* dataset) {
    // The connections to a previous dataset are dropped first, so its signals no longer reach this
    // model once another dataset is set.
    for (const auto& c : m_connections) {
        disconnect(c);
    }
    m_connections.clear();
    beginResetModel();
    m_dataset = dataset;
    if (dataset) {
        // When the dataset is destroyed the model resets to zero rows, so views stop asking for
        // its cells.
        m_connections << connect(dataset, &QObject::destroyed, this,
                                 [this] {
                                     beginResetModel();
                                     m_rows = 0;
                                     endResetModel();
                                 })
                      << connect(dataset, &db::Dataset::reset, this, &DatasetTableModel::datasetReset)
                      << connect(dataset, &db::Dataset::rowInserted, this, &DatasetTableModel::rowInserted)
                      << connect(dataset, &db::Dataset::rowRemoved, this, &DatasetTableModel::rowRemoved)
                      << connect(dataset, &db::Dataset::rowChanged, this, &DatasetTableModel::rowChanged)
                      << connect(dataset, &db::Dataset::stateChanged, this, &DatasetTableModel::stateChanged);
    }
    resolveFields();
    m_rows = dataset ? dataset->rowCount() : 0;
    endResetModel();
}

void DatasetTableModel::setColumns(const QVector<GridColumn>& columns) {
    beginResetModel();
    m_columns = columns;
    m_formats.clear();
    for (const GridColumn& c : columns) {
        m_formats << DisplayFormat(c.format);
    }
    resolveFields();
    m_rows = m_dataset ? m_dataset->rowCount() : 0;
    endResetModel();
}

void DatasetTableModel::resolveFields() {
    const auto n = m_columns.size();
    // Every cache is refilled with neutral defaults (no field, Text, not money, width 0, editable)
    // so a column the dataset lacks still has entries.
    m_fields.fill(-1, n);
    m_kinds.fill(ValueKind::Text, n);
    m_money.fill(false, n);
    m_widths.fill(0, n);
    m_keyOrCalculated.fill(false, n);
    if (!m_dataset) {
        return;
    }
    const db::Table* table = db::Schema::table(m_dataset->tableName());
    for (qsizetype c = 0; c < n; ++c) {
        const int f = m_dataset->fieldIndex(m_columns[c].field);
        m_fields[c] = f;
        // A column with no field in the dataset takes its type from the schema by column name.
        const auto type = f >= 0 ? m_dataset->fieldType(f) : db::Schema::typeOfColumn(m_columns[c].field);
        if (type) {
            switch (*type) {
            case db::ColumnType::Identity:
            case db::ColumnType::Int:
            case db::ColumnType::Float:
                m_kinds[c] = ValueKind::Number;
                break;
            case db::ColumnType::Money:
                m_kinds[c] = ValueKind::Number;
                m_money[c] = true;
                break;
            case db::ColumnType::DateTime:
                m_kinds[c] = ValueKind::Date;
                break;
            case db::ColumnType::Bit:
                m_kinds[c] = ValueKind::Bit;
                break;
            case db::ColumnType::Text:
            case db::ColumnType::WideFixedText:
            case db::ColumnType::Binary:
                break;
            }
        } else if (m_formats[c].isNumeric()) {
            m_kinds[c] = ValueKind::Number;
        }
        if (table) {
            if (const db::Column* col = table->column(m_columns[c].field)) {
                m_widths[c] = col->width;
            }
        }
        // The key flag is set only for a field the dataset has, so a column without a field is
        // never marked key or calculated here.
        m_keyOrCalculated[c] =
            f >= 0 && (m_dataset->isCalculated(f) ||
                       m_dataset->fieldName(f).compare(m_dataset->keyField(), Qt::CaseInsensitive) == 0);
    }
}

int DatasetTableModel::columnOf(const QString& field) const {
    for (qsizetype c = 0; c < m_columns.size(); ++c) {
        if (m_columns[c].field.compare(field, Qt::CaseInsensitive) == 0) {
            return static_cast<int>(c);
        }
    }
    return -1;
}

int DatasetTableModel::fieldIndex(int column) const {
    return m_fields.value(column, -1);
}

DatasetTableModel::ValueKind DatasetTableModel::valueKind(int column) const {
    return m_kinds.value(column, ValueKind::Text);
}

bool DatasetTableModel::isMoneyColumn(int column) const {
    return m_money.value(column, false);
}

int DatasetTableModel::maxLength(int column) const {
    return m_widths.value(column, 0);
}

void DatasetTableModel::setEditable(bool editable) {
    m_editable = editable;
}

// --- following the dataset ----------------------------------------------------------------

void DatasetTableModel::datasetReset() {
    beginResetModel();
    resolveFields(); // the fields are known only once the dataset has opened
    m_rows = m_dataset ? m_dataset->rowCount() : 0;
    endResetModel();
}

void DatasetTableModel::rowInserted(int row) {
    const int now = m_dataset ? m_dataset->rowCount() : 0;
    // Example: with m_rows 10 the dataset must now report 11 and the row must lie in 0..10 (10
    // appends). A count of 12, or a row of 11, means the model is out of step, so it resets
    // instead.
    if (now != m_rows + 1 || row < 0 || row > m_rows) {
        datasetReset();
        return;
    }
    beginInsertRows({}, row, row);
    m_rows = now;
    endInsertRows();
}

void DatasetTableModel::rowRemoved(int row) {
    const int now = m_dataset ? m_dataset->rowCount() : 0;
    // The same check for a removal: with m_rows 10 the new count must be 9 and the row 0..9.
    if (now != m_rows - 1 || row < 0 || row >= m_rows) {
        datasetReset();
        return;
    }
    beginRemoveRows({}, row, row);
    m_rows = now;
    endRemoveRows();
}

void DatasetTableModel::rowChanged(int row) {
    if (row >= 0 && row < m_rows && !m_columns.isEmpty()) {
        // The whole row is reported as changed, from the first column to the last.
        Q_EMIT dataChanged(index(row, 0), index(row, static_cast<int>(m_columns.size()) - 1));
    }
}

// --- values -----------------------------------------------------------------------------

QVariant DatasetTableModel::value(int row, int column) const {
    const int f = fieldIndex(column);
    // Both counts are checked because m_rows can briefly differ from the dataset's count between a
    // change and its signal.
    if (!m_dataset || f < 0 || row < 0 || row >= m_rows || row >= m_dataset->rowCount()) {
        return {};
    }
    try {
        return m_dataset->value(row, f); // may read a page
    } catch (const Error& e) {
        // Views ask while painting: report once, after the paint, and show the cell empty.
        if (!m_errorPending) {
            m_errorPending = true;
            QTimer::singleShot(0, const_cast<DatasetTableModel*>(this), [this, message = e.message()] {
                m_errorPending = false;
                Q_EMIT const_cast<DatasetTableModel*>(this)->errorOccurred(message);
            });
        }
        return {};
    }
}

QString DatasetTableModel::textOf(int column, const QVariant& value) const {
    return m_formats.value(column).format(value, m_dates);
}

QString DatasetTableModel::text(int row, int column) const {
    return textOf(column, value(row, column));
}

int DatasetTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int DatasetTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant DatasetTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    const int c = index.column();
    switch (role) {
    case Qt::DisplayRole:
        // A Bit column gives no display text, so only its check box is drawn.
        return valueKind(c) == ValueKind::Bit ? QVariant() : QVariant(text(index.row(), c));
    case Qt::EditRole:
        return value(index.row(), c);
    case Qt::CheckStateRole:
        if (valueKind(c) == ValueKind::Bit) {
            return value(index.row(), c).toBool() ? Qt::Checked : Qt::Unchecked;
        }
        return {};
    case Qt::TextAlignmentRole: {
        const Qt::Alignment a = m_columns[c].alignment;
        // An alignment given without a vertical part gets AlignVCenter added: AlignRight becomes
        // AlignRight | AlignVCenter.
        if (a) {
            return QVariant::fromValue(a |
                                       ((a & Qt::AlignVertical_Mask) ? Qt::Alignment() : Qt::AlignVCenter));
        }
        const bool right = valueKind(c) == ValueKind::Number || m_formats[c].isNumeric();
        return QVariant::fromValue((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    case Qt::BackgroundRole:
        return m_columns[c].background.isValid() ? QVariant(m_columns[c].background) : QVariant();
    default:
        return {};
    }
}

QVariant DatasetTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && section >= 0 && section < m_columns.size()) {
        if (role == Qt::DisplayRole) {
            return m_columns[section].caption;
        }
        if (role == Qt::TextAlignmentRole) {
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
    return {};
}

Qt::ItemFlags DatasetTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const int c = index.column();
    // A cell is editable only while the model is editable, the dataset is not read-only, the
    // column has a field, is not marked readOnly and is neither key nor calculated. A Bit cell
    // becomes checkable rather than text-editable.
    if (m_editable && m_dataset && !m_dataset->isReadOnly() && fieldIndex(c) >= 0 && !m_columns[c].readOnly &&
        !m_keyOrCalculated.value(c)) {
        f |= valueKind(c) == ValueKind::Bit ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    }
    return f;
}

bool DatasetTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || !m_dataset || !(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable))) {
        return false;
    }
    if (index.row() >= m_dataset->rowCount()) {
        return false; // a row on its way out (the view commits an open editor while it goes)
    }
    const int c = index.column();
    QVariant v = value;
    if (role == Qt::CheckStateRole) {
        // A check state is turned into a bool, so a checked box stores true.
        v = QVariant(value.toInt() == Qt::Checked);
    } else if (role != Qt::EditRole) {
        return false;
    }
    try {
        // The edited row becomes the dataset's current row before setField. Leaving another row
        // this way may post it, and an error that throws is reported below.
        if (m_dataset->currentRow() != index.row()) {
            m_dataset->setCurrentRow(index.row());
        }
        const QVariant old = m_dataset->value(index.row(), fieldIndex(c));
        // The value and its nullness must both match, so a null cell and a non-null value count as
        // different even where == would call them equal.
        if (old == v && old.isNull() == v.isNull()) {
            return true; // an unchanged cell does not put the row in edit
        }
        m_dataset->setField(fieldIndex(c), v);
    } catch (const Error& e) {
        // A dataset error is emitted instead of being thrown into Qt. Returning false tells the
        // view that the edit did not take.
        Q_EMIT errorOccurred(e.message());
        return false;
    }
    // cellEdited is emitted only after setField has succeeded.
    Q_EMIT cellEdited(index.row(), m_columns[c].field);
    return true;
}

} // namespace kalvo::ui
