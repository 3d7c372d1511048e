// The set statements that settle a collection write exactly what one UPDATE and one INSERT per
// line write: every column of the customer's lines and every undo row in its order, compared as
// the store holds them (storage type and value), on the worked example, on lines settled in part
// by an earlier collection, on codes equal the Turkish way, and on a few hundred random cases.
#include "collect/SettlementWrites.h"
#include "base/Kurus.h"
#include "db/Connection.h"
#include "slips/SlipLines.h"
#include "support/TestStore.h"

#include <QRandomGenerator>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kalvo;
using namespace kalvo::collect;

namespace {

constexpr int kCollectionId = 900001;

// One line of the customer as it stands before the collection.
struct Line {
    QString code;
    double quantity = 0;
    double collected = 0;
    std::optional<Money> price; // StokBFiyat; none: NULL
    int vatRate = 18;
    QString type = u"Satış"_s;
    int source = 0; // KaynakId of an earlier collection that settled it in part; 0: NULL
};

struct Paid {
    QString code;
    Money price;  // the collection's price
    Money amount; // what is collected of the item
};

} // namespace

class SettlementWrites : public kalvo::test::BackendTest {
protected:
    void addLines(const QString& customer, const QVector<Line>& lines) {
        db::Transaction transaction(conn());
        for (const Line& l : lines) {
            const Money price = l.price.value_or(Money());
            const Money amount = price.times(l.quantity);
            conn().exec(
                u"INSERT INTO TBLHarDetay (RefId, CariKod, StokKod, StokAdi, StokMiktar, StokKMiktar, "
                u"StokBKdv, "
                u"StokBFiyat, StokBTutar, StokBKdvTutar, IslemTuru, KaynakId, KaynakAdi, OncekiMiktar) "
                u"VALUES "
                u"(1, :c, :k, :k, :q, :kq, :v, :p, :t, :vt, :type, :src, :srcName, 0)"_s,
                {{u"c"_s, customer},
                 {u"k"_s, l.code},
                 {u"q"_s, l.quantity},
                 {u"kq"_s, l.collected},
                 {u"v"_s, l.vatRate},
                 {u"p"_s, l.price ? QVariant::fromValue(*l.price) : QVariant(QMetaType(QMetaType::Double))},
                 {u"t"_s, QVariant::fromValue(amount)},
                 {u"vt"_s, QVariant::fromValue(slips::lineVat(amount, l.vatRate))},
                 {u"type"_s, l.type},
                 {u"src"_s, l.source ? QVariant(l.source) : QVariant(QMetaType(QMetaType::Int))},
                 {u"srcName"_s,
                  l.source ? QVariant(u"THForm1"_s) : QVariant(QMetaType(QMetaType::QString))}});
        }
        transaction.commit();
    }

    // The customer's lines and the collection's undo rows as stored: each value with its type,
    // doubles to the last bit.
    QString stored(const QString& customer) {
        QStringList out;
        auto dump = [&](const QString& sql, const QVariant& value, bool skipFirst) {
            QSqlQuery q(conn().database());
            q.setNumericalPrecisionPolicy(GetParam() == db::Backend::Postgres ? QSql::HighPrecision
                                                                              : QSql::LowPrecisionDouble);
            q.prepare(sql);
            q.addBindValue(value);
            EXPECT_TRUE(q.exec()) << sql.toStdString();
            while (q.next()) {
                QStringList cells;
                for (int i = skipFirst ? 1 : 0; i < q.record().count(); ++i) {
                    const QVariant v = q.value(i);
                    cells << (v.isNull() ? u"∅"_s
                                         : QString::fromLatin1(v.typeName()) + u':' +
                                               (v.typeId() == QMetaType::Double
                                                    ? QString::number(v.toDouble(), 'g', 17)
                                                    : v.toString()));
                }
                out << cells.join(u'|');
            }
        };
        dump(u"SELECT * FROM TBLHarDetay WHERE CariKod=? ORDER BY Id"_s, customer, false);
        out << u"--"_s;
        dump(u"SELECT * FROM UndoTBL WHERE KaynakId=? ORDER BY Id"_s, kCollectionId,
             true); // Ids differ between runs
        return out.join(u'\n');
    }

