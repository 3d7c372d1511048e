// The account transaction list over a large ledger, against the database's own time for the same
// work.
//
//   ledger_bench [sqlite|postgres] [rows …]     (default: sqlite 100000 1000000)
//
// For each size a company is generated (by a child process, so that the generation does not
// count in the memory figures; PostgreSQL needs KALVO_TEST_PG, KALVO_TEST_PG_USER and
// KALVO_TEST_PG_PASSWORD), then a second child opens it with the real list window offscreen and
// measures, best of three after a warm-up:
// - opening the list and reaching its last row ("Hesap İşlemleri": the list read again, its last
//   row current and painted) beside COUNT(*) and the last page read alone;
// - the filter row's first filtered view (a title, then an amount typed into the filter row)
//   beside the filtered COUNT(*) and first page read alone, as the list sends them (through the
//   search index and the amount's index), and as they were scanned before those indexes;
// - saving one collection and standing on it in the list, beside the INSERT alone (with the
//   search index's writes) and beside the INSERT with the statements that place the row in the list;
// - deleting one row (the next row taking its place) beside the DELETE alone;
// - the resident memory after all of it.
// Figures are printed; nothing is asserted.
#include "BenchSupport.h"

#include "app/Session.h"
#include "base/Clock.h"
#include "base/Error.h"
#include "db/CompanyStore.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/SearchIndex.h"
#include "ledger/LedgerEntry.h"
#include "ledger/LedgerList.h"
#include "ledger/windows/LedgerListWindow.h"
#include "ui/DataGrid.h"

#include <QApplication>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace kalvo;

