// The litre-account collection: the analysis, the distribution, the save with its allocation
// (the worked example to the digit), reversing the newest collection, the refusals, and a save
// failed at every one of its statements.
#include "CollectionFixture.h"
#include "base/Error.h"
#include "slips/SlipDeletion.h"
#include "slips/SlipLines.h"

using namespace Qt::StringLiterals;
using namespace kalvo;
using namespace kalvo::collect;
using kalvo::slips::SlipDeletion;
using kalvo::slips::SlipRefused;

class Collection : public kalvo::test::CollectionTest {
protected:
    // The worked example's lines: item Y1 sold at 8 (20, 30 and 8 of it, oldest first), 5 of
    // the first already collected, then the price raised to 10.
    void workedExampleLines() {
        setStockPrice(u"Y1"_s, 8);
        first = lineOf(sell({{u"Y1"_s, 20}}));
        second = lineOf(sell({{u"Y1"_s, 30}}));
        third = lineOf(sell({{u"Y1"_s, 8}}));
        db().exec(u"UPDATE TBLHarDetay SET StokKMiktar=5 WHERE Id=:id"_s, {{u"id"_s, first}});
        setStockPrice(u"Y1"_s, 10);
    }
    QString line(int id) {
        return rows(
            u"SELECT StokMiktar, StokKMiktar, OncekiMiktar, StokBFiyat, StokBTutar, StokBKdvTutar, "
            u"OncekiBFiyat, OncekiKdv, OncekiTutar, KaynakId, KaynakAdi FROM TBLHarDetay WHERE Id=:id"_s,
            {{u"id"_s, id}});
    }
    // What a reversal must give back of a line.
    QString restorable(int id) {
        return rows(u"SELECT StokMiktar, StokKMiktar, StokBFiyat, StokBTutar, StokBKdvTutar, KaynakId "
                    u"FROM TBLHarDetay WHERE Id=:id"_s,
                    {{u"id"_s, id}});
    }
    template <typename F> static CollectionRefused::Reason refusal(F&& f) {
        try {
            f();
        } catch (const CollectionRefused& e) {
            return e.reason();
        }
        ADD_FAILURE() << "not refused";
        return CollectionRefused::Reason::Empty;
    }
    int first = 0, second = 0, third = 0;
};
KALVO_BOTH_BACKENDS(Collection);

TEST(CollectionAllocation, OldestFirstInFullThenOneInPart) {
    const Money ten = Money::fromWhole(10);
    const QVector<OpenLine> lines = {{101, u"Y1"_s, u"Satış"_s, 20, 5, {}, ten},
                                     {102, u"Y1"_s, u"Satış"_s, 30, 0, {}, ten},
                                     {103, u"Y1"_s, u"Satış"_s, 8, 0, {}, ten}};
    const QVector<Settlement> s = allocateOldestFirst(lines, 25, ten);
    ASSERT_EQ(s.size(), 2);
    EXPECT_TRUE(s[0].full);
    EXPECT_EQ(s[0].collectedAfter, 20);
    EXPECT_EQ(s[0].openBefore, 15);
    EXPECT_FALSE(s[1].full);
    EXPECT_EQ(s[1].collectedAfter, 10);
    // A line whose open quantity equals what is left is settled in full and ends the run.
    EXPECT_EQ(allocateOldestFirst(lines, 45, ten).size(), 2);
    EXPECT_TRUE(allocateOldestFirst(lines, 45, ten)[1].full);
    // Floating-point noise never leaves a line open by a hair.
    const QVector<OpenLine> tenths = {{1, u"A"_s, u"Satış"_s, 0.3, 0.1, {}, ten}};
    const QVector<Settlement> t = allocateOldestFirst(tenths, 0.1 + 0.1, ten);
    ASSERT_EQ(t.size(), 1);
    EXPECT_TRUE(t[0].full);
    EXPECT_EQ(t[0].collectedAfter, 0.3);
    EXPECT_TRUE(allocateOldestFirst(lines, 0, ten).isEmpty());

    // A rest worth less than half a kuruş at the collection's price (or at the line's own) is
    // settled with the line: 251,1076 of 7,193 L at 34,91 leaves 0,0000009 L, worth 0,00003.
    const Money price = Money::fromDouble(34.91);
    const QVector<OpenLine> litres = {{7, u"B"_s, u"Satış"_s, 7.193, 0, {}, price}};
    const QVector<Settlement> d = allocateOldestFirst(litres, 251.1076 / 34.91, price);
    ASSERT_EQ(d.size(), 1);
    EXPECT_TRUE(d[0].full);
    EXPECT_EQ(d[0].collectedAfter, 7.193);
    EXPECT_GT(d[0].dust, 0);
    // A rest worth a kuruş stays open.
    EXPECT_FALSE(allocateOldestFirst(litres, 7.193 - 0.01 / 34.91, price)[0].full);
    // 0,0003 L is worth 0,0105 at 34,91 but 0,003 at the line's own price of 10: no open rest
    // the analysis would hide as closed.
    EXPECT_TRUE(allocateOldestFirst({{7, u"B"_s, u"Satış"_s, 7.193, 0, {}, Money::fromWhole(10)}},
                                    7.193 - 0.0003, price)[0]
                    .full);
}

