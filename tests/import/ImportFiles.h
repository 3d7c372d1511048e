#pragma once
// Files for the import tests, written as a user's spreadsheet program would: CSV in an encoding
// with a separator, and XLSX made with libxlsxwriter (shared strings, or inline strings in its
// constant-memory mode, and formulas with the value Excel stored for them).
#include <QString>
#include <QStringList>
#include <QVector>

namespace kalvo::test {

using Rows = QVector<QStringList>;

void writeCsvFile(const QString& path, const Rows& rows, const QByteArray& encoding, char separator,
                  bool bom);
// Cells that look like "=…|42" become formulas with 42 as their stored value.
void writeXlsxFile(const QString& path, const Rows& rows, bool inlineStrings = false,
                   const QString& sheet = QStringLiteral("Sayfa1"));

// A workbook whose one sheet is `bytes` blanks: it unpacks to far more than it packs to.
void writeZipBomb(const QString& path, qint64 bytes);

} // namespace kalvo::test
