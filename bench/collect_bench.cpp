// The litre-account collection on a big company, and checks of the books under failures and
// under a killed program.
//
//   collect_bench [speed] [failures] [kills] [scale] [saves]
//       (every run when none is named; scale 1: 100,000 accounts, 1,000,000 slip lines;
//        saves 1000)
//
// speed: on SQLite and (when KALVO_TEST_PG names a server) PostgreSQL, best of five after a
//    warm-up, each beside the same work run bare through QSqlQuery in one transaction of the
//    connection (the save's: the same locks and reads, then its settlements as two set
//    statements, and at the commit the change history's records and link as the save's):
//    - the analysis of the litre account with 10,000 open lines (CollectionEntry::analyse);
//    - saving a collection that settles about 1,000 of them (the smallest items in full);
//    - reversing (deleting) that collection from the slip list (SlipDeletion::remove).
// failures: on the embedded store, `saves` collections of random amounts, each with one
//    statement failing at a random place (or none), and now and then the newest one reversed the
//    same way. After each: every collection complete (header, lines, settled lines, undo rows,
//    ledger entry) or absent, no line settled beyond its quantity, and every reversal giving the
//    lines back exactly what they held before the collection.
// kills: on the embedded store, a child process saves collections and reverses the newest one
//    in a loop until SIGKILL ends it a random 2-400 ms after it is ready; then the books are
//    checked as above, and the operation the kill cut is checked by itself: a save cut before
//    its commit left the lines as they were, one cut after it is complete; a reversal cut before
//    its commit left the lines as they were, one cut after it restored them exactly. Before
//    each save the child writes a digest of the sale lines to a journal (and marks the
//    collection with its attempt number), so that a reversal, by the child or after a kill, is
//    compared with the lines before that collection. Kills go on until `saves` saves were begun.
// The counts are printed; the program fails when any check does. KALVO_BENCH_DIR keeps the
// SQLite company of the speed run there for later runs, KALVO_BENCH_KEEP the PostgreSQL one;
// KALVO_BENCH_SKIP_SQLITE measures PostgreSQL alone.
#include "BenchSupport.h"

#include "app/Session.h"
#include "base/Clock.h"
#include "base/Error.h"
#include "collect/CollectionEntry.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "slips/SlipDeletion.h"
#include "slips/SlipEntry.h"
#include "slips/SlipSave.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <limits>

using namespace Qt::StringLiterals;
using namespace kalvo;

