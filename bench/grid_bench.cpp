// The data grid over a large stock list, against SQLite's own time for the same rows.
//
//   grid_bench [rows …]        (default: 10000 1000000)
//
// For each size a company is generated in a temporary folder (by a child process, so that the
// generation does not count in the peak memory), then a second child opens it and measures:
// - SQLite alone: SELECT * … ORDER BY StkKodu LIMIT 100 and the same DESC, read through
//   QSqlQuery on the program's own connection (best of five, after one warm-up);
// - the grid: Dataset::open on "Select * From TBLStok Order By StkKodu" plus a DataGrid shown
//   offscreen with its first page painted; then Ctrl+End with the last page painted;
// - COUNT(*) alone, since the dataset's row count comes from it;
// - the peak resident memory (getrusage) before and after the grid;
// - finding rows: Dataset::locate by key (what the navigator's refresh does), Dataset::findRow on
//   a column that is not the sort column and on the sort column (incremental search, from the
//   top), each against the database's own time for the same lookup: the same two statements
//   (the row, then the rows before it counted) sent through QSqlQuery (best of five each).
//   The goal is under 2x.
// Figures are printed; nothing is asserted.
#include "BenchSupport.h"

#include "app/Session.h"
#include "base/Clock.h"
#include "base/Error.h"
#include "db/CompanyStore.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "ui/DataGrid.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;
using namespace kalvo;

