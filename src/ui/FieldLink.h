#pragma once
// FieldLink: the tie between one bound editor and one field of a DataSource's dataset. Every
// Bound* widget owns one; a new bound widget needs only these few calls:
//
//   - refresh(): emitted whenever the widget should show the field again (the current row moved,
//     its values changed, the dataset opened, closed or changed state, autoEdit changed). It is
//     not emitted for the echo of the widget's own write().
//   - value(): the current row's value (null when there is no row).
//   - canModify(): whether typing may change the value now: the dataset is open and updatable,
//     there is a row, and the row is being edited or the source allows automatic editing.
//   - write(v): the user changed the value: puts a browsed row into Edit (only when canModify()),
//     then Dataset::setField. Returns false when the value was not taken; the widget should
//     then show value() again.
#include "db/Schema.h"
#include "ui/DataSource.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <optional>

namespace kalvo::ui {

class FieldLink : public QObject {
    Q_OBJECT
public:
    FieldLink(DataSource& source, QString field, QObject* parent);

    DataSource* source() const { return m_source.data(); }
    db::Dataset* dataset() const;
    const QString& field() const { return m_field; }

    bool isActive() const; // the dataset is open and has the field
    QVariant value() const;
    std::optional<db::ColumnType> type() const;
    int maxLength() const; // the column's width for text columns, 0 when unknown
    bool canModify() const;
    bool write(const QVariant& value);

Q_SIGNALS:
    void refresh();

private:
    void changed();
    void rowChanged(int row);

    QPointer<DataSource> m_source;
    QString m_field;
    bool m_writing = false;
};

} // namespace kalvo::ui