namespace {

using bench::runRaw;

void line(const char* what, double program, double database) {
    std::printf("  %-52s %9.2f ms   bare %9.2f ms   %5.2fx\n", what, program, database, program / database);
    std::fflush(stdout);
}

// The header row a new collection starts on, as the slip list inserts it.
void startCollection(Session& s, const QString& code, const QString& group) {
    db::Dataset& h = s.slipHeaders();
    if (h.isEditing()) {
        h.cancel();
    }
    h.insert();
    h.setField(u"Tarih"_s, QDateTime(s.clock().today(), QTime(0, 0)));
    h.setField(u"IslemTuru"_s, u"Tahsilat"_s);
    h.setField(u"CreaInf"_s, s.stamp());
    h.setField(u"CariKod"_s, code);
    h.setField(u"CariUnv"_s, code);
    h.setField(u"CariTipi"_s, u"LİTRE"_s);
    h.setField(u"Grup"_s, group);
}

// The slip list standing on a collection: the row its delete command is given.
QVariantHash listRowOf(Session& s, int id) {
    db::Dataset& h = s.slipHeaders();
    h.refresh();
    if (!h.locate(u"Id"_s, id)) {
        throw Error(u"collection %1 not in the list"_s.arg(id));
    }
    return slips::SlipEntry::headerRow(h);
}

void reverse(Session& s, int id) {
    slips::SlipDeletion::remove(s.connection(), listRowOf(s, id));
}

// An amount that covers the smallest items in full until about `lines` lines are settled.
Money amountForLines(db::Connection& c, collect::CollectionEntry& e, const QString& code, int lines) {
    Money amount;
    int covered = 0;
    for (int i = 0; i < e.rows().rowCount() && covered < lines; ++i) {
        amount += Money::fromVariant(e.rows().value(i, u"Tutar"_s)).value_or(Money());
        covered += c.scalar(u"SELECT COUNT(*) FROM TBLHarDetay WHERE CariKod=:k AND StokKod=:s AND "
                            u"IslemTuru='Satış' AND StokMiktar>StokKMiktar"_s,
                            {{u"k"_s, code}, {u"s"_s, e.rows().value(i, u"StokKod"_s)}})
                       .toInt();
    }
    return amount;
}

// The same work as a collection's save, as the database's own statements in one transaction:
// the locks (account, items, earlier collections, open lines in Id order), the mark, the header,
// the collection lines, the settlements as two set statements over the lines read (oldest first
// while each item's quantity lasts), the ledger entry. Returns the header's Id.
int bareSave(db::Connection& c, const collect::CollectionRequest& req, Money amount) {
    const QString code = req.header.customerCode;
    // The connection's own transaction, as every save has: at its commit the embedded store
    // writes the change history's records of the rows its triggers handed over, and both stores
    // the history's link (a bare COMMIT would be refused, or leave the records unlinked).
    db::Transaction tx(c);
    runRaw(c, u"SELECT Id FROM TBLCari WHERE CariKod=:k ORDER BY Id FOR UPDATE"_s, {{u"k"_s, code}});
    db::Params items;
    QStringList marks;
    QHash<QString, const collect::CollectionItem*> paid;
    for (const collect::CollectionItem& item : req.items) {
        if (!item.amount.isZero()) {
            marks << u":s%1"_s.arg(items.size());
            items << std::pair(u"s%1"_s.arg(items.size()), QVariant(item.code));
            paid.insert(item.code, &item);
        }
    }
    runRaw(
        c,
        u"SELECT StkId FROM TBLStok WHERE StkKodu IN (%1) ORDER BY StkId FOR SHARE"_s.arg(marks.join(u',')),
        items);
    runRaw(c, u"SELECT Id FROM TBLHareket WHERE CariKod=:k AND IslemTuru='Tahsilat' ORDER BY Id FOR UPDATE"_s,
           {{u"k"_s, code}});
    runRaw(c, u"UPDATE TBLHareket Set ModiInf=:m Where CariKod=:k AND IslemTuru='Tahsilat'"_s,
           {{u"m"_s, u"Silinemez:x"_s}, {u"k"_s, code}});
    QVariantList ordered;
    QSqlQuery q = bench::execBare(
        c,
        db::Connection::bindNamed(
            c.dialect().translate(
                u"SELECT Id, StokKod, IslemTuru, StokMiktar, StokKMiktar, StokBKdv, StokBFiyat, "
                u"StokBKdvTutar, StokBTutar, KaynakId, RefId, StokAdi FROM TBLHarDetay WHERE "
                u"CariKod=:pCariKod AND StokMiktar>StokKMiktar AND (IslemTuru='Satış' OR "
                u"IslemTuru='Alış') ORDER BY Id FOR UPDATE"_s),
            {{u"pCariKod"_s, code}}, ordered),
        ordered);
    QHash<QString, double> left; // what each item still settles
    for (auto it = paid.begin(); it != paid.end(); ++it) {
        left.insert(it.key(), it.value()->quantity().value_or(0));
    }
    QVector<QVector<qint64>> plan;
    while (q.next()) {
        const QString item = q.value(1).toString();
        const double open = q.value(3).toDouble() - q.value(4).toDouble();
        auto l = left.find(item);
        if (q.value(2).toString() != u"Satış"_s || l == left.end() || !(*l > 0)) {
            continue;
        }
        const Money price = paid.value(item)->price;
        const Money lineAmount = price.times(q.value(3).toDouble());
        plan.append({q.value(0).toLongLong(), open <= *l ? 1 : 0, lineAmount.units(), lineAmount.units() / 6,
                     price.units()});
        *l -= open;
    }
    q.finish();
    // Bare: Connection::insert would add its own steps.
    QVariantList headerValues;
    QSqlQuery header =
        bench::execBare(c,
                        db::Connection::bindNamed(
                            c.dialect().translate(u"INSERT INTO TBLHareket (Tarih, CariKod, IslemTuru, "
                                                  u"Toplam, Alacak) VALUES (:d, :k, 'Tahsilat', :t, :a) "
                                                  u"RETURNING Id"_s),
                            {{u"d"_s, req.header.date},
                             {u"k"_s, code},
                             {u"t"_s, amount.toDouble()},
                             {u"a"_s, amount.toDouble()}},
                            headerValues),
                        headerValues);
    const QVariant id = header.next() ? header.value(0) : QVariant();
    header.finish();
    for (const collect::CollectionItem& item : req.items) {
        if (item.amount.isZero()) {
            continue;
        }
        runRaw(c,
               u"INSERT INTO TBLHarDetay (RefId, CariKod, StokKod, StokMiktar, StokBFiyat, StokBTutar, "
               u"IslemTuru) "
               u"VALUES (:r, :k, :s, :m, :f, :t, 'Tahsilat')"_s,
               {{u"r"_s, id},
                {u"k"_s, code},
                {u"s"_s, item.code},
                {u"m"_s, item.quantity().value_or(0)},
                {u"f"_s, item.price.toDouble()},
                {u"t"_s, item.amount.toDouble()}});
    }
    const QString table = c.dialect().wholeNumberTable(
        u"plan"_s, {u"LineId"_s, u"Whole"_s, u"NewAmount"_s, u"NewVat"_s, u"NewPrice"_s});
    const db::Params settle{{u"plan"_s, db::Dialect::wholeNumberRows(plan)}, {u"r"_s, id}, {u"m"_s, u"x"_s}};
    runRaw(
        c,
        u"INSERT INTO UndoTBL (RefId,KaynakId,KaynakAdi,UndoTable,StkBFiyatE,StkBFiyatY,StkBKdvTutarE,"
        u"StkBKdvTutarY,StkTutarE,StokTutarY,StkKMiktarE,StkKMiktarY,OncekMikE,OncekMikY,KaynakIdE,KaynakIdY,"
        u"CreaInf) SELECT d.Id, CAST(:r AS INTEGER), 'THForm', 'TBLHarDetay', d.StokBFiyat, p.NewPrice / "
        u"10000.0, d.StokBKdvTutar, p.NewVat / 10000.0, d.StokBTutar, p.NewAmount / 10000.0, d.StokKMiktar, "
        u"d.StokMiktar, d.StokKMiktar, d.StokMiktar - d.StokKMiktar, COALESCE(d.KaynakId, 0), "
        u"CAST(:r AS INTEGER), CAST(:m AS TEXT) FROM %1 p JOIN TBLHarDetay d ON d.Id = p.LineId ORDER BY "
        u"p.Seq"_s.arg(table),
        settle);
    runRaw(
        c,
        u"UPDATE TBLHarDetay SET StokKMiktar=StokMiktar, OncekiMiktar=StokKMiktar, StokBTutar=p.NewAmount / "
        u"10000.0, StokBKdvTutar=CASE WHEN p.Whole = 1 THEN p.NewVat / 10000.0 ELSE StokBKdvTutar END, "
        u"OncekiBFiyat=StokBFiyat, OncekiKdv=StokBKdvTutar, OncekiTutar=StokBTutar, KaynakId=:r, "
        u"KaynakAdi='THForm1', ModiInf=:m FROM %1 p WHERE TBLHarDetay.Id = p.LineId"_s.arg(table),
        settle);
    runRaw(c,
           u"INSERT INTO TBLHesap (CariKod, IslemTuru, Alacak, Tipi, KaynakId, KaynakAdi) VALUES (:k, "
           u"'Tahsilat İşlem', :a, 'A. Alacak', :r, 'THForm1')"_s,
           {{u"k"_s, code}, {u"a"_s, amount.toDouble()}, {u"r"_s, id}});
    tx.commit();
    return id.toInt();
}

void measure(Session& session, const bench::GeneratedCompany& made) {
    db::Connection& c = session.connection();
    collect::CollectionEntry entry(session);
    const QString code = made.bigLitreAccount;
    const db::Params customer{{u"pCariKod"_s, code}, {u"pSale"_s, u"Satış"_s}, {u"pPurchase"_s, u"Alış"_s}};
    const QString openLines =
        u"SELECT TBLHarDetay.Id, StokKod, IslemTuru, StokMiktar, StokKMiktar, StokAdi, StokCikan, StokGiren, "
        u"StkSatis, StkGrup, StkKdv, StkBirim FROM TBLHarDetay LEFT JOIN TBLStok ON "
        u"TBLHarDetay.StokKod=TBLStok.StkKodu WHERE CariKod=:pCariKod AND StokMiktar>StokKMiktar AND "
        u"(IslemTuru=:pSale OR IslemTuru=:pPurchase) ORDER BY TBLHarDetay.Id"_s;

    // The analysis.
    startCollection(session, code, made.bigLitreGroup);
    const double analysis = bench::bestOf(5, [&] {
        entry.analyse();
        entry.rows().first();
    });
    const int items = entry.rows().rowCount();
    const QString table = entry.analysisTableName();
    const double analysisBare = bench::bestOf(5, [&] {
        runRaw(c, u"BEGIN"_s);
        runRaw(c, openLines, customer);
        runRaw(c, u"CREATE TEMP TABLE kalvo_bare (Sira INTEGER, StokKod TEXT, Tutar NUMERIC)"_s);
        for (int r = 0; r < items; ++r) {
            runRaw(c, u"INSERT INTO kalvo_bare VALUES (:a, :b, :c)"_s,
                   {{u"a"_s, r}, {u"b"_s, u"X"_s}, {u"c"_s, 1.5}});
        }
        runRaw(c, u"SELECT * FROM kalvo_bare WHERE Tutar>0.01 ORDER BY Sira"_s);
        runRaw(c, u"DROP TABLE kalvo_bare"_s);
        runRaw(c, u"COMMIT"_s);
    });
    std::printf("  (analysis: %d open lines, %d items, table %s)\n",
                c.scalar(u"SELECT COUNT(*) FROM TBLHarDetay "
                         u"WHERE CariKod=:k AND StokMiktar>StokKMiktar"_s,
                         {{u"k"_s, code}})
                    .toInt(),
                items, qPrintable(table));
    line("analysis of the account with 10,000 open lines", analysis, analysisBare);

    // Saving a collection settling about 1,000 lines, and reversing it.
    bench::BestTime save, reversal, saveBare, reversalBare;
    int settled = 0;
    for (int i = 0; i < 6; ++i) {
        startCollection(session, code, made.bigLitreGroup);
        entry.analyse();
        const Money amount = amountForLines(c, entry, code, 1000);
        entry.distribute(amount);
        collect::CollectionResult r;
        save.add(bench::ms([&] { r = entry.save(); }));
        settled = r.settledLines;
        // The list already stands on the collection when the user deletes it.
        const QVariantHash row = listRowOf(session, r.id);
        reversal.add(bench::ms([&] { slips::SlipDeletion::remove(c, row); }));

        // The same statements bare: lock, mark, read, header, lines, settlements with undo rows,
        // ledger; then the reversal's.
        entry.finish();
        startCollection(session, code, made.bigLitreGroup);
        entry.analyse();
        entry.distribute(amount);
        const collect::CollectionRequest req = entry.request();
        entry.finish();
        int id = 0;
        saveBare.add(bench::ms([&] { id = bareSave(c, req, amount); }));
        reversalBare.add(bench::ms([&] {
            db::Transaction tx(c); // as the save's above
            runRaw(c, u"SELECT * FROM TBLHareket WHERE Id=:i FOR UPDATE"_s, {{u"i"_s, id}});
            runRaw(
                c,
                u"SELECT Id FROM TBLHarDetay Where KaynakId=:i AND KaynakAdi='THForm1' ORDER BY Id FOR UPDATE"_s,
                {{u"i"_s, id}});
            runRaw(
                c,
                u"UPDATE TBLHarDetay SET StokKMiktar=0, KaynakId=NULL Where KaynakId=:i AND KaynakAdi='THForm1'"_s,
                {{u"i"_s, id}});
            runRaw(c, u"DELETE FROM TBLHarDetay Where RefId=:i"_s, {{u"i"_s, id}});
            runRaw(c, u"Delete From TBLHesap Where KaynakId=:i AND KaynakAdi='THForm1'"_s, {{u"i"_s, id}});
            runRaw(c, u"DELETE FROM TBLHareket WHERE Id=:i"_s, {{u"i"_s, id}});
            tx.commit();
        }));
    }
    std::printf("  (save: %d lines settled)\n", settled);
    line("saving a collection that settles ~1,000 lines", save.value(), saveBare.value());
    line("reversing (deleting) it", reversal.value(), reversalBare.value());
}

// The books' checks after each step of the failure run and each kill; empty when they hold.
// UndoTBL has no index: its rows are matched through NOT IN lists (built once) rather than a
// correlated scan per row, which made a thousand checks take most of an hour.
QString check(db::Connection& c) {
    auto count = [&c](const QString& sql) { return c.scalar(sql).toInt(); };
    if (const int n =
            count(u"SELECT COUNT(*) FROM TBLHarDetay WHERE StokKMiktar>StokMiktar OR StokKMiktar<0"_s)) {
        return u"%1 lines settled beyond their quantity"_s.arg(n);
    }
    if (const int n =
            count(u"SELECT COUNT(*) FROM TBLHarDetay d WHERE KaynakAdi='THForm1' AND KaynakId IS NOT NULL "
                  u"AND NOT EXISTS (SELECT 1 FROM TBLHareket h WHERE h.Id=d.KaynakId)"_s)) {
        return u"%1 lines settled by a collection that does not exist"_s.arg(n);
    }
    if (const int n =
            count(u"SELECT COUNT(*) FROM TBLHareket h WHERE IslemTuru='Tahsilat' AND (NOT EXISTS (SELECT 1 "
                  u"FROM TBLHesap e WHERE e.KaynakId=h.Id AND e.KaynakAdi='THForm1' AND e.Alacak=h.Alacak) "
                  u"OR NOT EXISTS (SELECT 1 FROM TBLHarDetay d WHERE d.RefId=h.Id) OR h.Id NOT IN (SELECT "
                  u"KaynakId FROM UndoTBL WHERE KaynakId IS NOT NULL))"_s)) {
        // (A later collection may settle a line further and take it over: the undo rows stay.)
        return u"%1 collections without their entry, lines or undo rows"_s.arg(n);
    }
    if (const int n =
            count(u"SELECT COUNT(*) FROM TBLHesap e WHERE KaynakAdi='THForm1' AND NOT EXISTS (SELECT 1 FROM "
                  u"TBLHareket h WHERE h.Id=e.KaynakId)"_s)) {
        return u"%1 ledger entries of a collection that does not exist"_s.arg(n);
    }
    if (const int n = count(
            u"SELECT COUNT(*) FROM TBLHarDetay d WHERE KaynakAdi='THForm1' AND KaynakId IS NOT NULL "
            u"AND (d.Id, d.KaynakId) NOT IN (SELECT RefId, KaynakId FROM UndoTBL WHERE RefId IS NOT NULL AND "
            u"KaynakId IS NOT NULL)"_s)) {
        return u"%1 settled lines without their undo row"_s.arg(n);
    }
    return {};
}

// The sale lines (those up to Id upTo: sales made later left out).
QString saleLines(db::Connection& c, int upTo = std::numeric_limits<int>::max()) {
    QStringList out;
    for (const auto& r :
         c.select(u"SELECT Id, StokKMiktar, StokBFiyat, StokBTutar, StokBKdvTutar FROM TBLHarDetay "
                  u"WHERE IslemTuru='Satış' AND Id<=:pUpTo ORDER BY Id"_s,
                  {{u"pUpTo"_s, upTo}})
             .rows) {
        QStringList cells;
        for (const QVariant& v : r) {
            cells << v.toString();
        }
        out << cells.join(u'|');
    }
    return out.join(u'\n');
}

// The failure and kill runs' books: one litre account and five items.
void setUpBooks(db::Connection& c) {
    c.exec(
        u"INSERT INTO TBLCari (CariKod, CariUnv, CariTipi, CariGrup1) VALUES ('L1', 'Litre', 'LİTRE', 'G')"_s);
    for (int i = 1; i <= 5; ++i) {
        c.exec(
            u"INSERT INTO TBLStok (StkKodu, StkAciklama, StkBirim, StkKdv, StkSatis) VALUES (:k, :k, 'LT', 18, :p)"_s,
            {{u"k"_s, u"S%1"_s.arg(i)}, {u"p"_s, 1.25 * i}});
    }
}

// A sale slip of 20 lines to the litre account.
void sell(db::Connection& c, QRandomGenerator& random) {
    db::Transaction tx(c);
    const int id = c.insert(u"TBLHareket"_s, {u"Tarih"_s, u"CariKod"_s, u"IslemTuru"_s},
                            {QDateTime(QDate(2018, 3, 7), QTime(0, 0)), u"L1"_s, u"Satış"_s}, u"Id"_s)
                       .toInt();
    for (int l = 0; l < 20; ++l) {
        const double q = 1 + random.bounded(40) / 4.0;
        const int item = 1 + random.bounded(5);
        c.exec(u"INSERT INTO TBLHarDetay (RefId, CariKod, StokKod, StokAdi, StokCikan, StokGiren, "
               u"StokMiktar, "
               u"StokBKdv, StokBFiyat, StokBTutar, StokBKdvTutar, IslemTuru) VALUES (:r, 'L1', :k, :k, "
               u":q, 0, :q, 18, "
               u":p, :t, 0, 'Satış')"_s,
               {{u"r"_s, id},
                {u"k"_s, u"S%1"_s.arg(item)},
                {u"q"_s, q},
                {u"p"_s, 1.25 * item},
                {u"t"_s, 1.25 * item * q}});
    }
    tx.commit();
}

// Sells again when the account has few open lines left.
void sellWhenLow(db::Connection& c, QRandomGenerator& random) {
    if (c.scalar(u"SELECT COUNT(*) FROM TBLHarDetay WHERE IslemTuru='Satış' AND StokMiktar>StokKMiktar"_s)
            .toInt() < 30) {
        sell(c, random);
    }
}

// A collection of a random part of the open value, distributed.
void prepareCollection(Session& session, collect::CollectionEntry& entry, QRandomGenerator& random,
                       const QString& marker = {}) {
    startCollection(session, u"L1"_s, u"G"_s);
    if (!marker.isEmpty()) {
        session.slipHeaders().setField(u"BelgeNo"_s, marker);
    }
    entry.analyse();
    entry.distribute(Money::fromDouble(entry.totalValue().toDouble() * random.bounded(100) / 100.0 + 0.01));
}

bool failureRun(const QString& folder, int saves) {
    bench::BenchPrompter prompter;
    Clock clock;
    Session session(prompter, clock);
    db::Connection& c = session.connection();
    const bench::Store store = bench::embeddedStore(folder, u"FAIL"_s);
    bench::createCompany(c, store);
    session.setLogin(store.user, store.password);
    setUpBooks(c);
    session.openSharedDatasets([](const QString& m) { std::fprintf(stderr, "%s\n", qPrintable(m)); });
    QRandomGenerator random(20181307);
    sell(c, random);
    collect::CollectionEntry entry(session);
    int completed = 0, failed = 0, refused = 0, reversed = 0, reversalsFailed = 0, reversalsRefused = 0,
        restoredExactly = 0;
    QString broken;
    struct Saved {
        int id;
        QString linesBefore;
        int lastLine;
    };
    QVector<Saved> newest; // collections saved, with the lines before each
    for (int i = 0; i < saves && broken.isEmpty(); ++i) {
        sellWhenLow(c, random);
        prepareCollection(session, entry, random);
        const QString before = saleLines(c);
        const int lastLine = c.scalar(u"SELECT MAX(Id) FROM TBLHarDetay"_s).toInt();
        // Half of the saves fail, at any of their statements.
        const int failAt = random.bounded(2) == 0 ? 0 : 1 + random.bounded(40);
        int seen = 0;
        c.setStatementHook([&](const QString&) {
            if (++seen == failAt) {
                throw Error(u"failed"_s);
            }
        });
        try {
            const collect::CollectionResult r = entry.save();
            c.setStatementHook({});
            newest.append({r.id, before, lastLine});
            ++completed;
        } catch (const collect::CollectionRefused& e) {
            ++refused;
            if (qEnvironmentVariableIsSet("KALVO_BENCH_VERBOSE")) {
                std::fprintf(stderr, "refused: %s\n", qPrintable(e.message()));
            }
        } catch (const Error&) {
            ++failed;
        }
        c.setStatementHook({});
        entry.finish();
        broken = check(c);
        if (!broken.isEmpty() || newest.isEmpty() || random.bounded(3) != 0) {
            continue;
        }
        // Reverse the newest, failing at a random statement too.
        const auto [id, linesBefore, savedUpTo] = newest.last();
        const QString linesNow = saleLines(c);
        // Half of the reversals fail too, at any of their statements.
        const int failReverse = random.bounded(2) == 0 ? 0 : 1 + random.bounded(40);
        seen = 0;
        c.setStatementHook([&](const QString&) {
            if (++seen == failReverse) {
                throw Error(u"failed"_s);
            }
        });
        try {
            reverse(session, id);
            c.setStatementHook({});
            newest.removeLast();
            ++reversed;
            if (saleLines(c, savedUpTo) == linesBefore) {
                ++restoredExactly;
            } else {
                broken = u"collection %1 reversed, lines not as before it"_s.arg(id);
            }
        } catch (const slips::SlipRefused&) {
            // An earlier collection, locked by the one reversed before it.
            c.setStatementHook({});
            ++reversalsRefused;
            newest.removeLast();
            if (saleLines(c) != linesNow) {
                broken = u"a refused reversal changed lines"_s;
            }
        } catch (const Error& e) {
            c.setStatementHook({});
            ++reversalsFailed;
            if (qEnvironmentVariableIsSet("KALVO_BENCH_VERBOSE")) {
                std::fprintf(stderr, "reversal failed: %s\n", qPrintable(e.message()));
            }
            if (saleLines(c) != linesNow) {
                broken = u"a failed reversal changed lines"_s;
            }
        }
        c.setStatementHook({});
        if (broken.isEmpty()) {
            broken = check(c);
        }
    }
    std::printf("  %d saves: %d complete, %d failed and rolled back, %d refused; %d reversals (%d restored "
                "exactly), %d failed and rolled back, %d refused (locked); %s\n",
                saves, completed, failed, refused, reversed, restoredExactly, reversalsFailed,
                reversalsRefused,
                broken.isEmpty() ? "books consistent after every step" : qPrintable(u"BROKEN: "_s + broken));
    c.close();
    return broken.isEmpty();
}

// ---- The kill run ----

// The digest of the sale lines (up to Id upTo), as saleLines gives them.
QByteArray digestOf(db::Connection& c, int upTo = std::numeric_limits<int>::max()) {
    return QCryptographicHash::hash(saleLines(c, upTo).toUtf8(), QCryptographicHash::Sha1).toHex();
}

int lastLineId(db::Connection& c) {
    return c.scalar(u"SELECT MAX(Id) FROM TBLHarDetay"_s).toInt();
}

// The kill run's journal: one line a record, each written with one write() on a file opened for
// appending, so that a kill leaves every record whole or, the last one only, cut short.
//   save <attempt> <upTo> <digest>      a save begins: the sale lines (up to Id upTo) before it
//   saved <attempt> <id>                it returned
//   refused <attempt>                   it was refused
//   reverse <id> <attempt> <upTo> <digest>   a reversal of the collection of that attempt
//                                       begins: the lines (up to Id upTo) before it
//   reversed <id> ok|BROKEN             it returned; the lines compared with those before the save
struct Record {
    QString kind;
    QStringList fields;
};

QVector<Record> readJournal(const QString& path) {
    QFile f(path);
    QVector<Record> records;
    if (!f.open(QIODevice::ReadOnly)) {
        return records;
    }
    for (const QByteArray& l : f.readAll().split('\n')) {
        const QStringList parts = QString::fromLatin1(l).split(u' ', Qt::SkipEmptyParts);
        if (!parts.isEmpty()) {
            records.append({parts.first(), parts.mid(1)});
        }
    }
    return records;
}

// The lines before each save begun: attempt -> (upTo, digest).
QHash<int, std::pair<int, QByteArray>> linesBeforeSaves(const QVector<Record>& journal) {
    QHash<int, std::pair<int, QByteArray>> before;
    for (const Record& r : journal) {
        if (r.kind == u"save"_s && r.fields.size() == 3 && r.fields[2].size() == 40) {
            before.insert(r.fields[0].toInt(), {r.fields[1].toInt(), r.fields[2].toLatin1()});
        }
    }
    return before;
}

QString attemptMark(int attempt) {
    return u"K%1"_s.arg(attempt);
}

// The child: saves and reversals until it is killed. Returns only on a broken check or an error.
int killChild(const QString& folder, const QString& journalPath, quint32 seed) {
    bench::BenchPrompter prompter;
    Clock clock;
    Session session(prompter, clock);
    db::Connection& c = session.connection();
    const bench::Store store = bench::embeddedStore(folder, u"KILL"_s);
    QFile journal(journalPath);
    auto write = [&journal](const QString& record) {
        const QByteArray bytes = (record + u'\n').toLatin1();
        if (journal.write(bytes) != bytes.size()) {
            throw Error(u"the journal cannot be written"_s);
        }
        // The parent may be waiting for an operation to begin.
        std::printf("%s", bytes.constData());
        std::fflush(stdout);
    };
    try {
        if (!journal.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            throw Error(u"the journal cannot be opened"_s);
        }
        if (QFile last(journalPath); last.open(QIODevice::ReadOnly) && last.size() > 0 &&
                                     last.seek(last.size() - 1) && last.read(1) != "\n") {
            journal.write("\n"); // a record a kill cut short stays alone on its line
        }
        auto before = linesBeforeSaves(readJournal(journalPath));
        int attempt = 0;
        for (auto it = before.begin(); it != before.end(); ++it) {
            attempt = std::max(attempt, it.key());
        }
        c.open(store.server, store.user, store.password, store.company);
        session.setLogin(store.user, store.password);
        session.openSharedDatasets([](const QString& m) { std::fprintf(stderr, "%s\n", qPrintable(m)); });
        collect::CollectionEntry entry(session);
        QRandomGenerator random(seed);
        std::printf("ready\n");
        std::fflush(stdout);
        for (;;) {
            // Now and then the newest collection reversed, when it may be.
            const auto newest = c.select(u"SELECT Id, BelgeNo, ModiInf FROM TBLHareket WHERE "
                                         u"IslemTuru='Tahsilat' ORDER BY Id DESC"_s +
                                         db::Dialect::limitClause(1))
                                    .rows;
            if (random.bounded(3) == 0 && !newest.isEmpty() &&
                !newest[0][2].toString().startsWith(u"Silinemez"_s)) {
                const int id = newest[0][0].toInt();
                const int of = newest[0][1].toString().mid(1).toInt();
                const int upTo = lastLineId(c);
                write(u"reverse %1 %2 %3 %4"_s.arg(id).arg(of).arg(upTo).arg(
                    QString::fromLatin1(digestOf(c, upTo))));
                reverse(session, id);
                const bool exact =
                    before.contains(of) ? digestOf(c, before[of].first) == before[of].second : false;
                write(u"reversed %1 %2"_s.arg(id).arg(exact ? u"ok"_s : u"BROKEN"_s));
                if (!exact) {
                    return 3;
                }
                continue;
            }
            sellWhenLow(c, random);
            ++attempt;
            prepareCollection(session, entry, random, attemptMark(attempt));
            const int upTo = lastLineId(c);
            const QByteArray digest = digestOf(c, upTo);
            before.insert(attempt, {upTo, digest});
            write(u"save %1 %2 %3"_s.arg(attempt).arg(upTo).arg(QString::fromLatin1(digest)));
            try {
                const collect::CollectionResult r = entry.save();
                write(u"saved %1 %2"_s.arg(attempt).arg(r.id));
            } catch (const collect::CollectionRefused&) {
                write(u"refused %1"_s.arg(attempt));
            }
            entry.finish();
        }
    } catch (const Error& e) {
        std::fprintf(stderr, "kill run child: %s\n", qPrintable(e.message()));
        return 4;
    }
}

// Why a child ended before it was killed.
QString stopped(const QProcess& child) {
    return child.exitCode() == 3 ? u"a reversal by the child did not restore the lines exactly"_s
                                 : u"the child stopped by itself (exit code %1)"_s.arg(child.exitCode());
}

bool killRun(const QString& folder, int saves) {
    const bench::Store store = bench::embeddedStore(folder, u"KILL"_s);
    const QString journalPath = folder + u"/journal.txt"_s;
    QRandomGenerator random(20181308);
    {
        db::Connection c;
        bench::createCompany(c, store);
        setUpBooks(c);
        sell(c, random);
    }
    struct {
        int kills = 0, between = 0, savesCutBefore = 0, savesCutAfter = 0, reversalsCutBefore = 0,
            reversalsCutAfter = 0, books = 0;
    } n;
    QString broken;
    qsizetype seen = 0; // journal records read so far
    int begun = 0;
    while (begun < saves && broken.isEmpty() && n.kills < saves * 4) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {u"kill-child"_s, folder, journalPath, QString::number(random.generate())});
        if (!child.waitForReadyRead(60000) || !child.readLine().startsWith("ready")) {
            broken = u"the child did not start"_s;
            break;
        }
        // Every other kill at a random moment; the others within an operation: up to 20 ms after
        // the child began a save or a reversal (most of the child's time goes to analysing and
        // reading, where a kill is less telling).
        if (n.kills % 2 == 0) {
            if (child.waitForFinished(2 + random.bounded(399))) {
                broken = stopped(child);
                break;
            }
        } else {
            for (int operations = 1 + random.bounded(6); operations > 0;) {
                if (!child.canReadLine() && !child.waitForReadyRead(60000)) {
                    break;
                }
                while (operations > 0 && child.canReadLine()) {
                    const QByteArray l = child.readLine();
                    operations -= l.startsWith("save ") || l.startsWith("reverse ") ? 1 : 0;
                }
            }
            QThread::usleep(random.bounded(20000));
            if (child.state() != QProcess::Running) {
                broken = stopped(child);
                break;
            }
        }
        child.kill(); // SIGKILL
        child.waitForFinished(-1);
        ++n.kills;

