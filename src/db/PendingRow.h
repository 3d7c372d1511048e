#pragma once
// The current row of a dataset as the user left it before a save, to bring it back when the
// save's transaction is rolled back: the dataset may already show the row as posted (with a
// generated key the database no longer holds), so the rows are read again and the typed values
// put back into a new row (insert) or the same row (edit).
#include "db/Dataset.h"

#include <QVariant>
#include <QVector>

namespace kalvo::db {

class PendingRow {
public:
    static PendingRow take(const Dataset& ds);

    Dataset::State state() const { return m_state; }
    // Reads the dataset again and puts the row back in insert or edit with the values taken.
    void restore(Dataset& ds) const;

private:
    Dataset::State m_state = Dataset::State::Browse;
    QVariant m_key;
    QVector<QVariant> m_values;
};

} // namespace kalvo::db
