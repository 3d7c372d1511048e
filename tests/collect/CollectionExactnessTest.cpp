// Collections at the edges a shop meets: litres with up to three decimals, prices with two, the
// customer paying exactly the amount shown. Full collections always save, the ledger books what
// was typed, no line is left open by a rest worth less than half a kuruş, and the reversal gives
// every line back what it had.
#include "CollectionFixture.h"
#include "base/Kurus.h"
#include "collect/SettledSales.h"
#include "slips/SlipDeletion.h"
#include "slips/SlipLines.h"

#include <QRandomGenerator>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace kalvo;
using namespace kalvo::collect;
using kalvo::slips::SlipDeletion;

namespace {

enum class Paid { Full, Part, Over };

struct Case {
    QVector<double> litres; // the sale lines of item Y1, oldest first
    double price;           // the sale price, and today's
    Paid paid;
    double part = 0; // for Part: the share of the value paid
};

QString describe(const Case& c) {
    QStringList litres;
    for (double l : c.litres) {
        litres << QString::number(l, 'f', 3);
    }
    const char* paid[] = {"full", "part", "over"};
    return u"%1 L at %2, %3 %4"_s.arg(litres.join(u'+'))
        .arg(c.price, 0, 'f', 2)
        .arg(QString::fromLatin1(paid[static_cast<int>(c.paid)]))
        .arg(c.part);
}

} // namespace

class CollectionExactness : public kalvo::test::CollectionTest {
protected:
    // Runs one case on customer 100 and checks the books; leaves the company as it found it.
    void run(const Case& c) {
        SCOPED_TRACE(describe(c).toStdString());
        setStockPrice(u"Y1"_s, c.price);
        QVector<int> sales, lines;
        for (double l : c.litres) {
            sales << sell({{u"Y1"_s, l}});
            lines << lineOf(sales.last());
        }
        const QString before = restorable(lines);
        startCollection();
        ASSERT_EQ(entry->rows().rowCount(), 1);
        const Money value = Money::fromVariant(entry->rows().value(0, u"Tutar"_s)).value_or(Money());
        double open = 0;
        for (double l : c.litres) {
            open += l;
        }
        EXPECT_EQ(value, toKurus(Money::fromDouble(open * c.price)));
        Money amount = value;
        if (c.paid == Paid::Over) {
            amount += Money::fromUnits(100);
        } else if (c.paid == Paid::Part) {
            amount = std::max(Money::fromUnits(100), toKurus(Money::fromDouble(value.toDouble() * c.part)));
        }
        ASSERT_TRUE(entry->distribute(amount).isZero() || c.paid == Paid::Over);
        if (c.paid == Paid::Over) {
            setAmount(u"Y1"_s, amount.toDouble());
            const QString books = allBooks();
            try {
                entry->save();
                ADD_FAILURE() << "more than the value was collected";
            } catch (const CollectionRefused& e) {
                EXPECT_EQ(e.reason(), CollectionRefused::Reason::BeyondOpen);
                EXPECT_TRUE(e.message().contains(u"Y1"_s));
            }
            EXPECT_EQ(allBooks(), books);
            entry->finish();
        } else {
            CollectionResult saved;
            ASSERT_NO_THROW(saved = entry->save());
            entry->finish();
            checkSaved(c, saved, amount, lines);
            selectSlip(saved.id);
            SlipDeletion::remove(db(), slips::SlipEntry::headerRow(session.slipHeaders()));
            EXPECT_EQ(restorable(lines), before);
        }
        for (int id : sales) {
            selectSlip(id);
            SlipDeletion::remove(db(), slips::SlipEntry::headerRow(session.slipHeaders()));
        }
    }

