#pragma once
// What the engine needs of a dataset: a forward cursor over rows and values by field. Field
// names are compared without regard to case.
#include <QStringList>
#include <QVariant>
#include <optional>

namespace kalvo::report {

class DataSource {
public:
    virtual ~DataSource() = default;

    virtual QStringList fieldNames() const = 0;
    virtual void first() = 0;
    virtual void next() = 0;
    virtual bool eof() const = 0;
    virtual QVariant value(int field) const = 0; // null when at eof or out of range

    // Positions on the row the owning window has selected (for bands that print only that
    // row); sources without such a notion start at the first row.
    virtual void seekCurrent() { first(); }

    // For a pass that reads few fields (the first of a streamed report): until called with no
    // list, only the fields named need values and the others may read null; the field names and
    // their indexes stay as they are. A source over a database may read less then; others may
    // ignore it.
    virtual void setWantedFields(const std::optional<QStringList>& fields) { Q_UNUSED(fields); }

    // Before a report reads the rows twice from the first (the two passes of a streamed
    // report): `fields` are those the second reading needs; with no list, the readings are over.
    // A source over a database may keep what it reads the first time (those fields too, and
    // within a bound of memory) and give the rows again from memory; others may ignore it.
    virtual void setReadAgain(const std::optional<QStringList>& fields) { Q_UNUSED(fields); }

    virtual int fieldIndex(const QString& name) const;
    QVariant value(const QString& name) const { return value(fieldIndex(name)); }
};

} // namespace kalvo::report
