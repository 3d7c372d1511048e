#include "db/ChangeHistory.h"

#include "db/Connection.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace kalvo::db {
namespace {

QString sqlLiteral(const QString& text) {
    QString q = text;
    q.replace(u'\'', u"''"_s);
    return u'\'' + q + u'\'';
}

// Values every record takes besides its table's: the time (UTC), login, workstation.
QString recordHead(Backend backend) {
    return backend == Backend::Postgres
               ? u"(clock_timestamp() AT TIME ZONE 'UTC'), kalvo_kullanici(), kalvo_istasyon()"_s
               : u"strftime('%Y-%m-%d %H:%M:%f', 'now'), kalvo_kullanici(), kalvo_istasyon()"_s;
}

const QString kInsertHead =
    u"INSERT INTO TBLDegisiklik (Zaman, Kullanici, IsIstasyonu, Tablo, Anahtar, Islem, Eski, Yeni, IslemNo) "_s;

// kalvo_satir('Id', NEW.Id, 'Tarih', NEW.Tarih, …)
QString rowJson(const Table& t, const QString& side) {
    QStringList args;
    for (const Column& c : t.columns) {
        args << sqlLiteral(c.name) << side + u'.' + c.name;
    }
    return u"kalvo_satir(%1)"_s.arg(args.join(u", "_s));
}

// kalvo_eski('Id', OLD.Id, NEW.Id, …) or kalvo_yeni(…)
QString changedJson(const Table& t, const QString& function) {
    QStringList args;
    for (const Column& c : t.columns) {
        args << sqlLiteral(c.name) << u"OLD."_s + c.name << u"NEW."_s + c.name;
    }
    return u"%1(%2)"_s.arg(function, args.join(u", "_s));
}

// Text compared byte for byte: a title changed only in case is a change.
QString anyChanged(const Table& t) {
    QStringList parts;
    for (const Column& c : t.columns) {
        parts << u"OLD.%1 IS NOT NEW.%1 COLLATE BINARY"_s.arg(c.name);
    }
    return parts.join(u" OR "_s);
}

// kalvo_al('TBLCari', 'Ekleme', NEW.Id, NEW.Id, NEW.CariKod, …) for an insert or a delete (the
// row's values in the schema's column order), kalvo_al('TBLCari', 'Degisiklik', NEW.Id, OLD.Id,
// NEW.Id, …) for a change: the program's connection takes the row into its transaction's records
// and answers 1; any other (another tool, a write outside a transaction) answers null and the
// trigger writes the row's own record.
QString takenBy(const Table& t, const QString& action, const QString& keySide, const QStringList& sides) {
    QStringList args{sqlLiteral(t.name), sqlLiteral(action), keySide + u'.' + t.identityColumn()};
    for (const Column& c : t.columns) {
        for (const QString& side : sides) {
            args << side + u'.' + c.name;
        }
    }
    return u"kalvo_al(%1) IS NULL"_s.arg(args.join(u", "_s));
}

QString sqliteTrigger(const Table& t, const QString& name, const QString& when, const QString& condition,
                      const QString& body) {
    return u"CREATE TRIGGER %1 AFTER %2 ON %3 WHEN %4 BEGIN %5; END"_s.arg(name, when, t.name, condition,
                                                                           body);
}

// A column's value on PostgreSQL as a JSON text: whole numbers as they are, a binary column by
// its length, anything else as to_json() writes it (a text escaped, a time as
// "2026-12-13T10:00:00", a number that is none, such as NaN, as a string); null for a null.
QString postgresValue(const Column& c, const QString& side) {
    const QString value = side + u'.' + c.name.toLower();
    switch (c.type) {
    case ColumnType::Identity:
    case ColumnType::Int:
        return u"CAST(%1 AS text)"_s.arg(value);
    case ColumnType::Binary:
        return u"CAST(octet_length(%1) AS text)"_s.arg(value);
    default:
        return u"CAST(to_json(%1) AS text)"_s.arg(value);
    }
}

// "\"Name\":" followed by the value; null for a null value, which the object leaves out.
QString postgresMember(const Column& c, const QString& side) {
    return u"'\"%1\":' || %2"_s.arg(c.name, postgresValue(c, side));
}

// The members' texts joined by commas, nulls left out: the inside of a JSON object. A function
// takes 100 arguments at most, so a wide table's are joined in groups.
QString postgresObjectInside(const QStringList& members) {
    constexpr qsizetype group = 90;
    if (members.size() <= group) {
        return u"concat_ws(',', %1)"_s.arg(members.join(u", "_s));
    }
    QStringList groups;
    for (qsizetype at = 0; at < members.size(); at += group) {
        groups << u"NULLIF(concat_ws(',', %1), '')"_s.arg(members.mid(at, group).join(u", "_s));
    }
    return u"concat_ws(',', %1)"_s.arg(groups.join(u", "_s));
}

// A row of a transition table as the inside of its JSON object: its non-null columns by the
// schema's names. Written out as text: a jsonb object built per row and aggregated costs
// several times more.
QString postgresRowText(const Table& t, const QString& alias) {
    QStringList members;
    for (const Column& c : t.columns) {
        members << postgresMember(c, alias);
    }
    return postgresObjectInside(members);
}

// Whether a column's old and new values differ on PostgreSQL, text byte for byte (the company's
// collation takes "Ahmet" and "AHMET" for one; a change of case is a change).
QString postgresDiffers(const Column& c) {
    const QString name = c.name.toLower();
    if (c.type == ColumnType::Text || c.type == ColumnType::WideFixedText) {
        return u"(o.%1 COLLATE \"C\") IS DISTINCT FROM (n.%1 COLLATE \"C\")"_s.arg(name);
    }
    return u"o.%1 IS DISTINCT FROM n.%1"_s.arg(name);
}

// A change's values on one side (o or n) as the inside of a JSON object: the columns that
// changed, a null one left out.
QString postgresChangedText(const Table& t, const QString& side) {
    QStringList members;
    for (const Column& c : t.columns) {
        members << u"CASE WHEN %1 THEN %2 END"_s.arg(postgresDiffers(c), postgresMember(c, side));
    }
    return postgresObjectInside(members);
}

// The trigger function of one recorded table on PostgreSQL, run once per statement with the
// statement's rows as transition tables (gecmis_eski, gecmis_yeni): one statement writes the
// record of all of them. A statement of one row leaves that row's record (its key in Anahtar, its
// values in Eski and Yeni); one of several rows leaves one record listing them (Anahtar null,
// Eski and Yeni objects of each row's values by its key, in key order) and a line of
// TBLDegisiklikAnahtar per row, by which its history finds it. The JSON is written as text, by
// the schema's column names. The time, login, workstation and transaction number are
// uncorrelated subqueries, worked out once and only when there is a record to write (a statement
// that changed nothing leaves no transaction number behind). A change keeps only the columns
// that changed; a row of which none did is not listed. Without brackets or parameters: it also
// goes through the statement translation of upgrades.
QString postgresRecorder(const Table& t) {
    const QString key = t.identityColumn().toLower();
    // rows: the statement's rows as c (k, e, y), e and y the insides of the row's objects.
    const auto write = [&](const QString& rows, const QString& action, bool eski, bool yeni) {
        // A row's own object for a statement of one row, else the object listing them by key.
        const auto side = [](bool present, const QString& inside) {
            if (!present) {
                return u"NULL"_s;
            }
            return u"CASE WHEN s.m = 1 THEN '{' || s.%1 || '}' ELSE '{' || s.%1s || '}' END"_s.arg(inside);
        };
        return u"WITH c AS (\n      %1),\n"
               u"    s AS (SELECT count(*) AS m, min(c.k) AS k1,\n"
               u"                 min(c.e COLLATE \"C\") AS e, min(c.y COLLATE \"C\") AS y,\n"
               u"                 string_agg('\"' || CAST(c.k AS text) || '\":{' || c.e || '}', ','\n"
               u"                            ORDER BY c.k) AS es,\n"
               u"                 string_agg('\"' || CAST(c.k AS text) || '\":{' || c.y || '}', ','\n"
               u"                            ORDER BY c.k) AS ys\n"
               u"            FROM c),\n"
               u"    d AS (INSERT INTO tbldegisiklik (zaman, kullanici, isistasyonu, tablo, anahtar, islem,\n"
               u"                                     eski, yeni, islemno)\n"
               u"          SELECT (SELECT clock_timestamp() AT TIME ZONE 'UTC'),\n"
               u"                 (SELECT kalvo_kullanici()), (SELECT kalvo_istasyon()),\n"
               u"                 '%2', CASE WHEN s.m = 1 THEN s.k1 END, '%3',\n"
               u"                 %4,\n"
               u"                 %5,\n"
               u"                 (SELECT kalvo_islem())\n"
               u"            FROM s WHERE s.m > 0 RETURNING id, anahtar)\n"
               u"    INSERT INTO tbldegisiklikanahtar (kayitid, tablo, anahtar)\n"
               u"    SELECT d.id, '%2', c.k FROM d, c WHERE d.anahtar IS NULL;\n"_s.arg(
                   rows, t.name, action, side(eski, u"e"_s), side(yeni, u"y"_s));
    };
    const QString inserted = u"SELECT r.%1 AS k, CAST(NULL AS text) AS e, %2 AS y FROM gecmis_yeni r"_s.arg(
        key, postgresRowText(t, u"r"_s));
    const QString deleted = u"SELECT r.%1 AS k, %2 AS e, CAST(NULL AS text) AS y FROM gecmis_eski r"_s.arg(
        key, postgresRowText(t, u"r"_s));
    // The sides are worked out once per row (OFFSET 0 keeps them from being worked out again for
    // the filter); a row of which nothing changed has two empty ones.
    const QString changed = u"SELECT r.k, r.e, r.y FROM (SELECT n.%1 AS k, %2 AS e,\n             %3 AS y\n"
                            u"        FROM gecmis_eski o JOIN gecmis_yeni n ON n.%1 = o.%1 OFFSET 0) r\n"
                            u"       WHERE r.e <> '' OR r.y <> ''"_s.arg(key, postgresChangedText(t, u"o"_s),
                                                                         postgresChangedText(t, u"n"_s));
    // A statement of one row (most of them: a slip's header, a card) takes the short way,
    // without gathering.
    const QString head =
        u"INSERT INTO tbldegisiklik (zaman, kullanici, isistasyonu, tablo, anahtar, islem, eski, yeni, "
        u"islemno)\n"
        u"      SELECT (SELECT clock_timestamp() AT TIME ZONE 'UTC'), (SELECT kalvo_kullanici()),\n"
        u"             (SELECT kalvo_istasyon()), '%1', c.k, '%2', '{' || c.e || '}', '{' || c.y || '}',\n"
        u"             (SELECT kalvo_islem())\n"
        u"        FROM (%3) c;\n"_s;
    const auto branch = [&](const QString& transition, const QString& rows, const QString& action, bool eski,
                            bool yeni) {
        return u"IF (SELECT count(*) FROM %1) = 1 THEN\n      "_s.arg(transition) +
               head.arg(t.name, action, rows) + u"    ELSE\n      "_s + write(rows, action, eski, yeni) +
               u"    END IF;\n"_s;
    };
    return u"\nBEGIN\n  IF TG_OP = 'INSERT' THEN\n    "_s +
           branch(u"gecmis_yeni"_s, inserted, ChangeHistory::insertAction(), false, true) +
           u"  ELSIF TG_OP = 'DELETE' THEN\n    "_s +
           branch(u"gecmis_eski"_s, deleted, ChangeHistory::deleteAction(), true, false) + u"  ELSE\n    "_s +
           branch(u"gecmis_yeni"_s, changed, ChangeHistory::updateAction(), true, true) +
           u"  END IF;\n  RETURN NULL;\nEND\n"_s;
}

QString postgresRecorderName(const Table& t) {
    return u"kalvo_gecmis_%1"_s.arg(t.name.toLower());
}

// The transaction's number: set by its first record, gone with the transaction.
const QString kPostgresTransaction = uR"(
DECLARE
  t text := current_setting('kalvo.islem', true);
BEGIN
  IF t IS NULL OR t = '' THEN
    t := set_config('kalvo.islem', replace(CAST(gen_random_uuid() AS text), '-', ''), true);
  END IF;
  RETURN t;
END
)"_s;