    void checkSaved(const Case& c, const CollectionResult& saved, Money amount, const QVector<int>& lines) {
        const db::Params id{{u"id"_s, saved.id}};
        EXPECT_EQ(saved.total, amount);
        EXPECT_EQ(Money::fromVariant(db().scalar(u"SELECT Alacak FROM TBLHesap WHERE KaynakId=:id AND "
                                                 u"KaynakAdi='THForm1'"_s,
                                                 id)),
                  amount);
        EXPECT_EQ(Money::fromVariant(db().scalar(u"SELECT Toplam FROM TBLHareket WHERE Id=:id"_s, id)),
                  amount);
        double settled = 0;
        for (int line : lines) {
            const auto r =
                db().select(
                        u"SELECT StokMiktar, StokKMiktar, (SELECT COUNT(*) FROM UndoTBL u WHERE u.RefId=d.Id "
                        u"AND u.KaynakId=:id) FROM TBLHarDetay d WHERE d.Id=:line"_s,
                        {{u"id"_s, saved.id}, {u"line"_s, line}})
                    .rows.value(0);
            const double q = r.value(0).toDouble(), k = r.value(1).toDouble();
            EXPECT_GE(k, 0);
            EXPECT_LE(k, q);
            // No rest worth less than half a kuruş, and one undo row for each line changed.
            EXPECT_FALSE(k < q && (q - k) * c.price < 0.005) << "line " << line << " left open by " << q - k;
            EXPECT_EQ(r.value(2).toInt(), k > 0 ? 1 : 0) << "line " << line;
            settled += k;
        }
        const double recorded =
            db().scalar(u"SELECT StokMiktar FROM TBLHarDetay WHERE RefId=:id"_s, id).toDouble();
        EXPECT_NEAR(recorded, settled, 1e-9);
        if (c.paid == Paid::Full) {
            EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM TBLHarDetay WHERE IslemTuru='Satış' AND "
                                u"StokKMiktar<StokMiktar"_s),
                      0);
            double open = 0;
            for (double l : c.litres) {
                open += l;
            }
            EXPECT_EQ(recorded, open); // the quantity collected is the open quantity, exactly
        }
    }

    QString restorable(const QVector<int>& lines) {
        QStringList out;
        for (int id : lines) {
            out << rows(u"SELECT StokMiktar, StokKMiktar, StokBFiyat, StokBTutar, StokBKdvTutar, KaynakId "
                        u"FROM TBLHarDetay WHERE Id=:id"_s,
                        {{u"id"_s, id}});
        }
        return out.join(u'\n');
    }
};
KALVO_BOTH_BACKENDS(CollectionExactness);

TEST_P(CollectionExactness, FullPartAndOverFullCollectionsOverThreeDecimalLitres) {
    std::vector<Case> cases = {
        {{14.825}, 23.75, Paid::Full},        // worth 352,09375: once refused as 14,8250021 L
        {{7.195}, 34.91, Paid::Full},         // worth 251,17745
        {{7.193}, 34.91, Paid::Part, 0.9999}, // 251,08 of 251,11
        {{14.825}, 23.75, Paid::Over},
        {{0.5, 0.25, 0.125}, 19.99, Paid::Full},
        {{10, 4.825, 3.3}, 23.75, Paid::Part, 0.7},
    };
    // A few hundred shop-like ones: one to three lines of 1–3 decimal litres at 2-decimal prices.
    QRandomGenerator random(21);
    for (int i = 0; i < 240; ++i) {
        Case c;
        const int lines = 1 + static_cast<int>(random.bounded(3));
        for (int l = 0; l < lines; ++l) {
            const int decimals = 1 + static_cast<int>(random.bounded(3));
            const double scale = std::pow(10.0, decimals);
            c.litres << static_cast<double>(1 + random.bounded(int(200 * scale))) / scale;
        }
        c.price = static_cast<double>(500 + random.bounded(5000)) / 100;
        const int kind = static_cast<int>(random.bounded(10));
        c.paid = kind < 6 ? Paid::Full : kind < 9 ? Paid::Part : Paid::Over;
        c.part = random.bounded(1.0);
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        run(c);
        if (HasFatalFailure()) {
            return;
        }
    }
}

