// The customer card and the finders on a big company, beside the database's own time for the
// same statements, on SQLite and (when KALVO_TEST_PG names a server) on PostgreSQL.
//
//   customer_bench [scale]     (default 1: 100,000 accounts, 1,000,000 ledger rows and slip lines)
//
// For each store a company is generated (bench/CompanyGenerator), then, best of five after one
// warm-up:
// - the card's account change on the money account with 10,000 ledger rows: the ledger's first
//   page and the balance read (CustomerCard::loadDetails), and the same on the card window with
//   the ledger grid and its footer painted;
// - the "LİTRE" analysis of the account with 10,000 open slip lines;
// - one keystroke in each finder: the customer finder's title box and code box, the stock
//   finder's name box (CustomerSearch / StockSearch on the finder's result list);
// - beside each, the database alone: the statements the program sends (translated, bound),
//   run through QSqlQuery on the same connection with every value of every row read.
// KALVO_BENCH_DIR keeps the SQLite company there for later runs; PostgreSQL companies are
// dropped unless KALVO_BENCH_KEEP is set. Figures are printed; nothing is asserted.
#include "BenchSupport.h"

#include "app/Session.h"
#include "cards/CustomerCard.h"
#include "cards/FinderSearch.h"
#include "cards/windows/CustomerCardWindow.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "ui/DataGrid.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace kalvo;

