// Long reports laid out and written as they go, against the layout that keeps every page, on the
// generated big company (the one home_bench makes: KALVO_BENCH_DIR/home-SCALE on SQLite; the
// server KALVO_TEST_PG names too when KALVO_BENCH_STORES asks for postgres):
//
//   stream_bench [scale] [part ...]     (default 1; every part)
//
// - statement-kept, statement-streamed, statement-cursor: the account statement over
//   2016-01-01..2016-04-30 (about 100,000 rows) to PDF: prepared whole and then written
//   (before), laid out twice and written page by page over the rows read first (streamed), and
//   the same over rows read as they print (cursor, as the command line does).
// - ledger-kept, ledger-cursor: the same over the whole ledger (about a million rows, 28,600
//   pages), which the kept layout refuses beyond 10,000 pages.
// - balance-xlsx-kept, balance-xlsx-streamed: the balance list of every account to XLSX, through
//   pages (before) and straight from its data bands.
// Each part runs in a child process of its own with its own connection, so that its peak memory
// is its own; beside it the database alone runs the statements the part needs (every value of
// every row read). Figures are printed; nothing is asserted.
#include "BenchSupport.h"
#include "app/Session.h"
#include "base/Error.h"
#include "report/DefaultTemplates.h"
#include "report/Engine.h"
#include "report/Exporters.h"
#include "report/Report.h"
#include "reports/ReportFeeds.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

using namespace Qt::StringLiterals;
using namespace kalvo;

namespace {

using bench::runRaw;
using bench::seconds;

// The peak resident memory since the last resetPeak (VmHWM), so that a child forked from a
// larger parent still shows its own.
double peakMegabytes() {
    QFile status(u"/proc/self/status"_s);
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:")) {
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
            }
        }
    }
    return static_cast<double>(bench::peakKb()) / 1024.0;
}

