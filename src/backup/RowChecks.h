#pragma once
// What a copy refuses to carry into a company, whichever store it goes to: a key or a sequence
// beyond the program's keys, an amount beyond what exact money holds (numeric(19,4)), and, on
// the way to PostgreSQL, what its typed columns cannot take (text in a number column, a whole
// number beyond 32 bits, text longer than its column). Each refusal is a Turkish Error naming
// the table, the row's key and the column; nothing is ever cut or rounded to fit.
#include "backup/RawStores.h"
#include "db/Schema.h"

#include <vector>

namespace kalvo::backup {

class RowChecks {
public:
    RowChecks(const db::Table& table, const QStringList& columns, db::Backend target);
    void check(const std::vector<Value>& row) const;

private:
    [[noreturn]] void refuse(const std::vector<Value>& row, size_t column, const QString& why) const;
    const db::Table& m_table;
    std::vector<const db::Column*> m_columns;
    int m_key = -1; // position of the identity column among the columns
    bool m_server = false;
};

// Refuses a table's identity position (its sequence) beyond the program's keys.
void checkLastIdentity(const db::Table& table, qint64 value);

} // namespace kalvo::backup
