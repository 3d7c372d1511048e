#include "db/OpenDebtSums.h"

#include "db/Connection.h"
#include "db/EmbeddedObjects.h"

#include <QHash>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace kalvo::db {
namespace {

const QString kLines = u"TBLHarDetay"_s;
const QString kAccounts = u"TBLCari"_s;
const QString kItems = u"TBLStok"_s;
const QString kSums = u"TBLAcikBorc"_s;

// The columns a line's share of the sums is made of: a change of any other leaves them as they are.
const QStringList kCounted = {u"CariKod"_s,    u"StokKod"_s,     u"StokGiren"_s, u"StokCikan"_s,
                              u"StokMiktar"_s, u"StokKMiktar"_s, u"IslemTuru"_s};

QString prefix(const QString& r) {
    return r.isEmpty() ? QString() : r + u'.';
}

// Whether the line on side r (NEW, OLD, a transition table's alias, or none) is open and counted.
// The same test as the day's figures always made over the lines; IslemTuru compares by its
// column's collation.
QString isOpen(const QString& r) {
    return u"%1StokMiktar>%1StokKMiktar AND (%1IslemTuru='Satış' OR %1IslemTuru='Alış') AND %1CariKod IS NOT NULL"_s
        .arg(prefix(r));
}

// The line's open quantity; a line with an empty quantity column counts as 0.
QString openQuantity(const QString& r) {
    return u"COALESCE((%1StokCikan-%1StokGiren)-%1StokKMiktar,0)"_s.arg(prefix(r));
}

// The key of the sum a line on side r belongs to, beside the account card `c` and the stock
// card `s` its codes name (s null when no card has its item code): the card's Id, the item
// card's Id or 0, and for 0 the line's item code (blank for none).
QString keyColumns(const QString& r, Backend backend) {
    // The embedded store gives an expression's result no collation: the code groups as the column.
    const QString code =
        u"CASE WHEN s.StkId IS NULL THEN COALESCE(%1StokKod,'') ELSE '' END"_s.arg(prefix(r));
    return u"c.Id, COALESCE(s.StkId,0), %1"_s.arg(backend == Backend::Sqlite ? code + u" COLLATE TR_CI"_s
                                                                             : code);
}

// The account and stock cards the codes of the line on side r name.
QString cardsOf(const QString& r) {
    return u"TBLCari c LEFT JOIN TBLStok s ON s.StkKodu=%1StokKod"_s.arg(prefix(r));
}

QString createTable(Backend backend) {
    if (backend == Backend::Postgres) {
        return u"CREATE TABLE TBLAcikBorc (CariId integer NOT NULL, StkId integer NOT NULL, StokKod "
               u"varchar(50) COLLATE kalvo_tr_ci NOT NULL, Miktar double precision NOT NULL, Satir integer "
               u"NOT NULL, PRIMARY KEY (CariId, StkId, StokKod))"_s;
    }
    return u"CREATE TABLE TBLAcikBorc (CariId INTEGER NOT NULL, StkId INTEGER NOT NULL, StokKod VARCHAR(50) "
           u"COLLATE TR_CI NOT NULL, Miktar FLOAT NOT NULL, Satir INTEGER NOT NULL, PRIMARY KEY (CariId, "
           u"StkId, StokKod)) WITHOUT ROWID"_s;
}

// The open lines for which `lines` holds, counted per account and item code first (in the
// order of the lines' index by account and item) and only then met with the cards, whose
// `cards` condition selects the sums made: the rows of a recount.
QString recount(Backend backend, const QString& lines, const QString& cards) {
    return u"SELECT %1, SUM(g.Miktar), SUM(g.Satir) FROM (SELECT h.CariKod, h.StokKod, SUM(%2) AS Miktar, "
           u"COUNT(*) AS Satir FROM TBLHarDetay h WHERE %3%4 GROUP BY h.CariKod, h.StokKod) g JOIN TBLCari c "
           u"ON "
           u"c.CariKod=g.CariKod LEFT JOIN TBLStok s ON s.StkKodu=g.StokKod%5 GROUP BY %1"_s.arg(
               keyColumns(u"g"_s, backend), openQuantity(u"h"_s), isOpen(u"h"_s),
               lines.isEmpty() ? QString() : u" AND ("_s + lines + u')',
               cards.isEmpty() ? QString() : u" WHERE "_s + cards);
}

QString insertRecount(Backend backend, const QString& lines, const QString& cards) {
    return u"INSERT INTO TBLAcikBorc (CariId, StkId, StokKod, Miktar, Satir) "_s +
           recount(backend, lines, cards);
}

// ---- embedded store: a trigger per action, writing the line's share row by row ----

// The line on side r added to its sum (only when `when` holds).
QString sqliteAdd(const QString& r, const QString& when) {
    return u"INSERT INTO TBLAcikBorc (CariId, StkId, StokKod, Miktar, Satir) SELECT %1, %2, 1 FROM %3 WHERE "
           u"c.CariKod=%4.CariKod AND %5 ON CONFLICT (CariId, StkId, StokKod) DO UPDATE SET Miktar = Miktar "
           u"+ "
           u"excluded.Miktar, Satir = Satir + 1"_s.arg(keyColumns(r, Backend::Sqlite), openQuantity(r),
                                                       cardsOf(r), r, when);
}

// The keys of the sums the line on side r belongs to: one for each pair of cards its codes name.
QString sqliteKeys(const QString& r) {
    return u"SELECT %1 FROM %2 WHERE c.CariKod=%3.CariKod"_s.arg(keyColumns(r, Backend::Sqlite), cardsOf(r),
                                                                 r);
}

// The sum of the first pair of cards the codes of the line on side r name, found by its whole
// key compared with one row: no list of keys is made for each line.
QString sqliteFirstSum(const QString& r) {
    return u"(CariId, StkId, StokKod) = (%1)"_s.arg(sqliteKeys(r));
}

// Whether its codes name more than one pair of cards (a code more than one card has), and the
// sums of the others: the same statement's first row is the first pair.
QString sqliteHasOtherSums(const QString& r) {
    return u"EXISTS (%1 LIMIT 1 OFFSET 1)"_s.arg(sqliteKeys(r));
}

QString sqliteOtherSums(const QString& r) {
    return u"(CariId, StkId, StokKod) IN (%1) AND NOT (%2)"_s.arg(sqliteKeys(r), sqliteFirstSum(r));
}

// The line on side r taken from the sums `which` selects (only when `when` holds, tested before
// the cards are looked up); a sum goes with its last line (kalvo_acikborc_bosalan).
QString sqliteTake(const QString& r, const QString& which, const QString& when) {
    return u"UPDATE TBLAcikBorc SET Miktar = Miktar - %1, Satir = Satir - 1 WHERE %2 AND %3"_s.arg(
        openQuantity(r), when, which);
}

// The open lines `h` for which `lines` holds added to the sums of the cards their codes name
// (those for which `cards` holds), line by line: a trigger calls no aggregate, which the program
// defines as functions of its own.
QString sqliteAddLines(const QString& lines, const QString& cards) {
    return u"INSERT INTO TBLAcikBorc (CariId, StkId, StokKod, Miktar, Satir) SELECT %1, %2, 1 FROM "
           u"TBLHarDetay h "
           u"JOIN TBLCari c ON c.CariKod=h.CariKod LEFT JOIN TBLStok s ON s.StkKodu=h.StokKod WHERE %3 AND "
           u"(%4)%5 "
           u"ON CONFLICT (CariId, StkId, StokKod) DO UPDATE SET Miktar = Miktar + excluded.Miktar, Satir = "
           u"Satir + 1"_s.arg(keyColumns(u"h"_s, Backend::Sqlite), openQuantity(u"h"_s), isOpen(u"h"_s),
                              lines, cards.isEmpty() ? QString() : u" AND "_s + cards);
}

// The sums of the lines of item code `code` made anew (the item cards that code names now).
QString sqliteItemCode(const QString& code) {
    return u"DELETE FROM TBLAcikBorc WHERE (StkId = 0 AND StokKod = %1) OR StkId IN (SELECT StkId FROM "
           u"TBLStok "
           u"WHERE StkKodu = %1); %2"_s.arg(
               code, sqliteAddLines(u"h.StokKod = %1 OR (%1 = '' AND h.StokKod IS NULL)"_s.arg(code), {}));
}

// Whether the line changed keeps its codes and is open before and after: its share changes by
// its quantity alone, under the same cards (a settlement, partly, or a correction of it).
QString keptOpen() {
    return u"OLD.CariKod IS NEW.CariKod AND OLD.StokKod IS NEW.StokKod AND %1 AND %2"_s.arg(isOpen(u"OLD"_s),
                                                                                            isOpen(u"NEW"_s));
}

std::vector<OpenDebtSums::Trigger> sqliteLineTriggers() {
    QStringList changed;
    for (const QString& c : kCounted) {
        changed << u"OLD.%1 IS NOT NEW.%1"_s.arg(c);
    }
    const QStringList quantities = {u"StokGiren"_s, u"StokCikan"_s, u"StokMiktar"_s, u"StokKMiktar"_s};
    QStringList quantityChanged;
    for (const QString& c : quantities) {
        quantityChanged << u"OLD.%1 IS NOT NEW.%1"_s.arg(c);
    }
    const QString insert = u"kalvo_acikborc_ekle"_s;
    const QString update = u"kalvo_acikborc_degistir"_s;
    const QString quantity = u"kalvo_acikborc_miktar"_s;
    const QString remove = u"kalvo_acikborc_sil"_s;
    const QString otherUpdate = u"kalvo_acikborc_diger_degistir"_s;
    const QString otherRemove = u"kalvo_acikborc_diger_sil"_s;
    const QString emptied = u"kalvo_acikborc_bosalan"_s;
    const QString oldOpen = isOpen(u"OLD"_s);
    const QString newOpen = isOpen(u"NEW"_s);
    return {
        {kLines, insert,
         u"CREATE TRIGGER %1 AFTER INSERT ON TBLHarDetay WHEN %2 BEGIN %3; END"_s.arg(
             insert, newOpen, sqliteAdd(u"NEW"_s, u"1"_s))},
        // A line that comes, goes, closes, opens or changes a code: added to the sums its codes
        // name now, taken from the first one they named (added first: a line that stays under its
        // key never empties its sum).
        {kLines, update,
         u"CREATE TRIGGER %1 AFTER UPDATE OF %2 ON TBLHarDetay WHEN (%3 OR %4) AND (%5) AND NOT (%6) BEGIN %7; %8; END"_s
             .arg(update, kCounted.join(u", "_s), oldOpen, newOpen, changed.join(u" OR "_s), keptOpen(),
                  sqliteAdd(u"NEW"_s, newOpen), sqliteTake(u"OLD"_s, sqliteFirstSum(u"OLD"_s), oldOpen))},
        // One that stays open under its codes (a settlement in part): the first sum its codes
        // name changes by the difference.
        {kLines, quantity,
         u"CREATE TRIGGER %1 AFTER UPDATE OF %2 ON TBLHarDetay WHEN %3 AND (%4) BEGIN UPDATE TBLAcikBorc SET "
         u"Miktar = Miktar + (%5 - %6) WHERE %7; END"_s.arg(
             quantity, quantities.join(u", "_s), keptOpen(), quantityChanged.join(u" OR "_s),
             openQuantity(u"NEW"_s), openQuantity(u"OLD"_s), sqliteFirstSum(u"NEW"_s))},
        {kLines, remove,
         u"CREATE TRIGGER %1 AFTER DELETE ON TBLHarDetay WHEN %2 BEGIN %3; END"_s.arg(
             remove, oldOpen, sqliteTake(u"OLD"_s, sqliteFirstSum(u"OLD"_s), u"1"_s))},
        // The sums of the other cards an open line's codes name, as the first one's above: by the
        // difference when it stays open under them, otherwise taken.
        {kLines, otherUpdate,
         u"CREATE TRIGGER %1 AFTER UPDATE OF %2 ON TBLHarDetay WHEN %3 AND (%4) AND %5 BEGIN UPDATE "
         u"TBLAcikBorc SET "
         u"Miktar = Miktar - %6 + CASE WHEN %7 THEN %8 ELSE 0 END, Satir = Satir - CASE WHEN %7 THEN 0 "
         u"ELSE 1 END WHERE %9; END"_s.arg(otherUpdate, kCounted.join(u", "_s), oldOpen,
                                           changed.join(u" OR "_s), sqliteHasOtherSums(u"OLD"_s),
                                           openQuantity(u"OLD"_s), keptOpen(), openQuantity(u"NEW"_s),
                                           sqliteOtherSums(u"OLD"_s))},
        {kLines, otherRemove,
         u"CREATE TRIGGER %1 AFTER DELETE ON TBLHarDetay WHEN %2 AND %3 BEGIN %4; END"_s.arg(
             otherRemove, oldOpen, sqliteHasOtherSums(u"OLD"_s),
             sqliteTake(u"OLD"_s, sqliteOtherSums(u"OLD"_s), u"1"_s))},
        // A sum whose last line was taken goes, found by its own key instead of by the cards again.
        {kSums, emptied,
         u"CREATE TRIGGER %1 AFTER UPDATE OF Satir ON TBLAcikBorc WHEN NEW.Satir <= 0 BEGIN DELETE FROM "
         u"TBLAcikBorc WHERE CariId = NEW.CariId AND StkId = NEW.StkId AND StokKod = NEW.StokKod; END"_s.arg(
             emptied)},
    };
}

// A card whose code changes (or that comes or goes) takes the lines of its code with it.
std::vector<OpenDebtSums::Trigger> sqliteCardTriggers() {
    const QString accountAdd = sqliteAddLines(u"h.CariKod = NEW.CariKod"_s, u"c.Id = NEW.Id"_s);
    const QString accountTake = u"DELETE FROM TBLAcikBorc WHERE CariId = OLD.Id"_s;
    return {
        {kAccounts, u"kalvo_acikborc_cari_ekle"_s,
         u"CREATE TRIGGER kalvo_acikborc_cari_ekle AFTER INSERT ON TBLCari BEGIN %1; END"_s.arg(accountAdd)},
        {kAccounts, u"kalvo_acikborc_cari_degistir"_s,
         u"CREATE TRIGGER kalvo_acikborc_cari_degistir AFTER UPDATE OF Id, CariKod ON TBLCari WHEN OLD.Id IS "
         u"NOT NEW.Id OR OLD.CariKod IS NOT NEW.CariKod BEGIN %1; %2; END"_s.arg(accountTake, accountAdd)},
        {kAccounts, u"kalvo_acikborc_cari_sil"_s,
         u"CREATE TRIGGER kalvo_acikborc_cari_sil AFTER DELETE ON TBLCari BEGIN %1; END"_s.arg(accountTake)},
        {kItems, u"kalvo_acikborc_stok_ekle"_s,
         u"CREATE TRIGGER kalvo_acikborc_stok_ekle AFTER INSERT ON TBLStok BEGIN %1; END"_s.arg(
             sqliteItemCode(u"NEW.StkKodu"_s))},
        {kItems, u"kalvo_acikborc_stok_degistir"_s,
         u"CREATE TRIGGER kalvo_acikborc_stok_degistir AFTER UPDATE OF StkId, StkKodu ON TBLStok WHEN "
         u"OLD.StkId "
         u"IS NOT NEW.StkId OR OLD.StkKodu IS NOT NEW.StkKodu BEGIN DELETE FROM TBLAcikBorc WHERE StkId = "
         u"OLD.StkId; %1; %2; END"_s.arg(sqliteItemCode(u"OLD.StkKodu"_s), sqliteItemCode(u"NEW.StkKodu"_s))},
        {kItems, u"kalvo_acikborc_stok_sil"_s,
         u"CREATE TRIGGER kalvo_acikborc_stok_sil AFTER DELETE ON TBLStok BEGIN DELETE FROM TBLAcikBorc "
         u"WHERE "
         u"StkId = OLD.StkId; %1; END"_s.arg(sqliteItemCode(u"OLD.StkKodu"_s))},
    };
}

std::vector<OpenDebtSums::Trigger> sqliteTriggers() {
    std::vector<OpenDebtSums::Trigger> out = sqliteLineTriggers();
    for (OpenDebtSums::Trigger& t : sqliteCardTriggers()) {
        out.push_back(std::move(t));
    }
    return out;
}

// ---- PostgreSQL: one function per statement over the transition tables ----

// A side's shares as rows of (carikod, stokkod, miktar, satir), signed, by the line's codes.
QString postgresShares(const QString& from, const QString& r, const QString& where, bool added) {
    return u"SELECT %1.carikod, %1.stokkod, %2%3, %4 FROM %5 WHERE %6"_s.arg(
        r, added ? QString() : u"-"_s, openQuantity(r), added ? u"1"_s : u"-1"_s, from, where);
}

// The statement's shares summed per account and item code first, so each pair of codes meets
// its cards once however many of its lines the statement wrote; then per account and item card
// added to the sums in key order (the order every writer locks them in). When lines were taken,
// the sums this emptied are deleted by the keys the upsert returned.
QString postgresSettle(const QStringList& shares, bool taken) {
    const QString upsert =
        u"INSERT INTO tblacikborc AS a (cariid, stkid, stokkod, miktar, satir)\n"
        u"      SELECT %1, SUM(g.miktar), SUM(g.satir)\n"
        u"       FROM (SELECT d.carikod, d.stokkod, SUM(d.miktar) AS miktar, SUM(d.satir) AS satir\n"
        u"        FROM (%2) d(carikod, stokkod, miktar, satir) GROUP BY 1, 2) g\n"
        u"       JOIN tblcari c ON c.carikod = g.carikod LEFT JOIN tblstok s ON s.stkkodu = g.stokkod\n"
        u"       GROUP BY 1, 2, 3 ORDER BY 1, 2, 3\n"
        u"      ON CONFLICT (cariid, stkid, stokkod) DO UPDATE SET miktar = a.miktar + excluded.miktar,\n"
        u"        satir = a.satir + excluded.satir"_s.arg(keyColumns(u"g"_s, Backend::Postgres),
                                                          shares.join(u" UNION ALL "_s));
    if (!taken) {
        return u"    %1;\n"_s.arg(upsert);
    }
    return u"    WITH u AS (%1\n      RETURNING a.cariid, a.stkid, a.stokkod, a.satir)\n"
           u"    SELECT array_agg(u.cariid), array_agg(u.stkid), array_agg(u.stokkod) INTO bos_cari, "
           u"bos_stk, "
           u"bos_kod FROM u WHERE u.satir <= 0;\n"
           u"    IF bos_cari IS NOT NULL THEN\n"
           u"      DELETE FROM tblacikborc a USING unnest(bos_cari, bos_stk, bos_kod) x(cariid, stkid, "
           u"stokkod)\n"
           u"       WHERE a.cariid = x.cariid AND a.stkid = x.stkid AND a.stokkod = x.stokkod COLLATE "
           u"kalvo_tr_ci;\n"
           u"    END IF;\n"_s.arg(upsert);
}

QString postgresLines() {
    QStringList changed;
    for (const QString& c : kCounted) {
        changed << u"o.%1 IS DISTINCT FROM n.%1"_s.arg(c.toLower());
    }
    const QString pairs = u"acik_eski o JOIN acik_yeni n ON n.id = o.id"_s;
    const QString anyChanged = u"(%1)"_s.arg(changed.join(u" OR "_s));
    const QString oldOpen = isOpen(u"o"_s);
    const QString newOpen = isOpen(u"n"_s);
    return u"    IF TG_OP = 'INSERT' THEN\n"_s +
           postgresSettle({postgresShares(u"acik_yeni n"_s, u"n"_s, newOpen, true)}, false) +
           u"    ELSIF TG_OP = 'DELETE' THEN\n"_s +
           postgresSettle({postgresShares(u"acik_eski o"_s, u"o"_s, oldOpen, false)}, true) +
           u"    ELSE\n"_s +
           postgresSettle({postgresShares(pairs, u"n"_s, newOpen + u" AND "_s + anyChanged, true),
                           postgresShares(pairs, u"o"_s, oldOpen + u" AND "_s + anyChanged, false)},
                          true) +
           u"    END IF;\n"_s;
}

// A card statement's rows on one side (acik_eski, acik_yeni) whose key or code it changed: on an
// update those without a twin of the same key and code on the other side, otherwise every row.
QString postgresCards(const QString& side, const QString& key, const QString& code, bool update) {
    if (!update) {
        return side;
    }
    const QString other = side == u"acik_eski"_s ? u"acik_yeni"_s : u"acik_eski"_s;
    return u"(SELECT * FROM %1 x WHERE NOT EXISTS (SELECT 1 FROM %2 y WHERE y.%3 = x.%3 AND y.%4 IS NOT "
           u"DISTINCT FROM x.%4))"_s.arg(side, other, key, code);
}

// For each kind of statement on the accounts (TG_OP): the sums of the cards that went taken
// away, those of the cards that came counted from their lines. A statement that changed no
// card's key or code (a title, a balance) does nothing more than look.
QString postgresAccounts() {
    const auto statements = [](bool gone, bool come, bool update) {
        const QString went = postgresCards(u"acik_eski"_s, u"id"_s, u"carikod"_s, update);
        const QString came = postgresCards(u"acik_yeni"_s, u"id"_s, u"carikod"_s, update);
        QStringList any;
        QString s;
        if (gone) {
            any << u"EXISTS (SELECT 1 FROM %1 k)"_s.arg(went);
            s += u"        DELETE FROM tblacikborc WHERE cariid IN (SELECT id FROM %1 k);\n"_s.arg(went);
        }
        if (come) {
            any << u"EXISTS (SELECT 1 FROM %1 k)"_s.arg(came);
            s += u"        %1 ORDER BY 1, 2, 3;\n"_s.arg(
                insertRecount(Backend::Postgres, u"h.carikod IN (SELECT carikod FROM %1 k)"_s.arg(came),
                              u"c.id IN (SELECT id FROM %1 k)"_s.arg(came)));
        }
        return u"      IF %1 THEN\n%2      END IF;\n"_s.arg(any.join(u" OR "_s), s);
    };
    return u"    IF TG_OP = 'INSERT' THEN\n"_s + statements(false, true, false) +
           u"    ELSIF TG_OP = 'DELETE' THEN\n"_s + statements(true, false, false) + u"    ELSE\n"_s +
           statements(true, true, true) + u"    END IF;\n"_s;
}

// For each kind of statement on the items: the sums of the cards that went taken away, and the
// lines of every code a card took or left made anew under the cards that name them now (the
// lines of no item code with those of the blank one). A statement that changed no card's key or
// code (a price) does nothing more than look.
QString postgresItems() {
    const auto statements = [](bool gone, bool come, bool update) {
        QStringList codes;
        QString s;
        if (gone) {
            const QString cards = postgresCards(u"acik_eski"_s, u"stkid"_s, u"stkkodu"_s, update);
            s += u"        DELETE FROM tblacikborc WHERE stkid IN (SELECT stkid FROM %1 k);\n"_s.arg(cards);
            codes << u"SELECT stkkodu FROM %1 k"_s.arg(cards);
        }
        if (come) {
            codes << u"SELECT stkkodu FROM %1 k"_s.arg(
                postgresCards(u"acik_yeni"_s, u"stkid"_s, u"stkkodu"_s, update));
        }
        const QString in = u"(%1)"_s.arg(codes.join(u" UNION ALL "_s));
        const QString recount = u"        %1 ORDER BY 1, 2, 3;\n"_s;
        s += u"        DELETE FROM tblacikborc WHERE stkid IN (SELECT stkid FROM tblstok WHERE stkkodu IN "
             u"%1)\n"
             u"          OR (stkid = 0 AND stokkod IN %1);\n"
             u"        IF '' IN %1 THEN\n  %2        ELSE\n  %3        END IF;\n"_s.arg(
                 in,
                 recount.arg(
                     insertRecount(Backend::Postgres, u"h.stokkod IN %1 OR h.stokkod IS NULL"_s.arg(in), {})),
                 recount.arg(insertRecount(Backend::Postgres, u"h.stokkod IN %1"_s.arg(in), {})));
        return u"      IF EXISTS %1 THEN\n%2      END IF;\n"_s.arg(in, s);
    };
    return u"    IF TG_OP = 'INSERT' THEN\n"_s + statements(false, true, false) +
           u"    ELSIF TG_OP = 'DELETE' THEN\n"_s + statements(true, false, false) + u"    ELSE\n"_s +
           statements(true, true, true) + u"    END IF;\n"_s;
}

const QString kPostgresFunction =
    u"\nDECLARE\n  bos_cari integer[];\n  bos_stk integer[];\n  bos_kod varchar[];\nBEGIN\n  IF TG_TABLE_NAME = 'tblhardetay' THEN\n"_s +
    postgresLines() + u"  ELSIF TG_TABLE_NAME = 'tblcari' THEN\n"_s + postgresAccounts() + u"  ELSE\n"_s +
    postgresItems() + u"  END IF;\n  RETURN NULL;\nEND\n"_s;

std::vector<OpenDebtSums::Trigger> postgresTriggers() {
    std::vector<OpenDebtSums::Trigger> out;
    const auto add = [&](const QString& table, const QString& name, const QString& when,
                         const QString& tables) {
        out.push_back(
            {table, name,
             u"CREATE TRIGGER %1 AFTER %2 ON %3 REFERENCING %4 FOR EACH STATEMENT EXECUTE "
             u"FUNCTION %5()"_s.arg(name, when, table.toLower(), tables, OpenDebtSums::functionName())});
    };
    const QString added = u"NEW TABLE AS acik_yeni"_s;
    const QString both = u"OLD TABLE AS acik_eski NEW TABLE AS acik_yeni"_s;
    const QString removed = u"OLD TABLE AS acik_eski"_s;
    add(kLines, u"kalvo_acikborc_ekle"_s, u"INSERT"_s, added);
    add(kLines, u"kalvo_acikborc_degistir"_s, u"UPDATE"_s, both);
    add(kLines, u"kalvo_acikborc_sil"_s, u"DELETE"_s, removed);
    add(kAccounts, u"kalvo_acikborc_cari_ekle"_s, u"INSERT"_s, added);
    add(kAccounts, u"kalvo_acikborc_cari_degistir"_s, u"UPDATE"_s, both);
    add(kAccounts, u"kalvo_acikborc_cari_sil"_s, u"DELETE"_s, removed);
    add(kItems, u"kalvo_acikborc_stok_ekle"_s, u"INSERT"_s, added);
    add(kItems, u"kalvo_acikborc_stok_degistir"_s, u"UPDATE"_s, both);
    add(kItems, u"kalvo_acikborc_stok_sil"_s, u"DELETE"_s, removed);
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
    // The table as this program makes it: keyed by the cards' Ids.
    if (c.scalar(u"SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = current_schema() AND "
                 u"table_name = 'tblacikborc' AND column_name IN ('cariid', 'stkid', 'stokkod', 'miktar', "
                 u"'satir')"_s)
            .toInt() != 5) {
        return false;
    }
    const QString body = c.scalar(u"SELECT MAX(p.prosrc) FROM pg_proc p JOIN pg_namespace n ON n.oid = "
                                  u"p.pronamespace WHERE n.nspname = current_schema() AND p.proname = "
                                  u"'kalvo_acikborc'"_s)
                             .toString();
    if (body != kPostgresFunction) {
        return false;
    }
    QHash<QString, QString> present; // table.trigger → its definition, when enabled
    c.forEachRow(
        u"SELECT r.relname, t.tgname, t.tgenabled, pg_get_triggerdef(t.oid) FROM pg_trigger t JOIN pg_class "
        u"r "
        u"ON r.oid = t.tgrelid JOIN pg_namespace n ON n.oid = r.relnamespace WHERE NOT t.tgisinternal AND "
        u"n.nspname = current_schema() AND r.relname IN ('tblhardetay', 'tblcari', 'tblstok') AND t.tgname "
        u"LIKE 'kalvo\\_acikborc%'"_s,
        {}, [&present](const QVector<QVariant>& row) {
            if (row.value(2).toString() == u"O"_s) {
                present.insert(row.value(0).toString() + u'.' + row.value(1).toString(),
                               row.value(3).toString());
            }
            return true;
        });
    for (const OpenDebtSums::Trigger& t : postgresTriggers()) {
        if (OpenDebtSums::withoutSchema(present.value(t.table.toLower() + u'.' + t.name)) !=
            t.statement.toLower()) {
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
    s << createTable(backend) << insertRecount(backend, {}, {});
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

QString OpenDebtSums::differencesStatement(Backend backend) {
    return u"WITH k(CariId, StkId, StokKod, m, n) AS (%1) SELECT COALESCE((SELECT MAX(CariKod) FROM TBLCari "
           u"WHERE Id = x.CariId), '#' || x.CariId) AS CariKod, CASE WHEN x.StkId = 0 THEN x.StokKod ELSE "
           u"COALESCE((SELECT MAX(StkKodu) FROM TBLStok WHERE StkId = x.StkId), '#' || x.StkId) END AS "
           u"StokKod, "
           u"SUM(x.sm) AS Miktar, SUM(x.ss) AS Satir, SUM(x.cm) AS Sayilan, SUM(x.cs) AS SayilanSatir FROM "
           u"(SELECT CariId, StkId, StokKod, Miktar AS sm, Satir AS ss, 0.0 AS cm, 0 AS cs FROM TBLAcikBorc "
           u"UNION ALL SELECT CariId, StkId, StokKod, 0.0, 0, m, n FROM k) x GROUP BY x.CariId, x.StkId, "
           u"x.StokKod HAVING SUM(x.ss) <> SUM(x.cs) OR ABS(SUM(x.sm) - SUM(x.cm)) > 0.000001 * (1 + "
           u"ABS(SUM(x.cm))) ORDER BY 1, 2"_s.arg(recount(backend, {}, {}));
}

} // namespace kalvo::db