        // What the kill cut: the journal's last record since the child started.
        const QVector<Record> journal = readJournal(journalPath);
        const auto before = linesBeforeSaves(journal);
        const Record last = journal.size() > seen ? journal.last() : Record{};
        for (qsizetype i = seen; i < journal.size(); ++i) {
            begun += journal[i].kind == u"save"_s ? 1 : 0;
        }
        seen = journal.size();
        db::Connection c;
        c.open(store.server, store.user, store.password, store.company);
        auto collectionOf = [&c](int attempt) {
            return c
                .scalar(u"SELECT COUNT(*) FROM TBLHareket WHERE IslemTuru='Tahsilat' AND BelgeNo=:b"_s,
                        {{u"b"_s, attemptMark(attempt)}})
                .toInt();
        };
        if (last.kind == u"save"_s && last.fields.size() == 3) {
            const int attempt = last.fields[0].toInt();
            if (collectionOf(attempt) > 0) {
                ++n.savesCutAfter; // committed: the books' check below sees it complete
            } else if (digestOf(c) == last.fields[2].toLatin1()) {
                ++n.savesCutBefore;
            } else {
                broken = u"a save cut before its commit (attempt %1) left the lines changed"_s.arg(attempt);
            }
        } else if (last.kind == u"reverse"_s && last.fields.size() == 4) {
            const int id = last.fields[0].toInt();
            const int of = last.fields[1].toInt();
            if (c.scalar(u"SELECT COUNT(*) FROM TBLHareket WHERE Id=:i"_s, {{u"i"_s, id}}).toInt() > 0) {
                if (digestOf(c) == last.fields[3].toLatin1()) {
                    ++n.reversalsCutBefore;
                } else {
                    broken =
                        u"a reversal cut before its commit (collection %1) left the lines changed"_s.arg(id);
                }
            } else if (before.contains(of) && digestOf(c, before[of].first) == before[of].second) {
                ++n.reversalsCutAfter;
            } else {
                broken = u"collection %1 reversed when killed, lines not as before it"_s.arg(id);
            }
        } else {
            ++n.between;
        }
        if (broken.isEmpty()) {
            broken = check(c);
            ++n.books;
        }
        c.close();
    }

    // The counts, from the journal.
    int saved = 0, refused = 0, reversed = 0, reversedExactly = 0;
    begun = 0;
    for (const Record& r : readJournal(journalPath)) {
        begun += r.kind == u"save"_s ? 1 : 0;
        saved += r.kind == u"saved"_s ? 1 : 0;
        refused += r.kind == u"refused"_s ? 1 : 0;
        if (r.kind == u"reversed"_s) {
            ++reversed;
            reversedExactly += r.fields.value(1) == u"ok"_s ? 1 : 0;
            if (r.fields.value(1) != u"ok"_s && broken.isEmpty()) {
                broken = u"collection %1 reversed, lines not as before it"_s.arg(r.fields.value(0));
            }
        }
    }
    std::printf("  %d kills (half 2-400 ms after the child was ready, half 0-20 ms into an operation): %d "
                "saves begun, %d complete (%d of them "
                "killed after the commit), %d cut and rolled back, %d refused; %d reversals complete (%d of "
                "them killed after the commit), %d cut and rolled back; %d kills between operations\n",
                n.kills, begun, saved + n.savesCutAfter, n.savesCutAfter, n.savesCutBefore, refused,
                reversed + n.reversalsCutAfter, n.reversalsCutAfter, n.reversalsCutBefore, n.between);
    std::printf("  checks passed: books after %d of %d kills; lines untouched by %d cut saves and %d cut "
                "reversals; %d reversals restoring the lines exactly (%d checked by the child, %d after a "
                "kill); %s\n",
                n.books - (broken.isEmpty() ? 0 : 1), n.kills, n.savesCutBefore, n.reversalsCutBefore,
                reversedExactly + n.reversalsCutAfter, reversedExactly, n.reversalsCutAfter,
                broken.isEmpty() ? "books consistent after every kill" : qPrintable(u"BROKEN: "_s + broken));
    std::fflush(stdout);
    return broken.isEmpty();
}

