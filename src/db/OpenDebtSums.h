#pragma once
// The open quantity of every account and item, kept as a sum (TBLAcikBorc) so that the open
// litre debt of the whole company is read from a row per account and item instead of from every
// open line. One row per account card and item that have open lines:
//   Miktar = SUM((StokCikan − StokGiren) − StokKMiktar), Satir = their count,
// over the TBLHarDetay lines with StokMiktar > StokKMiktar and IslemTuru 'Satış' or 'Alış'.
// A row is keyed by the cards the line's codes name, as the reports join them: CariId is the
// TBLCari card whose CariKod is the line's (a line whose code names no card has no row), StkId
// the TBLStok card whose StkKodu is the line's StokKod, or 0 when none is, and then StokKod is
// the line's item code (blank for none; blank beside a card). So the readers meet the cards by
// their integer keys, never comparing codes by their Turkish collation row by row. Kept for
// accounts of every type: the readers join TBLCari for the types they want, so a card whose
// type changes needs nothing done here. A row whose count reaches 0 is deleted, so the
// rounding of many additions and subtractions never leaves a sum behind for an account with
// nothing open; while lines stay open the sum may differ from a recount in its last binary
// digits.
//
// Kept in step by the schema's own triggers, in the writer's transaction:
// - on TBLHarDetay, for the lines written;
// - on TBLCari and TBLStok, for a card that comes, goes or changes its code (lines keep the
//   codes they were written with): its sums are taken away and those of the lines its code
//   names now counted from them (an item card's code: under every card that has it, or none);
// - embedded store: plain triggers writing the plain table with no function called, so they run
//   with trusted_schema off. A line's sum is found by its whole key from one lookup of its cards
//   (a line that stays open under its codes, as in a settlement in part, only changes its
//   quantity there); a code more than one card has (a blank one) reaches the others' sums by
//   triggers of their own; a sum whose count reaches 0 is deleted by a trigger on the sums;
// - PostgreSQL: one plpgsql function run once per statement over its transition tables (the
//   statement's deltas summed per account and item code, each pair of codes meeting its cards
//   once, then one INSERT … ON CONFLICT per account and item, in key order, the rows it emptied
//   deleted by their keys): a settlement of a thousand lines is one statement here too. The sum
//   rows are keyed by account, and every writer of an account's lines holds that account's row
//   first, so they add no new order of locks; an item card's save holds the item's row, which a
//   slip's save takes before its lines.
//
// Like the search index, the sums are derived data: not one of the books' tables (the change
// history does not record them; a backup's own rows or triggers for them are never taken), made
// by the program from the lines when a company is created, upgraded, restored or moved, and
// made again on opening when any of their objects is missing or altered.
#include "db/ProgramTrigger.h"
#include "db/Schema.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace kalvo::db {

class Connection;

class OpenDebtSums {
public:
    static QString table() { return QStringLiteral("TBLAcikBorc"); }

    // The table, function and triggers of a new company (no lines yet: an empty table).
    static QStringList schemaObjects(Backend backend);
    // Drops whatever stands under the sums' names and makes them anew, filled from the lines.
    static QStringList rebuildStatements(Backend backend);

    // The triggers, each with its table and the statement that makes it (as the embedded store
    // keeps it; as pg_get_triggerdef gives it on PostgreSQL, without schema, in lower case).
    using Trigger = ProgramTrigger;
    static std::vector<Trigger> triggers(Backend backend);
    // PostgreSQL: the triggers' function and its body.
    static QString functionName() { return QStringLiteral("kalvo_acikborc"); }
    static QString functionBody();
    // A trigger's definition as the server gives it, without the schema before its names and in
    // lower case: the form triggers() gives on PostgreSQL.
    static QString withoutSchema(const QString& definition);

    // On opening: makes the sums anew when an object of theirs is missing or not as the program
    // makes it (a trigger dropped by hand would leave them behind the lines).
    static void ensure(Connection& connection);

    // The accounts and items whose stored sum differs from a recount of their lines:
    // CariKod, StokKod (the cards' codes, "#" and the Id for a card that is not there), stored
    // Miktar, stored Satir, counted Miktar, counted Satir (a side without a row is null).
    static QString differencesStatement(Backend backend);
};

} // namespace kalvo::db