TEST(CollectionAllocation, RowsOfOneItemAreOneQuantityAndAFullAmountCollectsTheOpenQuantity) {
    const Money price = Money::fromDouble(23.75);
    // 14,825 L at 23,75 is worth 352,09375: "Tutar" 352,09.
    const QVector<OpenLine> open = {{1, u"KIR"_s, u"Satış"_s, 10, 0, u"Mazot"_s, price},
                                    {2, u"kır"_s, u"Satış"_s, 4.825, 0, u"Mazot"_s, price},
                                    {3, u"KIR"_s, u"Satış"_s, 5, 0, u"Motorin"_s, price},
                                    {4, u"KIR"_s, u"Alış"_s, 1, 0, u"Motorin"_s, price}};
    EXPECT_EQ(openValue(14.825, price), Money::fromDouble(352.09));
    EXPECT_EQ(collectedQuantity(14.825, price, Money::fromDouble(352.09)), 14.825);
    CollectionItem mazot{u"KIR"_s, u"Mazot"_s, {}, {}, 18, price, Money::fromDouble(352.09)};
    CollectionItem motorin{u"kır"_s, u"MOTORİN"_s, {}, {}, 18, price, Money::fromWhole(95)}; // 4 L of 5 − 1
    const auto plan = planCollection(open, {mazot, motorin});
    ASSERT_TRUE(std::holds_alternative<CollectionPlan>(plan));
    const CollectionPlan& p = std::get<CollectionPlan>(plan);
    ASSERT_EQ(p.items.size(), 1);
    EXPECT_EQ(p.rowQuantities, (QVector<double>{14.825, 4}));
    QStringList settled;
    for (const Settlement& s : p.items[0].settlements) {
        settled << u"%1:%2"_s.arg(s.lineId).arg(s.collectedAfter);
    }
    EXPECT_EQ(settled.join(u' '), u"1:10 2:4.825 3:4"_s);

    // A kuruş more than a row's value is refused, naming that row.
    motorin.amount = Money::fromDouble(95.01);
    const auto refused = planCollection(open, {mazot, motorin});
    ASSERT_TRUE(std::holds_alternative<BeyondOpen>(refused));
    EXPECT_EQ(std::get<BeyondOpen>(refused).row, 1);
    EXPECT_EQ(std::get<BeyondOpen>(refused).open, 4);
}

