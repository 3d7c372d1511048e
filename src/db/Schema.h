#pragma once
// The company database: every table and column with its type, width, default and order. The
// creation script of each backend is generated from this one description, and the datasets
// take their field types and the canonical spelling of column names from it.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kalvo::db {

enum class Backend { Sqlite, Postgres };

enum class ColumnType { Identity, Int, Text, WideFixedText, Money, Float, DateTime, Bit, Binary };

struct Column {
    QString name;
    ColumnType type;
    int width = 0;        // characters, for the text types
    QString defaultValue; // SQL literal, empty for none
};

struct Table {
    QString name;
    std::vector<Column> columns;
    QStringList indexes;                             // each entry: comma-separated column list
    QStringList uniqueIndexes;                       // the same, for values that may stand once
    const Column* column(const QString& name) const; // case-insensitive
    QString identityColumn() const;                  // empty when the table has none
};

// A code that identifies a row to every other table (an account's CariKod, a stock item's
// StkKodu): no two rows may share one, blank codes apart. A unique index enforces it once the
// rows allow it (a company made before may hold duplicates until the user renames them).
struct UniqueCode {
    QString table;
    QString column;
    QString index; // its unique index
    QString what;  // how the message names such a code ("cari kod")
    QString card;  // the card where it is changed ("Cari Kart")
};

class Schema {
public:
    // The tables of a company database, in creation order.
    static const std::vector<Table>& tables();
    static const Table* table(const QString& name); // case-insensitive
    // The type a column of this name has in the schema (a name has one type wherever it stands).
    static std::optional<ColumnType> typeOfColumn(const QString& name);
    // The schema's own spelling of a column name ("carikod" → "CariKod"); the name itself when unknown.
    static QString canonicalColumnName(const QString& name);
    // The version of the schema this program writes; stored in the database (KalvoSurum).
    static int version();
    // Statements that bring a database of version `from` to `from + 1`; a company file made by
    // one release opens in the next. Version 1 is the first; later releases add their steps here.
    static QStringList upgradeSteps(Backend backend, int from);
    // CREATE UNIQUE INDEX for the table's n-th (from 1) unique index.
    static QString uniqueIndexStatement(const Table& table, int n);
    // The codes that must be unique, and the statement that creates each one's index.
    static const std::vector<UniqueCode>& uniqueCodes();
    static QString uniqueCodeIndexStatement(const UniqueCode& code);
};

} // namespace kalvo::db
