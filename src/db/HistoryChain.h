#pragma once
// The chain over the change history (TBLDegisiklik, see db/ChangeHistory.h): every transaction
// that wrote records appends one link to TBLDegisiklikZincir as its last step, holding its
// number, how many records it wrote, the link before it and the SHA-256 (hex) of
//   previous link's hash, "\n", then each record's canonical form followed by "\n", in Id order.
// The first link's previous hash is empty. A record edited, removed or added afterwards, or a
// link removed, no longer adds up; a record of no link was written past the program.
//
// The canonical form of a record, defined once so that the chain survives moves between the
// stores: UTF-8 JSON, keys sorted, no spaces, null members left out; the record's columns Id,
// Zaman, Kullanici, IsIstasyonu, Tablo, Anahtar, Islem, IslemNo as numbers in their shortest
// form and times as UTC ISO-8601 with milliseconds ("2026-12-13T15:26:31.123Z"), whatever type
// the store keeps them in; Eski and Yeni as strings holding the JSON text the trigger stored.
// That text is never rewritten and every copy carries it byte for byte, so it needs no reading
// again at each commit (which would cost more than the save it links). Its values, in the form
// each store wrote them, are brought to one form (the schema's column names, money as Money's
// plain text, numbers in their shortest form, bits as true/false, times as above; the books' own
// dates carry no zone and are written as stored) by canonicalValues(), for the views.
#include "db/Connection.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace kalvo::db {

namespace history {

// Eski or Yeni as stored, in canonical form (the schema's names and value forms for table).
QJsonObject canonicalValues(const QString& table, const QString& storedJson);
// One record's canonical form; row holds the columns of TBLDegisiklik by name.
QByteArray canonicalRecord(const ResultSet& rows, int row);
// The same from its values in the order Id, Zaman, Kullanici, IsIstasyonu, Tablo, Anahtar,
// Islem, Eski, Yeni, IslemNo (Zaman as a time or as the text the store keeps).
QByteArray canonicalRecord(const QVector<QVariant>& values);
// The same from a record as the embedded store holds it (UTF-8 texts, the time as its trigger
// writes it; a null view for a null): none when a value is in another form, for the above.
struct StoredRecord {
    qint64 id = 0;
    std::optional<qint64> anahtar;
    QByteArrayView zaman, kullanici, istasyon, tablo, islem, eski, yeni, islemNo;
};
std::optional<QByteArray> canonicalRecord(const StoredRecord& record);
// A value of a recorded column as the views show it ("12,50" for money, "07.03.2018 14:05").
QString shownValue(const QString& table, const QString& column, const QJsonValue& value);

// A row's records, newest first: those written for it alone (by table and key) and those listing
// it among the rows of one statement or run (Anahtar null, Eski and Yeni objects of each row's
// values by its key; found through TBLDegisiklikAnahtar). Each as the columns Id, Zaman,
// Kullanici, IsIstasyonu, Tablo, Anahtar, Islem, Eski, Yeni, with the row's key and its own
// values as one record for it alone keeps them.
QVector<QVector<QVariant>> rowRecords(Connection& connection, const QString& table, qint64 key);
// Of a record listing several rows: their keys, in ascending order, from its Eski or Yeni.
QList<qint64> listedKeys(const QString& storedJson);

// The canonical forms of a transaction's records, each followed by a newline, in Id order, as
// they were handed over while being written (the embedded store's trigger on the history), and
// how many there are.
struct WrittenRecords {
    const QByteArray& canonical;
    qint64 count = 0;
};

// The link of the open transaction on connection, when it wrote records: taken by
// Connection::commitTransaction as its last step, the chain's last link locked last. With
// written, the records are not read back when the history holds exactly that many of them.
void linkTransaction(Connection& connection, const QString& transactionNumber);
void linkTransaction(Connection& connection, const QString& transactionNumber, const WrittenRecords& written);
// The same on PostgreSQL for the open transaction (its number the session's kalvo.islem): its
// records read once as the server's texts (Connection::forEachServerText) and their canonical
// forms made from those bytes, before the lock. False, with nothing written, when they cannot be
// read or made that way (a record too big to hold, a time in another form); linkTransaction
// then does it.
bool linkServerTransaction(Connection& connection);

// What the chain says, for the check, the day's log and every backup.
struct ChainState {
    qint64 records = 0;   // records in the history
    qint64 links = 0;     // links in the chain
    QString lastHash;     // the last link's hash, empty when there is none
    QStringList problems; // what does not add up, in Turkish, one line each
    qint64 problemCount = 0;
    QStringList notes; // what the check could not rule out
};
// Reads the whole history and chain once (in one pass, whatever their size) and checks it, that
// the key table (TBLDegisiklikAnahtar) has exactly the rows each record listing several names,
// and that the program's triggers are all there as the program makes them.
ChainState verifyChain(Connection& connection);
// Only the last link and the counts, without checking.
ChainState chainSummary(Connection& connection);
// "Değişiklik geçmişi: 1.234 kayıt, son halka 3fa9…": what the owner compares with a copy.
QString summaryLine(const ChainState& state);

} // namespace history

} // namespace kalvo::db
