#pragma once
// Reading the change history (db/ChangeHistory.h) for its views: one row's records, newest
// first, each with the fields it changed (old → new); and the log of a day or a period,
// filtered by user, table or action, as the report "DegisiklikGecmisi.frf" prints it and
// `kalvo history` exports it. Reads only: a row's history through the index on table and key,
// the log newest first by Id (records are appended in time order).
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

namespace kalvo::db {
class Connection;
}
namespace kalvo::report {
class MemoryDataSource;
}

namespace kalvo::history {

struct FieldChange {
    QString column; // the schema's spelling
    QString before; // as the views show it; empty for none
    QString after;
};

struct Record {
    qint64 id = 0;
    QDateTime time; // local time
    QString user;
    QString station;
    QString table;
    qint64 key = 0;
    QString action; // as shown: "Ekleme", "Değişiklik", "Silme", "Geri yükleme", …
    QVector<FieldChange> changes;
    // What an event record says (a restore: the file), or of a record listing the rows one
    // statement wrote, in the log, how many and which (key 0); empty otherwise.
    QString note;
    // "Toplam: 31,00 → 16,00; BelgeNo: → B-2" — every change on one line.
    QString changesText() const;
};

// The records of one row (a slip header, a ledger entry, an account, a stock item), newest first,
// those listing it among the rows of a statement with its own part of them.
QVector<Record> rowHistory(db::Connection& c, const QString& table, qint64 key);

struct LogFilter {
    QDate from; // invalid: no bound
    QDate to;   // invalid: no bound
    QString user;
    QString table;
    QString action;     // the stored name ("Ekleme", "Degisiklik", "Silme", …); empty for all
    int limit = 100000; // the log shows at most this many records, newest first
};

// The records of a day or a period (local days), newest first. Throws Error.
QVector<Record> periodLog(db::Connection& c, const LogFilter& filter);

// The tables and actions a filter may name, for the log's choices and the command line.
QStringList tableChoices();
QStringList actionChoices(); // stored names

// The log as the report's dataset "frDBDataSet1": Zaman, Kullanici, IsIstasyonu, Tablo,
// Anahtar, Islem, Degisiklikler.
std::shared_ptr<report::MemoryDataSource> logSource(const QVector<Record>& records);
// What the report's frSecim row says about the filter ("01.12.2026 – 13.12.2026; kullanıcı …").
QString filterText(const LogFilter& filter);

} // namespace kalvo::history
