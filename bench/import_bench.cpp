// Importing a shop's lists into an empty company, beside the same rows inserted bare in one
// transaction, on SQLite and (when KALVO_TEST_PG names a server) on PostgreSQL.
//
//   import_bench [scale]     (default 1: 100,000 accounts, 10,000 items, 100,000 opening lines)
//
// For each store a fresh company; for each list a file is written (CSV; the accounts also as
// XLSX), then:
// - the program: the file's header read, every row read and checked, the file read again and the
//   accepted rows written in one transaction (readTableHeader, planImport, applyImport), each
//   step timed;
// - the database alone: the same rows sent bare through QSqlQuery on the same connection, one
//   prepared INSERT per table, in one transaction (the rows the import wrote are deleted first);
// - the peak memory of a program of its own that checks and imports the accounts' CSV file, and
//   of one that checks and imports a file of about 100 MB (seven times the accounts, wider rows).
//
//   import_bench 1 memory    only the memory figures
// Figures are printed; nothing is asserted.
#include "BenchSupport.h"

#include "base/Error.h"
#include "db/HistoryChain.h"
#include "import/Export.h"
#include "import/ImportPlan.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace kalvo;
using namespace kalvo::import;

namespace {

struct Sizes {
    int accounts = 100000;
    int items = 10000;
    int openingAccounts = 10000; // litre accounts with openings
    int linesPerOpening = 10;
};

using Rows = QVector<QStringList>;

Rows accountRows(int n, int from = 0, bool wide = false) {
    Rows r{{u"Cari Kod"_s, u"Ünvan"_s, u"Adres"_s, u"Şehir"_s, u"Telefon"_s, u"Tipi"_s, u"Grup"_s}};
    r.reserve(n + 1);
    const QString padding = wide ? u" Mah. Cumhuriyet Cad. No: 12 Kat: 3 Daire: 7 Çankaya"_s : QString();
    for (int i = from; i < from + n; ++i) {
        r.append({u"C%1"_s.arg(i, 7, 10, QChar(u'0')), u"Işıklar Petrol Ürünleri %1 Ltd. Şti."_s.arg(i),
                  u"Atatürk Bulvarı %1"_s.arg(i % 500) + padding, u"İzmir"_s,
                  u"0232 %1"_s.arg(i, 7, 10, QChar(u'0')), i % 10 == 0 ? u"LİTRE"_s : u"TL"_s, u"Merkez"_s});
    }
    return r;
}

Rows itemRows(int n) {
    Rows r{{u"Stok Kodu"_s, u"Stok Adı"_s, u"Birim"_s, u"Kdv"_s, u"Satış Fiyatı"_s, u"Alış Fiyatı"_s}};
    for (int i = 0; i < n; ++i) {
        r.append({u"S%1"_s.arg(i, 6, 10, QChar(u'0')), u"Ürün %1"_s.arg(i), u"LT"_s, u"18"_s,
                  u"%1,25"_s.arg(10 + i % 90), u"%1,5"_s.arg(8 + i % 80)});
    }
    return r;
}

// Opening lines of the first litre accounts (every tenth account is one).
Rows openingRows(const Sizes& s) {
    Rows r{
        {u"Cari Kod"_s, u"Tarih"_s, u"İşlem Türü"_s, u"Bakiye"_s, u"Stok Kodu"_s, u"Miktar"_s, u"Fiyat"_s}};
    for (int a = 0; a < s.openingAccounts; ++a) {
        for (int l = 0; l < s.linesPerOpening; ++l) {
            r.append({u"C%1"_s.arg(a * 10, 7, 10, QChar(u'0')), u"01.01.2024"_s, u"Satış"_s, QString(),
                      u"S%1"_s.arg((a * 7 + l) % s.items, 6, 10, QChar(u'0')), u"%1,5"_s.arg(10 + l),
                      u"12,75"_s});
        }
    }
    return r;
}

struct Timed {
    double read = 0;
    double check = 0;
    double write = 0;
    double total() const { return read + check + write; }
};

Timed importFile(db::Connection& c, ImportKind kind, const QString& path) {
    Timed t;
    TableData head;
    ImportPlan plan;
    const TableSource source(path, {});
    t.read = bench::ms([&] { head = readTableHeader(path); });
    t.check = bench::ms([&] {
        PlanOptions o;
        o.createMissing = true;
        plan = planImport(c, kind, source, matchHeaders(KindInfo::of(kind), head.header), o);
    });
    if (plan.count(RowStatus::Refused) > 0) {
        std::printf("  !! %d rows refused: %s\n", plan.count(RowStatus::Refused),
                    qPrintable(reportLines(plan).value(0)));
    }
    ApplyOptions o;
    o.user = u"bench"_s;
    o.now = QDateTime::currentDateTime();
    t.write = bench::ms([&] { applyImport(c, source, plan, o); });
    return t;
}

// Rows sent bare: one prepared statement per table, values bound as the dialect binds them.
class Bare {
public:
    explicit Bare(db::Connection& c) : m_c(c) {}
    void begin() { bench::execBare(m_c, u"BEGIN"_s); }
    void commit() { bench::execBare(m_c, u"COMMIT"_s); }
    QSqlQuery& prepared(const QString& sql) {
        auto it = m_queries.find(sql);
        if (it == m_queries.end()) {
            it = m_queries.emplace(sql, QSqlQuery(m_c.database())).first;
            it->second.prepare(sql);
        }
        return it->second;
    }
    void insert(const QString& sql, const QVariantList& values) {
        QSqlQuery& q = prepared(sql);
        for (int i = 0; i < values.size(); ++i) {
            q.bindValue(i, m_c.dialect().bindValue(values[i]));
        }
        if (!q.exec()) {
            throw Error(q.lastError().text());
        }
    }
    QVariant insertReturningId(const QString& sql, const QVariantList& values) {
        const bool pg = m_c.backend() == db::Backend::Postgres;
        insert(pg ? sql + u" RETURNING Id"_s : sql, values);
        QSqlQuery& q = prepared(pg ? sql + u" RETURNING Id"_s : sql);
        if (pg) {
            q.next();
            return q.value(0);
        }
        return q.lastInsertId();
    }

private:
    db::Connection& m_c;
    std::map<QString, QSqlQuery> m_queries;
};

double bareAccounts(db::Connection& c, const Rows& rows) {
    return bench::ms([&] {
        Bare b(c);
        b.begin();
        const QString sql =
            u"INSERT INTO TBLCari (CariKod, CariUnv, CariAdres, CariSehir, CariTel, CariTipi, "
            u"CariGrup1) VALUES (?, ?, ?, ?, ?, ?, ?)"_s;
        for (int i = 1; i < rows.size(); ++i) {
            QVariantList v;
            for (const QString& cell : rows[i]) {
                v << cell;
            }
            b.insert(sql, v);
        }
        b.commit();
    });
}

double bareItems(db::Connection& c, const Rows& rows) {
    return bench::ms([&] {
        Bare b(c);
        b.begin();
        for (int i = 1; i < rows.size(); ++i) {
            const QStringList& r = rows[i];
            b.insert(u"INSERT INTO TBLStok (StkKodu, StkAciklama, StkBirim, StkKdv, StkSatis, StkAlis) "
                     u"VALUES (?, ?, ?, ?, ?, ?)"_s,
                     {r[0], r[1], r[2], r[3].toInt(), QVariant::fromValue(*parseAmount(r[4])),
                      QVariant::fromValue(*parseAmount(r[5]))});
            b.insert(
                u"INSERT INTO TBLFiyat (StokId, StokKod, Tarih, Fiyat1, Fiyat2, CreaInf) VALUES (?, ?, ?, ?, ?, ?)"_s,
                {i, r[0], QDate::currentDate(), QVariant::fromValue(*parseAmount(r[4])),
                 QVariant::fromValue(*parseAmount(r[5])), u"Fiyat"_s});
        }
        b.commit();
    });
}

// One header, its lines and its ledger row per account, as the opening sale is stored: every
// column the import writes (the sale window's stamps, units, VAT, groups, ASG), so that the rows
// sent bare are the rows the import writes.
double bareOpenings(db::Connection& c, const Rows& rows, const Sizes& s) {
    return bench::ms([&] {
        Bare b(c);
        b.begin();
        const QDateTime day(QDate(2024, 1, 1), {});
        const QString stamp = u"bench 01.01.2024 09:00:00"_s;
        int row = 1;
        for (int a = 0; a < s.openingAccounts; ++a) {
            const QString code = rows[row][0];
            const QVariant id = b.insertReturningId(
                u"INSERT INTO TBLHareket (Tarih, CariKod, CariUnv, BelgeNo, IslemTuru, Grup, Toplam, Borc, "
                u"CariTipi, Aciklama, ModiInf, CreaInf, AsgId, AsgAdiSoyadi) "
                u"VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
                {day, code, code, u"DEVİR"_s, u"Satış"_s, u"Merkez"_s, 100.0, 100.0, u"LİTRE"_s, u"Devir"_s,
                 stamp, stamp, 0, u""_s});
            for (int l = 0; l < s.linesPerOpening; ++l, ++row) {
                const QStringList& r = rows[row];
                const Money amount = parseAmount(r[6])->times(*parseQuantity(r[5]));
                b.insert(
                    u"INSERT INTO TBLHarDetay (RefId, Tarih, CariKod, CariUnv, CariTipi, Arac, BelgeNo, "
                    u"StokKod, StokAdi, StokGiren, StokCikan, StokMiktar, StokBirim, StokBKdv, StokBFiyat, "
                    u"StokBKdvTutar, StokBTutar, IslemTuru, StokGrup, Grup, AsgId, AsgAdiSoyadi, CreaInf) "
                    u"VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
                    {id,
                     day,
                     code,
                     code,
                     u"LİTRE"_s,
                     u""_s,
                     u"DEVİR"_s,
                     r[4],
                     r[4],
                     0.0,
                     *parseQuantity(r[5]),
                     *parseQuantity(r[5]),
                     u"LT"_s,
                     18,
                     QVariant::fromValue(*parseAmount(r[6])),
                     QVariant::fromValue(amount.times(0.18)),
                     QVariant::fromValue(amount),
                     u"Satış"_s,
                     u""_s,
                     u"Merkez"_s,
                     0,
                     u""_s,
                     stamp});
            }
            b.insert(u"INSERT INTO TBLHesap (Tarih, IslemTuru, CariKod, CariUnv, CariTipi, Aciklama, Borc, "
                     u"Alacak, "
                     u"KdvTutar, KdvOran, Tipi, KaynakId, KaynakAdi, Arac, Miktar, BelgeNo, Grup, AsgId, "
                     u"AsgAdiSoyadi) "
                     u"VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
                     {day, u"Satış İşlem"_s, code, code, u"LİTRE"_s, id.toString() + u" Nolu Satış"_s, 100.0,
                      0.0, 0.0, 0, u"Satış"_s, id, u"SHForm1"_s, u""_s, 0, u"DEVİR"_s, u"Merkez"_s, 0,
                      u""_s});
        }
        b.commit();
    });
}

void line(const char* what, const Timed& t, double bare, int rows) {
    std::printf(
        "  %-34s %9.0f ms (read %6.0f, check %6.0f, write %7.0f)   bare %8.0f ms   %5.2fx   %d rows\n", what,
        t.total(), t.read, t.check, t.write, bare, t.total() / bare, rows);
    std::fflush(stdout);
}

void measure(db::Connection& c, const QString& folder, const Sizes& s) {
    c.exec(u"INSERT INTO TBLGrup (Grup) VALUES ('Merkez')"_s);
    const Rows accounts = accountRows(s.accounts);
    const QString csv = folder + u"/cariler.csv"_s;
    const QString xlsx = folder + u"/cariler.xlsx"_s;
    writeCsv(csv, accounts);
    writeXlsx(xlsx, accounts);
    std::printf("  (accounts' CSV %.1f MB, XLSX %.1f MB)\n", QFileInfo(csv).size() / 1e6,
                QFileInfo(xlsx).size() / 1e6);

    const double bareA = bareAccounts(c, accounts);
    c.exec(u"DELETE FROM TBLCari"_s);
    line("accounts from CSV", importFile(c, ImportKind::Accounts, csv), bareA, s.accounts);
    c.exec(u"DELETE FROM TBLCari"_s);
    line("accounts from XLSX", importFile(c, ImportKind::Accounts, xlsx), bareA, s.accounts);

    const Rows items = itemRows(s.items);
    const QString itemsCsv = folder + u"/stok.csv"_s;
    writeCsv(itemsCsv, items);
    const double bareI = bareItems(c, items);
    c.exec(u"DELETE FROM TBLStok"_s);
    c.exec(u"DELETE FROM TBLFiyat"_s);
    line("stock items from CSV", importFile(c, ImportKind::Stock, itemsCsv), bareI, s.items);

    const Rows openings = openingRows(s);
    const QString openingsCsv = folder + u"/acilis.csv"_s;
    writeCsv(openingsCsv, openings);
    const double bareO = bareOpenings(c, openings, s);
    c.exec(u"DELETE FROM TBLHareket"_s);
    c.exec(u"DELETE FROM TBLHarDetay"_s);
    c.exec(u"DELETE FROM TBLHesap"_s);
    line("opening lines from CSV", importFile(c, ImportKind::Openings, openingsCsv), bareO,
         s.openingAccounts * s.linesPerOpening);
}

// The peak resident memory of this process, from /proc.
long peakSinceResetKb() {
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return -1;
}

// Checks a file against an empty embedded company in this fresh process (started by memory()
// below), then imports it, printing the peak resident memory after each step.
int measurePeak(const QString& path, const char* what) {
    QTemporaryDir dir;
    const bench::Store store = bench::embeddedStore(dir.path(), u"BENCHMEM"_s);
    db::Connection c;
    bench::createCompany(c, store);
    c.exec(u"INSERT INTO TBLGrup (Grup) VALUES ('Merkez')"_s);
    const long before = peakSinceResetKb();
    const TableSource source(path, {});
    const ImportPlan p =
        planImport(c, ImportKind::Accounts, source,
                   matchHeaders(KindInfo::of(ImportKind::Accounts), readTableHeader(path).header));
    const long afterCheck = peakSinceResetKb();
    ApplyOptions o;
    o.user = u"bench"_s;
    o.now = QDateTime::currentDateTime();
    const ApplyResult r = applyImport(c, source, p, o);
    std::printf("  %-34s file %6.1f MB, %d rows: peak %ld MB at start, %ld MB checked, %ld MB imported\n",
                what, QFileInfo(path).size() / 1e6, r.inserted, before / 1024, afterCheck / 1024,
                peakSinceResetKb() / 1024);
    // The import's one transaction is linked into the change history's chain like any save.
    const db::history::ChainState chain = db::history::verifyChain(c);
    std::printf("  %-34s change history chain: %lld records, %s\n", "", chain.records,
                chain.problems.isEmpty() ? "adds up" : qPrintable(chain.problems.first()));
    std::fflush(stdout);
    return p.rowCount() == 0 || !chain.problems.isEmpty() ? 1 : 0;
}

// The same in a program of its own, so that nothing of this one counts.
void memory(const QString& path, const char* what) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {u"--peak"_s, path, QString::fromUtf8(what)});
    child.waitForFinished(-1);
}