// The program's login; another tool's writes name the server login they came with.
const QString kPostgresUser = uR"(
BEGIN
  RETURN COALESCE(NULLIF(current_setting('kalvo.kullanici', true), ''), CAST(session_user AS text));
END
)"_s;

const QString kPostgresStation = uR"(
BEGIN
  RETURN COALESCE(NULLIF(current_setting('kalvo.istasyon', true), ''), host(inet_client_addr()), '');
END
)"_s;

} // namespace

const QStringList& ChangeHistory::recordedTables() {
    static const QStringList tables = [] {
        QStringList names;
        for (const Table& t : Schema::tables()) {
            // UndoTBL is the collections' undo journal: each of its rows is a settled line's
            // values before the collection, which that line's own record of the change holds
            // already (old → new); the reversal's writes to the lines are recorded likewise.
            // Recording it too would double the records of every collection and tell nothing new.
            if (!isHistoryTable(t.name) && t.name != u"UndoTBL"_s) {
                names << t.name;
            }
        }
        return names;
    }();
    return tables;
}

bool ChangeHistory::isHistoryTable(const QString& table) {
    return table.compare(u"TBLDegisiklik"_s, Qt::CaseInsensitive) == 0 ||
           table.compare(u"TBLDegisiklikZincir"_s, Qt::CaseInsensitive) == 0 ||
           table.compare(u"TBLDegisiklikAnahtar"_s, Qt::CaseInsensitive) == 0;
}