TEST_P(Collection, AnalysisValuesOpenQuantitiesAtTodaysPriceSmallestFirst) {
    sell({{u"M1"_s, 10}, {u"Y1"_s, 2}});
    sell({{u"M1"_s, 6}, {u"B1"_s, 3}});
    // A purchase from the customer lowers the item's open quantity; a sale line written under
    // another name makes a row of its own; the corporate customer's sales are not counted.
    saveNew(slips::SlipKind::Purchase, {{u"M1"_s, 4}});
    const int renamed = sell({{u"B1"_s, 1}});
    db().exec(u"UPDATE TBLHarDetay SET StokAdi='Benzin 95' WHERE RefId=:id"_s, {{u"id"_s, renamed}});
    setStockPrice(u"M1"_s, 3);
    startCollection();
    EXPECT_TRUE(entry->analysisTableName().startsWith(u"#VTTah"_s));
    EXPECT_EQ(analysis(), u"B1|1|3|0|0\nB1|3|9|0|0\nY1|2|20|0|0\nM1|12|36|0|0"_s);
    EXPECT_EQ(entry->totalValue(), Money::fromWhole(68));

    // Enter in "Ünvan:" again: a new table, the first one dropped.
    const QString firstTable = entry->analysisTableName();
    entry->analyse();
    EXPECT_FALSE(db().tempTableExists(firstTable));
    EXPECT_TRUE(db().tempTableExists(entry->analysisTableName()));

    // Editing the price changes the quantity a row's amount stands for.
    setAmount(u"M1"_s, 30);
    setPrice(u"M1"_s, 2.5);
    EXPECT_EQ(entry->rows().field(u"YeniMiktar"_s).toDouble(), 12);
    setPrice(u"M1"_s, 0);
    EXPECT_TRUE(entry->rows().field(u"YeniMiktar"_s).isNull());

    const QString table = entry->analysisTableName();
    entry->finish();
    EXPECT_FALSE(db().tempTableExists(table));
    EXPECT_EQ(session.slipHeaders().state(), db::Dataset::State::Browse);
}

TEST_P(Collection, DistributionCoversTheSmallestValuesFirst) {
    sell({{u"M1"_s, 10}, {u"B1"_s, 3}, {u"Y1"_s, 2}}); // values 25, 9, 20
    startCollection();
    struct Case {
        double amount;
        QString rows;
        double left;
    };
    const Case cases[] = {
        {54, u"9|20|25"_s, 0},       // the whole open value: nothing left, nothing asked
        {5, u"5|0|0"_s, 0},          // less than the smallest: all on the first row
        {30, u"9|20|1"_s, 0},        // two in full, the third in part
        {54.06, u"9|20|25"_s, 0.06}, // over by 0.06: the question is asked for it
        {0, u"0|0|0"_s, 0},          // every earlier amount is replaced
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        const Money left = entry->distribute(Money::fromDouble(c.amount));
        EXPECT_EQ(left, Money::fromDouble(c.left));
        QStringList shares;
        for (int i = 0; i < entry->rows().rowCount(); ++i) {
            shares << QString::number(entry->rows().value(i, u"YeniTutar"_s).toDouble());
        }
        EXPECT_EQ(shares.join(u'|'), c.rows);
    }
}

