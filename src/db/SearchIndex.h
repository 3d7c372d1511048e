#pragma once
// The "contains" search index over the texts people filter and search by (titles, codes,
// document numbers, item names): a trigram index over their Turkish-folded form, which gives a
// search of three or more characters its candidate rows without reading the whole table. It
// only narrows: the Turkish LIKE the search has always run stays the final test, so what is
// found is exactly what the scan finds (shorter texts, and a company whose index could not be
// made, keep the scan).
//
// - Embedded store: one FTS5 table per table ("KalvoAramaTBLHesap", trigram tokenizer, the
//   texts folded by kalvo_katla, rowid = the row's key). A trigger cannot write an FTS5 table
//   while trusted_schema is off, so the table's own triggers only note the keys of rows written
//   (KalvoAramaKuyruk, a plain table, as the change history's triggers write theirs); the
//   program moves what they noted into the index before each of its transactions commits, and a
//   search takes the keys still noted (written by another program meanwhile) as candidates too.
// - PostgreSQL: a pg_trgm GIN index per column over kalvo_katla(column), an IMMUTABLE function
//   lowering by the Turkish collation exactly as the ILIKE does; the server keeps it in step.
//   The extension is made when the server offers it; when it cannot be, the company opens with
//   a notice and searches scan as before.
//
// The index is derived data: never copied by a backup, restore or move, made again from the
// rows whenever a company opens without it, and not recorded by the change history.
#include "db/Connection.h"
#include "db/ProgramTrigger.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace kalvo::db {

class SearchIndex {
public:
    struct IndexedTable {
        QString table;
        QStringList columns;
    };
    // The tables and columns indexed.
    static const std::vector<IndexedTable>& tables();
    static bool covers(const QString& table, const QString& column);

    // Statements that make the index anew on a database whose tables exist, filled from the rows
    // (the schema upgrade runs them; on PostgreSQL they leave it out, without failing, when the
    // server does not let pg_trgm be made).
    static QStringList buildStatements(Backend backend);
    // The embedded store's triggers that note written rows: name, table and statement.
    using Trigger = ProgramTrigger;
    static std::vector<Trigger> sqliteTriggers();

    // On opening: makes the index when the company has none (copied in, or a server that offers
    // pg_trgm now) and tells the connection whether searches may use it. What keeps it from
    // being made goes into notices, in Turkish.
    static void ensure(Connection& connection, QStringList& notices);
    // Embedded store, inside the transaction before it commits: the rows noted since go into
    // the index.
    static void catchUp(Connection& connection);

    // The candidate condition for "column LIKE pattern" on table (the pattern with escape, or
    // none: QChar()), to be ANDed to that LIKE; its values are appended to params under markers
    // starting with marker. Empty when the index cannot narrow: not indexed, no run of three
    // literal characters in the pattern, the index not usable on this connection, or (embedded
    // store, which asks the index how many rows hold each trigram) every trigram in thousands
    // of rows.
    static QString candidates(Connection& connection, const QString& table, const QString& column,
                              const QString& pattern, QChar escape, const QString& marker, Params& params);

    // The pattern's runs of literal characters (wildcards split them; escaped marks are
    // literal), as typed.
    static QStringList literalRuns(const QString& pattern, QChar escape);
};

} // namespace kalvo::db
