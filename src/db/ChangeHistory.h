#pragma once
// The change history of the books (TBLDegisiklik): every row written to a table of the books is
// recorded in the same transaction, with the time, the login user, the workstation, the table,
// the row's key, the action and the row's values (Eski, Yeni: JSON objects; a change keeps only
// the columns that changed, a column absent from one side is null there). Passwords never reach
// it: the login table is not one of the books.
//
// A record holds one row (its key in Anahtar) or lists the rows of one table and action written
// together (Anahtar null; Eski and Yeni objects of each row's values, as above, by its key in
// decimal): each listed row has a line in TBLDegisiklikAnahtar (record, table, key), through
// which the row's history finds the record (history::rowRecords). Records of both forms are
// linked alike (db/HistoryChain.h).
//
// The recording is done by the schema's own triggers, so that no path of the program (and no
// other program) writes the books without its record:
// - embedded store: a trigger per table and action, calling only functions the program
//   registers as innocuous (they run with trusted_schema off). Its condition first offers the
//   row to kalvo_al(table, action, key, values…): the program's connection, inside a
//   transaction, takes it and writes the records of the rows taken before the transaction's
//   link, one per run of rows of one table and action with no row twice (Connection); a taken
//   row whose statement fails or whose savepoint is rolled back is dropped, and a COMMIT that
//   would leave taken rows without their records is refused. Elsewhere (other tools, a write
//   outside a transaction) kalvo_al gives null and the trigger writes the row's own record:
//   kalvo_satir / kalvo_eski / kalvo_yeni build the JSON, kalvo_kullanici / kalvo_istasyon /
//   kalvo_islem give the login, the workstation and the transaction's number (null in other
//   tools). A trigger on the history itself hands each record to the program (kalvo_zincir)
//   for the transaction's link;
// - PostgreSQL: a plpgsql trigger function per table, run once per statement over its
//   transition tables: a statement of one row leaves its record, one of several rows one
//   record listing them; the login and workstation come from the session settings
//   kalvo.kullanici and kalvo.istasyon, the transaction's number from a transaction-local
//   setting the first record sets (kalvo.islem).
// Each transaction's records are then linked into the chain (db/HistoryChain.h).
//
// The objects are made by the program after the rows are in (a new company, a restore, a move)
// and never come from a backup.
#include "db/ProgramTrigger.h"
#include "db/Schema.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <vector>

namespace kalvo::db {

class Connection;

enum class HistoryEvent {
    Restore, // a backup restored as the company
    Move,    // the company copied from another store
    Import,  // rows brought in from a file
    Upgrade, // the history starts: the company came from a release without it
};

class ChangeHistory {
public:
    // The tables of the books whose rows are recorded: every schema table but the history's own
    // (records, chain, key table) and the collections' undo journal (UndoTBL), whose rows the
    // settled lines' records hold. What the program derives from the rows and keeps outside the
    // schema's tables (the search index, the open debt's sums of db/OpenDebtSums.h) is not
    // recorded either: the lines' own records say what changed.
    static const QStringList& recordedTables();
    static bool isHistoryTable(const QString& table); // TBLDegisiklik, its chain or its key table

    // Stored action names and what the views call them.
    static QString insertAction() { return QStringLiteral("Ekleme"); }
    static QString updateAction() { return QStringLiteral("Degisiklik"); }
    static QString deleteAction() { return QStringLiteral("Silme"); }
    static QString eventAction(HistoryEvent event);
    static QString actionCaption(const QString& stored);

    // The statements that make the triggers (and, on PostgreSQL, the functions) on a database
    // whose tables exist; each creates one object.
    static QStringList schemaObjects(Backend backend);
    // The names of the triggers schemaObjects() makes, each with its table, and the statement
    // that makes it (as the embedded store keeps it).
    using Trigger = ProgramTrigger;
    static std::vector<Trigger> triggers(Backend backend);
    // The PostgreSQL functions schemaObjects() makes, by name, with their bodies.
    struct Function {
        QString name;
        QString body;
        bool trigger = false; // a trigger's function (else one returning text)
    };
    static std::vector<Function> functions();

    // An INSERT of one record of an event, its description as written (a statement of the
    // program's own, without values to bind; used by the schema upgrade).
    static QString eventStatement(Backend backend, HistoryEvent event, const QString& description);
    // Records an event on connection, in its transaction (one of its own when it has none), with
    // details (JSON object members) beside the description.
    static void recordEvent(Connection& connection, HistoryEvent event, const QString& description,
                            const QVariantMap& details = {});
};

} // namespace kalvo::db