TEST_P(Collection, WorkedExampleSettlesOldestLinesFirstAtTheCollectionsPrice) {
    workedExampleLines();
    const QString before101 = restorable(first), before102 = restorable(second), before103 = line(third);
    startCollection();
    EXPECT_EQ(analysis(), u"Y1|53|530|0|0"_s);
    setAmount(u"Y1"_s, 250);
    EXPECT_EQ(entry->rows().field(u"YeniMiktar"_s).toDouble(), 25);
    session.slipHeaders().setField(u"BelgeNo"_s, u"T-1"_s);
    const CollectionResult saved = entry->save();
    EXPECT_EQ(saved.total, Money::fromWhole(250));
    EXPECT_EQ(saved.collectionLines, 1);
    EXPECT_EQ(saved.settledLines, 2);
    const QString id = QString::number(saved.id);

    const QString vat200 = slips::lineVat(Money::fromWhole(200), 18).toString();
    const QString vat160 = slips::lineVat(Money::fromWhole(160), 18).toString();
    const QString vat240 = slips::lineVat(Money::fromWhole(240), 18).toString();
    EXPECT_EQ(line(first), u"20|20|5|8|200|%1|8|%2|160|%3|THForm1"_s.arg(vat200, vat160, id));
    EXPECT_EQ(line(second), u"30|10|0|8|300|%1|8|%1|240|%2|THForm1"_s.arg(vat240, id));
    EXPECT_EQ(line(third), before103);
    EXPECT_EQ(rows(u"SELECT ModiInf FROM TBLHarDetay WHERE Id=:id"_s, {{u"id"_s, first}}),
              store().user() + u" 07.03.2018 10:00:00"_s);

    // One undo row per changed line, each after its line's update.
    EXPECT_EQ(rows(u"SELECT RefId, KaynakId, KaynakAdi, UndoTable, StkBFiyatE, StkBFiyatY, StkBKdvTutarE, "
                   u"StkBKdvTutarY, StkTutarE, StokTutarY, StkKMiktarE, StkKMiktarY, OncekMikE, OncekMikY, "
                   u"KaynakIdE, KaynakIdY FROM UndoTBL ORDER BY Id"_s),
              u"%1|%2|THForm|TBLHarDetay|8|10|%3|%4|160|200|5|20|5|15|0|%2\n"
              u"%5|%2|THForm|TBLHarDetay|8|10|%6|%7|240|300|0|10|0|30|0|%2"_s.arg(
                  QString::number(first), id, vat160, vat200, QString::number(second), vat240,
                  slips::lineVat(Money::fromWhole(300), 18).toString()));

    // The collection's header, its line and its credit.
    EXPECT_EQ(
        rows(u"SELECT IslemTuru, CariKod, Toplam, Alacak, BelgeNo, ModiInf FROM TBLHareket WHERE Id=:id"_s,
             {{u"id"_s, saved.id}}),
        u"Tahsilat|100|250|250|T-1|∅"_s);
    EXPECT_EQ(
        rows(
            u"SELECT StokKod, StokAdi, StokGiren, StokCikan, StokMiktar, StokBirim, StokBKdv, StokBFiyat, "
            u"StokBKdvTutar, StokBTutar, IslemTuru, StokGrup, Grup, CreaInf FROM TBLHarDetay WHERE RefId=:id"_s,
            {{u"id"_s, saved.id}}),
        u"Y1|Yağ|0|0|25|LT|18|10|0|250|Tahsilat|AKARYAKIT|G1|%1 2018-3-7 10:00:00"_s.arg(store().user()));
    EXPECT_EQ(rows(u"SELECT IslemTuru, CariKod, Aciklama, Borc, Alacak, Tipi, KaynakAdi, BelgeNo, Grup FROM "
                   u"TBLHesap WHERE KaynakId=:id"_s,
                   {{u"id"_s, saved.id}}),
              u"Tahsilat İşlem|100|%1 Nolu Alış Fişi|0|250|A. Alacak|THForm1|T-1|G1"_s.arg(id));
    EXPECT_EQ(session.slipHeaders().field(u"Id"_s).toInt(), saved.id);
    EXPECT_EQ(session.slipHeaders().state(), db::Dataset::State::Browse);

    // The next analysis counts only what is still open: 28 at 10.
    entry->finish();
    startCollection();
    EXPECT_EQ(analysis(), u"Y1|28|280|0|0"_s);
    entry->finish();

    // Reversing it gives every changed line back what it had.
    selectSlip(saved.id);
    SlipDeletion::remove(db(), slips::SlipEntry::headerRow(session.slipHeaders()));
    EXPECT_EQ(restorable(first), before101);
    EXPECT_EQ(restorable(second), before102);
    EXPECT_EQ(line(third), before103);
    EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM TBLHarDetay WHERE RefId=:id"_s, {{u"id"_s, saved.id}}), 0);
    EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM TBLHesap WHERE KaynakId=:id AND KaynakAdi='THForm1'"_s,
                        {{u"id"_s, saved.id}}),
              0);
}