namespace {

using bench::bestOf;

// One statement as the connection sends it, every value of every row read.
struct Raw {
    QString sql;
    db::Params params;
};

double rawTime(db::Connection& c, const QList<Raw>& statements) {
    return bestOf(5, [&] {
        for (const Raw& r : statements) {
            bench::runRaw(c, r.sql, r.params);
        }
    });
}

void line(const char* what, double program, double database) {
    std::printf("  %-58s %9.2f ms   database %9.2f ms   %5.2fx\n", what, program, database,
                program / database);
}

// The statements a paged dataset sends when it opens: the count and the first 100 rows.
QList<Raw> pagedOpen(const QString& table, const QString& where, const QString& order, const db::Params& p) {
    return {
        {u"SELECT COUNT(*) FROM %1 WHERE %2"_s.arg(table, where), p},
        {u"SELECT * FROM %1 WHERE %2 ORDER BY %3"_s.arg(table, where, order) + db::Dialect::limitClause(100),
         p}};
}

void measure(Session& session, const bench::GeneratedCompany& made) {
    db::Connection& c = session.connection();
    cards::CustomerCard card(session);
    const db::Params money{{u"pCarKod"_s, made.bigMoneyAccount}};
    const db::Params litre{{u"pCarKod"_s, made.bigLitreAccount}, {u"pGrup"_s, made.bigLitreGroup}};

    // Account change, money account.
    double balance = 0;
    const double logic = bestOf(5, [&] {
        balance = card.loadDetails(made.bigMoneyAccount, u"TL"_s, made.bigLitreGroup).balance.toDouble();
    });
    QList<Raw> ledger = pagedOpen(u"TBLHesap"_s, u"CariKod=:pCarKod"_s, u"Tarih, Id"_s, money);
    ledger << Raw{cards::CustomerCard::kBalanceSql, money};
    const double ledgerDb = rawTime(c, ledger);
    line("account change (ledger first page + balance), logic", logic, ledgerDb);

    // The same on the window: the ledger grid with its footer painted.
    cards::CustomerCardWindow window(session);
    window.resize(1100, 700);
    window.show();
    session.accounts().locate(u"CariKod"_s, made.bigMoneyAccount);
    window.loadDetails();
    window.ledgerGrid()->grab();
    const double shown = bestOf(5, [&] {
        window.loadDetails();
        window.ledgerGrid()->grab();
    });
    const double paint = bestOf(5, [&] { window.ledgerGrid()->grab(); });
    QList<Raw> withSums = ledger;
    withSums << Raw{u"SELECT SUM(Borc), SUM(Alacak) FROM TBLHesap WHERE CariKod=:pCarKod"_s, money};
    line("account change on the card, grid and footer painted", shown, rawTime(c, withSums));
    std::printf("  %-58s %9.2f ms   (ledger rows %d, balance %.2f)\n", "  of which painting the grid alone",
                paint, card.ledger().rowCount(), balance);

    // "LİTRE" analysis.
    double value = 0;
    const double analysis = bestOf(5, [&] {
        value = card.loadDetails(made.bigLitreAccount, u"LİTRE"_s, made.bigLitreGroup).balance.toDouble();
    });
    line("LİTRE analysis of 10,000 open lines", analysis,
         rawTime(c, {{cards::CustomerCard::kLitreAnalysisSql, litre}}));
    std::printf("  %-58s (%d items, value %.2f)\n", "", card.analysis().rowCount(), value);

    // One keystroke in each finder.
    db::Dataset customers(c, u"ADOQuery1"_s);
    const QString titleTyped = u"Yılmaz Petrol 00012"_s;
    const double title = bestOf(5, [&] {
        cards::CustomerSearch::run(customers, cards::CustomerSearch::Box::Title, u"TL"_s, titleTyped);
    });
    const db::Params titleParams{{u"pAra"_s, titleTyped + u'%'}};
    line("customer finder, a key in the title box", title,
         rawTime(c, pagedOpen(u"TBLCari"_s, u"CariUnv Like :pAra AND CariTipi='TL'"_s, u"CariUnv, Id"_s,
                              titleParams)));
    std::printf("  %-58s (%d rows)\n", "", customers.rowCount());
    const double code = bestOf(5, [&] {
        cards::CustomerSearch::run(customers, cards::CustomerSearch::Box::Code, u"TL"_s, u"1234"_s);
    });
    line("customer finder, a key in the code box", code,
         rawTime(c, pagedOpen(u"TBLCari"_s, u"CariKod Like :pAra AND CariTipi='TL'"_s, u"CariUnv, Id"_s,
                              {{u"pAra"_s, u"1234%"_s}})));
    std::printf("  %-58s (%d rows)\n", "", customers.rowCount());
    db::Dataset items(c, u"qStkBul"_s);
    const double stock =
        bestOf(5, [&] { cards::StockSearch::run(items, cards::StockSearch::Box::Name, u"Ürün 012"_s); });
    line("stock finder, Enter in the name box", stock,
         rawTime(c, pagedOpen(u"TBLStok"_s, u"StkAciklama Like :pAra"_s, u"StkId"_s,
                              {{u"pAra"_s, u"Ürün 012%"_s}})));
    std::printf("  %-58s (%d rows)\n", "", items.rowCount());
}

// Generates the company unless the store has it already, then measures.
bool runOn(const bench::Store& store, const bench::CompanySize& size) {
    return bench::onSession(
        store, size,
        [](Session& session, const bench::GeneratedCompany& made) {
            session.openSharedDatasets([](const QString& m) { std::fprintf(stderr, "%s\n", qPrintable(m)); });
            measure(session, made);
        },
        bench::printTableRows);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    const bench::CompanySize size = bench::CompanySize{}.scaled(scale);
    std::printf("%d accounts (%d litre), %d ledger rows, %d slip lines, %d stock items\n", size.accounts,
                size.litreAccounts, size.ledgerRows, size.slipLines, size.stockItems);
    QWidget().grab(); // fonts and the offscreen platform load before anything is measured
    bool ok = true;

    const QString keep = qEnvironmentVariable("KALVO_BENCH_DIR");
    QTemporaryDir temp;
    const QString folder = keep.isEmpty() ? temp.path() : u"%1/customer-%2"_s.arg(keep).arg(scale);
    QDir().mkpath(folder);
    std::printf("SQLite\n");
    ok = runOn(bench::embeddedStore(folder, u"BENCH"_s), size) && ok;

    if (const auto pg = bench::postgresStore(u"BENCHCUST%1"_s.arg(static_cast<int>(scale * 1000)))) {
        std::printf("PostgreSQL\n");
        ok = runOn(*pg, size) && ok;
        if (qEnvironmentVariableIsEmpty("KALVO_BENCH_KEEP")) {
            bench::dropPostgresCompany(*pg);
        }
    }
    return ok ? 0 : 1;
}