bool runOn(const bench::Store& store, const bench::CompanySize& size) {
    return bench::onSession(store, size, [](Session& session, const bench::GeneratedCompany& made) {
        session.openSharedDatasets([](const QString& m) { std::fprintf(stderr, "%s\n", qPrintable(m)); });
        measure(session, made);
    });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList runs;
    QList<double> numbers;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == u"kill-child"_s && i + 3 < argc) { // the kill run's child
            return killChild(QString::fromLocal8Bit(argv[i + 1]), QString::fromLocal8Bit(argv[i + 2]),
                             QString::fromLocal8Bit(argv[i + 3]).toUInt());
        }
        if (a == u"speed"_s || a == u"failures"_s || a == u"kills"_s) {
            runs << a;
        } else {
            numbers << a.toDouble();
        }
    }
    if (runs.isEmpty()) {
        runs = {u"failures"_s, u"kills"_s, u"speed"_s};
    }
    const double scale = numbers.value(0, 1.0);
    const int saves = static_cast<int>(numbers.value(1, 1000));
    const bench::CompanySize size = bench::CompanySize{}.scaled(scale);
    bool ok = true;
    QTemporaryDir temp;
    if (runs.contains(u"failures"_s)) {
        std::printf("Failures on the embedded store\n");
        ok = failureRun(temp.path() + u"/fail"_s, saves) && ok;
    }
    if (runs.contains(u"kills"_s)) {
        std::printf("Killed program on the embedded store\n");
        const QString folder = temp.path() + u"/kill"_s;
        QDir().mkpath(folder);
        ok = killRun(folder, saves) && ok;
    }
    if (runs.contains(u"speed"_s) && scale > 0) {
        const QString kept = qEnvironmentVariable("KALVO_BENCH_DIR");
        const QString folder = kept.isEmpty() ? temp.path() + u"/speed"_s : kept;
        QDir().mkpath(folder);
        if (!qEnvironmentVariableIsSet("KALVO_BENCH_SKIP_SQLITE")) {
            std::printf("SQLite (%d slip lines)\n", size.slipLines);
            ok =
                runOn(bench::embeddedStore(folder, u"BENCH%1"_s.arg(static_cast<int>(scale * 1000))), size) &&
                ok;
        }
        if (const auto pg = bench::postgresStore(u"BENCHCOLL%1"_s.arg(static_cast<int>(scale * 1000)))) {
            std::printf("PostgreSQL\n");
            ok = runOn(*pg, size) && ok;
            if (!qEnvironmentVariableIsSet("KALVO_BENCH_KEEP")) {
                bench::dropPostgresCompany(*pg);
            }
        }
    }
    return ok ? 0 : 1;
}
