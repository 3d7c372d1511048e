// The litre-account collection on a big company, and a check of the books under failures.
//
//   collect_bench [scale] [saves]   (scale 1: 100,000 accounts, 1,000,000 slip lines; saves 1000)
//
// 1. Speed, on SQLite and (when KALVO_TEST_PG names a server) PostgreSQL, best of five after a
//    warm-up, each beside the same statements run bare through QSqlQuery in one transaction:
//    - the analysis of the litre account with 10,000 open lines (CollectionEntry::analyse);
//    - saving a collection that settles about 1,000 of them (the smallest items in full);
//    - reversing (deleting) that collection from the slip list (SlipDeletion::remove).
// 2. Books under failures, on the embedded store: `saves` collections of random amounts, each
//    with one statement failing at a random place (or none), and now and then the newest one
//    reversed the same way. After each: every collection complete (header, lines, settled
//    lines, undo rows, ledger entry) or absent, no line settled beyond its quantity, and every
//    reversal giving the lines back exactly what they held before the collection. The counts are
//    printed; the program fails when any check does.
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
#include <QDir>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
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

void reverse(Session& s, int id) {
    db::Dataset& h = s.slipHeaders();
    h.refresh();
    if (!h.locate(u"Id"_s, id)) {
        throw Error(u"collection %1 not in the list"_s.arg(id));
    }
    slips::SlipDeletion::remove(s.connection(), slips::SlipEntry::headerRow(h));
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
        reversal.add(bench::ms([&] { reverse(session, r.id); }));

        // The same statements bare: lock, mark, read, header, lines, settlements with undo rows,
        // ledger; then the reversal's.
        entry.finish();
        startCollection(session, code, made.bigLitreGroup);
        entry.analyse();
        entry.distribute(amount);
        const collect::CollectionRequest req = entry.request();
        entry.finish();
        int id = 0;
        saveBare.add(bench::ms([&] {
            runRaw(c, u"BEGIN"_s);
            runRaw(c, u"SELECT Id FROM TBLCari WHERE CariKod=:k FOR UPDATE"_s, {{u"k"_s, code}});
            runRaw(c, u"UPDATE TBLHareket Set ModiInf=:m Where CariKod=:k AND IslemTuru='Tahsilat'"_s,
                   {{u"m"_s, u"Silinemez:x"_s}, {u"k"_s, code}});
            QVariantList ordered;
            QSqlQuery q =
                bench::execBare(c,
                                db::Connection::bindNamed(
                                    c.dialect().translate(
                                        u"SELECT Id, StokKod, StokMiktar, StokKMiktar FROM TBLHarDetay WHERE "
                                        u"CariKod=:pCariKod AND StokMiktar>StokKMiktar AND IslemTuru='Satış' "
                                        u"ORDER BY Id FOR UPDATE"_s),
                                    {{u"pCariKod"_s, code}}, ordered),
                                ordered);
            QHash<QString, QVector<std::pair<int, double>>> byItem;
            while (q.next()) {
                byItem[q.value(1).toString()].append({q.value(0).toInt(), q.value(2).toDouble()});
            }
            q.finish();
            runRaw(
                c,
                u"INSERT INTO TBLHareket (Tarih, CariKod, IslemTuru, Toplam, Alacak) VALUES (:t, :k, 'Tahsilat', :a, :a)"_s,
                {{u"t"_s, req.header.date}, {u"k"_s, code}, {u"a"_s, amount.toDouble()}});
            id = c.scalar(u"SELECT MAX(Id) FROM TBLHareket"_s).toInt();
            for (const collect::CollectionItem& item : req.items) {
                if (item.amount.isZero()) {
                    continue;
                }
                runRaw(
                    c,
                    u"INSERT INTO TBLHarDetay (RefId, CariKod, StokKod, StokMiktar, StokBFiyat, StokBTutar, "
                    u"IslemTuru) "
                    u"VALUES (:r, :k, :s, :m, :f, :t, 'Tahsilat')"_s,
                    {{u"r"_s, id},
                     {u"k"_s, code},
                     {u"s"_s, item.code},
                     {u"m"_s, item.quantity().value_or(0)},
                     {u"f"_s, item.price.toDouble()},
                     {u"t"_s, item.amount.toDouble()}});
                for (const auto& [lineId, quantity] : byItem.value(item.code)) {
                    runRaw(
                        c,
                        u"UPDATE TBLHarDetay Set StokKMiktar=:q, OncekiMiktar=0, StokBTutar=:t, "
                        u"StokBKdvTutar=:v, "
                        u"OncekiBFiyat=:f, OncekiKdv=:v, OncekiTutar=:t, KaynakId=:r, KaynakAdi='THForm1', "
                        u"ModiInf='x' Where Id=:i"_s,
                        {{u"q"_s, quantity},
                         {u"t"_s, 1.0},
                         {u"v"_s, 0.5},
                         {u"f"_s, 1.0},
                         {u"r"_s, id},
                         {u"i"_s, lineId}});
                    runRaw(
                        c,
                        u"INSERT INTO UndoTBL (RefId, KaynakId, KaynakAdi, UndoTable, StkBFiyatE, "
                        u"StkBFiyatY, "
                        u"StkBKdvTutarE, StkBKdvTutarY, StkTutarE, StokTutarY, StkKMiktarE, StkKMiktarY, "
                        u"OncekMikE, "
                        u"OncekMikY, KaynakIdE, KaynakIdY, CreaInf) VALUES (:i, :r, 'THForm', 'TBLHarDetay', "
                        u"1, 1, 1, "
                        u"1, 1, 1, 0, :q, 0, :q, 0, :r, 'x')"_s,
                        {{u"i"_s, lineId}, {u"r"_s, id}, {u"q"_s, quantity}});
                }
            }
            runRaw(
                c,
                u"INSERT INTO TBLHesap (CariKod, IslemTuru, Alacak, Tipi, KaynakId, KaynakAdi) VALUES (:k, "
                u"'Tahsilat İşlem', :a, 'A. Alacak', :r, 'THForm1')"_s,
                {{u"k"_s, code}, {u"a"_s, amount.toDouble()}, {u"r"_s, id}});
            runRaw(c, u"COMMIT"_s);
        }));
        reversalBare.add(bench::ms([&] {
            runRaw(c, u"BEGIN"_s);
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
            runRaw(c, u"COMMIT"_s);
        }));
    }
    std::printf("  (save: %d lines settled)\n", settled);
    line("saving a collection that settles ~1,000 lines", save.value(), saveBare.value());
    line("reversing (deleting) it", reversal.value(), reversalBare.value());
}