QString ChangeHistory::eventAction(HistoryEvent event) {
    switch (event) {
    case HistoryEvent::Restore:
        return u"GeriYukleme"_s;
    case HistoryEvent::Move:
        return u"Tasima"_s;
    case HistoryEvent::Import:
        return u"IceAktarma"_s;
    case HistoryEvent::Upgrade:
        return u"Baslangic"_s;
    }
    return {};
}

QString ChangeHistory::actionCaption(const QString& stored) {
    static const QHash<QString, QString> captions = {
        {u"Ekleme"_s, u"Ekleme"_s},
        {u"Degisiklik"_s, u"Değişiklik"_s},
        {u"Silme"_s, u"Silme"_s},
        {u"GeriYukleme"_s, u"Geri yükleme"_s},
        {u"Tasima"_s, u"Taşıma"_s},
        {u"IceAktarma"_s, u"İçe aktarma"_s},
        {u"Baslangic"_s, u"Geçmiş başladı"_s},
    };
    return captions.value(stored, stored);
}

std::vector<ChangeHistory::Trigger> ChangeHistory::triggers(Backend backend) {
    std::vector<Trigger> out;
    for (const QString& name : recordedTables()) {
        const Table& t = *Schema::table(name);
        const QString key = t.identityColumn();
        if (backend == Backend::Postgres) {
            const QString function = postgresRecorderName(t);
            const auto add = [&](const QString& name, const QString& when, const QString& tables) {
                out.push_back(
                    {t.name, name,
                     u"CREATE TRIGGER %1 AFTER %2 ON %3 REFERENCING %4 FOR EACH STATEMENT "
                     u"EXECUTE FUNCTION %5()"_s.arg(name, when, t.name.toLower(), tables, function)});
            };
            add(u"kalvo_gecmis_ekle"_s, u"INSERT"_s, u"NEW TABLE AS gecmis_yeni"_s);
            add(u"kalvo_gecmis_degistir"_s, u"UPDATE"_s,
                u"OLD TABLE AS gecmis_eski NEW TABLE AS gecmis_yeni"_s);
            add(u"kalvo_gecmis_sil"_s, u"DELETE"_s, u"OLD TABLE AS gecmis_eski"_s);
            continue;
        }
        const QString head = kInsertHead + u"VALUES ("_s + recordHead(backend) + u", "_s + sqlLiteral(t.name);
        const QString insertName = u"kalvo_gecmis_%1_ekle"_s.arg(t.name);
        out.push_back(
            {t.name, insertName,
             sqliteTrigger(
                 t, insertName, u"INSERT"_s, takenBy(t, insertAction(), u"NEW"_s, {u"NEW"_s}),
                 head + u", NEW.%1, 'Ekleme', NULL, %2, kalvo_islem())"_s.arg(key, rowJson(t, u"NEW"_s)))});
        const QString updateName = u"kalvo_gecmis_%1_degistir"_s.arg(t.name);
        // The program's function first: where it takes the row, nothing else is worked out.
        out.push_back({t.name, updateName,
                       sqliteTrigger(t, updateName, u"UPDATE"_s,
                                     takenBy(t, updateAction(), u"NEW"_s, {u"OLD"_s, u"NEW"_s}) +
                                         u" AND ("_s + anyChanged(t) + u')',
                                     head + u", NEW.%1, 'Degisiklik', %2, %3, kalvo_islem())"_s.arg(
                                                key, changedJson(t, u"kalvo_eski"_s),
                                                changedJson(t, u"kalvo_yeni"_s)))});
        const QString deleteName = u"kalvo_gecmis_%1_sil"_s.arg(t.name);
        out.push_back(
            {t.name, deleteName,
             sqliteTrigger(
                 t, deleteName, u"DELETE"_s, takenBy(t, deleteAction(), u"OLD"_s, {u"OLD"_s}),
                 head + u", OLD.%1, 'Silme', %2, NULL, kalvo_islem())"_s.arg(key, rowJson(t, u"OLD"_s)))});
    }
    if (backend == Backend::Sqlite) {
        // Each record handed to the program as it is written, for the transaction's link.
        out.push_back(
            {u"TBLDegisiklik"_s, u"kalvo_gecmis_zincir"_s,
             u"CREATE TRIGGER kalvo_gecmis_zincir AFTER INSERT ON TBLDegisiklik BEGIN SELECT "
             u"kalvo_zincir(NEW.Id, NEW.Zaman, NEW.Kullanici, NEW.IsIstasyonu, NEW.Tablo, NEW.Anahtar, "
             u"NEW.Islem, NEW.Eski, NEW.Yeni, NEW.IslemNo); END"_s});
    }
    return out;
}

