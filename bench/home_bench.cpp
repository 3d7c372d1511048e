// The main window's day at a glance on a big company, beside the database's own time for the
// same statements, on SQLite and (when KALVO_TEST_PG names a server) on PostgreSQL.
//
//   home_bench [scale]     (default 1: 100,000 accounts, 1,000,000 ledger rows and slip lines)
//
// "Today" is the company's last day of sales, so that every figure has rows to read. Printed:
// the median of five runs (after one warm-up) of reading every figure (home::readDayFigures)
// and of its statements sent bare, every value of every row read; and the panel on the main
// window from its show to the figures on the screen (its own connection, in its thread).
// KALVO_BENCH_DIR keeps the SQLite company there for later runs; PostgreSQL companies are
// dropped unless KALVO_BENCH_KEEP is set. Figures are printed; nothing is asserted.
#include "BenchSupport.h"

#include "app/Session.h"
#include "home/DayFigures.h"
#include "shell/DayPanel.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace kalvo;

namespace {

double medianOf(int runs, const std::function<void()>& run) {
    run(); // warm-up
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        times.push_back(bench::ms(run));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void measure(Session& session) {
    db::Connection& c = session.connection();
    const QDate today = c.scalar(u"SELECT MAX(Tarih) FROM TBLHareket WHERE IslemTuru='Satış'"_s).toDate();
    const QList<home::DayStatement> statements = home::dayFigureStatements(c.backend(), today);
    home::DayFigures f;
    const double program = medianOf(5, [&] { f = home::readDayFigures(c, today); });
    const double bare = medianOf(5, [&] {
        for (const home::DayStatement& s : statements) {
            bench::runRaw(c, s.sql, s.params);
        }
    });
    std::printf("  %-46s %9.2f ms   database %9.2f ms   %5.2fx\n", "every figure of the day at a glance",
                program, bare, program / bare);
    std::printf("  %-46s (%s: %d slips, %d items sold, %d items open, %d debtors)\n", "",
                qPrintable(today.toString(u"dd.MM.yyyy"_s)), f.saleSlips, int(f.salesByItem.size()),
                int(f.openByItem.size()), int(f.topDebtors.size()));
    for (int i = 0; i < statements.size(); ++i) {
        const double one = medianOf(5, [&] { bench::runRaw(c, statements[i].sql, statements[i].params); });
        std::printf("    statement %d %9.2f ms\n", i + 1, one);
    }

    // On the window: shown at once, the figures there once its thread has read them.
    session.clock().set(QDateTime(today, QTime(12, 0)));
    shell::MainWindow window(session);
    double shownAt = 0;
    const double filled = bench::ms([&] {
        shownAt = bench::ms([&] { window.show(); });
        QEventLoop loop;
        QObject::connect(window.dayPanel(), &shell::DayPanel::updated, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
    });
    std::printf("  %-46s %9.2f ms   (the window itself shown in %.2f ms)\n",
                "the panel filled after the show", filled, shownAt);
    window.hide();
}

bool runOn(const bench::Store& store, const bench::CompanySize& size) {
    return bench::onSession(
        store, size,
        [&](Session& session, const bench::GeneratedCompany&) {
            session.setLogin(store.user, store.password);
            session.openSharedDatasets([](const QString& m) { std::fprintf(stderr, "%s\n", qPrintable(m)); });
            measure(session);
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
    QWidget().grab();
    bool ok = true;

    const QString keep = qEnvironmentVariable("KALVO_BENCH_DIR");
    QTemporaryDir temp;
    const QString folder = keep.isEmpty() ? temp.path() : u"%1/home-%2"_s.arg(keep).arg(scale);
    QDir().mkpath(folder);
    std::printf("SQLite\n");
    ok = runOn(bench::embeddedStore(folder, u"BENCH"_s), size) && ok;

    if (const auto pg = bench::postgresStore(u"BENCHHOME%1"_s.arg(static_cast<int>(scale * 1000)))) {
        std::printf("PostgreSQL\n");
        ok = runOn(*pg, size) && ok;
        if (qEnvironmentVariableIsEmpty("KALVO_BENCH_KEEP")) {
            bench::dropPostgresCompany(*pg);
        }
    }
    return ok ? 0 : 1;
}