bool runOn(const bench::Store& store, const QString& folder, const Sizes& s) {
    try {
        db::Connection c;
        bench::createCompany(c, store);
        measure(c, folder, s);
        return true;
    } catch (const Error& e) {
        std::printf("  failed: %s\n", qPrintable(e.message()));
        return false;
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--peak") == 0) {
        return measurePeak(QString::fromLocal8Bit(argv[2]), argv[3]);
    }
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    Sizes s;
    s.accounts = int(s.accounts * scale);
    s.items = std::max(10, int(s.items * scale));
    s.openingAccounts = std::max(1, int(s.openingAccounts * scale));
    std::printf("%d accounts, %d stock items, %d opening lines\n", s.accounts, s.items,
                s.openingAccounts * s.linesPerOpening);
    QTemporaryDir temp;
    bool ok = true;
    const bench::Store embedded = bench::embeddedStore(temp.path(), u"BENCHIMP"_s);
    const bool memoryOnly = argc > 2 && qstrcmp(argv[2], "memory") == 0; // import_bench 1 memory
    if (memoryOnly) {
        writeCsv(temp.path() + u"/cariler.csv"_s, accountRows(s.accounts));
    } else {
        std::printf("SQLite\n");
        ok = runOn(embedded, temp.path(), s) && ok;
    }
    if (const auto pg = memoryOnly
                            ? std::optional<bench::Store>()
                            : bench::postgresStore(u"BENCHIMP%1"_s.arg(static_cast<int>(scale * 1000)))) {
        std::printf("PostgreSQL\n");
        ok = runOn(*pg, temp.path(), s) && ok;
        bench::dropPostgresCompany(*pg);
    }
    std::printf("Memory (embedded store, checking and importing)\n");
    memory(temp.path() + u"/cariler.csv"_s, "accounts' CSV");
    const QString big = temp.path() + u"/buyuk.csv"_s;
    writeCsv(big, accountRows(int(s.accounts * 7), 10000000, true));
    memory(big, "a larger CSV");
    return ok ? 0 : 1;
}