    // Plans the collection over the customer's lines and writes it one way, in a transaction that
    // is rolled back; what was stored then.
    QString settle(const QString& customer, const QVector<Paid>& paid, bool rowByRow,
                   int* settled = nullptr) {
        db::Transaction transaction(conn());
        const QVector<SettlingLine> lines = readSettlingLines(conn(), customer, true);
        QVector<OpenLine> open;
        for (const SettlingLine& l : lines) {
            open << l.open;
        }
        QVector<CollectionItem> rows;
        for (const Paid& p : paid) {
            rows << CollectionItem{p.code, p.code, u"LT"_s, u"G"_s, 18, p.price, p.amount};
        }
        const auto plan = planCollection(open, rows);
        if (!std::holds_alternative<CollectionPlan>(plan)) {
            ADD_FAILURE() << "beyond the open quantity";
            return {};
        }
        const QString stamp = u"sa 07.03.2018 10:00:00"_s;
        const int n =
            rowByRow ? writeSettlementsRowByRow(conn(), lines, std::get<CollectionPlan>(plan), kCollectionId,
                                                stamp)
                     : writeSettlements(conn(), lines, std::get<CollectionPlan>(plan), kCollectionId, stamp);
        if (settled) {
            *settled = n;
        }
        return stored(customer);
    }

    // Both ways, compared; the number of lines settled.
    int compare(const QString& customer, const QVector<Paid>& paid) {
        int byRow = 0, bySet = 0;
        const QString reference = settle(customer, paid, true, &byRow);
        const QString set = settle(customer, paid, false, &bySet);
        EXPECT_EQ(set, reference);
        EXPECT_EQ(bySet, byRow);
        return bySet;
    }
};
KALVO_BOTH_BACKENDS(SettlementWrites);

// Item price 10, 250 collected: line 1 (20, 5 collected) in full, line 2 (30) in part, line 3 (8)
// untouched; two undo rows.
TEST_P(SettlementWrites, TheWorkedExample) {
    addLines(u"C"_s, {{u"Y1"_s, 20, 5, Money::fromWhole(9)},
                      {u"Y1"_s, 30, 0, Money::fromWhole(9)},
                      {u"Y1"_s, 8, 0, Money::fromWhole(9)}});
    const QString before = stored(u"C"_s);
    EXPECT_EQ(compare(u"C"_s, {{u"Y1"_s, Money::fromWhole(10), Money::fromWhole(250)}}), 2);
    db::Transaction transaction(conn());
    const QVector<SettlingLine> lines = readSettlingLines(conn(), u"C"_s, true);
    QVector<OpenLine> open;
    for (const SettlingLine& l : lines) {
        open << l.open;
    }
    const auto plan = std::get<CollectionPlan>(
        planCollection(open, {CollectionItem{u"Y1"_s, u"Y1"_s, u"LT"_s, u"G"_s, 18, Money::fromWhole(10),
                                             Money::fromWhole(250)}}));
    EXPECT_EQ(writeSettlements(conn(), lines, plan, kCollectionId, u"sa"_s), 2);
    QStringList got;
    for (const auto& r :
         conn()
             .select(u"SELECT StokKMiktar, OncekiMiktar, StokBTutar, StokBKdvTutar, OncekiTutar, "
                     u"KaynakId FROM TBLHarDetay WHERE CariKod='C' ORDER BY Id"_s)
             .rows) {
        got << u"%1|%2|%3|%4|%5|%6"_s.arg(r[0].toDouble())
                   .arg(r[1].toDouble())
                   .arg(r[2].toDouble())
                   .arg(r[3].toDouble())
                   .arg(r[4].toDouble())
                   .arg(r[5].toInt());
    }
    // 200 at the new price (VAT 30,5085 of it), 300 for the whole of line 2 whose VAT stays.
    EXPECT_EQ(got.join(u'\n'),
              u"20|5|200|30.5085|180|900001\n10|0|300|41.1864|270|900001\n0|0|72|10.9831|0|0"_s);
    EXPECT_EQ(conn()
                  .scalar(u"SELECT COUNT(*) FROM UndoTBL WHERE KaynakId=:id"_s, {{u"id"_s, kCollectionId}})
                  .toInt(),
              2);
    transaction.commit();
    EXPECT_NE(stored(u"C"_s), before);
}

