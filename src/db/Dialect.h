#pragma once
// What differs between the two stores. Statements are written once, in the forms the program's
// users know (SELECT … INTO #t, TOP n, ISNULL, LIKE, #temporary names, [brackets]); the dialect
// turns them into the backend's own SQL. Values never enter the text: the caller binds them.
#include "db/Schema.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVector>
#include <memory>
#include <optional>

namespace kalvo::db {

class Dialect {
public:
    virtual ~Dialect() = default;
    static std::unique_ptr<Dialect> create(Backend backend);

    virtual Backend backend() const = 0;

    // Rewrites one statement into this backend's SQL (literals are left untouched). Besides the
    // forms above, "MAX(code)+1" over a text column (codes are numbers stored as text) becomes the
    // highest code that reads as a whole number, plus one: null when there is none, codes that are
    // not numbers ignored, the same on both backends.
    // A trailing "FOR UPDATE" locks the rows read on PostgreSQL and is dropped on SQLite, whose
    // transactions hold the write lock from their start.
    QString translate(const QString& sql) const;

    // "SELECT … INTO target FROM …" taken apart: the target as written, the SELECT without its
    // INTO (untranslated), and, when the statement copies a schema table whole ("Select TOP 1 *
    // INTO #T From TBLHarDetay …"), that table, whose definition the copy must get.
    struct SelectInto {
        QString target;
        QString select;
        const Table* copyOf = nullptr;
        bool temporary = false;
    };
    static std::optional<SelectInto> selectInto(const QString& sql);

    // CREATE [TEMP] TABLE for a table of the schema's shape under another (quoted) name: the same
    // columns, identity key, defaults and Turkish text comparison.
    QString createTableStatement(const QString& quotedName, const Table& table, bool temporary) const;

    // A quoted identifier; embedded quotes are doubled.
    static QString quoteIdentifier(const QString& name);
    // The storage name of a temporary table written "#VTHD123" in statements.
    static QString tempTableIdentifier(const QString& hashName);

    // The value as it is bound for this backend (dates become text the server reads back as the
    // same moment, Money becomes its double, which both stores keep as the same amount). Every date and
    // date-time is written in one form, "yyyy-MM-dd HH:mm:ss.zzz", so that the embedded store, which compares
    // them as text, orders and compares them rightly whichever path wrote them.
    static QString canonicalDateTime(const QDateTime& value);
    virtual QVariant bindValue(const QVariant& value) const;

    // DDL that creates every table of the schema in an empty company database.
    virtual QStringList creationScript() const = 0;
    // DDL of one table with its indexes, and of its index at a position of Table::indexes
    // (named IX_{table}_{position + 1}).
    QStringList createTableScript(const Table& table) const;
    QString createIndexStatement(const Table& table, int position) const;
    // A statement counting the indexes named :pIndex (0 or 1).
    virtual QString indexExistsStatement() const = 0;

    // "SELECT … ORDER BY … LIMIT n OFFSET m" tail.
    static QString limitClause(qint64 limit, qint64 offset = 0);

    // INSERT that gives back the generated key: PostgreSQL returns it from the statement,
    // SQLite through the driver's last insert id.
    virtual QString insertStatement(const QString& table, const QStringList& columns,
                                    const QString& key) const = 0;

    // How a list shows a value, for finding rows by what the user sees in the database.
    struct ShownForm {
        enum class Kind {
            Integer,    // "42"
            ZeroPadded, // "000042" (width digits at least)
            Amount,     // "-1.234,56": two decimals rounded half away from zero, thousands grouped
            Date,       // "07.03.2018", or "2018.03.07" year first; the separator as given
        };
        Kind kind = Kind::Integer;
        int width = 0;
        bool yearFirst = false;
        QChar separator = u'.';
    };
    // SQL giving column's value as text in that form (null stays null). The values it needs are
    // appended to params under markers starting with marker.
    virtual QString shownText(const QString& column, const ShownForm& form, const QString& marker,
                              QList<std::pair<QString, QVariant>>& params) const = 0;

    // Rows of whole numbers bound as one value, for statements that join many rows at once
    // instead of running once per row: wholeNumberTable(marker, {"LineId", "Amount"}) is a
    // derived table (FROM … AS alias) with the columns Seq (the row's position, from 0) and those
    // named, read from the text wholeNumberRows() makes of the rows, bound under marker.
    virtual QString wholeNumberTable(const QString& marker, const QStringList& columns) const = 0;
    static QString wholeNumberRows(const QVector<QVector<qint64>>& rows);

    // The name of the company's database (PostgreSQL) or file stem (SQLite): "ULK_" + company.
    // Throws Error(InvalidName) for a name that cannot safely become one.
    static QString companyDatabaseName(const QString& company);

protected:
    virtual QString translateSelectInto(const QString& head, const QString& target,
                                        const QString& rest) const = 0;
    virtual QString translateLike(const QString& masked) const = 0;
    static QString columnDefinitionType(const Column& c, Backend backend);
    static QStringList tablesScript(Backend backend);
};

} // namespace kalvo::db
