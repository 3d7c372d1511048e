/*
 * Runs one company's checks against a single connection and gathers their Turkish lines into one
 * CheckReport: the store's own check first, then each rule in turn, each reading rows through
 * forEachRow with a callback that returns true to keep going. Every rule but the store check and
 * the change history counts its findings through a Findings, which lists at most kListed lines per
 * rule and counts the rest. checkCompany decides what a failing rule means: an Error is rethrown
 * while nothing has been found yet, and becomes a note once something has.
 */
#include "backup/IntegrityCheck.h"

#include "base/Error.h"
#include "base/Money.h"
#include "db/Connection.h"
#include "db/HistoryChain.h"
#include "db/OpenDebtSums.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace kalvo::backup {
namespace {

// Past this many findings of one rule the rest are counted, not listed.
constexpr int kListed = 200;

// Adds one finding to the report: every call raises report.count, and only the first kListed add a
// line. The destructor writes the summary line, so one Findings must live for the whole rule. For
// example, 250 findings give 200 lines, then "… 50 more", and count rises by 250.
class Findings {
public:
    explicit Findings(CheckReport& report) : m_report(report) {}
    void add(const QString& line) {
        ++m_report.count;
        if (++m_count <= kListed) {
            m_report.problems << line;
        }
    }
    ~Findings() {
        if (m_count > kListed) {
            m_report.problems << u"… ve bu türden %1 sorun daha."_s.arg(m_count - kListed);
        }
    }

private:
    CheckReport& m_report;
    qint64 m_count = 0;
};

// A null amount shows as "boş". Otherwise it is shown with two decimals when the Money's units are
// a multiple of 100, and with four when they are not, so that small differences stay visible.
QString amount(const QVariant& v) {
    if (v.isNull()) {
        return u"boş"_s;
    }
    const Money m = Money::fromDouble(v.toDouble());
    return m.format(m.units() % 100 == 0 ? 2 : 4);
}

QString quantity(const QVariant& v) {
    return v.isNull() ? u"boş"_s : QString::number(v.toDouble(), 'g', 15);
}

bool sameAmount(const QVariant& a, const QVariant& b) {
    return std::fabs(a.toDouble() - b.toDouble()) < 0.00005;
}

const QString kDamaged = u"Firma dosyası bozuk. Firmanın son sağlam yedeğini geri yükleyin "
                         u"(İşlemler > Geri Yükle ya da kalvo restore)."_s;

void storeCheck(db::Connection& c, CheckReport& report) {
    if (c.backend() == db::Backend::Sqlite) {
        QStringList found;
        c.forEachRow(u"PRAGMA integrity_check"_s, {}, [&found](const QVector<QVariant>& row) {
            const QString line = row.value(0).toString();
            if (line != u"ok"_s) {
                found << u"Veritabanı dosyası: %1"_s.arg(line);
            }
            return true;
        });
        if (!found.isEmpty()) {
            // SQLite's own lines, in English, say where; the first line says what to do.
            report.problems << kDamaged << found;
            // The guidance line kDamaged is listed but not counted; only SQLite's own lines are.
            report.count += found.size();
        }
        return;
    }
    if (c.scalar(u"SELECT COUNT(*) FROM pg_extension WHERE extname = 'amcheck'"_s).toInt() == 0) {
        report.notes << u"Sunucuda amcheck eklentisi kurulu değil: indeksler denetlenmedi "
                        u"(kurmak için: CREATE EXTENSION amcheck)."_s;
        return;
    }
    const db::ResultSet indexes = c.select(u"SELECT c.relname FROM pg_index i JOIN pg_class c ON c.oid = "
                                           u"i.indexrelid JOIN pg_am a ON a.oid = c.relam "
                                           u"JOIN pg_namespace n ON n.oid = c.relnamespace WHERE a.amname = "
                                           u"'btree' AND n.nspname = current_schema() "
                                           u"ORDER BY c.relname"_s);
    for (const auto& row : indexes.rows) {
        const QString index = row.value(0).toString();
        try {
            db::Transaction t(c); // a failed check must not end the caller's work
            c.select(u"SELECT bt_index_check(CAST(:pIndex AS regclass), true)"_s, {{u"pIndex"_s, index}});
        } catch (const Error& e) {
            // A failed index check is one problem, and the loop goes on with the next index.
            report.problems << u"İndeks %1: %2"_s.arg(index, e.message());
            ++report.count;
        }
    }
}

// A sale line is reported when its settled quantity exceeds its quantity, or falls below zero, by
// more than 0.000001, so that float noise is not reported.
void settledBeyondQuantity(db::Connection& c, CheckReport& report) {
    Findings f(report);
    c.forEachRow(
        u"SELECT Id, RefId, CariKod, StokKod, StokMiktar, StokKMiktar FROM TBLHarDetay "
        u"WHERE IslemTuru = :pSale AND (StokKMiktar > StokMiktar + 0.000001 OR StokKMiktar < -0.000001) "
        u"ORDER BY Id"_s,
        {{u"pSale"_s, u"Satış"_s}}, [&f](const QVector<QVariant>& r) {
            const bool negative = r[5].toDouble() < 0;
            f.add(u"Satış satırı %1 (fiş %2, cari %3, stok %4): miktar %5, tahsil edilen %6 — %7."_s.arg(
                r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString(), quantity(r[4]),
                quantity(r[5]),
                negative ? u"tahsil edilen sıfırın altında"_s : u"miktarından fazla tahsil edilmiş"_s));
            return true;
        });
}

// The LEFT JOIN gives one row per entry of a slip, or one row with null entry columns when the
// slip has none. Because the rows are ordered by slip Id, each slip's rows arrive together:
// current collects them, and judge runs when the Id changes and once after the last row. One
// Findings is shared by all three kinds and by the check for entries whose slip is gone, so
// kListed caps them together.
void slipsAndTheirEntries(db::Connection& c, CheckReport& report) {
    // Which window writes the entry of each kind of slip, and on which side the total stands.
    struct Kind {
        QString slip;
        QStringList windows;
        bool debit;
    };
    const Kind kinds[] = {
        {u"Satış"_s, {u"SHForm1"_s}, true},
        {u"Alış"_s, {u"AHForm1"_s, u"THForm2"_s}, false},
        {u"Tahsilat"_s, {u"THForm1"_s}, false},
    };
    Findings f(report);
    for (const Kind& kind : kinds) {
        struct Slip {
            QString id, customer;
            QVariant total;
            QStringList entries;
            int own = 0;
            QVariant ownAmount;
            bool ownOtherSide = false;
        };
        // The checks run in order and give at most one finding per slip: no entry, more than one
        // entry, an entry from another window, then a wrong amount. A sale whose SHForm1 entry has
        // Borc 100 and a total of 100 passes, but an Alacak of 5 on that same entry counts as the
        // other side and is reported.
        auto judge = [&](const Slip& s) {
            const QString what = u"%1 fişi %2 (cari %3)"_s.arg(kind.slip, s.id, s.customer);
            if (s.entries.isEmpty()) {
                f.add(u"%1: cari hareketi yok."_s.arg(what));
            } else if (s.entries.size() > 1) {
                f.add(u"%1: %2 cari hareketi var (%3), bir olmalı."_s.arg(what)
                          .arg(s.entries.size())
                          .arg(s.entries.join(u", "_s)));
            } else if (s.own == 0) {
                f.add(u"%1: cari hareketi (%2) başka bir pencerenin."_s.arg(what, s.entries.join(u", "_s)));
            } else if (!sameAmount(s.ownAmount, s.total) || s.ownOtherSide) {
                f.add(u"%1: cari hareketi %2 tutarında, fiş toplamı %3."_s.arg(what, amount(s.ownAmount),
                                                                               amount(s.total)));
            }
        };
        Slip current;
        bool any = false;
        c.forEachRow(
            u"SELECT h.Id, h.CariKod, h.Toplam, e.Id AS HesapId, e.KaynakAdi, e.Borc, e.Alacak FROM "
            u"TBLHareket h "
            u"LEFT JOIN TBLHesap e ON e.KaynakId = h.Id AND e.KaynakAdi IS NOT NULL AND e.KaynakAdi <> '' "
            u"WHERE h.IslemTuru = :pKind ORDER BY h.Id, e.Id"_s,
            {{u"pKind"_s, kind.slip}}, [&](const QVector<QVariant>& r) {
                const QString id = r[0].toString();
                // any makes the first row start a slip even when its Id happens to match the empty
                // starting Slip.
                if (!any || current.id != id) {
                    if (any) {
                        judge(current);
                    }
                    current = Slip{id, r[1].toString(), r[2], {}, 0, {}, false};
                    any = true;
                }
                if (!r[3].isNull()) {
                    const QString window = r[4].toString();
                    current.entries << u"%1 %2"_s.arg(r[3].toString(), window);
                    if (kind.windows.contains(window)) {
                        ++current.own;
                        // Only one entry reaches this point for a slip that judge later accepts,
                        // so keeping the last own entry's amount loses nothing.
                        current.ownAmount = kind.debit ? r[5] : r[6];
                        const QVariant other = kind.debit ? r[6] : r[5];
                        current.ownOtherSide = !other.isNull() && std::fabs(other.toDouble()) >= 0.00005;
                    }
                }
                return true;
            });
        if (any) {
            judge(current);
        }
    }
    // Also catches entries with a null KaynakId, because h.Id = NULL never matches; those are
    // shown as "boş".
    c.forEachRow(u"SELECT e.Id, e.KaynakAdi, e.KaynakId FROM TBLHesap e WHERE e.KaynakAdi IS NOT NULL AND "
                 u"e.KaynakAdi <> '' AND NOT EXISTS (SELECT 1 FROM TBLHareket h WHERE h.Id = e.KaynakId) "
                 u"ORDER BY e.Id"_s,
                 {}, [&f](const QVector<QVariant>& r) {
                     f.add(u"Cari hareket %1 (%2) olmayan bir fişe (%3) bağlı."_s.arg(
                         r[0].toString(), r[1].toString(), r[2].isNull() ? u"boş"_s : r[2].toString()));
                     return true;
                 });
}

// Both existence tests are done in SQL as 0/1 columns. A missing collection is reported in place
// of a missing undo row, so each line gives at most one finding.
void settledLines(db::Connection& c, CheckReport& report) {
    Findings f(report);
    c.forEachRow(
        u"SELECT d.Id, d.RefId, d.CariKod, d.KaynakId, "
        u"CASE WHEN EXISTS (SELECT 1 FROM TBLHareket h WHERE h.Id = d.KaynakId AND h.IslemTuru = :pKind) "
        u"THEN 1 ELSE 0 END AS VarTahsilat, "
        u"CASE WHEN EXISTS (SELECT 1 FROM UndoTBL u WHERE u.RefId = d.Id AND u.KaynakId = d.KaynakId) "
        u"THEN 1 ELSE 0 END AS VarGeriAl "
        u"FROM TBLHarDetay d WHERE d.KaynakAdi = :pWindow AND d.KaynakId IS NOT NULL ORDER BY d.Id"_s,
        {{u"pKind"_s, u"Tahsilat"_s}, {u"pWindow"_s, u"THForm1"_s}}, [&f](const QVector<QVariant>& r) {
            const QString what = u"Tahsil edilmiş satış satırı %1 (fiş %2, cari %3)"_s.arg(
                r[0].toString(), r[1].toString(), r[2].toString());
            if (r[4].toInt() == 0) {
                f.add(u"%1: bağlı olduğu tahsilat fişi %2 yok."_s.arg(what, r[3].toString()));
            } else if (r[5].toInt() == 0) {
                f.add(u"%1: tahsilat %2 için geri alma kaydı (UndoTBL) yok."_s.arg(what, r[3].toString()));
            }
            return true;
        });
}

// A collection whose ModiInf is null or empty counts as still deletable. Rows come sorted by
// customer, so ids gathers one customer's slips. flush reports them when the customer changes and
// once more at the end, and a single deletable slip is never a finding.
void deletableCollections(db::Connection& c, CheckReport& report) {
    Findings f(report);
    QString customer;
    QStringList ids;
    auto flush = [&] {
        if (ids.size() > 1) {
            f.add(u"Cari %1: silinebilir %2 tahsilat var (fişler %3); yalnız en sonuncusu silinebilir "
                  u"olmalı."_s.arg(customer)
                      .arg(ids.size())
                      .arg(ids.join(u", "_s)));
        }
        ids.clear();
    };
    c.forEachRow(u"SELECT h.CariKod, h.Id FROM TBLHareket h WHERE h.IslemTuru = :pKind AND "
                 u"(h.ModiInf IS NULL OR h.ModiInf = '') ORDER BY h.CariKod, h.Id"_s,
                 {{u"pKind"_s, u"Tahsilat"_s}}, [&](const QVector<QVariant>& r) {
                     if (r[0].toString() != customer) {
                         flush();
                         customer = r[0].toString();
                     }
                     ids << r[1].toString();
                     return true;
                 });
    flush();
}

// The open debt's sums against a recount of their lines (db/OpenDebtSums.h): a difference is a
// hand edit of the sums or of the lines with their triggers off.
void openDebtSums(db::Connection& c, CheckReport& report) {
    Findings f(report);
    // The statement differs per backend. Its columns are account, item, the stored sum, the stored
    // line count, the recounted sum and the recounted line count.
    c.forEachRow(db::OpenDebtSums::differencesStatement(c.backend()), {}, [&f](const QVector<QVariant>& r) {
        f.add(u"Açık borç toplamı (cari %1, stok %2): kayıtlı %3 (%4 satır), satırlardan %5 (%6 satır). "
              u"Toplamları satırlardan yeniden kurmak için firmanın yedeğini alıp o yedeği geri yükleyin."_s
                  .arg(r[0].toString(), r[1].toString(), quantity(r[2]), r[3].toString(), quantity(r[4]),
                       r[5].toString()));
        return true;
    });
}

} // namespace