// Lines an earlier collection settled in part, purchases of the customer, a NULL price, codes
// that are one item the Turkish way, a rest worth less than half a kuruş, and no line at all.
TEST_P(SettlementWrites, EdgesOfTheLines) {
    addLines(u"E"_s, {{u"Y1"_s, 12.5, 4.25, Money::fromDouble(9.99), 18, u"Satış"_s, 77},
                      {u"Y1"_s, 3, 0, Money::fromDouble(9.99), 8, u"Alış"_s},
                      {u"KIR"_s, 10, 0, std::nullopt, 1},
                      {u"kır"_s, 4.825, 0, Money::fromDouble(23.75), 20},
                      {u"M1"_s, 7.0004, 7, Money::fromDouble(1.1)}, // closed: worth 0,0004
                      {u"M1"_s, 2.001, 0, Money::fromDouble(1.1)},
                      {u"M1"_s, 5, 0, Money::fromDouble(1.1), 0}});
    EXPECT_EQ(compare(u"E"_s, {{u"Y1"_s, Money::fromDouble(12.34), Money::fromDouble(40)},
                               {u"kır"_s, Money::fromDouble(23.75), Money::fromDouble(352.09)},
                               {u"M1"_s, Money::fromDouble(1.25), Money::fromDouble(2.5)}}),
              4);
    EXPECT_EQ(compare(u"E"_s, {{u"KIR"_s, Money::fromDouble(23.75), Money::fromDouble(300)}}), 2);
    EXPECT_EQ(compare(u"E"_s, {{u"M1"_s, Money::fromDouble(1.25), Money::fromDouble(8.75)}}), 2); // all open
    EXPECT_EQ(compare(u"nobody"_s, {}), 0);
}

TEST_P(SettlementWrites, RandomCollectionsWriteWhatTheRowByRowWriteWrites) {
    QRandomGenerator random(20181307);
    const QStringList codes{u"M1"_s, u"B1"_s, u"Y1"_s, u"kır"_s, u"KIR"_s};
    auto quantity = [&random] {
        const double scale = std::pow(10.0, random.bounded(4));
        return static_cast<double>(1 + random.bounded(static_cast<int>(60 * scale))) / scale;
    };
    auto money = [&random](int most) { return Money::fromUnits(100 + random.bounded(most * 100) * 100); };
    int settled = 0;
    for (int n = 0; n < 300; ++n) {
        const QString customer = u"R%1"_s.arg(n);
        QVector<Line> lines;
        for (int i = 0, count = 1 + random.bounded(25); i < count; ++i) {
            Line l;
            l.code = codes[random.bounded(codes.size())];
            l.quantity = quantity();
            if (random.bounded(5) == 0) {
                l.collected = l.quantity * random.bounded(1.0);
                l.source = 1 + random.bounded(1000);
            }
            l.price = random.bounded(20) == 0
                          ? std::nullopt
                          : std::optional(Money::fromUnits(100 + random.bounded(9000) * 10));
            l.vatRate = QVector<int>{0, 1, 8, 18, 20}[random.bounded(5)];
            l.type = random.bounded(8) == 0 ? u"Alış"_s : u"Satış"_s;
            lines << l;
        }
        addLines(customer, lines);

        // Each item paid in full, in part or not at all, at a price of its own.
        QVector<Paid> paid;
        QHash<QString, std::pair<QString, double>> open; // item → a code of it, the open quantity
        for (const SettlingLine& l : readSettlingLines(conn(), customer, false)) {
            auto& row = open[itemKey(l.open.code)]; // names are the codes: one row per item
            row.first = l.open.code;
            row.second += analysisQuantity(l.open);
        }
        for (auto it = open.begin(); it != open.end(); ++it) {
            const Money price = money(40);
            const auto value = openValue(it.value().second, price);
            if (!value || !(*value > Money()) || random.bounded(4) == 0) {
                continue;
            }
            const Money amount =
                random.bounded(2) == 0
                    ? *value
                    : std::max(Money::fromUnits(100),
                               toKurus(Money::fromDouble(value->toDouble() * random.bounded(1.0))));
            paid << Paid{it.value().first, price, amount};
        }
        SCOPED_TRACE(customer.toStdString());
        settled += compare(customer, paid);
        if (HasFailure()) {
            return;
        }
    }
    EXPECT_GT(settled, 1000); // the cases settle lines indeed
}
