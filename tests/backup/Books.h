#pragma once
// A small company with every kind of row the copies must keep linked: cards, stock, a price
// row, sales and purchases with their lines and ledger entries, a litre-account collection that
// settled sale lines (with undo rows), manual entries, a picture, Turkish texts, dates with
// milliseconds, amounts with four decimals, and deleted rows at the end of a table (so that
// identity positions matter). Plus what tests compare companies by.
#include "db/Connection.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace kalvo::test {

void fillBooks(db::Connection& c);
// One sale as the slip save writes it: header, lines and its ledger entry, in one transaction.
int saveSale(db::Connection& c, const QString& customer, double quantity, double price);

// Databases a copy of one of these companies was built or kept under on the server (a killed
// run leaves them); other companies' copies, maybe in progress in another run, are not counted.
int leftoverDatabases(const class TestStore& store, const QStringList& companies);
void dropLeftoverDatabases(const TestStore& store, const QStringList& companies);

// Every row of every table of the books (the change history apart), as text, ordered by key.
QMap<QString, QStringList> dumpRows(db::Connection& c);
// Each account's balance and each litre account's open quantity per item, as text.
QStringList balances(db::Connection& c);

} // namespace kalvo::test