// The books' checks after each step of the failure run; empty when they hold.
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
                  u"OR NOT EXISTS (SELECT 1 FROM TBLHarDetay d WHERE d.RefId=h.Id) OR NOT EXISTS (SELECT 1 "
                  u"FROM UndoTBL u WHERE u.KaynakId=h.Id))"_s)) {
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
            u"AND NOT EXISTS (SELECT 1 FROM UndoTBL u WHERE u.RefId=d.Id AND u.KaynakId=d.KaynakId)"_s)) {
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

bool failureRun(const QString& folder, int saves) {
    bench::BenchPrompter prompter;
    Clock clock;
    Session session(prompter, clock);
    db::Connection& c = session.connection();
    const bench::Store store = bench::embeddedStore(folder, u"FAIL"_s);
    bench::createCompany(c, store);
    session.setLogin(store.user, store.password);
    c.exec(
        u"INSERT INTO TBLCari (CariKod, CariUnv, CariTipi, CariGrup1) VALUES ('L1', 'Litre', 'LİTRE', 'G')"_s);
    for (int i = 1; i <= 5; ++i) {
        c.exec(
            u"INSERT INTO TBLStok (StkKodu, StkAciklama, StkBirim, StkKdv, StkSatis) VALUES (:k, :k, 'LT', 18, :p)"_s,
            {{u"k"_s, u"S%1"_s.arg(i)}, {u"p"_s, 1.25 * i}});
    }
    session.openSharedDatasets([](const QString& m) { std::fprintf(stderr, "%s\n", qPrintable(m)); });
    QRandomGenerator random(20181307);
    auto sell = [&] {
        // A sale slip of 20 lines.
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
    };
    sell();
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
        if (c.scalar(u"SELECT COUNT(*) FROM TBLHarDetay WHERE IslemTuru='Satış' AND StokMiktar>StokKMiktar"_s)
                .toInt() < 30) {
            sell();
        }
        startCollection(session, u"L1"_s, u"G"_s);
        entry.analyse();
        entry.distribute(
            Money::fromDouble(entry.totalValue().toDouble() * random.bounded(100) / 100.0 + 0.01));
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
        const int failReverse = 1 + random.bounded(24);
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
        } catch (const Error&) {
            c.setStatementHook({});
            ++reversalsFailed;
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

bool runOn(const bench::Store& store, const bench::CompanySize& size) {
    return bench::onSession(store, size, [](Session& session, const bench::GeneratedCompany& made) {
        session.openSharedDatasets([](const QString& m) { std::fprintf(stderr, "%s\n", qPrintable(m)); });
        measure(session, made);
    });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    const int saves = argc > 2 ? std::atoi(argv[2]) : 1000;
    const bench::CompanySize size = bench::CompanySize{}.scaled(scale);
    bool ok = true;
    QTemporaryDir temp;
    std::printf("Failures on the embedded store\n");
    ok = failureRun(temp.path() + u"/fail"_s, saves) && ok;
    if (scale > 0) {
        const QString folder = temp.path() + u"/speed"_s;
        QDir().mkpath(folder);
        std::printf("SQLite (%d slip lines)\n", size.slipLines);
        ok = runOn(bench::embeddedStore(folder, u"BENCH"_s), size) && ok;
        if (const auto pg = bench::postgresStore(u"BENCHCOLL%1"_s.arg(static_cast<int>(scale * 1000)))) {
            std::printf("PostgreSQL\n");
            ok = runOn(*pg, size) && ok;
            bench::dropPostgresCompany(*pg);
        }
    }
    return ok ? 0 : 1;
}