namespace {

const QString kCompany = u"BENCH"_s;

using bench::inChild;
using bench::ms;
using bench::peakKb;

long currentKb() {
    return bench::residentKb();
}

// The shortest of n runs without a warm-up run: the statements are warmed up by hand where it
// matters, and the searches' statement count below counts every run.
template <typename F> double bestOf(int n, F&& f) {
    return bench::bestOf(n, f, {.warmUp = false});
}

int generate(const QString& folder, int rows) {
    bench::AppArguments args("grid_bench");
    QCoreApplication app(args.argc, args.argv());
    try {
        db::Connection c;
        bench::createCompany(c, bench::embeddedStore(folder, kCompany));
        QElapsedTimer t;
        t.start();
        // One statement is far quicker than a million bound inserts; the values are numbers
        // made by SQLite itself, nothing is pasted in.
        db::Transaction tx(c);
        QSqlQuery q(c.database());
        if (!q.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                    "INSERT INTO TBLStok (StkKodu, StkAciklama, StkBirim, StkGrup, StkAlis, StkSatis, "
                    "StkMiktar, StkKdv) "
                    "SELECT printf('%08d', (i * 7919) % %1), 'Ürün ' || i, 'LT', 'Grup ' || (i % 20), "
                    "i % 1000 * 0.75, i % 1000 * 0.9, i * 0.5, 18 FROM n"_s.arg(rows))) {
            std::fprintf(stderr, "generate: %s\n", qPrintable(q.lastError().text()));
            return 1;
        }
        tx.commit();
        std::printf("  generated %d rows in %.0f ms\n", rows, static_cast<double>(t.elapsed()));
    } catch (const Error& e) {
        std::fprintf(stderr, "generate: %s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}

// Reads every value of a statement's rows, as the dataset does.
int readAll(db::Connection& c, const QString& sql) {
    return bench::runBare(c, sql);
}

// Runs a statement with positional values and reads its rows, as a lookup by hand would.
int runLookup(db::Connection& c, const QString& sql, const QVariantList& values,
              QVariantList* firstRow = nullptr) {
    QSqlQuery q = bench::execBare(c, sql, values);
    return bench::readRows(q, firstRow);
}

int measureFinding(db::Connection& c, int rows) {
    // A row about seven tenths down the list, its code and its name.
    QVariantList target;
    runLookup(c,
              u"SELECT StkId, StkKodu, StkAciklama FROM TBLStok ORDER BY StkKodu, StkId LIMIT 1 OFFSET ?"_s,
              {rows * 7 / 10}, &target);
    if (target.size() < 3) {
        std::fprintf(stderr, "no target row\n");
        return 1;
    }
    const int id = target[0].toInt();
    const QString code = target[1].toString();
    const QString name = target[2].toString();
    // The database's own lookup: the row, then its place (rows before it in the list's order,
    // counted as the dataset counts them, from the index).
    const QString place = u"SELECT (SELECT COUNT(*) FROM TBLStok WHERE StkKodu < ?) + "
                          u"(SELECT COUNT(*) FROM TBLStok WHERE StkKodu = ? AND StkId < ?)"_s;
    auto byHand = [&](const QString& find, const QVariantList& values) {
        QVariantList row;
        runLookup(c, find, values, &row);
        if (row.size() > 1) {
            runLookup(c, place, {row[1], row[1], row[0]});
        }
    };
    const QString findKey = u"SELECT StkId, StkKodu FROM TBLStok WHERE StkId = ?"_s;
    const QString findName = u"SELECT StkId, StkKodu FROM TBLStok WHERE StkAciklama LIKE ? ESCAPE '\\' "
                             u"ORDER BY StkKodu, StkId LIMIT 1"_s;
    const QString findCode =
        u"SELECT StkId, StkKodu FROM TBLStok WHERE StkKodu LIKE ? ESCAPE '\\' AND StkKodu >= ? "
        u"ORDER BY StkKodu, StkId LIMIT 1"_s;
    const QString codePrefix = code.left(5);
    const double dbKey = bestOf(5, [&] { byHand(findKey, {id}); });
    const double dbName = bestOf(5, [&] { byHand(findName, {name + u'%'}); });
    const double dbCode = bestOf(5, [&] { byHand(findCode, {codePrefix + u'%', codePrefix}); });

    db::Dataset ds(c, u"qStkDB1"_s);
    ds.setSql(u"Select * From TBLStok Order By StkKodu"_s);
    ds.open();
    int found = -1;
    bool ok = true;
    // Between rounds the current row goes back to the top, so every round finds its row anew.
    const double dsKey = bestOf(5, [&] {
        ok = ok && ds.locate(u"StkId"_s, id);
        found = ds.currentRow();
        ds.first();
    });
    const int keyRow = found;
    const int before = ds.pagesFetched();
    const double dsName = bestOf(5, [&] { found = ds.findRow(u"StkAciklama"_s, name, 0); });
    const int nameRow = found;
    const double dsCode = bestOf(5, [&] { found = ds.findRow(u"StkKodu"_s, codePrefix, 0); });
    const int statements = ds.pagesFetched() - before;
    const QString codeFound = found >= 0 ? ds.value(found, u"StkKodu"_s).toString() : QString();
    const QString nameFound = nameRow >= 0 ? ds.value(nameRow, u"StkAciklama"_s).toString() : QString();
    if (!ok || keyRow != rows * 7 / 10 || !nameFound.startsWith(name) || !codeFound.startsWith(codePrefix)) {
        std::fprintf(stderr, "finding: wrong row (key %d, name %d, code %s; expected %d)\n", keyRow, nameRow,
                     qPrintable(codeFound), rows * 7 / 10);
        return 1;
    }
    std::printf("  locate by key (row %d): Dataset::locate %.2f ms, the database's own lookup %.2f ms\n",
                keyRow, dsKey, dbKey);
    std::printf(
        "  search \"%s\" in StkAciklama (not the sort column), from the top: Dataset::findRow %.2f ms, "
        "the database %.2f ms\n",
        qPrintable(name), dsName, dbName);
    std::printf("  search \"%s\" in StkKodu (the sort column), from the top: Dataset::findRow %.2f ms, the "
                "database %.2f ms; rows read by the ten searches: %d statements\n",
                qPrintable(codePrefix), dsCode, dbCode, statements);
    std::printf("  ratios: locate / database = %.2fx; search (other column) / database = %.2fx; search (sort "
                "column) / database = %.2fx\n",
                dsKey / dbKey, dsName / dbName, dsCode / dbCode);
    return 0;
}

int measure(const QString& folder, int rows) {

    qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::AppArguments args("grid_bench");
    QApplication app(args.argc, args.argv());
    QWidget().grab(); // fonts and the offscreen platform load before anything is measured
    const long peakAtStart = peakKb();
    bench::BenchPrompter prompter;
    Clock clock;
    Session session(prompter, clock);
    db::Connection& c = session.connection();
    const bench::Store store = bench::embeddedStore(folder, kCompany);
    c.open(store.server, store.user, store.password, store.company);

    // The statements the dataset itself sends for the first and the last page.
    const QString first = u"SELECT * FROM TBLStok ORDER BY StkKodu, StkId LIMIT 100"_s;
    const QString last = u"SELECT * FROM TBLStok ORDER BY StkKodu DESC, StkId DESC LIMIT 100"_s;
    readAll(c, first); // warm-up: the index pages both sides read
    readAll(c, last);
    const double sqlFirst = bestOf(5, [&] { readAll(c, first); });
    const double sqlLast = bestOf(5, [&] { readAll(c, last); });
    const double sqlFirstPlain =
        bestOf(5, [&] { readAll(c, u"SELECT * FROM TBLStok ORDER BY StkKodu LIMIT 100"_s); });
    const double count = bestOf(5, [&] {
        QSqlQuery q(c.database());
        q.exec(u"SELECT COUNT(*) FROM TBLStok"_s);
        q.next();
    });
    // The dataset alone reading its last page, without a grid.
    double datasetLast = 1e300;
    for (int i = 0; i < 3; ++i) {
        db::Dataset ds(c, u"q"_s);
        ds.setSql(u"Select * From TBLStok Order By StkKodu"_s);
        ds.open();
        datasetLast = std::min(datasetLast, ms([&] { ds.value(ds.rowCount() - 1, 0); }));
    }
    const long peakBefore = peakKb();
    const long residentBefore = currentKb();

    // Best of three rounds for each phase; a fresh dataset and grid each round.
    struct Phases {
        double datasetOpen = 1e300, widget = 1e300, bind = 1e300, paint = 1e300, open = 1e300, jump = 1e300,
               repaint = 1e300;
    } best;
    int fetchedRows = 0;
    int fetchedPages = 0;
    long residentWithGrid = 0;
    QString lastCode;
    for (int round = 0; round < 3; ++round) {
        db::Dataset ds(c, u"qStkDB1"_s);
        ds.setSql(u"Select * From TBLStok Order By StkKodu"_s);
        std::unique_ptr<ui::DataGrid> grid;
        Phases p;
        p.open = ms([&] {
            p.datasetOpen = ms([&] { ds.open(); });
            p.widget = ms([&] {
                grid = std::make_unique<ui::DataGrid>(session.prompter(), session.dateForm());
                grid->setColumns(
                    {{.field = u"StkKodu"_s, .caption = u"Ürün Kodu"_s},
                     {.field = u"StkAciklama"_s, .caption = u"Ürün Adı"_s, .widthShare = 3},
                     {.field = u"StkMiktar"_s, .caption = u"Miktar"_s, .format = u"#,##0.##"_s}});
            });
            p.bind = ms([&] { grid->setDataset(&ds); });
            p.paint = ms([&] {
                grid->resize(800, 600);
                grid->show();
                grid->grab();
            });
        });
        grid->setFocus();
        p.jump = ms([&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
            QApplication::sendEvent(grid.get(), &press);
            grid->grab();
        });
        p.repaint = ms([&] { grid->grab(); }); // painting alone, no rows to read
        best.datasetOpen = std::min(best.datasetOpen, p.datasetOpen);
        best.widget = std::min(best.widget, p.widget);
        best.bind = std::min(best.bind, p.bind);
        best.paint = std::min(best.paint, p.paint);
        best.open = std::min(best.open, p.open);
        best.jump = std::min(best.jump, p.jump);
        best.repaint = std::min(best.repaint, p.repaint);
        fetchedRows = ds.rowsFetched();
        fetchedPages = ds.pagesFetched();
        lastCode = ds.field(u"StkKodu"_s).toString();
        residentWithGrid = std::max(residentWithGrid, currentKb());
        if (ds.currentRow() != rows - 1) {
            std::fprintf(stderr, "Ctrl+End reached row %d, not %d\n", ds.currentRow(), rows - 1);
            return 1;
        }
    }
    const long peakAfter = peakKb();

    std::printf("  SQLite alone: first 100 rows %.2f ms (ORDER BY StkKodu alone: %.2f ms), last 100 %.2f ms, "
                "COUNT(*) %.2f ms\n",
                sqlFirst, sqlFirstPlain, sqlLast, count);
    std::printf(
        "  grid open + first page painted: %.2f ms = Dataset::open %.2f (COUNT(*) and the first page) "
        "+ widget %.2f + setDataset %.2f + show and paint %.2f\n",
        best.open, best.datasetOpen, best.widget, best.bind, best.paint);
    std::printf(
        "  Ctrl+End + last page painted: %.2f ms (a repaint alone: %.2f ms; the dataset alone reading "
        "its last page: %.2f ms); rows read %d in %d statements; last code %s\n",
        best.jump, best.repaint, datasetLast, fetchedRows, fetchedPages, qPrintable(lastCode));
    std::printf(
        "  ratios: Dataset::open / SQLite first 100 = %.1fx; Dataset::open / (COUNT(*) + first 100) = "
        "%.1fx; grid open / SQLite first 100 = %.1fx; jump / SQLite last 100 = %.1fx; "
        "(jump - repaint) / SQLite last 100 = %.1fx\n",
        best.datasetOpen / sqlFirst, best.datasetOpen / (count + sqlFirst), best.open / sqlFirst,
        best.jump / sqlLast, (best.jump - best.repaint) / sqlLast);
    std::printf("  memory: resident %ld KiB before the grid, %ld KiB with it (+%ld KiB); peak (ru_maxrss) "
                "%ld KiB once Qt is up, %ld KiB before the grid, %ld KiB after\n",
                residentBefore, residentWithGrid, residentWithGrid - residentBefore, peakAtStart, peakBefore,
                peakAfter);
    return measureFinding(c, rows);
}

} // namespace

int main(int argc, char** argv) {

    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty()) {
        sizes = {10000, 1000000};
    }
    // KALVO_BENCH_DIR keeps the generated companies there (one folder per size) for later runs.
    const QString keep = qEnvironmentVariable("KALVO_BENCH_DIR");
    for (int rows : sizes) {
        QTemporaryDir temp;
        const QString folder = keep.isEmpty() ? temp.path() : u"%1/%2"_s.arg(keep).arg(rows);
        std::printf("TBLStok with %d rows\n", rows);
        const bool exists = !keep.isEmpty() && QDir(folder).exists();
        if (!exists) {
            QDir().mkpath(folder);
            if (inChild([&] { return generate(folder, rows); }) != 0) {
                return 1;
            }
        }
        if (inChild([&] { return measure(folder, rows); }) != 0) {
            return 1;
        }
    }
    return 0;
}