// "KIR" and "kır" are one item to the database, so to the analysis and the save: one quantity,
// each line settled once with one undo row.
TEST_P(CollectionExactness, CodesEqualTheTurkishWayAreOneItem) {
    db().exec(u"UPDATE TBLStok SET StkKodu='KIR', StkSatis=23.75 WHERE StkKodu='Y1'"_s);
    session.stockItems().refresh();
    const int upper = lineOf(sell({{u"KIR"_s, 10}}));
    const int lower = lineOf(sell({{u"KIR"_s, 4.825}}));
    db().exec(u"UPDATE TBLHarDetay SET StokKod='kır' WHERE Id=:id"_s, {{u"id"_s, lower}});
    startCollection();
    ASSERT_EQ(entry->rows().rowCount(), 1);
    EXPECT_EQ(Money::fromVariant(entry->rows().value(0, u"Tutar"_s)), Money::fromDouble(352.09));
    entry->distribute(Money::fromDouble(352.09));
    const CollectionResult saved = entry->save();
    EXPECT_EQ(saved.settledLines, 2);
    EXPECT_EQ(
        rows(u"SELECT d.Id, d.StokKMiktar, COUNT(u.Id) FROM TBLHarDetay d JOIN UndoTBL u ON u.RefId=d.Id "
             u"WHERE u.KaynakId=:id GROUP BY d.Id, d.StokKMiktar ORDER BY d.Id"_s,
             {{u"id"_s, saved.id}}),
        u"%1|10|1\n%2|4.825|1"_s.arg(upper).arg(lower));
    EXPECT_EQ(
        rows(u"SELECT StokMiktar, StokBTutar FROM TBLHarDetay WHERE RefId=:id"_s, {{u"id"_s, saved.id}}),
        u"14.825|352.09"_s);
}

// The collection slip's grid holds stock lines: a refusal of the collection saved with it names
// the analysis row's item but points at none of those lines.
TEST_P(CollectionExactness, ACollectionRefusedInTheCollectionSlipPointsAtNoStockLine) {
    sell({{u"M1"_s, 10}}); // 25 open
    startCollection();
    const Money left = entry->distribute(Money::fromWhole(40));
    setAmount(u"M1"_s, 25.01);
    CollectionSlipEntry slip(session);
    slip.start(left);
    ASSERT_TRUE(slip.lines().locate(u"StokKod"_s, u"Y1"_s));
    slip.putAmount();
    slip.lines().post();
    const QString before = allBooks();
    try {
        slip.save(entry->request());
        ADD_FAILURE() << "saved";
    } catch (const CollectionRefused& e) {
        EXPECT_EQ(e.reason(), CollectionRefused::Reason::BeyondOpen);
        EXPECT_EQ(e.row(), -1);
        EXPECT_TRUE(e.message().contains(u"M1"_s));
    }
    EXPECT_EQ(allBooks(), before);
    slip.finish();
}

// "Kapatılan Satışlar" shows what this collection settled of each line: the quantity, its value
// at the line's old price and at the collection's, in kuruş, and the rows add up to the amount.
TEST_P(CollectionExactness, TheSettledSalesAddUpToTheCollection) {
    setStockPrice(u"Y1"_s, 21.5);
    setStockPrice(u"M1"_s, 19.99);
    const int y1 = sell({{u"Y1"_s, 100.333}});
    const int y2 = sell({{u"Y1"_s, 253.891}});
    const int m1 = sell({{u"M1"_s, 7.195}});
    setStockPrice(u"Y1"_s, 23.75);
    setStockPrice(u"M1"_s, 34.91);
    startCollection();
    entry->distribute(Money::fromWhole(3000)); // M1 in full (251,18), Y1 in part
    const CollectionResult saved = entry->save();
    entry->finish();

    const QString table = SettledSales::prepare(db(), saved.id);
    const auto r = db().select(SettledSales::statement(table)).rows;
    ASSERT_EQ(r.size(), 3);
    auto row = [&](int i) {
        return u"%1|%2|%3|%4|%5"_s.arg(r[i][0].toInt())
            .arg(r[i][2].toString())
            .arg(r[i][4].toDouble(), 0, 'f', 3)
            .arg(Money::fromVariant(r[i][5])->format(2, false))
            .arg(Money::fromVariant(r[i][6])->format(2, false));
    };
    // M1 in full (7,195 L: 143,83 at 19,99, 251,18 at 34,91); of Y1's 2.748,82 the older line in
    // full and 15,407 L of the newer, whose value is what the older one left of the amount.
    EXPECT_EQ(row(0), u"%1|M1|7.195|143,83|251,18"_s.arg(m1));
    EXPECT_EQ(row(1), u"%1|Y1|100.333|2157,16|2382,91"_s.arg(y1));
    EXPECT_EQ(row(2), u"%1|Y1|15.407|331,25|365,91"_s.arg(y2));
    Money sum;
    for (const auto& cells : r) {
        sum += *Money::fromVariant(cells[6]);
    }
    EXPECT_EQ(sum, Money::fromWhole(3000));
    EXPECT_EQ(saved.total, Money::fromWhole(3000));
    slips::WorkingLines::drop(db(), table);
}
