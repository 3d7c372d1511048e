// What the change history costs a save: the same saves on two companies alike in every row, one
// with the history's triggers and one without them, in one run, on SQLite and (when
// KALVO_TEST_PG names a server) PostgreSQL; the median of ten of each, the runs of the two
// companies taking turns:
// - saving a sale of 200 lines (SlipEntry::save);
// - saving a litre-account collection that settles 1,000 sale lines (CollectionEntry::save);
// - reversing that collection from the slip list (SlipDeletion::remove).
// The goal is under 1.25× with the history. Figures are printed; nothing is asserted.
//
//   history_bench [sqlite|postgres]      (both when none is named)
#include "BenchSupport.h"

#include "app/Session.h"
#include "base/Clock.h"
#include "base/Error.h"
#include "collect/CollectionEntry.h"
#include "db/ChangeHistory.h"
#include "db/CompanyStore.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "slips/SlipDeletion.h"
#include "slips/SlipEntry.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;
using namespace kalvo;

namespace {

constexpr int kItems = 200;
constexpr int kRuns = 10;
const QString kCustomer = u"100"_s;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// One company with its session: 200 items, a litre customer.
class Books {
public:
    Books(const bench::Store& store, bool history) : m_store(store) {
        clock.set(QDateTime(QDate(2026, 12, 13), QTime(10, 0)));
        db::CompanyStore(store.server, store.user, store.password).create(store.company);
        db::Connection& c = session.connection();
        c.open(store.server, store.user, store.password, store.company);
        session.setLogin(store.user, store.password);
        {
            db::Transaction t(c);
            QList<db::Params> items;
            for (int i = 0; i < kItems; ++i) {
                items << db::Params{{u"k"_s, u"S%1"_s.arg(i, 3, 10, QChar(u'0'))}, {u"p"_s, 10.0 + i}};
            }
            c.execEach(
                u"INSERT INTO TBLStok (StkKodu, StkAciklama, StkBirim, StkKdv, StkSatis, StkAlis, StkGrup) "
                u"VALUES (:k, :k, 'LT', 18, :p, :p, 'AKARYAKIT')"_s,
                items);
            c.exec(
                u"INSERT INTO TBLCari (CariKod, CariUnv, CariTipi, CariGrup1) VALUES ('100', 'Ahmet Yılmaz', "
                u"'LİTRE', 'G1')"_s);
            c.exec(u"INSERT INTO TBLAsgTan (AdiSoyadi) VALUES ('Ali Veli')"_s);
            t.commit();
        }
        if (!history) {
            for (const db::ChangeHistory::Trigger& t : db::ChangeHistory::triggers(c.backend())) {
                c.exec(c.backend() == db::Backend::Postgres ? u"DROP TRIGGER %1 ON %2"_s.arg(t.name, t.table)
                                                            : u"DROP TRIGGER %1"_s.arg(t.name));
            }
        }
        session.openSharedDatasets([](const QString& m) { std::fprintf(stderr, "%s\n", qPrintable(m)); });
        session.asgPersons().first();
    }
    ~Books() {
        sale.reset();
        collection.reset();
        session.connection().close();
        if (m_store.postgres) {
            bench::dropPostgresCompany(m_store);
        }
    }

    // A sale of every item, one litre each: 200 lines. Returns the time of the save.
    double sell() {
        if (!sale) {
            sale = std::make_unique<slips::SlipEntry>(session, slips::SlipKind::Sale);
        }
        sale->startNew();
        db::Dataset& h = session.slipHeaders();
        if (!h.isEditing()) {
            h.edit();
        }
        h.setField(u"CariKod"_s, kCustomer);
        h.setField(u"CariUnv"_s, u"Ahmet Yılmaz"_s);
        h.setField(u"CariTipi"_s, u"LİTRE"_s);
        h.setField(u"Grup"_s, u"G1"_s);
        db::Dataset& lines = sale->lines();
        for (lines.first(); !lines.eof(); lines.next()) {
            lines.edit();
            lines.setField(sale->kind().quantityField, 1.0);
            lines.post();
        }
        return bench::ms([&] { sale->save(slips::SlipEntry::currentAsg(session)); });
    }

