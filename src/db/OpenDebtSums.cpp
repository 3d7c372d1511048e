#include "db/OpenDebtSums.h"

#include "db/Connection.h"
#include "db/EmbeddedObjects.h"

#include <QHash>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace kalvo::db {
namespace {

const QString kLines = u"TBLHarDetay"_s;

// The columns a line's share of the sums is made of: a change of any other leaves them as they are.
const QStringList kCounted = {u"CariKod"_s,    u"StokKod"_s,     u"StokGiren"_s, u"StokCikan"_s,
                              u"StokMiktar"_s, u"StokKMiktar"_s, u"IslemTuru"_s};

// Whether the line on side r (NEW, OLD, a transition table's alias, or none) is open and counted.
// The same test as the day's figures always made over the lines; IslemTuru compares by its
// column's collation.
QString isOpen(const QString& r) {
    const QString p = r.isEmpty() ? QString() : r + u'.';
    return u"%1StokMiktar>%1StokKMiktar AND (%1IslemTuru='Satış' OR %1IslemTuru='Alış') AND %1CariKod IS NOT NULL"_s
        .arg(p);
}

// The line's open quantity; a line with an empty quantity column counts as 0.
QString openQuantity(const QString& r) {
    const QString p = r.isEmpty() ? QString() : r + u'.';
    return u"COALESCE((%1StokCikan-%1StokGiren)-%1StokKMiktar,0)"_s.arg(p);
}

QString itemKey(const QString& r, Backend backend) {
    const QString p = r.isEmpty() ? QString() : r + u'.';
    // The embedded store gives a function's result no collation: the key groups as the column.
    return backend == Backend::Sqlite ? u"COALESCE(%1StokKod,'') COLLATE TR_CI"_s.arg(p)
                                      : u"COALESCE(%1StokKod,'')"_s.arg(p);
}

QString createTable(Backend backend) {
    if (backend == Backend::Postgres) {
        return u"CREATE TABLE TBLAcikBorc (CariKod varchar(50) COLLATE kalvo_tr_ci NOT NULL, StokKod "
               u"varchar(50) "
               u"COLLATE kalvo_tr_ci NOT NULL, Miktar double precision NOT NULL, Satir integer NOT NULL, "
               u"PRIMARY KEY (CariKod, StokKod))"_s;
    }
    return u"CREATE TABLE TBLAcikBorc (CariKod VARCHAR(50) COLLATE TR_CI NOT NULL, StokKod VARCHAR(50) "
           u"COLLATE "
           u"TR_CI NOT NULL, Miktar FLOAT NOT NULL, Satir INTEGER NOT NULL, PRIMARY KEY (CariKod, StokKod)) "
           u"WITHOUT ROWID"_s;
}

QString fill(Backend backend) {
    return u"INSERT INTO TBLAcikBorc (CariKod, StokKod, Miktar, Satir) SELECT CariKod, %1, SUM(%2), COUNT(*) "
           u"FROM TBLHarDetay WHERE %3 GROUP BY CariKod, %1"_s.arg(itemKey({}, backend), openQuantity({}),
                                                                   isOpen({}));
}

// ---- embedded store: a trigger per action, writing the line's share row by row ----

// The line on side r added to its sum (only when `when` holds).
QString sqliteAdd(const QString& r, const QString& when) {
    return u"INSERT INTO TBLAcikBorc (CariKod, StokKod, Miktar, Satir) SELECT %1.CariKod, "
           u"COALESCE(%1.StokKod,''), "
           u"%2, 1 WHERE %3 ON CONFLICT (CariKod, StokKod) DO UPDATE SET Miktar = Miktar + excluded.Miktar, "
           u"Satir = Satir + 1"_s.arg(r, openQuantity(r), when);
}

// The line on side r taken from its sum (only when `when` holds); the sum goes with its last line.
QString sqliteTake(const QString& r, const QString& when) {
    const QString key = u"CariKod = %1.CariKod AND StokKod = COALESCE(%1.StokKod,'')"_s.arg(r);
    return u"UPDATE TBLAcikBorc SET Miktar = Miktar - %1, Satir = Satir - 1 WHERE %2 AND %3; "
           u"DELETE FROM TBLAcikBorc WHERE %2 AND Satir <= 0"_s.arg(openQuantity(r), key, when);
}

std::vector<OpenDebtSums::Trigger> sqliteTriggers() {
    QStringList changed;
    for (const QString& c : kCounted) {
        changed << u"OLD.%1 IS NOT NEW.%1"_s.arg(c);
    }
    const QString insert = u"kalvo_acikborc_ekle"_s;
    const QString update = u"kalvo_acikborc_degistir"_s;
    const QString remove = u"kalvo_acikborc_sil"_s;
    return {
        {kLines, insert,
         u"CREATE TRIGGER %1 AFTER INSERT ON TBLHarDetay WHEN %2 BEGIN %3; END"_s.arg(
             insert, isOpen(u"NEW"_s), sqliteAdd(u"NEW"_s, u"1"_s))},
        // Added before taken: a line that stays open under its key never empties its sum.
        {kLines, update,
         u"CREATE TRIGGER %1 AFTER UPDATE OF %2 ON TBLHarDetay WHEN (%3 OR %4) AND (%5) BEGIN %6; %7; END"_s
             .arg(update, kCounted.join(u", "_s), isOpen(u"OLD"_s), isOpen(u"NEW"_s), changed.join(u" OR "_s),
                  sqliteAdd(u"NEW"_s, isOpen(u"NEW"_s)), sqliteTake(u"OLD"_s, isOpen(u"OLD"_s)))},
        {kLines, remove,
         u"CREATE TRIGGER %1 AFTER DELETE ON TBLHarDetay WHEN %2 BEGIN %3; END"_s.arg(
             remove, isOpen(u"OLD"_s), sqliteTake(u"OLD"_s, u"1"_s))},
    };
}

// ---- PostgreSQL: one function per statement over the transition tables ----

// A side's shares as rows of (carikod, stokkod, miktar, satir), signed.
QString postgresShares(const QString& from, const QString& r, const QString& where, bool added) {
    return u"SELECT %1.carikod, COALESCE(%1.stokkod, '') AS stokkod, %2%3 AS miktar, %4 AS satir FROM %5 "
           u"WHERE %6"_s.arg(r, added ? QString() : u"-"_s, openQuantity(r), added ? u"1"_s : u"-1"_s, from,
                             where);
}

// The statement's shares summed per account and item, added to the sums in key order (the
// order every writer locks them in); then the sums left without lines deleted.
QString postgresSettle(const QStringList& shares, const QString& emptied) {
    QString s = u"    INSERT INTO tblacikborc AS a (carikod, stokkod, miktar, satir)\n"
                u"      SELECT d.carikod, d.stokkod, SUM(d.miktar), SUM(d.satir) FROM (%1) d\n"
                u"       GROUP BY d.carikod, d.stokkod ORDER BY d.carikod, d.stokkod\n"
                u"      ON CONFLICT (carikod, stokkod) DO UPDATE SET miktar = a.miktar + excluded.miktar,\n"
                u"        satir = a.satir + excluded.satir;\n"_s.arg(shares.join(u" UNION ALL "_s));
    if (!emptied.isEmpty()) {
        s += u"    DELETE FROM tblacikborc a USING (SELECT DISTINCT e.carikod, COALESCE(e.stokkod, '') AS "
             u"stokkod FROM %1) k\n"
             u"     WHERE a.carikod = k.carikod AND a.stokkod = k.stokkod AND a.satir <= 0;\n"_s.arg(emptied);
    }
    return s;
}

const QString kPostgresFunction = [] {
    QStringList changed;
    for (const QString& c : kCounted) {
        changed << u"o.%1 IS DISTINCT FROM n.%1"_s.arg(c.toLower());
    }
    const QString pairs = u"acik_eski o JOIN acik_yeni n ON n.id = o.id"_s;
    const QString anyChanged = u"(%1)"_s.arg(changed.join(u" OR "_s));
    const QString oldOpen = isOpen(u"o"_s);
    const QString newOpen = isOpen(u"n"_s);
    const QString openE = isOpen(u"e"_s);
    return u"\nBEGIN\n  IF TG_OP = 'INSERT' THEN\n"_s +
           postgresSettle({postgresShares(u"acik_yeni n"_s, u"n"_s, newOpen, true)}, {}) +
           u"  ELSIF TG_OP = 'DELETE' THEN\n"_s +
           postgresSettle({postgresShares(u"acik_eski o"_s, u"o"_s, oldOpen, false)},
                          u"acik_eski e WHERE "_s + openE) +
           u"  ELSE\n"_s +
           postgresSettle({postgresShares(pairs, u"n"_s, newOpen + u" AND "_s + anyChanged, true),
                           postgresShares(pairs, u"o"_s, oldOpen + u" AND "_s + anyChanged, false)},
                          u"acik_eski e WHERE "_s + openE) +
           u"  END IF;\n  RETURN NULL;\nEND\n"_s;
}();

std::vector<OpenDebtSums::Trigger> postgresTriggers() {
    std::vector<OpenDebtSums::Trigger> out;
    const auto add = [&](const QString& name, const QString& when, const QString& tables) {
        out.push_back({kLines, name,
                       u"CREATE TRIGGER %1 AFTER %2 ON tblhardetay REFERENCING %3 FOR EACH STATEMENT EXECUTE "
                       u"FUNCTION %4()"_s.arg(name, when, tables, OpenDebtSums::functionName())});
    };
    add(u"kalvo_acikborc_ekle"_s, u"INSERT"_s, u"NEW TABLE AS acik_yeni"_s);
    add(u"kalvo_acikborc_degistir"_s, u"UPDATE"_s, u"OLD TABLE AS acik_eski NEW TABLE AS acik_yeni"_s);
    add(u"kalvo_acikborc_sil"_s, u"DELETE"_s, u"OLD TABLE AS acik_eski"_s);
    return out;
}

QString postgresFunctionStatement() {
    return u"CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $kalvo$%2$kalvo$"_s.arg(
        OpenDebtSums::functionName(), kPostgresFunction);
}

QStringList drops(Backend backend) {
    QStringList s;
    if (backend == Backend::Postgres) {
        // Objects not there yet are no news: no notice for each.
        s << u"SET LOCAL client_min_messages = warning"_s;
    }
    for (const OpenDebtSums::Trigger& t : OpenDebtSums::triggers(backend)) {
        s << (backend == Backend::Postgres ? u"DROP TRIGGER IF EXISTS %1 ON %2"_s.arg(t.name, t.table)
                                           : u"DROP TRIGGER IF EXISTS %1"_s.arg(t.name));
    }
    s << u"DROP TABLE IF EXISTS TBLAcikBorc"_s;
    return s;
}

// Whether every object of the sums stands as the program makes it.
bool sqliteComplete(Connection& c) {
    const QHash<QString, QString> present = embeddedObjects(c);
    if (present.value(u"tblacikborc"_s) != createTable(Backend::Sqlite)) {
        return false;
    }
    for (const OpenDebtSums::Trigger& t : sqliteTriggers()) {
        if (present.value(t.name.toLower()) != t.statement) {
            return false;
        }
    }
    return true;
}

bool postgresComplete(Connection& c) {
    if (c.scalar(u"SELECT COUNT(*) FROM pg_tables WHERE schemaname = current_schema() AND tablename = "
                 u"'tblacikborc'"_s)
            .toInt() != 1) {
        return false;
    }
    const QString body = c.scalar(u"SELECT MAX(p.prosrc) FROM pg_proc p JOIN pg_namespace n ON n.oid = "
                                  u"p.pronamespace WHERE n.nspname = current_schema() AND p.proname = "
                                  u"'kalvo_acikborc'"_s)
                             .toString();
    if (body != kPostgresFunction) {
        return false;
    }
    QHash<QString, QString> present; // trigger → its definition, when enabled
    c.forEachRow(
        u"SELECT t.tgname, t.tgenabled, pg_get_triggerdef(t.oid) FROM pg_trigger t JOIN pg_class r ON "
        u"r.oid = t.tgrelid JOIN pg_namespace n ON n.oid = r.relnamespace WHERE NOT t.tgisinternal AND "
        u"n.nspname = current_schema() AND r.relname = 'tblhardetay'"_s,
        {}, [&present](const QVector<QVariant>& row) {
            if (row.value(1).toString() == u"O"_s) {
                present.insert(row.value(0).toString(), row.value(2).toString());
            }
            return true;
        });
    for (const OpenDebtSums::Trigger& t : postgresTriggers()) {
        if (OpenDebtSums::withoutSchema(present.value(t.name)) != t.statement.toLower()) {
            return false;
        }
    }
    return true;
}

} // namespace

