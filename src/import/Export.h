#pragma once
// The four lists written out in exactly the columns the import reads (each field's first
// caption, in the kind's order), so that a company can be moved out and in again by a user:
// accounts, stock items, the price history, and the open balances on a day (a money account's
// balance; a litre or corporate account's open quantity of each item, valued at the item's
// sale price, an opening sale when owed to the shop and an opening purchase when owed by it).
// CSV is UTF-8 with a byte order mark, ";" between cells, amounts and quantities with a decimal
// comma and no grouping, dates dd.MM.yyyy. The file appears under its name only when complete.
#include "import/ImportKinds.h"
#include "import/TextValues.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>

namespace kalvo::db {
class Connection;
}

namespace kalvo::import {

enum class ExportFormat { Csv, Xlsx };

// The rows of a list as the export writes them (header first).
QVector<QStringList> exportRows(db::Connection& c, ImportKind kind, const QDate& day);
// Writes them; the format by the file's extension (".xlsx", otherwise CSV). Returns the rows
// written (without the header). Throws Error (File) when the file cannot be written; a file
// already under the name stays as it was then.
int exportList(db::Connection& c, ImportKind kind, const QString& path, const QDate& day);

// Writing rows (tests make their files with them too).
void writeCsv(const QString& path, const QVector<QStringList>& rows, Encoding encoding = Encoding::Utf8,
              QChar separator = u';');
void writeXlsx(const QString& path, const QVector<QStringList>& rows,
               const QString& sheet = QStringLiteral("Sayfa1"));

} // namespace kalvo::import