    // A collection of everything open (1,000 lines after five sales), then its reversal.
    std::pair<double, double> collectAndReverse() {
        collection = std::make_unique<collect::CollectionEntry>(session);
        db::Dataset& h = session.slipHeaders();
        if (h.isEditing()) {
            h.cancel();
        }
        h.insert();
        h.setField(u"Tarih"_s, QDateTime(clock.today(), QTime(0, 0)));
        h.setField(u"IslemTuru"_s, u"Tahsilat"_s);
        h.setField(u"CreaInf"_s, session.stamp());
        h.setField(u"CariKod"_s, kCustomer);
        h.setField(u"CariUnv"_s, u"Ahmet Yılmaz"_s);
        h.setField(u"CariTipi"_s, u"LİTRE"_s);
        h.setField(u"Grup"_s, u"G1"_s);
        collection->analyse();
        collection->distribute(collection->totalValue());
        collect::CollectionResult r;
        const double save = bench::ms([&] { r = collection->save(); });
        settled = r.settledLines;
        collection->finish();
        h.refresh();
        if (!h.locate(u"Id"_s, r.id)) {
            throw Error(u"collection not in the list"_s);
        }
        const QVariantHash row = slips::SlipEntry::headerRow(h);
        // KALVO_BENCH_TRACE=1: when each statement of the reversal starts, to see the link's share.
        QElapsedTimer since;
        since.start();
        if (qEnvironmentVariableIsSet("KALVO_BENCH_TRACE")) {
            session.connection().setStatementHook([&since](const QString& sql) {
                std::printf("    %8.1f ms  %s\n", since.nsecsElapsed() / 1e6, qPrintable(sql.left(70)));
            });
        }
        const double reversal = bench::ms([&] { slips::SlipDeletion::remove(session.connection(), row); });
        session.connection().setStatementHook({});
        return {save, reversal};
    }

    // The sale just saved, deleted as the slip list does (untimed).
    void removeLastSale() {
        const int id = session.connection().scalar(u"SELECT MAX(Id) FROM TBLHareket"_s).toInt();
        db::Dataset& h = session.slipHeaders();
        h.refresh();
        if (!h.locate(u"Id"_s, id)) {
            throw Error(u"sale not in the list"_s);
        }
        slips::SlipDeletion::remove(session.connection(), slips::SlipEntry::headerRow(h));
    }

    qint64 records() {
        return session.connection().scalar(u"SELECT COUNT(*) FROM TBLDegisiklik"_s).toLongLong();
    }

    bench::BenchPrompter prompter;
    Clock clock;
    Session session{prompter, clock};
    std::unique_ptr<slips::SlipEntry> sale;
    std::unique_ptr<collect::CollectionEntry> collection;
    int settled = 0;

private:
    bench::Store m_store;
};

void line(const char* what, double on, double off) {
    std::printf("  %-44s history on %8.1f ms   off %8.1f ms   %5.2fx\n", what, on, off, on / off);
    std::fflush(stdout);
}

void measure(const bench::Store& on, const bench::Store& off) {
    Books with(on, true);
    Books without(off, false);
    // The open lines the collection settles: five sales of 200 lines.
    for (int i = 0; i < 5; ++i) {
        with.sell();
        without.sell();
    }
    std::vector<double> saleOn, saleOff, collectOn, collectOff, reverseOn, reverseOff;
    for (int run = 0; run <= kRuns; ++run) { // the first of each is a warm-up
        const auto a = with.collectAndReverse();
        const auto b = without.collectAndReverse();
        const double s1 = with.sell();
        const double s2 = without.sell();
        with.removeLastSale(); // the collection's open lines stay 1,000
        without.removeLastSale();
        if (run == 0) {
            continue;
        }
        collectOn.push_back(a.first);
        reverseOn.push_back(a.second);
        collectOff.push_back(b.first);
        reverseOff.push_back(b.second);
        saleOn.push_back(s1);
        saleOff.push_back(s2);
    }
    std::printf("  (the collection settles %d lines; history records written: %lld, without: %lld)\n",
                with.settled, static_cast<long long>(with.records()),
                static_cast<long long>(without.records()));
    line("save a sale of 200 lines", median(saleOn), median(saleOff));
    line("save a collection settling 1,000+ lines", median(collectOn), median(collectOff));
    line("reverse that collection", median(reverseOn), median(reverseOff));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    try {
        if (only.isEmpty() || only == u"sqlite"_s) {
            QTemporaryDir folder;
            std::printf("SQLite (median of %d)\n", kRuns);
            measure(bench::embeddedStore(folder.path(), u"GecmisVar"_s),
                    bench::embeddedStore(folder.path(), u"GecmisYok"_s));
        }
        if (only.isEmpty() || only == u"postgres"_s) {
            const auto on = bench::postgresStore(u"BenchGecmisVar"_s);
            const auto off = bench::postgresStore(u"BenchGecmisYok"_s);
            if (!on || !off) {
                std::printf("PostgreSQL: KALVO_TEST_PG is not set, skipped\n");
                return 0;
            }
            for (const bench::Store* s : {&*on, &*off}) {
                if (db::CompanyStore(s->server, s->user, s->password).find(s->company)) {
                    bench::dropPostgresCompany(*s);
                }
            }
            std::printf("PostgreSQL (median of %d)\n", kRuns);
            measure(*on, *off);
        }
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