namespace {

using bench::bestOf;
using bench::inChild;
using bench::ms;
using bench::residentKb;
using bench::Store;

// One statement makes the rows in the database itself: 5,000 money accounts, dates from 2010 on
// (about 300 rows a day), every fourth row a sale's, amounts with cents. Only numbers go in.
QString generator(bool postgres, int rows) {
    const QString kinds =
        u"CASE i % 4 WHEN 0 THEN 'Cari Borç' WHEN 1 THEN 'C/H Tahsil' WHEN 2 THEN 'S. Borç' "
        u"ELSE 'Cari Alacak' END"_s;
    const QString columns =
        u"INSERT INTO TBLHesap (Tarih, IslemTuru, CariKod, CariUnv, CariTipi, Aciklama, Borc, "
        u"Alacak, Tipi, KaynakId, KaynakAdi, Arac, BelgeNo, Grup, AsgId, AsgAdiSoyadi) "_s;
    const QString values =
        u"SELECT %1, 'Nakit', CAST(100000 + i % 5000 AS %2), 'Müşteri ' || (i % 5000), 'TL', "
        u"'Açıklama ' || i, CASE WHEN i % 2 = 0 THEN (i % 100000) * 0.37 ELSE 0 END, "
        u"CASE WHEN i % 2 = 1 THEN (i % 100000) * 0.41 ELSE 0 END, "_s +
        kinds +
        u", CASE WHEN i % 4 = 2 THEN i ELSE NULL END, CASE WHEN i % 4 = 2 THEN 'SHForm1' ELSE NULL "
        u"END, '34 AB ' || (i % 900), 'B' || i, 'Merkez', i % 7, 'Kişi ' || (i % 7) "_s;
    if (postgres) {
        return columns + values.arg(u"TIMESTAMP '2010-01-01' + (i / 300) * INTERVAL '1 day'"_s, u"text"_s) +
               u"FROM generate_series(1, %1) AS s(i)"_s.arg(rows);
    }
    return u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "_s.arg(rows) +
           columns +
           values.arg(u"strftime('%Y-%m-%d 00:00:00.000', '2010-01-01', '+' || (i / 300) || ' days')"_s,
                      u"TEXT"_s) +
           u"FROM n"_s;
}

int generate(const Store& store, int rows) {
    bench::AppArguments args("ledger_bench");
    QCoreApplication app(args.argc, args.argv());
    try {
        db::Connection c;
        bench::createCompany(c, store);
        QElapsedTimer t;
        t.start();
        db::Transaction tx(c);
        QSqlQuery q(c.database());
        if (!q.exec(generator(store.postgres, rows))) {
            std::fprintf(stderr, "generate: %s\n", qPrintable(q.lastError().text()));
            return 1;
        }
        tx.commit();
        if (store.postgres) {
            QSqlQuery(c.database()).exec(u"ANALYZE TBLHesap"_s);
        }
        std::printf("  generated %d ledger rows in %.0f ms\n", rows, static_cast<double>(t.elapsed()));
    } catch (const Error& e) {
        std::fprintf(stderr, "generate: %s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}

// Runs a statement of the program's own form (translated for the backend as the program does)
// and reads every value of its rows.
int readAll(db::Connection& c, const QString& sql, const QVariantList& values = {}) {
    return bench::runBare(c, c.dialect().translate(sql), values);
}

void line(const char* what, double ours, double own) {
    std::printf("  %-46s %9.1f ms   database alone %9.1f ms   ratio %5.2f\n", what, ours, own, ours / own);
}

int measure(const Store& store) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::AppArguments args("ledger_bench");
    QApplication app(args.argc, args.argv());
    QWidget().grab();
    bench::BenchPrompter prompter(true);
    Clock clock;
    Session session(prompter, clock);
    db::Connection& c = session.connection();
    c.open(store.server, store.user, store.password, store.company);
    session.setLogin(store.user, QString()); // an empty password: the prompt's empty answer passes
    session.openSharedDatasets([](const QString& m) { std::fprintf(stderr, "open: %s\n", qPrintable(m)); });
    const long residentAtStart = residentKb();

    ledger::LedgerListWindow window(session);
    window.resize(1040, 560);
    ui::DataGrid* grid = window.grid();
    db::Dataset& list = session.ledger();

    // 1. "Hesap İşlemleri": the list read again, its last row current and on screen.
    const double open = bestOf(3, [&] {
        window.showFromMenu();
        window.grab();
    });
    const double openOwn = bestOf(3, [&] {
        readAll(c, u"SELECT COUNT(*) FROM TBLHesap"_s);
        readAll(c, u"SELECT * FROM TBLHesap ORDER BY Tarih DESC, Id DESC LIMIT 100"_s);
    });
    line("open the list, reach its last row", open, openOwn);
    std::printf("    rows %d, current %d, pages read by the list %d\n", list.rowCount(),
                list.currentRow() + 1, list.pagesFetched());

    // 2. The filter row: the first view after typing into a box, beside the same count and first
    // page sent bare as the list sends them (the search index's candidates and the amount's range
    // included), and beside them scanned as they were before the indexes (the Turkish LIKE over
    // every title, the shown text of every amount).
    window.find();
    const QString title = u"%Müşteri 4321%"_s;
    db::Params titleParams{{u"p"_s, title}};
    QString titleWhere = u"CariUnv LIKE :p ESCAPE '\\'"_s;
    if (const QString narrowed =
            db::SearchIndex::candidates(c, u"TBLHesap"_s, u"CariUnv"_s, title, u'\\', u"x"_s, titleParams);
        !narrowed.isEmpty()) {
        titleWhere += u" AND "_s + narrowed;
    } else {
        std::printf("    (no search index on this company: the title is scanned)\n");
    }
    db::Params amountScanParams;
    const db::Dialect::ShownForm amountForm{.kind = db::Dialect::ShownForm::Kind::Amount};
    const QString amountScan = u"lower(("_s +
                               c.dialect().shownText(u"Borc"_s, amountForm, u"x"_s, amountScanParams) +
                               u" || ' TL')) LIKE :p ESCAPE '\\'"_s;
    amountScanParams.append({u"p"_s, u"%1.258,00%"_s});
    const struct {
        int column;
        QString text;
        QString where;
        db::Params params;
        QString scanWhere;
        db::Params scanParams;
        const char* what;
    } filters[] = {
        {3,
         u"Müşteri 4321"_s,
         titleWhere,
         titleParams,
         u"CariUnv LIKE :p ESCAPE '\\'"_s,
         {{u"p"_s, title}},
         "filter row: a title (Ünvan)"},
        {9,
         u"1.258,00"_s,
         u"Borc >= :lo AND Borc <= :hi"_s,
         {{u"lo"_s, (12580000 - 50.5) / 10000}, {u"hi"_s, (12580000 + 49.5) / 10000}},
         amountScan,
         amountScanParams,
         "filter row: an amount (Borç)"},
    };
    auto bare = [&](const QString& where, const db::Params& params) {
        return bestOf(3, [&] {
            for (const QString& sql :
                 {u"SELECT COUNT(*) FROM TBLHesap WHERE "_s + where,
                  u"SELECT * FROM TBLHesap WHERE "_s + where + u" ORDER BY Tarih, Id LIMIT 100"_s}) {
                QVariantList values;
                const QString text = db::Connection::bindNamed(c.dialect().translate(sql), params, values);
                bench::runBare(c, text, values);
            }
        });
    };
    for (const auto& f : filters) {
        double first = 1e300;
        for (int i = 0; i < 4; ++i) {
            grid->setFilterText(f.column, {});
            first = std::min(first, i == 0 ? 1e300 : ms([&] {
                                 grid->setFilterText(f.column, f.text);
                                 grid->grab();
                             }));
            if (i == 0) {
                grid->setFilterText(f.column, f.text);
            }
        }
        const double own = bare(f.where, f.params);
        line(f.what, first, own);
        std::printf("    rows shown %d, list read wholly: %s\n", list.rowCount(),
                    list.allFetched() && list.rowCount() > 100 ? "yes" : "no");
        line("  the same scanned, without the indexes", first, bare(f.scanWhere, f.scanParams));
        grid->setFilterText(f.column, {});
    }
    window.find();
    window.showFromMenu();

    // 3. Saving one collection and standing on it in the list.
    bench::BestTime save;
    for (int i = 0; i < 4; ++i) {
        save.add(ms([&] {
            ledger::LedgerEntry entry(session, ledger::EntryKind::Collection);
            entry.startNew();
            entry.setAccount(u"104321"_s, u"Müşteri 4321"_s, u"TL"_s, u"Merkez"_s);
            entry.row().setField(u"Alacak"_s, 125.5);
            const QVariant id = entry.save();
            ledger::LedgerList(session).showStored(id);
            window.grab();
        }));
    }
    const QString insert =
        u"INSERT INTO TBLHesap (Tarih, CariKod, CariUnv, CariTipi, Grup, Alacak, Borc, Tipi) "
        u"VALUES (?, '104321', 'Müşteri 4321', 'TL', 'Merkez', 125.5, 0, 'C/H Tahsil')"_s;
    const QVariantList today{QDateTime(clock.today(), QTime(0, 0))};
    // The embedded store's search index takes the row as the program's save gives it: what the
    // trigger noted, moved into the index in the same transaction.
    const bool embedded = c.backend() == db::Backend::Sqlite && c.hasSearchIndex();
    auto insertBare = [&] {
        QSqlQuery q(c.database());
        if (embedded) {
            q.exec(u"BEGIN"_s);
        }
        q.prepare(insert);
        q.addBindValue(c.dialect().bindValue(today.first()));
        q.exec();
        if (embedded) {
            const QString keys = u"(SELECT Anahtar FROM KalvoAramaKuyruk WHERE Tablo = 'TBLHesap')"_s;
            q.exec(u"DELETE FROM KalvoAramaTBLHesap WHERE rowid IN "_s + keys);
            q.exec(u"INSERT INTO KalvoAramaTBLHesap (rowid, CariKod, CariUnv, BelgeNo) SELECT Id, "
                   u"kalvo_katla(CariKod), "
                   u"kalvo_katla(CariUnv), kalvo_katla(BelgeNo) FROM TBLHesap WHERE Id IN "_s +
                   keys);
            q.exec(u"DELETE FROM KalvoAramaKuyruk"_s);
            q.exec(u"COMMIT"_s);
        }
    };
    const double insertOwn = bestOf(3, insertBare);
    const double placeOwn = bestOf(3, [&] {
        insertBare();
        readAll(c, u"SELECT COUNT(*) FROM TBLHesap"_s);
        readAll(c, u"SELECT COUNT(*) FROM TBLHesap WHERE Tarih < ?"_s, today);
        readAll(c, u"SELECT * FROM TBLHesap ORDER BY Tarih DESC, Id DESC LIMIT 100"_s);
    });
    line("save one collection, stand on it", save.value(), insertOwn);
    line("  the same beside INSERT + placing statements", save.value(), placeOwn);

    // 4. Deleting a row in the middle: the next row takes its place.
    bench::BestTime remove;
    for (int i = 0; i < 4; ++i) {
        list.setCurrentRow(list.rowCount() / 2 + i * 7);
        remove.add(ms([&] {
            ledger::LedgerList(session).removeCurrent();
            window.grab();
        }));
    }
    const int victim = c.scalar(u"SELECT MIN(Id) FROM TBLHesap WHERE Tipi = 'Cari Borç'"_s).toInt();
    const double removeOwn = bestOf(3, [&] {
        readAll(c, u"SELECT Id FROM TBLHesap WHERE Id = ?"_s, {victim});
        QSqlQuery q(c.database());
        q.prepare(u"DELETE FROM TBLHesap WHERE Id = ?"_s);
        q.addBindValue(victim);
        q.exec();
    });
    line("delete a row, the next one in its place", remove.value(), removeOwn);
    std::printf("  resident memory: %ld KB at start, %ld KB after all of it\n", residentAtStart,
                residentKb());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    bool postgres = false;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == u"postgres"_s) {
            postgres = true;
        } else if (a != u"sqlite"_s) {
            sizes.push_back(a.toInt());
        }
    }
    if (sizes.empty()) {
        sizes = {100000, 1000000};
    }
    QTemporaryDir dir;
    for (int rows : sizes) {
        const QString company = u"LEDGERBENCH%1"_s.arg(QRandomGenerator::global()->bounded(100000, 999999));
        std::optional<Store> pg = postgres ? bench::postgresStore(company) : std::nullopt;
        if (postgres && !pg) {
            std::fprintf(stderr, "KALVO_TEST_PG names no server\n");
            return 1;
        }
        const Store store = postgres ? *pg : bench::embeddedStore(dir.path(), company);
        std::printf("%s, %d ledger rows\n", postgres ? "PostgreSQL" : "SQLite", rows);
        if (inChild([&] { return generate(store, rows); }) == 0) {
            inChild([&] { return measure(store); });
        }
        if (postgres) {
            inChild([&] {
                bench::AppArguments args("ledger_bench");
                QCoreApplication app(args.argc, args.argv());
                bench::dropPostgresCompany(store);
                return 0;
            });
        }
    }
    return 0;
}