// The header's number is count, which includes the findings that were only counted. Blank lines
// set the notes and the history summary apart.
QString CheckReport::text() const {
    QStringList lines;
    if (ok()) {
        lines << u"Veritabanında sorun bulunmadı."_s;
    } else {
        lines << u"%1 sorun bulundu:"_s.arg(count) << problems;
    }
    if (!notes.isEmpty()) {
        lines << QString() << notes;
    }
    if (!historySummary.isEmpty()) {
        lines << QString() << historySummary;
    }
    return lines.join(u'\n');
}

namespace {
// The change history's chain and the program's triggers (db/HistoryChain.h).
void changeHistory(db::Connection& c, CheckReport& report) {
    // verifyChain may list fewer problems than it counts; the rest get one summary line here, in
    // the way Findings does it.
    const db::history::ChainState chain = db::history::verifyChain(c);
    report.problems << chain.problems;
    report.count += chain.problemCount;
    if (chain.problemCount > chain.problems.size()) {
        report.problems << u"… ve değişiklik geçmişinde %1 sorun daha."_s.arg(chain.problemCount -
                                                                              chain.problems.size());
    }
    report.notes << chain.notes;
    report.historySummary = db::history::summaryLine(chain);
}
} // namespace

// storeCheck runs outside the try, so an Error there always reaches the caller.
CheckReport checkCompany(db::Connection& connection) {
    CheckReport report;
    storeCheck(connection, report);
    // A damaged file may not let the books' rules be read at all: what the store's check found
    // is reported then, with why the rest stopped.
    try {
        settledBeyondQuantity(connection, report);
        slipsAndTheirEntries(connection, report);
        settledLines(connection, report);
        deletableCollections(connection, report);
        openDebtSums(connection, report);
        changeHistory(connection, report);
    } catch (const Error& e) {
        // ok() looks at count, so a finding from any earlier rule, not only from the store check,
        // turns a later rule's Error into a note.
        if (report.ok()) {
            throw;
        }
        report.notes << u"Defterin kuralları denetlenemedi: %1"_s.arg(e.message());
    }
    return report;
}

} // namespace kalvo::backup
