/*
 * take copies the row's state, its key and every field's value; restore reads the rows again and
 * writes those values back. So take must run before the save changes or posts the row.
 */
#include "db/PendingRow.h"

namespace kalvo::db {

PendingRow PendingRow::take(const Dataset& ds) {
    PendingRow p;
    p.m_state = ds.state();
    p.m_key = ds.field(ds.keyField());
    for (int i = 0; i < ds.fieldCount(); ++i) {
        // A calculated field keeps a null placeholder, so that each list index stays equal to its
        // field index.
        p.m_values.append(ds.isCalculated(i) ? QVariant() : ds.field(i));
    }
    return p;
}

void PendingRow::restore(Dataset& ds) const {
    if (ds.isEditing()) {
        ds.cancel();
    }
    ds.requery();
    if (m_state == Dataset::State::Insert) {
        ds.append();
    } else if (ds.locate(ds.keyField(), m_key)) {
        ds.edit();
    } else {
        // If the edited row is no longer found after the requery, nothing is put back.
        return;
    }
    const int keyIndex = ds.fieldIndex(ds.keyField());
    for (int i = 0; i < m_values.size() && i < ds.fieldCount(); ++i) {
        // The key is never written: an appended row gets its own key, and an edited row was found
        // by its key.
        if (i != keyIndex && !ds.isCalculated(i)) {
            ds.setField(i, m_values[i]);
        }
    }
}

} // namespace kalvo::db