std::vector<OpenDebtSums::Trigger> OpenDebtSums::triggers(Backend backend) {
    return backend == Backend::Postgres ? postgresTriggers() : sqliteTriggers();
}

QString OpenDebtSums::withoutSchema(const QString& definition) {
    static const QRegularExpression qualifier(uR"(\b\w+\.(?=\w))"_s);
    return QString(definition).remove(qualifier).toLower();
}

QString OpenDebtSums::functionBody() {
    return kPostgresFunction;
}

QStringList OpenDebtSums::schemaObjects(Backend backend) {
    QStringList s{createTable(backend)};
    if (backend == Backend::Postgres) {
        s << postgresFunctionStatement();
    }
    for (const Trigger& t : triggers(backend)) {
        s << t.statement;
    }
    return s;
}

QStringList OpenDebtSums::rebuildStatements(Backend backend) {
    QStringList s = drops(backend);
    s << createTable(backend) << fill(backend);
    if (backend == Backend::Postgres) {
        s << postgresFunctionStatement();
    }
    for (const Trigger& t : triggers(backend)) {
        s << t.statement;
    }
    return s;
}

void OpenDebtSums::ensure(Connection& c) {
    const auto complete = [&c] {
        return c.backend() == Backend::Postgres ? postgresComplete(c) : sqliteComplete(c);
    };
    if (complete()) {
        return;
    }
    Transaction t(c);
    if (!complete()) { // another workstation may have made them meanwhile
        for (const QString& statement : rebuildStatements(c.backend())) {
            c.exec(statement);
        }
    }
    t.commit();
}

QString OpenDebtSums::differencesStatement() {
    return u"SELECT x.CariKod, x.StokKod, SUM(x.sm) AS Miktar, SUM(x.ss) AS Satir, SUM(x.cm) AS Sayilan, "
           u"SUM(x.cs) AS SayilanSatir FROM (SELECT CariKod, StokKod, Miktar AS sm, Satir AS ss, 0.0 AS cm, "
           u"0 AS "
           u"cs FROM TBLAcikBorc UNION ALL SELECT CariKod, COALESCE(StokKod,''), 0.0, 0, %1, 1 FROM "
           u"TBLHarDetay "
           u"WHERE %2) x GROUP BY x.CariKod, x.StokKod HAVING SUM(x.ss) <> SUM(x.cs) OR ABS(SUM(x.sm) - "
           u"SUM(x.cm)) > 0.000001 * (1 + ABS(SUM(x.cm))) ORDER BY x.CariKod, x.StokKod"_s.arg(
               openQuantity({}), isOpen({}));
}

} // namespace kalvo::db