void resetPeak() {
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

// Processor time of this process (user and system): on a machine others share, the wall time
// of a step swells with their work, this much less.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Passes the pages on, noting when the first pass ended (the sink is told the page count).
class FirstPassClock final : public report::PageSink {
public:
    FirstPassClock(report::PageSink& to, const QElapsedTimer& clock) : m_to(to), m_clock(clock) {}
    void begin(const report::Document& doc, int pageCount) override {
        firstPass = double(m_clock.nsecsElapsed()) / 1e9;
        pages = pageCount;
        m_to.begin(doc, pageCount);
    }
    bool page(const report::Document& doc, int index, const report::PageContent& page) override {
        return m_to.page(doc, index, page);
    }
    double firstPass = 0;
    int pages = 0;

private:
    report::PageSink& m_to;
    const QElapsedTimer& m_clock;
};

struct Period {
    const char* name;
    QDate start, end;
};

// The statement as the program sends it: its rows, and the sums carried forward.
double statementsAlone(db::Connection& c, const reports::StatementOptions& o) {
    QString where = u"1=1"_s;
    db::Params params;
    if (o.start.isValid()) {
        where += u" AND Tarih >= :pStart"_s;
        params.append({u"pStart"_s, QDateTime(o.start, QTime(0, 0))});
    }
    if (o.end.isValid()) {
        where += u" AND Tarih < :pEnd"_s;
        params.append({u"pEnd"_s, QDateTime(o.end.addDays(1), QTime(0, 0))});
    }
    const QString embedded = c.backend() == db::Backend::Sqlite ? u" NOT INDEXED"_s : QString();
    auto run = [&] {
        runRaw(c, u"SELECT * FROM TBLHesap WHERE %1 ORDER BY Tarih, Id"_s.arg(where), params);
        if (o.start.isValid()) {
            runRaw(c,
                   u"SELECT SUM(Borc), SUM(Alacak), SUM(KdvTutar), YaziIle FROM TBLHesap%1 WHERE Tarih < "
                   u":pStart "
                   u"GROUP BY YaziIle"_s.arg(embedded),
                   {{u"pStart"_s, QDateTime(o.start, QTime(0, 0))}});
        }
    };
    run(); // warm-up
    return seconds(run);
}

int measureStatement(Session& session, const QString& folder, const Period& period, const QString& how) {
    db::Connection& c = session.connection();
    reports::StatementOptions o;
    o.start = period.start;
    o.end = period.end;
    o.type = reports::kAll;
    const double alone = statementsAlone(c, o);
    reports::ReportDatasets data(u"HesapRap1"_s, u"Hesap İşlemleri"_s);
    reports::declareStatement(data);
    report::Report report(data.windowName());
    report.load(reports::kStatementTemplate);
    const QString pdf = folder + u"/statement-%1.pdf"_s.arg(how);
    const double before = peakMegabytes();
    const double cpuBefore = cpuSeconds();
    int rows = 0, pages = 0;
    double read = 0, written = 0, firstPass = 0;
    QString failure;
    try {
        if (how == u"cursor"_s) {
            auto cursor = std::make_shared<reports::StatementCursor>(c, o);
            read = seconds([&] { reports::fillStatementSelection(data, o, cursor->singleAccount()); });
            data.feed(report);
            report.addDataset(u"frDBDataSet1"_s, cursor);
        } else {
            read = seconds([&] {
                const reports::Rows r = reports::AccountStatement::run(c, o);
                rows = int(r->rows.size());
                reports::fillStatement(data, o, r);
            });
            data.feed(report);
        }
        QElapsedTimer clock;
        clock.start();
        if (how == u"kept"_s) {
            const report::Document doc = report.prepare();
            firstPass = double(clock.nsecsElapsed()) / 1e9;
            pages = doc.pageCount();
            report::exportPdf(doc, pdf);
        } else {
            // As Report::exportTo writes a PDF, with the end of the first pass noted.
            report::exportPdf(
                [&](report::PageSink& sink) {
                    FirstPassClock noted(sink, clock);
                    const bool done = report.stream(noted);
                    firstPass = noted.firstPass;
                    pages = noted.pages;
                    return done;
                },
                pdf);
        }
        written = double(clock.nsecsElapsed()) / 1e9;
    } catch (const Error& e) {
        failure = e.message();
    }
    std::printf("  statement %s, %s: ", period.name, qPrintable(how));
    if (!failure.isEmpty()) {
        std::printf("refused after %.2f s: %s (peak %.0f MB)\n", read + written, qPrintable(failure),
                    peakMegabytes());
        return 0;
    }
    const double total = read + written;
    std::printf(
        "%s%d pages: %.2f s in all (rows read first %.2f s, %s %.2f s, then pages to PDF %.2f s; "
        "processor %.2f s), PDF %.1f MB; statements alone %.2f s, %.1fx; peak %.0f MB (%.0f MB before)\n",
        rows ? qPrintable(u"%1 rows, "_s.arg(rows)) : "", pages, total, read,
        how == u"kept"_s ? "prepared" : "first pass", firstPass, written - firstPass,
        cpuSeconds() - cpuBefore, QFileInfo(pdf).size() / 1048576.0, alone, total / alone, peakMegabytes(),
        before);
    return 0;
}

// The balances every account has, as the database alone computes them: the ledger totals beside
// the litre accounts' open value (every value of every row read).
const QString kRawBalances =
    u"SELECT TBLCari.CariKod,TBLCari.CariUnv,TBLCari.CariGrup1,TBLCari.CariTipi,l.TBorc,l.TAlacak,l.TBakiye,"
    u"v.Deger FROM TBLCari INNER JOIN "
    u"(SELECT CariKod,SUM(Borc) AS TBorc,SUM(Alacak) AS TAlacak,"
    u"(SUM(ISNULL(Borc,0))-SUM(ISNULL(Alacak,0))) AS TBakiye FROM TBLHesap GROUP BY CariKod) l "
    u"ON l.CariKod=TBLCari.CariKod "
    u"LEFT JOIN (SELECT TBLHarDetay.CariKod,SUM(((StokCikan-StokGiren)-StokKMiktar)*StkSatis) AS Deger "
    u"FROM TBLHarDetay LEFT JOIN TBLStok ON TBLHarDetay.StokKod=TBLStok.StkKodu "
    u"WHERE StokMiktar>StokKMiktar AND (IslemTuru='Satış' OR IslemTuru='Alış') GROUP BY TBLHarDetay.CariKod) "
    u"v ON v.CariKod=TBLCari.CariKod ORDER BY TBLCari.CariUnv,TBLCari.CariKod"_s;

int measureBalanceXlsx(Session& session, const QString& folder, const QString& how) {
    db::Connection& c = session.connection();
    runRaw(c, kRawBalances); // warm-up
    const double aloneCpuBefore = cpuSeconds();
    const double alone = seconds([&] { runRaw(c, kRawBalances); });
    const double aloneCpu = cpuSeconds() - aloneCpuBefore;
    reports::ReportDatasets data(u"CariBARap1"_s, u"Hesap İşlemleri"_s);
    reports::declareBalance(data);
    report::Report report(data.windowName());
    report.load(reports::kBalanceTemplate);
    const QString xlsx = folder + u"/balance-%1.xlsx"_s.arg(how);
    const double before = peakMegabytes();
    const double cpuBefore = cpuSeconds();
    int accounts = 0;
    double statement = 0, prepared = 0, withRows = 0;
    const double total = seconds([&] {
        statement = seconds([&] {
            const reports::BalanceResult r = reports::BalanceReport::run(c, {});
            accounts = int(r.accounts->rows.size());
            reports::fillBalance(data, {}, r);
        });
        withRows = static_cast<double>(bench::residentKb()) / 1024.0;
        data.feed(report);
        if (how == u"kept"_s) {
            report::Document doc;
            prepared = seconds([&] { doc = report.prepare(); });
            report::exportXlsx(doc, xlsx);
        } else {
            report.exportTo(xlsx);
        }
    });
    const double cpu = cpuSeconds() - cpuBefore;
    std::printf(
        "  balance list, all accounts (%d) to XLSX, %s: %.2f s in all (statements %.2f s, %s%.2f s to the "
        "file; processor %.2f s), %.1f MB; statements alone %.2f s (processor %.2f s), %.2fx (processor "
        "%.2fx); peak %.0f MB (%.0f MB before, %.0f MB with the rows read)\n",
        accounts, qPrintable(how), total, statement,
        how == u"kept"_s ? qPrintable(u"prepared %1 s, "_s.arg(prepared, 0, 'f', 2)) : "",
        total - statement - prepared, cpu, QFileInfo(xlsx).size() / 1048576.0, alone, aloneCpu, total / alone,
        cpu / aloneCpu, peakMegabytes(), before, withRows);
    return 0;
}

int inSession(const bench::Store& store, const bench::CompanySize& size,
              const std::function<void(Session&)>& work) {
    return bench::inChild([&] {
        resetPeak();
        return bench::onSession(store, size, [&](Session& s, auto&) { work(s); }) ? 0 : 1;
    });
}

const Period kQuarter{"2016-01-01..2016-04-30", QDate(2016, 1, 1), QDate(2016, 4, 30)};
const Period kWholeLedger{"whole ledger", QDate(), QDate()};

bool runOn(const bench::Store& store, const bench::CompanySize& size, const QStringList& parts,
           const QString& folder) {
    bool ok = true;
    auto wanted = [&](const QString& part) { return parts.isEmpty() || parts.contains(part); };
    for (const QString& how : {u"kept"_s, u"streamed"_s, u"cursor"_s}) {
        if (wanted(u"statement-"_s + how)) {
            ok = inSession(store, size, [&](Session& s) { measureStatement(s, folder, kQuarter, how); }) ==
                     0 &&
                 ok;
        }
    }
    for (const QString& how : {u"kept"_s, u"cursor"_s}) {
        if (wanted(u"ledger-"_s + how)) {
            ok = inSession(store, size,
                           [&](Session& s) { measureStatement(s, folder, kWholeLedger, how); }) == 0 &&
                 ok;
        }
    }
    for (const QString& how : {u"kept"_s, u"streamed"_s}) {
        if (wanted(u"balance-xlsx-"_s + how)) {
            ok = inSession(store, size, [&](Session& s) { measureBalanceXlsx(s, folder, how); }) == 0 && ok;
        }
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("TZ")) {
        qputenv("TZ", ":/etc/localtime"); // as the program does
    }
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    QStringList parts;
    for (int i = 2; i < argc; ++i) {
        parts << QString::fromLocal8Bit(argv[i]);
    }
    const bench::CompanySize size = bench::CompanySize{}.scaled(scale);
    std::printf("%d accounts (%d litre), %d ledger rows, %d slip lines\n", size.accounts, size.litreAccounts,
                size.ledgerRows, size.slipLines);

    QTemporaryDir work;
    report::installDefaultTemplates(work.path());
    QDir::setCurrent(work.path()); // the templates are read from the working folder
    const QString keep = qEnvironmentVariable("KALVO_BENCH_DIR");
    const QString folder = keep.isEmpty() ? work.path() : u"%1/home-%2"_s.arg(keep).arg(scale);
    QDir().mkpath(folder);
    const QString which = qEnvironmentVariable("KALVO_BENCH_STORES", u"sqlite"_s);
    bool ok = true;
    if (which.contains(u"sqlite"_s)) {
        std::printf("SQLite\n");
        const bench::Store store = bench::embeddedStore(folder, u"BENCH"_s);
        ok = inSession(store, size, [](Session&) {}) == 0 && runOn(store, size, parts, work.path()) && ok;
    }
    const auto pg = bench::postgresStore(u"BENCHHOME%1"_s.arg(static_cast<int>(scale * 1000)));
    if (pg && which.contains(u"postgres"_s)) {
        std::printf("PostgreSQL\n");
        ok = inSession(*pg, size, [](Session&) {}) == 0 && runOn(*pg, size, parts, work.path()) && ok;
    }
    return ok ? 0 : 1;
}