TEST_P(Collection, OnlyTheNewestCollectionCanBeReversed) {
    workedExampleLines();
    const QString thirdBefore = restorable(third);
    startCollection();
    setAmount(u"Y1"_s, 250); // 15 of the first line, 10 of the second
    const int older = entry->save().id;
    const QString firstAfterOlder = restorable(first), secondAfterOlder = restorable(second);
    entry->finish();

    // The rest: the partly settled line comes first, then the third.
    startCollection();
    EXPECT_EQ(analysis(), u"Y1|28|280|0|0"_s);
    setAmount(u"Y1"_s, 280);
    const int newer = entry->save().id;
    EXPECT_EQ(
        rows(
            u"SELECT StokKMiktar, OncekiMiktar, KaynakId FROM TBLHarDetay WHERE Id IN (:a, :b) ORDER BY Id"_s,
            {{u"a"_s, second}, {u"b"_s, third}}),
        u"30|10|%1\n8|0|%1"_s.arg(newer));
    EXPECT_EQ(rows(u"SELECT KaynakIdE, OncekMikE, OncekMikY FROM UndoTBL WHERE KaynakId=:id ORDER BY Id"_s,
                   {{u"id"_s, newer}}),
              u"%1|10|20\n0|0|8"_s.arg(older));
    EXPECT_TRUE(rows(u"SELECT ModiInf FROM TBLHareket WHERE Id=:id"_s, {{u"id"_s, older}})
                    .startsWith(u"Silinemez:"_s));
    EXPECT_EQ(rows(u"SELECT ModiInf FROM TBLHareket WHERE Id=:id"_s, {{u"id"_s, newer}}), u"∅"_s);
    entry->finish();

    // The older one is refused, the newer one is reversed back to the state after the older.
    const QString before = allBooks();
    selectSlip(older);
    try {
        SlipDeletion::remove(db(), slips::SlipEntry::headerRow(session.slipHeaders()));
        ADD_FAILURE() << "an earlier collection was deleted";
    } catch (const SlipRefused& e) {
        EXPECT_EQ(e.reason(), SlipRefused::Reason::LockedCollection);
        EXPECT_EQ(e.message(), u"Bu işlem silinemez.\rGeçmişe ait Tahsilat işlemleri silinemez!"_s);
    }
    EXPECT_EQ(allBooks(), before);
    selectSlip(newer);
    SlipDeletion::remove(db(), slips::SlipEntry::headerRow(session.slipHeaders()));
    // The second line goes back to what the older collection left, its source cleared as the
    // reversal always does; the third is open again.
    EXPECT_EQ(restorable(first), firstAfterOlder);
    EXPECT_EQ(restorable(second),
              QString(secondAfterOlder).replace(u"|"_s + QString::number(older), u"|∅"_s));
    EXPECT_EQ(restorable(third), thirdBefore);
}

TEST_P(Collection, RefusalsStoreNothingAndKeepTheDistribution) {
    sell({{u"M1"_s, 10}, {u"B1"_s, 3}});
    struct Case {
        const char* name;
        std::function<void()> spoil;
        CollectionRefused::Reason reason;
        int row;
    };
    const Case cases[] = {
        {"nothing collected", [&] { entry->distribute(Money()); }, CollectionRefused::Reason::Empty, -1},
        {"a price of 0", [&] { setPrice(u"M1"_s, 0); }, CollectionRefused::Reason::NoPrice, 1},
        {"a negative amount", [&] { setAmount(u"B1"_s, -1); }, CollectionRefused::Reason::NegativeAmount, 0},
        {"more than is open", [&] { setAmount(u"M1"_s, 25.01); }, CollectionRefused::Reason::BeyondOpen, 1},
        {"more than is open at a lower price", [&] { setPrice(u"M1"_s, 2); },
         CollectionRefused::Reason::BeyondOpen, 1},
        {"another customer picked without an analysis",
         [&] { setCustomer(u"200"_s, u"Belediye"_s, u"KURUMSAL"_s, u"G2"_s); },
         CollectionRefused::Reason::CustomerChanged, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = allBooks();
        startCollection();
        entry->distribute(Money::fromWhole(34));
        c.spoil();
        const QString distribution = analysis();
        try {
            entry->save();
            ADD_FAILURE() << "saved";
        } catch (const CollectionRefused& e) {
            EXPECT_EQ(e.reason(), c.reason);
            EXPECT_EQ(e.row(), c.row);
        }
        EXPECT_EQ(allBooks(), before);
        EXPECT_EQ(analysis(), distribution);
        EXPECT_EQ(session.slipHeaders().state(), db::Dataset::State::Insert);
        entry->finish();
    }
    // The amount rounded to money may stand for a hair more than is open: that is no excess.
    setStockPrice(u"M1"_s, 2.3333);
    startCollection();
    setAmount(u"M1"_s, 23.333);
    EXPECT_NO_THROW(entry->save());
    EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM TBLHarDetay WHERE StokKod='M1' AND StokKMiktar=StokMiktar"_s),
              1);
}

