// The four reports on a big company, on SQLite and (when KALVO_TEST_PG names a server) on
// PostgreSQL:
//
//   reports_bench [scale] [balance|statement|hledger]   (default 1: 100,000 accounts, 1,000,000
//                                                        ledger rows and slip lines; every part)
//
// - balance: the debit/credit balance report over all accounts, from "Rapor" to the first page
//   the preview shows (it lays the rest out behind it) and to the whole report, beside the database alone
//   running the statement that computes the same balances (every value of every row read); and the valuation
//   of the litre accounts one statement per account, as it used to be done, for the record.
// - statement: the account statement over a period of about 100,000 ledger rows of all money
//   accounts, prepared and written to PDF: time and the peak memory of the process (run this
//   part alone for a clean memory figure).
// - hledger: the same ledger rows written as a plain-text journal and `hledger balance` timed on
//   it, when hledger is installed.
// The generated company gets one ledger entry per litre or corporate account (their slips'
// entries), which the generator leaves out, so that they are listed. KALVO_BENCH_DIR keeps the
// SQLite company there for later runs; PostgreSQL companies are dropped unless KALVO_BENCH_KEEP
// is set. Figures are printed; nothing is asserted.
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
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace kalvo;

namespace {

using bench::runRaw;
using bench::seconds;

double residentMegabytes() {
    return static_cast<double>(bench::residentKb()) / 1024.0;
}

double peakMegabytes() {
    return static_cast<double>(bench::peakKb()) / 1024.0;
}

// The balances every account has: the ledger totals beside the litre accounts' open value.
const QString kRawBalances =
    u"SELECT TBLCari.CariKod,TBLCari.CariUnv,TBLCari.CariGrup1,TBLCari.CariTipi,l.TBorc,l.TAlacak,l.TBakiye,"
    u"v.Deger FROM TBLCari INNER JOIN "
    u"(SELECT CariKod,SUM(Borc) AS TBorc,SUM(Alacak) AS TAlacak,"
    u"(SUM(ISNULL(Borc,0))-SUM(ISNULL(Alacak,0))) AS TBakiye FROM TBLHesap GROUP BY CariKod) l "
    u"ON l.CariKod=TBLCari.CariKod "
    u"LEFT JOIN (SELECT TBLHarDetay.CariKod,SUM(((StokCikan-StokGiren)-StokKMiktar)*StkSatis) AS Deger "
    u"FROM TBLHarDetay LEFT JOIN TBLStok ON TBLHarDetay.StokKod=TBLStok.StkKodu "
    u"WHERE StokMiktar>StokKMiktar AND (IslemTuru='Satış' OR IslemTuru='Alış') GROUP BY TBLHarDetay.CariKod) "
    u"v "
    u"ON v.CariKod=TBLCari.CariKod ORDER BY TBLCari.CariUnv,TBLCari.CariKod"_s;

void measureBalance(Session& session) {
    db::Connection& c = session.connection();
    const double raw = seconds([&] { runRaw(c, kRawBalances, {}); }); // warm-up
    const double rawBest = std::min(raw, seconds([&] { runRaw(c, kRawBalances, {}); }));
    reports::ReportDatasets data(u"CariBARap1"_s, u"Hesap İşlemleri"_s);
    reports::declareBalance(data);
    report::Report report(data.windowName());
    report.load(reports::kBalanceTemplate);
    // The preview shows the first page as soon as it is laid out (reportui/ReportPreview).
    struct FirstPage : report::LayoutWatcher {
        QElapsedTimer since;
        double at = 0;
        bool pageLaid(const report::Document&, int index, const report::PageContent&) override {
            if (index == 0) {
                at = since.nsecsElapsed() / 1e9;
            }
            return true;
        }
    } firstPage;
    int accounts = 0, pages = 0;
    double statement = 0;
    firstPage.since.start();
    const double whole = seconds([&] {
        statement = seconds([&] {
            const reports::BalanceResult r = reports::BalanceReport::run(c, {});
            accounts = int(r.accounts->rows.size());
            reports::fillBalance(data, {}, r);
        });
        data.feed(report);
        pages = report.prepare(&firstPage).pageCount();
    });
    std::printf("  balances, all accounts (%d listed, %d pages)\n", accounts, pages);
    std::printf("    statement and valuation %8.2f s\n", statement);
    std::printf("    to the preview's first page %8.2f s   raw SQL %8.2f s   %5.2fx\n", firstPage.at, rawBest,
                firstPage.at / rawBest);
    std::printf("    every page laid out         %8.2f s\n", whole);
    // The litre accounts valued one statement each, as the dialog used to.
    const db::ResultSet litre =
        c.select(u"SELECT CariKod FROM TBLCari WHERE CariTipi IN ('LİTRE','KURUMSAL') ORDER BY CariKod"_s);
    const int sample = std::min<int>(1000, int(litre.rows.size()));
    const double each = seconds([&] {
        for (int i = 0; i < sample; ++i) {
            reports::BalanceReport::openValue(c, litre.rows[i][0].toString());
        }
    });
    std::printf("    one statement per litre account: %d accounts %.2f s, so %.1f s for all %d\n", sample,
                each, each / std::max(1, sample) * litre.rows.size(), int(litre.rows.size()));
    std::fflush(stdout);
}

void measureStatement(Session& session, const QString& folder) {
    db::Connection& c = session.connection();
    reports::StatementOptions o;
    o.start = QDate(2016, 1, 1);
    o.end = QDate(2016, 4, 30); // about a tenth of the generated ledger
    o.type = reports::kAll;
    reports::ReportDatasets data(u"HesapRap1"_s, u"Hesap İşlemleri"_s);
    reports::declareStatement(data);
    report::Report report(data.windowName());
    report.load(reports::kStatementTemplate);
    int rows = 0, pages = 0;
    double statement = 0, prepare = 0, pdf = 0;
    double afterRows = 0, afterPrepare = 0;
    const double before = peakMegabytes();
    const double total = seconds([&] {
        statement = seconds([&] {
            const reports::Rows r = reports::AccountStatement::run(c, o);
            rows = int(r->rows.size());
            reports::fillStatement(data, o, r);
        });
        afterRows = residentMegabytes();
        data.feed(report);
        report::Document doc;
        prepare = seconds([&] { doc = report.prepare(); });
        afterPrepare = residentMegabytes();
        pages = doc.pageCount();
        pdf = seconds([&] { report::exportPdf(doc, folder + u"/statement.pdf"_s); });
    });
    std::printf("  statement 2016-01-01..2016-04-30, all accounts: %d rows, %d pages\n", rows, pages);
    std::printf("    statement %.2f s, prepare %.2f s, PDF %.2f s: %.2f s in all\n", statement, prepare, pdf,
                total);
    std::printf(
        "    peak memory %.0f MB (%.0f MB before; resident %.0f MB with the rows read, %.0f MB with the "
        "report prepared)\n",
        peakMegabytes(), before, afterRows, afterPrepare);
    std::fflush(stdout);
}

void measureHledger(Session& session, const QString& folder) {
    const QString hledger = QStandardPaths::findExecutable(u"hledger"_s);
    if (hledger.isEmpty()) {
        std::printf("  hledger is not installed\n");
        return;
    }
    const QString journal = folder + u"/ledger.journal"_s;
    QFile f(journal);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw Error(u"cannot write "_s + journal);
    }
    QTextStream out(&f);
    int rows = 0;
    const double written = seconds([&] {
        session.connection().forEachRow(u"SELECT Tarih,CariKod,Borc,Alacak FROM TBLHesap ORDER BY Tarih,Id"_s,
                                        {}, [&](const QVector<QVariant>& r) {
                                            const double amount = r[2].toDouble() - r[3].toDouble();
                                            out << r[0].toDateTime().date().toString(u"yyyy-MM-dd"_s)
                                                << u" kayit\n    cari:"_s << r[1].toString() << u"  "_s
                                                << QString::number(amount, 'f', 4) << u" TL\n    kasa\n\n"_s;
                                            ++rows;
                                            return true;
                                        });
    });
    out.flush();
    f.close();
    QProcess p;
    const double took = seconds([&] {
        p.start(hledger, {u"-f"_s, journal, u"balance"_s, u"cari"_s});
        p.waitForFinished(-1);
    });
    const int accounts = int(p.readAllStandardOutput().count('\n'));
    std::printf(
        "  hledger balance on the same %d ledger rows: %.2f s (%d lines out; journal written in %.2f s)\n",
        rows, took, accounts, written);
    std::fflush(stdout);
}

