#pragma once
// The open debt's kept sums (db/OpenDebtSums.h) against a recount of their lines.
#include "db/Connection.h"

#include <QStringList>

namespace kalvo::test {

// Each account and item whose kept sum differs from its lines, as
// "CariKod|StokKod|kept quantity|kept lines|counted quantity|counted lines"; empty when all agree.
QStringList openDebtDifferences(db::Connection& c);
// The kept sums, "CariId|StkId|StokKod|quantity|lines" ordered by key, for a failure message.
QString openDebtSums(db::Connection& c);

} // namespace kalvo::test
