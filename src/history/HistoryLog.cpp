/*
 * Turns rows of the change history table TBLDegisiklik into Record values for the history windows,
 * the report and the command line. recordOf reads each row by position in the order of kColumns,
 * which periodLog's SELECT uses. Each row becomes one of three shapes: an event with a note, a
 * statement over many rows summarised in a note, or one FieldChange per column. changesText,
 * logSource and filterText then turn records and a filter into the text the tree, the report's
 * datasets and its selection row show.
 */
#include "history/HistoryLog.h"

#include "base/Error.h"
#include "db/ChangeHistory.h"
#include "db/Connection.h"
#include "db/HistoryChain.h"
#include "db/Schema.h"
#include "report/MemoryDataSource.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSet>

using namespace Qt::StringLiterals;

namespace kalvo::history {
namespace {

// recordOf reads these by index (r[0] is Id through r[8] is Yeni), so reordering or adding a
// column here means changing recordOf too.
const QString kColumns = u"Id, Zaman, Kullanici, IsIstasyonu, Tablo, Anahtar, Islem, Eski, Yeni"_s;

// A null value gives an empty object, and so does a string that is not a JSON object, because
// object() of a failed or non-object document is empty.
QJsonObject parse(const QVariant& stored) {
    if (stored.isNull()) {
        return {};
    }
    return QJsonDocument::fromJson(stored.toString().toUtf8()).object();
}

// The columns in the table's own order, then any the schema does not know.
QStringList orderedColumns(const QString& table, const QJsonObject& a, const QJsonObject& b) {
    QSet<QString> present;
    for (const QString& k : a.keys() + b.keys()) {
        present.insert(k);
    }
    QStringList out;
    // For a table the schema does not know, nothing is placed first and every key comes out in
    // alphabetical order.
    if (const db::Table* t = db::Schema::table(table)) {
        for (const db::Column& c : t->columns) {
            // remove() returns true only for a name still present, so a key found in both before
            // and after is listed once, and what remains afterwards is the set of columns the
            // schema does not know.
            if (present.remove(c.name)) {
                out << c.name;
            }
        }
    }
    QStringList rest = present.values();
    rest.sort();
    return out + rest;
}

// Expects at least nine values in kColumns order.
Record recordOf(const QVector<QVariant>& r) {
    Record rec;
    rec.id = r[0].toLongLong();
    const QDateTime utc = r[1].toDateTime(); // the UTC clock, without a zone
    // The stored clock carries no zone, so the same date and time are marked as UTC before being
    // turned into local time; with a local zone of UTC+3, a stored 12:00 shows as 15:00.
    rec.time = QDateTime(utc.date(), utc.time(), Qt::UTC).toLocalTime();
    rec.user = r[2].toString();
    rec.station = r[3].toString();
    rec.table = r[4].toString();
    rec.key = r[5].toLongLong();
    const QString stored = r[6].toString();
    rec.action = db::ChangeHistory::actionCaption(stored);
    const QJsonObject before = db::history::canonicalValues(rec.table, r[7].toString());
    const QJsonObject after = db::history::canonicalValues(rec.table, r[8].toString());
    // An empty table marks an event record: only the Aciklama of the new values is kept, as the
    // note, and there are no field changes.
    if (rec.table.isEmpty()) {
        rec.note = parse(r[8]).value(u"Aciklama"_s).toString();
        return rec;
    }
    // A null key marks one record for all rows a statement wrote; the keys come from the new
    // values, or from the old ones when the new are null.
    if (r[5].isNull()) {
        // One record listing the rows a statement wrote: each row's history shows its own part.
        const QList<qint64> keys = db::history::listedKeys(r[8].isNull() ? r[7].toString() : r[8].toString());
        QStringList shown;
        // At most 20 keys are shown, and the count uses Turkish digit grouping: 25 keys give "25
        // satır: " followed by the first 20 keys and a trailing " …".
        for (qsizetype i = 0; i < keys.size() && i < 20; ++i) {
            shown << QString::number(keys[i]);
        }
        rec.note =
            u"%1 satır: %2%3"_s.arg(QLocale(QLocale::Turkish).toString(keys.size()), shown.join(u", "_s),
                                    keys.size() > shown.size() ? u" …"_s : QString());
        return rec;
    }
    // One FieldChange for each column found on either side; a column missing on one side passes an
    // undefined value to shownValue for that side.
    for (const QString& column : orderedColumns(rec.table, before, after)) {
        rec.changes.push_back({column, db::history::shownValue(rec.table, column, before.value(column)),
                               db::history::shownValue(rec.table, column, after.value(column))});
    }
    return rec;
}

} // namespace

QString Record::changesText() const {
    // A note replaces the field list entirely.
    if (!note.isEmpty()) {
        return note;
    }
    QStringList parts;
    for (const FieldChange& c : changes) {
        // rec.action holds the caption, not the stored name, so it is compared against captions:
        // an insert shows only new values, a delete only old ones, and anything else shows old →
        // new.
        if (action == db::ChangeHistory::actionCaption(db::ChangeHistory::insertAction())) {
            parts << u"%1: %2"_s.arg(c.column, c.after);
        } else if (action == db::ChangeHistory::actionCaption(db::ChangeHistory::deleteAction())) {
            parts << u"%1: %2"_s.arg(c.column, c.before);
        } else {
            parts << u"%1: %2 → %3"_s.arg(c.column, c.before, c.after);
        }
    }
    return parts.join(u"; "_s);
}

QVector<Record> rowHistory(db::Connection& c, const QString& table, qint64 key) {
    QVector<Record> out;
    for (const QVector<QVariant>& r : db::history::rowRecords(c, table, key)) {
        out.push_back(recordOf(r));
    }
    return out;
}

QVector<Record> periodLog(db::Connection& c, const LogFilter& f) {
    QStringList where;
    db::Params params;
    // Local days as UTC moments: the history keeps the server's (or the file's) UTC clock.
    if (f.from.isValid()) {
        where << u"Zaman >= :pBas"_s;
        // The local midnight of the first day, as a UTC moment; with a local zone of UTC+3, 01.12
        // becomes 30.11 21:00 UTC.
        params << std::pair{u"pBas"_s, QVariant(QDateTime(f.from, QTime(0, 0)).toUTC())};
    }
    if (f.to.isValid()) {
        where << u"Zaman < :pSon"_s;
        // The start of the day after the last one is the exclusive bound, so the whole last local
        // day is included.
        params << std::pair{u"pSon"_s, QVariant(QDateTime(f.to.addDays(1), QTime(0, 0)).toUTC())};
    }
    if (!f.user.isEmpty()) {
        where << u"Kullanici = :pKullanici"_s;
        params << std::pair{u"pKullanici"_s, QVariant(f.user)};
    }
    if (!f.table.isEmpty()) {
        where << u"Tablo = :pTablo"_s;
        params << std::pair{u"pTablo"_s, QVariant(f.table)};
    }
    if (!f.action.isEmpty()) {
        where << u"Islem = :pIslem"_s;
        params << std::pair{u"pIslem"_s, QVariant(f.action)};
    }
    QVector<Record> out;
    // The limit is clamped to at least 1, so a zero or negative limit still yields valid SQL;
    // filter values are bound as parameters, and only the limit and the fixed condition texts are
    // formatted into the statement.
    const QString sql = u"SELECT TOP %1 %2 FROM TBLDegisiklik%3 ORDER BY Id DESC"_s.arg(
        QString::number(std::max(1, f.limit)), kColumns,
        where.isEmpty() ? QString() : u" WHERE "_s + where.join(u" AND "_s));
    c.forEachRow(sql, params, [&out](const QVector<QVariant>& r) {
        out.push_back(recordOf(r));
        return true;
    });
    return out;
}

QStringList tableChoices() {
    return db::ChangeHistory::recordedTables();
}

// Stored names, in the order the log window lists them after "Tümü".
QStringList actionChoices() {
    return {db::ChangeHistory::insertAction(),
            db::ChangeHistory::updateAction(),
            db::ChangeHistory::deleteAction(),
            db::ChangeHistory::eventAction(db::HistoryEvent::Restore),
            db::ChangeHistory::eventAction(db::HistoryEvent::Move),
            db::ChangeHistory::eventAction(db::HistoryEvent::Import),
            db::ChangeHistory::eventAction(db::HistoryEvent::Upgrade)};
}

std::shared_ptr<report::MemoryDataSource> logSource(const QVector<Record>& records) {
    auto source = std::make_shared<report::MemoryDataSource>(
        QStringList{u"Zaman"_s, u"Kullanici"_s, u"IsIstasyonu"_s, u"Tablo"_s, u"Anahtar"_s, u"Islem"_s,
                    u"Degisiklikler"_s});
    for (const Record& r : records) {
        // The value order must match the column names above; event records get a null key so the
        // report prints it empty rather than 0.
        source->addRow({r.time, r.user, r.station, r.table, r.table.isEmpty() ? QVariant() : QVariant(r.key),
                        r.action, r.changesText()});
    }
    return source;
}

QString filterText(const LogFilter& f) {
    QStringList parts;
    if (!f.from.isValid() && !f.to.isValid()) {
        parts << u"Tüm tarihler"_s;
    } else {
        // With only one bound set, the other side stays empty, e.g. "01.12.2026 – ".
        parts << u"%1 – %2"_s.arg(f.from.isValid() ? f.from.toString(u"dd.MM.yyyy"_s) : QString(),
                                  f.to.isValid() ? f.to.toString(u"dd.MM.yyyy"_s) : QString());
    }
    if (!f.user.isEmpty()) {
        parts << u"Kullanıcı: %1"_s.arg(f.user);
    }
    if (!f.table.isEmpty()) {
        parts << u"Tablo: %1"_s.arg(f.table);
    }
    if (!f.action.isEmpty()) {
        // The filter holds the stored name, so it is turned into its caption for printing.
        parts << u"İşlem: %1"_s.arg(db::ChangeHistory::actionCaption(f.action));
    }
    return parts.join(u"; "_s);
}

} // namespace kalvo::history
