#include "reports/AccountStatement.h"

#include "db/Dialect.h"
#include "db/Schema.h"

using namespace Qt::StringLiterals;

namespace kalvo::reports {

namespace {

// Every choice but the period.
Where choices(const StatementOptions& o) {
    Where w;
    w.addTitle(u"CariUnv"_s, o.title);
    w.addEquals(u"Grup"_s, o.group, u"pGroup"_s);
    // The type list holds transaction-type names, which only IslemTuru carries.
    w.addEquals(u"IslemTuru"_s, o.kind, u"pKind"_s);
    w.addEquals(u"AsgAdiSoyadi"_s, o.asg, u"pAsg"_s);
    w.addEquals(u"CariTipi"_s, o.type, u"pType"_s);
    return w;
}

} // namespace

Rows AccountStatement::run(db::Connection& connection, const StatementOptions& o) {
    Where entries = choices(o);
    entries.addPeriod(u"Tarih"_s, o.start, o.end);
    auto result = std::make_shared<db::ResultSet>(connection.select(
        u"SELECT * FROM TBLHesap WHERE %1 ORDER BY Tarih, Id"_s.arg(entries.text()), entries.params()));

    shareTexts(*result);
    // Without a start date there is nothing before the period to carry forward.
    if (!o.carryForward || !o.start.isValid()) {
        return result;
    }
    Where before = choices(o);
    before.add(u"Tarih < :pStart"_s, {{u"pStart"_s, dayStart(o.start)}});
    // One row per YaziIle, which is never written: one row, or none when nothing came before.
    // What came before a period is most of the ledger as a rule. The embedded store would go
    // through the date index and fetch every row on its own; reading the table straight through
    // is three times quicker then (0.4 s against 1.2 s for 300,000 rows of a million) and costs
    // little more when few rows come before. The server's planner makes that choice itself.
    const bool embedded = connection.dialect().backend() == db::Backend::Sqlite;
    const db::ResultSet sums = connection.select(
        u"SELECT SUM(Borc) AS Borc, SUM(Alacak) AS Alacak, SUM(KdvTutar) AS KdvTutar, YaziIle "
        u"FROM TBLHesap%1 WHERE %2 GROUP BY YaziIle"_s.arg(embedded ? u" NOT INDEXED"_s : QString(),
                                                           before.text()),
        before.params());
    QVector<QVector<QVariant>> carried;
    const QString dash = u"-"_s;
    for (const auto& s : sums.rows) {
        QVector<QVariant> row(result->columns.size());
        auto set = [&](const QString& column, const QVariant& v) {
            const int i = result->columnIndex(column);
            if (i >= 0) {
                row[i] = v;
            }
        };
        set(u"Id"_s, 0);
        set(u"Tarih"_s, dayStart(o.start.addDays(-1)));
        set(u"IslemTuru"_s, u"Devir"_s);
        set(u"Tipi"_s, u"Devir"_s);
        for (const char* c : {"CariKod", "CariUnv", "CariTipi", "Aciklama", "KaynakAdi", "Arac", "BelgeNo"}) {
            set(QString::fromLatin1(c), dash);
        }
        set(u"Borc"_s, s.value(0));
        set(u"Alacak"_s, s.value(1));
        set(u"KdvTutar"_s, s.value(2));
        set(u"KdvOran"_s, 0);
        set(u"KaynakId"_s, 0);
        set(u"YaziIle"_s, s.value(3));
        for (const char* c : {"Miktar", "Grup", "AsgId", "AsgAdiSoyadi"}) {
            set(QString::fromLatin1(c), QString());
        }
        carried << row;
    }
    carried.append(std::move(result->rows));
    result->rows = std::move(carried);
    return result;
}

} // namespace kalvo::reports