TEST_P(Collection, AFailureAtAnyStatementLeavesTheBooksAsTheyWere) {
    workedExampleLines();
    // An earlier collection to mark, so that every kind of statement runs.
    startCollection();
    setAmount(u"Y1"_s, 100);
    entry->save();
    entry->finish();
    startCollection();
    setAmount(u"Y1"_s, 250);
    const QString before = allBooks();
    int failAt = 1;
    for (;; ++failAt) {
        int seen = 0;
        db().setStatementHook([&](const QString&) {
            if (++seen == failAt) {
                throw Error(u"test: statement %1 fails"_s.arg(failAt));
            }
        });
        try {
            entry->save();
            break;
        } catch (const Error& e) {
            EXPECT_FALSE(dynamic_cast<const CollectionRefused*>(&e)) << e.what();
            db().setStatementHook({});
            EXPECT_EQ(db().transactionDepth(), 0);
            ASSERT_EQ(allBooks(), before) << "failed at statement " << failAt;
            EXPECT_EQ(session.slipHeaders().state(), db::Dataset::State::Insert);
            EXPECT_EQ(entry->totalCollected(), Money::fromWhole(250));
        }
    }
    db().setStatementHook({});
    EXPECT_GT(failAt, 8);
    EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM TBLHarDetay WHERE StokKMiktar>StokMiktar"_s), 0);
    EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM UndoTBL"_s), 3); // one, then two
}

// A collection stored while reading the slip list again then fails is stored, and the next
// collection of the customer starts as any other: the list is whole again and the analysis
// shows what is open.
TEST_P(Collection, AFailureAfterTheCommitLeavesTheNextCollectionWorking) {
    workedExampleLines();
    startCollection();
    setAmount(u"Y1"_s, 100);
    int seen = 0;
    bool committed = false;
    db().setStatementHook([&](const QString& sql) {
        if (committed && ++seen == 1) {
            throw Error(u"test: the list cannot be read"_s);
        }
        committed = committed || sql.startsWith(u"COMMIT"_s, Qt::CaseInsensitive);
    });
    const int id = entry->save().id;
    db().setStatementHook({});
    EXPECT_GT(id, 0);
    EXPECT_EQ(seen, 1) << "the failure did not come after the commit";
    entry->finish();
    startCollection();
    EXPECT_EQ(analysis(), u"Y1|43|430|0|0"_s); // 53 open, 10 of them collected
}

TEST_P(Collection, AStoredCollectionIsShownReadOnly) {
    workedExampleLines();
    startCollection();
    setAmount(u"Y1"_s, 250);
    const int id = entry->save().id;
    entry->finish();
    selectSlip(id);
    entry->showStored();
    EXPECT_TRUE(entry->isShowingStored());
    EXPECT_TRUE(entry->rows().isReadOnly());
    EXPECT_EQ(analysis(), u"Y1|25|250|250|25"_s);
    entry->finish();
    EXPECT_FALSE(entry->isShowingStored());
}