std::vector<ChangeHistory::Function> ChangeHistory::functions() {
    std::vector<Function> out{{u"kalvo_islem"_s, kPostgresTransaction},
                              {u"kalvo_kullanici"_s, kPostgresUser},
                              {u"kalvo_istasyon"_s, kPostgresStation}};
    for (const QString& name : recordedTables()) {
        const Table& t = *Schema::table(name);
        out.push_back({postgresRecorderName(t), postgresRecorder(t), true});
    }
    return out;
}

QStringList ChangeHistory::schemaObjects(Backend backend) {
    QStringList script;
    if (backend == Backend::Postgres) {
        for (const Function& f : functions()) {
            const QString returns = f.trigger ? u"trigger"_s : u"text"_s;
            script << u"CREATE OR REPLACE FUNCTION %1() RETURNS %2 LANGUAGE plpgsql AS $kalvo$%3$kalvo$"_s
                          .arg(f.name, returns, f.body);
        }
    }
    for (const Trigger& t : triggers(backend)) {
        script << t.statement;
    }
    if (backend == Backend::Postgres) {
        // Append-only for the logins: the program only ever adds records. The owner (the login
        // that made the company) could grant it back, and a superuser is not held by it at all:
        // the chain is what shows a change made that way.
        script << u"REVOKE UPDATE, DELETE, TRUNCATE ON TBLDegisiklik, TBLDegisiklikZincir, "
                  u"TBLDegisiklikAnahtar FROM PUBLIC, "
                  u"CURRENT_USER"_s;
    }
    return script;
}

QString ChangeHistory::eventStatement(Backend backend, HistoryEvent event, const QString& description) {
    const QString yeni = QString::fromUtf8(
        QJsonDocument(QJsonObject{{u"Aciklama"_s, description}}).toJson(QJsonDocument::Compact));
    return kInsertHead + u"VALUES ("_s + recordHead(backend) +
           u", NULL, NULL, %1, NULL, %2, kalvo_islem())"_s.arg(sqlLiteral(eventAction(event)),
                                                               sqlLiteral(yeni));
}

void ChangeHistory::recordEvent(Connection& connection, HistoryEvent event, const QString& description,
                                const QVariantMap& details) {
    QJsonObject yeni = QJsonObject::fromVariantMap(details);
    yeni.insert(u"Aciklama"_s, description);
    Transaction t(connection);
    connection.exec(kInsertHead + u"VALUES ("_s + recordHead(connection.backend()) +
                        u", NULL, NULL, :pIslem, NULL, :pYeni, kalvo_islem())"_s,
                    {{u"pIslem"_s, eventAction(event)},
                     {u"pYeni"_s, QString::fromUtf8(QJsonDocument(yeni).toJson(QJsonDocument::Compact))}});
    t.commit();
}

} // namespace kalvo::db
