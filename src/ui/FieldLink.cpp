/*
 * Binds one field of a DataSource's dataset to the widget that is its parent. The constructor
 * routes the source's autoEdit signal and the dataset's open, close, reset, scroll and state
 * signals into changed(), and passes row changes on only for the current row. changed() turns
 * these into refresh(), except while write() runs, so a widget is not told to redraw from its own
 * edit. Reads go straight to the dataset, and write() checks canModify() before it starts an edit.
 */
#include "ui/FieldLink.h"

#include "base/Error.h"
#include "db/Dataset.h"
#include "ui/DataSource.h"

#include <QLabel>

namespace kalvo::ui {

FieldLink::FieldLink(DataSource& source, QString field, QObject* parent)
    : QObject(parent), m_source(&source), m_field(std::move(field)) {
    // An editor's window holds the row while it is typed; a label only shows it.
    if (auto* widget = qobject_cast<QWidget*>(parent); widget && !qobject_cast<QLabel*>(widget)) {
        source.attach(widget);
    }
    connect(&source, &DataSource::autoEditChanged, this, &FieldLink::changed);
    db::Dataset* ds = source.dataset();
    // Without a dataset at this point, only the autoEdit signal is connected; dataset signals are
    // not picked up later.
    if (!ds) {
        return;
    }
    connect(ds, &db::Dataset::opened, this, &FieldLink::changed);
    connect(ds, &db::Dataset::closed, this, &FieldLink::changed);
    connect(ds, &db::Dataset::reset, this, &FieldLink::changed);
    connect(ds, &db::Dataset::afterScroll, this, &FieldLink::changed);
    connect(ds, &db::Dataset::stateChanged, this, &FieldLink::changed);
    connect(ds, &db::Dataset::rowChanged, this, &FieldLink::rowChanged);
}

db::Dataset* FieldLink::dataset() const {
    return m_source ? m_source->dataset() : nullptr;
}

bool FieldLink::isActive() const {
    const db::Dataset* ds = dataset();
    return ds && ds->isOpen() && ds->fieldIndex(m_field) >= 0;
}

QVariant FieldLink::value() const {
    return isActive() ? dataset()->field(m_field) : QVariant();
}

std::optional<db::ColumnType> FieldLink::type() const {
    if (isActive()) {
        return dataset()->fieldType(dataset()->fieldIndex(m_field));
    }
    // Without an open dataset that has the field, the type comes from the schema by column name.
    return db::Schema::typeOfColumn(m_field);
}

int FieldLink::maxLength() const {
    const db::Dataset* ds = dataset();
    const db::Table* table = ds ? db::Schema::table(ds->tableName()) : nullptr;
    const db::Column* column = table ? table->column(m_field) : nullptr;
    // 0 when there is no dataset, when its table is not in the schema or when the column is
    // absent.
    return column ? column->width : 0;
}

bool FieldLink::canModify() const {
    if (!isActive()) {
        return false;
    }
    const db::Dataset* ds = dataset();
    const int index = ds->fieldIndex(m_field);
    // A read-only dataset, a calculated field and the key field can never be typed into.
    if (ds->isReadOnly() || ds->isCalculated(index) || index == ds->fieldIndex(ds->keyField())) {
        return false;
    }
    if (ds->isEditing()) {
        return true;
    }
    // A browsed row needs autoEdit on and a current row, since write() will put it into Edit.
    return m_source->autoEdit() && ds->currentRow() >= 0;
}

bool FieldLink::write(const QVariant& value) {
    if (!canModify()) {
        return false;
    }
    db::Dataset* ds = dataset();
    // Set across edit() and setField(), so the signals they raise do not emit refresh().
    m_writing = true;
    try {
        if (!ds->isEditing()) {
            ds->edit();
        }
        ds->setField(m_field, value);
    } catch (const Error& e) {
        // The flag is cleared on failure too; the error is logged and the caller should show
        // value() again.
        m_writing = false;
        qWarning("%s", e.what());
        return false;
    }
    m_writing = false;
    return true;
}

void FieldLink::changed() {
    if (!m_writing) {
        Q_EMIT refresh();
    }
}

void FieldLink::rowChanged(int row) {
    const db::Dataset* ds = dataset();
    // Changes to other rows do not concern this editor.
    if (ds && row == ds->currentRow()) {
        changed();
    }
}

} // namespace kalvo::ui
