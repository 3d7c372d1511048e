#pragma once
// The four kinds of list a company can be filled from, and the fields of each: where a field is
// stored, what it is, and the headers that name it in a file (the caption of the field on its
// card without the colon, and the column's own name). The export writes the first caption of
// each field, so that what it writes is read back unchanged.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <optional>

namespace kalvo::import {

enum class ImportKind { Accounts, Stock, Prices, Openings };

enum class FieldType { Text, Amount, Quantity, Whole, Date };

struct FieldDef {
    QString key;       // the column it is stored in (also the key of a mapping)
    QStringList names; // accepted headers; the first one is written by the export
    FieldType type = FieldType::Text;
    int width = 0; // texts: the column's width
    bool required = false;
};

struct KindInfo {
    ImportKind kind;
    QString commandName; // "accounts", … on the command line
    QString caption;     // "Cari Hesaplar", … in the window
    QVector<FieldDef> fields;

    static const KindInfo& of(ImportKind kind);
    static const QVector<ImportKind>& all();
    // The kind named on the command line; nullptr for any other text.
    static const KindInfo* byCommandName(const QString& name);
    const FieldDef* field(const QString& key) const;
    int fieldIndex(const QString& key) const;
};

// Which column of the file feeds each field (-1: none), by field index.
using ColumnMap = QVector<int>;

// Matches the file's headers to the kind's fields: a header whose folded text (foldHeader) is
// that of a field's caption or column name feeds that field; the first such column wins.
ColumnMap matchHeaders(const KindInfo& kind, const QStringList& header);

// The fields a file does not provide although they are required (their first captions).
QStringList missingRequired(const KindInfo& kind, const ColumnMap& map);

// The value of a non-empty cell as a field of the type stores it (Money, double, int, QDate; a
// text as it stands), or nothing when the cell is not one; the end of the refusal then is
// typeRefusal(): "bir sayı değil.", "bir tam sayı değil.", "bir tarih değil (gg.aa.yyyy).".
std::optional<QVariant> parseCell(FieldType type, const QString& cell);
QString typeRefusal(FieldType type);

// Captions (for the README and the window): "Cari Kod (CariKod)".
QString acceptedHeaders(const FieldDef& f);

} // namespace kalvo::import
