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

QString sqliteTrigger(const Table& t, const QString& name, const QString& when, const QString& body) {
    return u"CREATE TRIGGER %1 AFTER %2 ON %3 BEGIN %4; END"_s.arg(name, when, t.name, body);
}

// The one trigger function of every recorded table, written out from the schema: the table's
// name as the schema spells it, its key and its binary columns (recorded by their length).
// Without brackets or parameters: it also goes through the statement translation of upgrades.
QString postgresRecorder() {
    QStringList names;
    QStringList keys;
    QStringList binaries;
    for (const QString& name : ChangeHistory::recordedTables()) {
        const Table& t = *Schema::table(name);
        const QString lower = t.name.toLower();
        names << u"WHEN '%1' THEN '%2'"_s.arg(lower, t.name);
        if (t.identityColumn().compare(u"Id"_s, Qt::CaseInsensitive) != 0) {
            keys << u"WHEN '%1' THEN '%2'"_s.arg(lower, t.identityColumn().toLower());
        }
        for (const Column& c : t.columns) {
            if (c.type == ColumnType::Binary) {
                const QString col = c.name.toLower();
                binaries << uR"(  IF TG_TABLE_NAME = '%1' THEN
    IF jsonb_typeof(o -> '%2') = 'string' THEN
      o := jsonb_set(o, '{%2}', to_jsonb((length(o ->> '%2') - 2) / 2));
    END IF;
    IF jsonb_typeof(n -> '%2') = 'string' THEN
      n := jsonb_set(n, '{%2}', to_jsonb((length(n ->> '%2') - 2) / 2));
    END IF;
  END IF;
)"_s.arg(lower, col);
            }
        }
    }
    return uR"(
DECLARE
  o jsonb;
  n jsonb;
  eski jsonb;
  yeni jsonb;
BEGIN
  IF TG_OP <> 'INSERT' THEN o := to_jsonb(OLD); END IF;
  IF TG_OP <> 'DELETE' THEN n := to_jsonb(NEW); END IF;
)"_s + binaries.join(QString()) +
           uR"(  IF TG_OP = 'UPDATE' THEN
    SELECT COALESCE(jsonb_object_agg(k, o -> k), '{}'), COALESCE(jsonb_object_agg(k, n -> k), '{}')
      INTO eski, yeni FROM jsonb_object_keys(n) AS k WHERE (o -> k) IS DISTINCT FROM (n -> k);
    IF eski = '{}' THEN
      RETURN NULL;
    END IF;
    eski := jsonb_strip_nulls(eski);
    yeni := jsonb_strip_nulls(yeni);
  ELSIF TG_OP = 'INSERT' THEN
    yeni := jsonb_strip_nulls(n);
  ELSE
    eski := jsonb_strip_nulls(o);
  END IF;
  INSERT INTO tbldegisiklik (zaman, kullanici, isistasyonu, tablo, anahtar, islem, eski, yeni, islemno)
  VALUES (clock_timestamp() AT TIME ZONE 'UTC', kalvo_kullanici(), kalvo_istasyon(),
          CASE TG_TABLE_NAME )"_s +
           names.join(u' ') + uR"( ELSE TG_TABLE_NAME END,
          CAST(COALESCE(n, o) ->> (CASE TG_TABLE_NAME )"_s +
           keys.join(u' ') + uR"( ELSE 'id' END) AS integer),
          CASE TG_OP WHEN 'INSERT' THEN 'Ekleme' WHEN 'UPDATE' THEN 'Degisiklik' ELSE 'Silme' END,
          CAST(eski AS text), CAST(yeni AS text), kalvo_islem());
  RETURN NULL;
END
)"_s;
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
            if (!isHistoryTable(t.name)) {
                names << t.name;
            }
        }
        return names;
    }();
    return tables;
}

bool ChangeHistory::isHistoryTable(const QString& table) {
    return table.compare(u"TBLDegisiklik"_s, Qt::CaseInsensitive) == 0 ||
           table.compare(u"TBLDegisiklikZincir"_s, Qt::CaseInsensitive) == 0;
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
            out.push_back({t.name, u"kalvo_gecmis"_s,
                           u"CREATE TRIGGER kalvo_gecmis AFTER INSERT OR UPDATE OR DELETE ON %1 FOR EACH ROW "
                           u"EXECUTE FUNCTION kalvo_degisiklik()"_s.arg(t.name)});
            continue;
        }
        const QString head = kInsertHead + u"VALUES ("_s + recordHead(backend) + u", "_s + sqlLiteral(t.name);
        const QString insertName = u"kalvo_gecmis_%1_ekle"_s.arg(t.name);
        out.push_back({t.name, insertName,
                       sqliteTrigger(t, insertName, u"INSERT"_s,
                                     head + u", NEW.%1, 'Ekleme', NULL, %2, kalvo_islem())"_s.arg(
                                                key, rowJson(t, u"NEW"_s)))});
        const QString updateName = u"kalvo_gecmis_%1_degistir"_s.arg(t.name);
        out.push_back(
            {t.name, updateName,
             u"CREATE TRIGGER %1 AFTER UPDATE ON %2 WHEN %3 BEGIN %4; END"_s.arg(
                 updateName, t.name, anyChanged(t),
                 head + u", NEW.%1, 'Degisiklik', %2, %3, kalvo_islem())"_s.arg(
                            key, changedJson(t, u"kalvo_eski"_s), changedJson(t, u"kalvo_yeni"_s)))});
        const QString deleteName = u"kalvo_gecmis_%1_sil"_s.arg(t.name);
        out.push_back({t.name, deleteName,
                       sqliteTrigger(t, deleteName, u"DELETE"_s,
                                     head + u", OLD.%1, 'Silme', %2, NULL, kalvo_islem())"_s.arg(
                                                key, rowJson(t, u"OLD"_s)))});
    }
    return out;
}

std::vector<ChangeHistory::Function> ChangeHistory::functions() {
    return {{u"kalvo_islem"_s, kPostgresTransaction},
            {u"kalvo_kullanici"_s, kPostgresUser},
            {u"kalvo_istasyon"_s, kPostgresStation},
            {u"kalvo_degisiklik"_s, postgresRecorder()}};
}

QStringList ChangeHistory::schemaObjects(Backend backend) {
    QStringList script;
    if (backend == Backend::Postgres) {
        for (const Function& f : functions()) {
            const QString returns = f.name == u"kalvo_degisiklik"_s ? u"trigger"_s : u"text"_s;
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
        script
            << u"REVOKE UPDATE, DELETE, TRUNCATE ON TBLDegisiklik, TBLDegisiklikZincir FROM PUBLIC, CURRENT_USER"_s;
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