TEST_P(Collection, TheCollectionSlipRecordsTheExcessAsStockThenTheCollection) {
    sell({{u"M1"_s, 10}}); // 25 open
    startCollection();
    session.slipHeaders().setField(u"BelgeNo"_s, u"B-9"_s);
    session.slipHeaders().setField(u"Aciklama"_s, u"fazla ödeme"_s);
    const Money left = entry->distribute(Money::fromWhole(55));
    EXPECT_EQ(left, Money::fromWhole(30));

    CollectionSlipEntry slip(session);
    slip.start(left);
    EXPECT_TRUE(slip.workingTable().startsWith(u"#VTHD"_s));
    EXPECT_EQ(slip.lines().rowCount(), 3);
    ASSERT_TRUE(slip.lines().locate(u"StokKod"_s, u"B1"_s));
    slip.putAmount();
    EXPECT_EQ(slip.lines().field(u"StokGiren"_s).toDouble(), 10);
    slip.lines().post();
    ASSERT_TRUE(slip.lines().locate(u"StokKod"_s, u"M1"_s));
    slip.lines().edit();
    slip.lines().setField(u"StokGiren"_s, 2.0); // a quantity typed: its amount follows
    slip.fieldTyped(u"StokGiren"_s);
    EXPECT_EQ(Money::fromVariant(slip.lines().field(u"StokBTutar"_s)), Money::fromWhole(5));
    EXPECT_EQ(slip.total(), Money::fromWhole(35));

    // A customer chosen meanwhile in another window does not matter: the header's counts.
    const CollectionSlipResult saved = slip.save(entry->request());
    ASSERT_TRUE(saved.collection.has_value());
    EXPECT_EQ(saved.slipTotal, Money::fromWhole(35));
    EXPECT_EQ(
        rows(u"SELECT IslemTuru, CariKod, Toplam, Alacak, BelgeNo, Aciklama FROM TBLHareket WHERE Id=:id"_s,
             {{u"id"_s, saved.slipId}}),
        u"Alış|100|35|35|B-9|fazla ödeme"_s);
    EXPECT_EQ(
        rows(u"SELECT StokKod, StokGiren, StokCikan, StokMiktar, StokBFiyat, StokBKdvTutar, StokBTutar, "
             u"IslemTuru, KaynakId, KaynakAdi FROM TBLHarDetay WHERE RefId=:id ORDER BY StokKod"_s,
             {{u"id"_s, saved.slipId}}),
        u"B1|10|0|10|3|0|30|Alış|%1|THForm2\nM1|2|0|2|2.5|0|5|Alış|%1|THForm2"_s.arg(saved.slipId));
    EXPECT_EQ(
        rows(u"SELECT IslemTuru, Aciklama, Borc, Alacak, Tipi, KaynakAdi FROM TBLHesap WHERE KaynakId=:id"_s,
             {{u"id"_s, saved.slipId}}),
        u"Tahsilat İşlem|%1 Nolu Alış Fişi|0|35|T. Alacak|THForm2"_s.arg(saved.slipId));
    const int collection = saved.collection->id;
    EXPECT_EQ(
        rows(u"SELECT IslemTuru, CariKod, Toplam, Alacak, BelgeNo, Aciklama FROM TBLHareket WHERE Id=:id"_s,
             {{u"id"_s, collection}}),
        u"Tahsilat|100|25|25|∅|∅"_s);
    EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM TBLHarDetay WHERE KaynakId=:id AND KaynakAdi='THForm1'"_s,
                        {{u"id"_s, collection}}),
              1);
    const QString table = slip.workingTable();
    slip.finish();
    EXPECT_FALSE(db().tempTableExists(table));
    entry->showSaved(collection);
    entry->finish();

    // The stock bought back counts against what the customer takes next.
    sell({{u"B1"_s, 12}});
    startCollection();
    EXPECT_EQ(analysis(), u"B1|2|6|0|0"_s);
}

TEST_P(Collection, TheCollectionSlipIsAllOrNothing) {
    sell({{u"M1"_s, 10}});
    startCollection();
    const Money left = entry->distribute(Money::fromWhole(40));
    CollectionSlipEntry slip(session);
    slip.start(left);
    ASSERT_TRUE(slip.lines().locate(u"StokKod"_s, u"Y1"_s));
    slip.putAmount();
    slip.lines().post();
    const QString before = allBooks();
    int failAt = 1;
    for (;; ++failAt) {
        int seen = 0;
        db().setStatementHook([&](const QString&) {
            if (++seen == failAt) {
                throw Error(u"test: statement %1 fails"_s.arg(failAt));
            }
        });
        try {
            slip.save(entry->request());
            break;
        } catch (const Error& e) {
            EXPECT_FALSE(dynamic_cast<const CollectionRefused*>(&e)) << e.what();
            db().setStatementHook({});
            EXPECT_EQ(db().transactionDepth(), 0);
            ASSERT_EQ(allBooks(), before) << "failed at statement " << failAt;
        }
    }
    db().setStatementHook({});
    EXPECT_GT(failAt, 8);
    EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM TBLHareket"_s), 3);

    // An amount on an item without a price cannot become a quantity.
    slip.finish();
    entry->finish();
    startCollection();
    setStockPrice(u"Y1"_s, 0);
    slip.start(Money::fromWhole(5));
    ASSERT_TRUE(slip.lines().locate(u"StokKod"_s, u"Y1"_s));
    slip.putAmount();
    slip.lines().post();
    EXPECT_EQ(refusal([&] { slip.save(entry->request()); }), CollectionRefused::Reason::NoPrice);
}