bool runOn(const bench::Store& store, const bench::CompanySize& size, const QString& part,
           const QString& folder) {
    return bench::onSession(
        store, size,
        [&](Session& session, const bench::GeneratedCompany&) {
            if (part.isEmpty() || part == u"balance"_s) {
                measureBalance(session);
            }
            if (part.isEmpty() || part == u"statement"_s) {
                measureStatement(session, folder);
            }
            if (part.isEmpty() || part == u"hledger"_s) {
                measureHledger(session, folder);
            }
        },
        bench::printTableRows,
        [](db::Connection& c) {
            // The slips' own ledger entries of the litre and corporate accounts.
            c.exec(
                u"INSERT INTO TBLHesap (Tarih,IslemTuru,CariKod,CariUnv,CariTipi,Aciklama,Borc,Alacak,Tipi,"
                u"KaynakAdi,Grup) SELECT :pTarih,'Satış',CariKod,CariUnv,CariTipi,'Satış Fişi',100,0,'S. "
                u"Borç',"
                u"'Satış',CariGrup1 FROM TBLCari WHERE CariTipi IN ('LİTRE','KURUMSAL')"_s,
                {{u"pTarih"_s, QDateTime(QDate(2015, 6, 1), QTime(0, 0))}});
        });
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
    const QString part = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const bench::CompanySize size = bench::CompanySize{}.scaled(scale);
    std::printf("%d accounts (%d litre), %d ledger rows, %d slip lines, %d stock items\n", size.accounts,
                size.litreAccounts, size.ledgerRows, size.slipLines, size.stockItems);
    bool ok = true;

    QTemporaryDir work;
    report::installDefaultTemplates(work.path());
    QDir::setCurrent(work.path()); // the templates are read from the working folder

    const QString keep = qEnvironmentVariable("KALVO_BENCH_DIR");
    const QString folder = keep.isEmpty() ? work.path() : u"%1/reports-%2"_s.arg(keep).arg(scale);
    QDir().mkpath(folder);
    const QString which = qEnvironmentVariable("KALVO_BENCH_STORES", u"sqlite,postgres"_s);
    if (which.contains(u"sqlite"_s)) {
        std::printf("SQLite\n");
        ok = runOn(bench::embeddedStore(folder, u"BENCHREP"_s), size, part, work.path()) && ok;
    }
    const auto pg = bench::postgresStore(u"BENCHREP%1"_s.arg(static_cast<int>(scale * 1000)));
    if (pg && which.contains(u"postgres"_s)) {
        std::printf("PostgreSQL\n");
        ok = runOn(*pg, size, part, work.path()) && ok;
        if (qEnvironmentVariableIsEmpty("KALVO_BENCH_KEEP")) {
            bench::dropPostgresCompany(*pg);
        }
    }
    return ok ? 0 : 1;
}
