// The four reports' statements on a small company, on both backends.
#include "base/Error.h"
#include "reports/AccountStatement.h"
#include "reports/AsgReport.h"
#include "reports/BalanceReport.h"
#include "reports/MovementReport.h"
#include "reports/ReportsFixture.h"
#include "reports/Selection.h"

#include <gtest/gtest.h>

namespace kalvo::test {
namespace {

using reports::Rows;

double money(const QVariant& v) {
    return Money::fromVariant(v).value_or(Money()).toDouble();
}

// ---------------------------------------------------------------------------------------------
// Account statement

class AccountStatementTest : public ReportsFixture {
protected:
    void SetUp() override {
        ReportsFixture::SetUp();
        if (!IsSkipped() && !HasFailure()) {
            addLedger();
        }
    }
    Rows run(reports::StatementOptions o) { return reports::AccountStatement::run(db(), o); }
};

TEST_P(AccountStatementTest, CarryForwardRowSumsEverythingBeforeThePeriodFirst) {
    reports::StatementOptions o;
    o.start = d(3, 1);
    o.end = d(3, 31);
    const Rows rows = run(o);
    ASSERT_GE(rows->rows.size(), 1);
    EXPECT_EQ(rows->columns.size(), 21);
    // Carried: 1000 debit, 250 credit of account 120 (money accounts only, "TL" being the default).
    EXPECT_EQ(rows->value(0, u"Id"_s).toInt(), 0);
    EXPECT_EQ(rows->value(0, u"Tarih"_s).toDateTime().date(), d(2, 28));
    EXPECT_EQ(rows->value(0, u"IslemTuru"_s).toString(), u"Devir"_s);
    EXPECT_EQ(rows->value(0, u"Tipi"_s).toString(), u"Devir"_s);
    for (const char* dash : {"CariKod", "CariUnv", "CariTipi", "Aciklama", "KaynakAdi", "Arac", "BelgeNo"}) {
        EXPECT_EQ(rows->value(0, QString::fromLatin1(dash)).toString(), u"-"_s) << dash;
    }
    for (const char* empty : {"Miktar", "Grup", "AsgId", "AsgAdiSoyadi"}) {
        EXPECT_TRUE(rows->value(0, QString::fromLatin1(empty)).toString().isEmpty()) << empty;
    }
    EXPECT_DOUBLE_EQ(money(rows->value(0, u"Borc"_s)), 1000);
    EXPECT_DOUBLE_EQ(money(rows->value(0, u"Alacak"_s)), 250);
    // Then March's money-account entries by date; the entry at 15:30 on the last day counts.
    QStringList dates;
    for (int r = 1; r < rows->rows.size(); ++r) {
        dates << rows->value(r, u"Tarih"_s).toDateTime().date().toString(u"MM-dd"_s);
    }
    EXPECT_EQ(dates, (QStringList{u"03-05"_s, u"03-07"_s, u"03-08"_s, u"03-09"_s, u"03-31"_s}));
}

TEST_P(AccountStatementTest, CarryForwardOnlyWhenSomethingCameBeforeAndAStartDateIsGiven) {
    reports::StatementOptions o;
    o.start = d(1, 1);
    o.end = d(12, 31);
    Rows rows = run(o);
    EXPECT_NE(rows->value(0, u"IslemTuru"_s).toString(), u"Devir"_s); // nothing before January
    EXPECT_EQ(rows->rows.size(), 8);

    o.start = {};
    rows = run(o); // no start date: every entry, no carry-forward row
    EXPECT_EQ(rows->rows.size(), 8);
    EXPECT_FALSE(column(*rows, u"IslemTuru"_s).contains(u"Devir"_s));

    o.start = d(3, 1);
    o.carryForward = false;
    rows = run(o);
    EXPECT_NE(rows->value(0, u"IslemTuru"_s).toString(), u"Devir"_s);
}

TEST_P(AccountStatementTest, ChoicesRestrictEntriesAndCarryForwardAlike) {
    struct Case {
        const char* name;
        std::function<void(reports::StatementOptions&)> set;
        double carriedDebit; // -1: no carry-forward row
        QSet<QString> codes;
        int rows;
    };
    const std::vector<Case> cases = {
        // The type list holds transaction types: they restrict by IslemTuru.
        {"kind", [](auto& o) { o.kind = u"Havale"_s; }, 0, {u"121"_s}, 1},
        {"asg", [](auto& o) { o.asg = u"Veli Demir"_s; }, 1000, {u"120"_s, u"121"_s}, 2},
        {"group", [](auto& o) { o.group = u"Toptan"_s; }, -1, {u"122"_s}, 1},
        {"title prefix", [](auto& o) { o.title = u"ah"_s; }, 1000, {u"120"_s}, 2},
        {"title inside", [](auto& o) { o.title = u"%o'kaya"_s; }, -1, {u"121"_s}, 2},
        {"wildcard", [](auto& o) { o.title = u"A_met"_s; }, 1000, {u"120"_s}, 2},
        {"every type",
         [](auto& o) { o.type = reports::kAll; },
         1000,
         {u"120"_s, u"121"_s, u"122"_s, u"130"_s, u"131"_s, u"132"_s, u"133"_s, u"999"_s},
         10},
        {"litre", [](auto& o) { o.type = u"LİTRE"_s; }, -1, {u"130"_s, u"132"_s, u"133"_s}, 3},
    };
    for (const Case& c : cases) {
        reports::StatementOptions o;
        o.start = d(3, 1);
        o.end = d(3, 31);
        c.set(o);
        const Rows rows = run(o);
        const bool carried = rows->rows.size() > 0 && rows->value(0, u"IslemTuru"_s).toString() == u"Devir"_s;
        if (c.carriedDebit < 0) {
            EXPECT_FALSE(carried) << c.name;
        } else {
            ASSERT_TRUE(carried) << c.name;
            EXPECT_DOUBLE_EQ(money(rows->value(0, u"Borc"_s)), c.carriedDebit) << c.name;
        }
        QSet<QString> codes = column(*rows, u"CariKod"_s);
        codes.remove(u"-"_s);
        EXPECT_EQ(codes, c.codes) << c.name;
        EXPECT_EQ(rows->rows.size() - (carried ? 1 : 0), c.rows) << c.name;
    }
}

// Read by key as it prints, a few rows at a time, the statement gives the rows it gives read
// whole, the carry-forward row first, whatever the chunk and however often it starts again; and
// it tells the same single account, or none.
TEST_P(AccountStatementTest, CursorGivesTheRowsReadWholeChunkByChunk) {
    // Two more entries at one moment: the key's second half (Id) orders them.
    addEntry({u"120"_s, d(3, 8), u"Borç"_s, 5, 0});
    addEntry({u"120"_s, d(3, 8), u"Borç"_s, 6, 0});
    const std::vector<std::function<void(reports::StatementOptions&)>> cases = {
        [](auto& o) {
            o.start = d(3, 1);
            o.end = d(3, 31);
        },
        [](auto& o) { o.type = reports::kAll; },
        [](auto& o) {
            o.start = d(3, 1);
            o.type = reports::kAll;
        },
        [](auto& o) {
            o.start = d(3, 1);
            o.title = u"ah"_s;
        },
        [](auto& o) { o.title = u"yok böyle biri"_s; },
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        reports::StatementOptions o;
        cases[i](o);
        const Rows whole = run(o);
        for (int chunk : {1, 2, 1000}) {
            SCOPED_TRACE(chunk);
            reports::StatementCursor cursor(db(), o, chunk);
            for (int pass = 0; pass < 2; ++pass) {
                QVector<QVector<QVariant>> read;
                for (cursor.first(); !cursor.eof(); cursor.next()) {
                    QVector<QVariant> row;
                    for (int f = 0; f < cursor.fieldNames().size(); ++f) {
                        row << cursor.value(f);
                    }
                    read << row;
                }
                EXPECT_EQ(cursor.fieldNames(), whole->columns);
                EXPECT_EQ(read, whole->rows);
            }
            EXPECT_EQ(cursor.singleAccount(), reports::singleAccount(*whole));

            // A pass that wants a few columns reads those (and the key), the rest null.
            cursor.setWantedFields(QStringList{u"borc"_s, u"Yok; DROP"_s});
            int r = 0;
            for (cursor.first(); !cursor.eof(); cursor.next(), ++r) {
                ASSERT_LT(r, whole->rows.size());
                for (int f = 0; f < whole->columns.size(); ++f) {
                    const bool read = QStringList{u"Id"_s, u"Tarih"_s, u"Borc"_s}.contains(whole->columns[f]);
                    EXPECT_EQ(cursor.value(f), read ? whole->rows[r][f] : QVariant())
                        << whole->columns[f].toStdString();
                }
            }
            EXPECT_EQ(r, whole->rows.size());
            cursor.setWantedFields(std::nullopt);

            // Read twice as a streamed report reads it: the first reading, of one column, reads
            // those the second needs too and keeps the rows; the second is given them from
            // memory, each value of its own type, unless the rows are past the bound.
            const QStringList second{u"Borc"_s, u"CariUnv"_s, u"IslemTuru"_s};
            const QStringList keyAndSecond = QStringList{u"Id"_s, u"Tarih"_s} + second;
            for (const qint64 bound : {reports::StatementCursor::MaxKeptBytes, qint64(1)}) {
                SCOPED_TRACE(bound);
                reports::StatementCursor twice(db(), o, chunk, bound);
                twice.setReadAgain(second);
                twice.setWantedFields(QStringList{u"Borc"_s});
                int rows = 0;
                for (twice.first(); !twice.eof(); twice.next()) {
                    EXPECT_FALSE(twice.replaying());
                    ++rows;
                }
                EXPECT_EQ(rows, whole->rows.size());
                twice.setWantedFields(std::nullopt);
                twice.setWantedFields(second);
                r = 0;
                for (twice.first(); !twice.eof(); twice.next(), ++r) {
                    ASSERT_LT(r, whole->rows.size());
                    EXPECT_EQ(twice.replaying(), bound > 1);
                    for (const QString& column : keyAndSecond) {
                        const QVariant want = whole->rows[r][whole->columnIndex(column)];
                        const QVariant got = twice.value(column);
                        EXPECT_TRUE(got == want && got.typeId() == want.typeId() &&
                                    got.isNull() == want.isNull())
                            << column.toStdString() << " row " << r;
                    }
                    EXPECT_EQ(twice.value(u"KdvTutar"_s), QVariant()) << "not read by either";
                }
                EXPECT_EQ(r, whole->rows.size());
                // Once both readings are over, the rows are read from the database again.
                twice.setWantedFields(std::nullopt);
                twice.setReadAgain(std::nullopt);
                r = 0;
                for (twice.first(); !twice.eof(); twice.next(), ++r) {
                    EXPECT_FALSE(twice.replaying());
                }
                EXPECT_EQ(r, whole->rows.size());
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Debit/credit balances

class BalanceReportTest : public ReportsFixture {
protected:
    void SetUp() override {
        ReportsFixture::SetUp();
        if (!IsSkipped() && !HasFailure()) {
            addLedger();
            addLines();
        }
    }
    reports::BalanceResult run(reports::BalanceOptions o) { return reports::BalanceReport::run(db(), o); }
    // CariKod → {TBorc, TAlacak, TBakiye}
    static QMap<QString, QVector<double>> byCode(const db::ResultSet& rs) {
        QMap<QString, QVector<double>> m;
        for (int r = 0; r < rs.rows.size(); ++r) {
            m[rs.value(r, u"CariKod"_s).toString()] = {money(rs.value(r, u"TBorc"_s)),
                                                       money(rs.value(r, u"TAlacak"_s)),
                                                       money(rs.value(r, u"TBakiye"_s))};
        }
        return m;
    }
};

TEST_P(BalanceReportTest, LitreAndCorporateAccountsAreValuedByOpenQuantityAtTodaysPrice) {
    const auto all = byCode(*run({}).accounts);
    // Money accounts keep their ledger totals.
    EXPECT_EQ(all.value(u"120"_s), (QVector<double>{1377.1, 350.2, 1026.9}));
    EXPECT_EQ(all.value(u"122"_s), (QVector<double>{0, 800, -800}));
    // 80 MOT at 40.5 and 10 BEN at 45, whatever the ledger says (5000).
    EXPECT_EQ(all.value(u"130"_s), (QVector<double>{3690, 0, 3690}));
    // 5 YAG at 0.01 and one MOT at 40.5.
    EXPECT_EQ(all.value(u"131"_s), (QVector<double>{40.55, 0, 40.55}));
    // More bought than sold: a negative credit.
    EXPECT_EQ(all.value(u"133"_s), (QVector<double>{0, -405, -405}));
    // Worth exactly 0: not a debtor nor listed under both, but a creditor below 0.01.
    EXPECT_FALSE(all.contains(u"132"_s));
    // No ledger entry: never listed, whatever its lines; nor the entries of a deleted account.
    EXPECT_FALSE(all.contains(u"134"_s));
    EXPECT_FALSE(all.contains(u"999"_s));
    // Ordered by title.
    EXPECT_EQ(columnList(*run({}).accounts, u"CariUnv"_s).first(), u"Ahmet Yılmaz"_s);
}

TEST_P(BalanceReportTest, IslemChoosesDebtorsCreditorsOrBoth) {
    const std::vector<std::pair<QString, QSet<QString>>> cases = {
        {u"Borç/Alacak"_s, {u"120"_s, u"121"_s, u"122"_s, u"130"_s, u"131"_s, u"133"_s}},
        {u"Borç"_s, {u"120"_s, u"121"_s, u"130"_s, u"131"_s}},
        {u"Alacak"_s, {u"122"_s, u"132"_s, u"133"_s}},
    };
    for (const auto& [islem, codes] : cases) {
        reports::BalanceOptions o;
        o.islem = islem;
        EXPECT_EQ(column(*run(o).accounts, u"CariKod"_s), codes) << islem.toStdString();
    }
    reports::BalanceOptions o;
    o.islem = u"Hepsi"_s;
    EXPECT_THROW(run(o), kalvo::Error);
}

TEST_P(BalanceReportTest, TitleGroupAndTypeChooseAccounts) {
    reports::BalanceOptions o;
    o.type = u"LİTRE"_s; // LIKE 'LİTRE%': corporate accounts are left out
    EXPECT_EQ(column(*run(o).accounts, u"CariKod"_s), (QSet<QString>{u"130"_s, u"133"_s}));
    o = {};
    o.group = u"Müşteri"_s;
    o.title = u"%KAYA"_s;
    EXPECT_EQ(column(*run(o).accounts, u"CariKod"_s), (QSet<QString>{u"121"_s}));
}

TEST_P(BalanceReportTest, SetBasedValuationEqualsTheAccountAtATimeForm) {
    // More lines at awkward prices and quantities, so that rounding would show.
    addStock(u"LPG"_s, u"Otogaz"_s, 21.3333);
    addLine(u"130"_s, u"Satış"_s, d(3, 14), u"LPG"_s, 3.333, 1.111, 71.1);
    addLine(u"131"_s, u"Satış"_s, d(3, 14), u"LPG"_s, 0.7, 0.1, 14.9);
    addLine(u"133"_s, u"Satış"_s, d(3, 14), u"LPG"_s, 1e-3, 0, 0.02);
    addLine(u"130"_s, u"Satış"_s, d(3, 15), u"YOK"_s, 4, 0, 10); // an item without a card
    reports::BalanceOptions o;
    o.islem = u"Borç/Alacak"_s;
    const auto all = byCode(*run(o).accounts);
    for (const QString& code : {u"130"_s, u"131"_s, u"133"_s}) {
        EXPECT_DOUBLE_EQ(all.value(code).value(2), reports::BalanceReport::openValue(db(), code).toDouble())
            << code.toStdString();
    }
}

TEST_P(BalanceReportTest, DetailedFormGivesEachValuedAccountItsOpenItems) {
    reports::BalanceOptions o;
    o.detailed = true;
    const reports::BalanceResult r = run(o);
    ASSERT_TRUE(r.items.contains(u"130"_s));
    const db::ResultSet& items = *r.items.value(u"130"_s);
    EXPECT_EQ(items.columns, reports::BalanceResult::itemColumns());
    EXPECT_EQ(columnList(items, u"StokKod"_s), (QStringList{u"BEN"_s, u"MOT"_s})); // by value
    EXPECT_DOUBLE_EQ(items.value(1, u"Miktar"_s).toDouble(), 80);
    EXPECT_DOUBLE_EQ(items.value(1, u"Tutar"_s).toDouble(), 3240);
    EXPECT_FALSE(r.items.contains(u"120"_s)); // money accounts print an empty detail
    EXPECT_TRUE(run({}).items.isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Purchase/sale movements

class MovementReportTest : public ReportsFixture {
protected:
    void SetUp() override {
        ReportsFixture::SetUp();
        if (!IsSkipped() && !HasFailure()) {
            addLedger();
            addLines();
            // Manual entries of a litre account; a slip's own entry is there as its lines.
            addEntry({u"130"_s, d(3, 21), u"Cari Borç"_s, 15, 0});
            addEntry({u"130"_s, d(3, 22), u"Cari Alacak"_s, 0, 16});
            addEntry({u"130"_s, d(3, 23), u"C/H Tahsil"_s, 0, 17});
        }
    }
    reports::MovementResult run(reports::MovementOptions o) { return reports::MovementReport::run(db(), o); }
    // "IslemTuru/Tipi" of each movement row.
    static QStringList kinds(const db::ResultSet& rs) {
        QStringList k;
        for (int r = 0; r < rs.rows.size(); ++r) {
            k << rs.value(r, u"IslemTuru"_s).toString() + u'/' + rs.value(r, u"Tipi"_s).toString();
        }
        return k;
    }
};

TEST_P(MovementReportTest, KindKeepsItsLinesAndManualEntries) {
    const std::vector<std::pair<QString, QStringList>> cases = {
        {reports::kAll,
         {u"Satış/"_s, u"Alış/"_s, u"Satış/"_s, u"Nakit/Cari Borç"_s, u"Satış/"_s, u"Tahsilat/"_s,
          u"Nakit/Cari Borç"_s, u"Nakit/Cari Alacak"_s, u"Nakit/C/H Tahsil"_s}},
        {u"Satış"_s, {u"Satış/"_s, u"Satış/"_s, u"Nakit/Cari Borç"_s, u"Satış/"_s, u"Nakit/Cari Borç"_s}},
        {u"Alış"_s, {u"Alış/"_s, u"Nakit/Cari Alacak"_s, u"Nakit/C/H Tahsil"_s}},
        {u"Tahsilat"_s, {u"Tahsilat/"_s, u"Nakit/Cari Alacak"_s, u"Nakit/C/H Tahsil"_s}},
    };
    for (const auto& [kind, expected] : cases) {
        reports::MovementOptions o;
        o.kind = kind;
        o.start = d(3, 1);
        o.end = d(3, 31);
        EXPECT_EQ(kinds(*run(o).movements).join(u','), expected.join(u',')) << kind.toStdString();
    }
}

TEST_P(MovementReportTest, SalesAreDebitsAndPurchasesCredits) {
    reports::MovementOptions o;
    o.type = reports::kAll;
    const reports::MovementResult result = run(o);
    const db::ResultSet& m = *result.movements;
    EXPECT_EQ(m.columns.size(), 21);
    for (int r = 0; r < m.rows.size(); ++r) {
        const QString kind = m.value(r, u"IslemTuru"_s).toString();
        if (kind == u"Satış"_s) {
            EXPECT_GT(money(m.value(r, u"Borc"_s)), 0);
            EXPECT_EQ(money(m.value(r, u"Alacak"_s)), 0);
        } else if (kind == u"Alış"_s || kind == u"Tahsilat"_s) {
            EXPECT_EQ(money(m.value(r, u"Borc"_s)), 0);
            EXPECT_GT(money(m.value(r, u"Alacak"_s)), 0);
        }
    }
    // Every type: the money accounts' manual entries too, but never a slip's own entry.
    EXPECT_TRUE(column(m, u"CariKod"_s).contains(u"120"_s));
    EXPECT_FALSE(column(m, u"Tipi"_s).contains(u"S. Borç"_s));
}

TEST_P(MovementReportTest, QuantityListsLeaveOutItemsWorthUpToFiveKurus) {
    reports::MovementOptions o;
    o.type = reports::kAll;
    o.start = d(3, 1);
    o.end = d(3, 31);
    const reports::MovementResult r = run(o);
    // Before March: 80 MOT open of account 130.
    ASSERT_EQ(r.carried->rows.size(), 1);
    EXPECT_EQ(r.carried->value(0, u"StokKod"_s).toString(), u"MOT"_s);
    EXPECT_DOUBLE_EQ(r.carried->value(0, u"Miktar"_s).toDouble(), 80);
    EXPECT_DOUBLE_EQ(r.carried->value(0, u"KMiktar"_s).toDouble(), 20);
    EXPECT_DOUBLE_EQ(r.carried->value(0, u"Tutar"_s).toDouble(), 3240);
    EXPECT_EQ(r.carried->columns, reports::MovementReport::quantityColumns());
    // March: MOT 1 (131) + 0 (132) - 10 (133) + 1 (134) = -8 stays although negative; BEN 10;
    // YAG worth exactly 0.05 is left out.
    EXPECT_EQ(columnList(*r.period, u"StokKod"_s), (QStringList{u"MOT"_s, u"BEN"_s}));
    EXPECT_DOUBLE_EQ(r.period->value(0, u"Tutar"_s).toDouble(), -324);
    EXPECT_EQ(r.period->value(0, u"YeniMiktar"_s).toDouble(), 0);

    // One more YAG makes it 0.06: listed.
    addLine(u"131"_s, u"Satış"_s, d(3, 14), u"YAG"_s, 1, 0, 0.01);
    EXPECT_TRUE(column(*run(o).period, u"StokKod"_s).contains(u"YAG"_s));
}

TEST_P(MovementReportTest, StartDateAndTypeDecideTheCarryForward) {
    reports::MovementOptions o; // "LİTRE" at first: corporate account 131 is left out
    const reports::MovementResult noStart = run(o);
    EXPECT_TRUE(noStart.carried->rows.isEmpty());
    EXPECT_FALSE(column(*noStart.movements, u"CariKod"_s).contains(u"131"_s));
    EXPECT_FALSE(column(*noStart.movements, u"CariKod"_s).contains(u"120"_s));
    // No period: every line's open quantity, the February sale's too.
    EXPECT_EQ(column(*noStart.period, u"StokKod"_s), (QSet<QString>{u"MOT"_s, u"BEN"_s}));

    o.start = d(3, 1);
    o.end = d(3, 31);
    // Both quantity lists are the accounts' open quantities, whatever kind of movement is
    // listed: the carry-forward and the period's list always side by side on one basis.
    const reports::MovementResult all = run(o);
    ASSERT_EQ(all.carried->rows.size(), 1);
    for (const QString& kind : reports::MovementReport::kKinds) {
        SCOPED_TRACE(kind.toStdString());
        o.kind = kind;
        const reports::MovementResult r = run(o);
        EXPECT_EQ(columnList(*r.carried, u"StokKod"_s), columnList(*all.carried, u"StokKod"_s));
        EXPECT_EQ(columnList(*r.carried, u"Miktar"_s), columnList(*all.carried, u"Miktar"_s));
        EXPECT_EQ(columnList(*r.period, u"StokKod"_s), columnList(*all.period, u"StokKod"_s));
        EXPECT_EQ(columnList(*r.period, u"Miktar"_s), columnList(*all.period, u"Miktar"_s));
    }
}

// ---------------------------------------------------------------------------------------------
// ASG report

class AsgReportTest : public ReportsFixture {
protected:
    void SetUp() override {
        ReportsFixture::SetUp();
        if (!IsSkipped() && !HasFailure()) {
            addLedger();
        }
    }
    Rows run(reports::AsgOptions o) { return reports::AsgReport::accounts(db(), o); }
};

TEST_P(AsgReportTest, ListsAccountsOwingOverTheChosenEntries) {
    reports::AsgOptions o;
    o.type = reports::kAll;
    // Every entry: creditors (122, 133) and 0.01 or less are not listed; the deleted account's
    // entries make a row of their own with empty account fields.
    Rows rows = run(o);
    EXPECT_EQ(column(*rows, u"HesapKod"_s),
              (QSet<QString>{u"120"_s, u"121"_s, u"130"_s, u"131"_s, u"132"_s, u"999"_s}));
    for (int r = 0; r < rows->rows.size(); ++r) {
        if (rows->value(r, u"HesapKod"_s).toString() == u"999"_s) {
            EXPECT_TRUE(rows->value(r, u"CariKod"_s).isNull());
            EXPECT_DOUBLE_EQ(money(rows->value(r, u"TBakiye"_s)), 12);
        }
    }

    // A period counts only its own entries; earlier ones do not.
    o.start = d(3, 1);
    o.end = d(3, 31);
    o.type = u"TL"_s;
    rows = run(o);
    EXPECT_EQ(column(*rows, u"CariKod"_s), (QSet<QString>{u"120"_s, u"121"_s}));
    EXPECT_DOUBLE_EQ(money(rows->value(0, u"TBakiye"_s)), 199.9); // 300.1 - 100.2

    // One ASG person: only the entries credited to them; 121's 0.01 of Zeki Can is not enough.
    o.asg = u"Zeki Can"_s;
    EXPECT_TRUE(run(o)->rows.isEmpty());
    o.asg = u"Veli Demir"_s;
    rows = run(o);
    EXPECT_EQ(columnList(*rows, u"CariKod"_s), (QStringList{u"120"_s, u"121"_s}));
    EXPECT_DOUBLE_EQ(money(rows->value(0, u"TBakiye"_s)), 300.1);
}

TEST_P(AsgReportTest, GroupChoosesAccountsButNotTheirEntries) {
    reports::AsgOptions o;
    o.group = u"Müşteri"_s;
    o.title = u"%yıl"_s;
    const Rows rows = run(o);
    ASSERT_EQ(columnList(*rows, u"CariKod"_s), (QStringList{u"120"_s}));
    EXPECT_EQ(rows->value(0, u"CariTel"_s).toString(), u"0212"_s);
    EXPECT_EQ(rows->columnIndex(u"CariGSM"_s), 3);
    const Rows entries = reports::AsgReport::entries(db(), o, u"120"_s);
    EXPECT_EQ(entries->rows.size(), 5); // every entry of the account, by date
    EXPECT_EQ(entries->value(0, u"Tarih"_s).toDateTime().date(), d(2, 10));
    o.start = d(3, 1);
    o.end = d(3, 31);
    o.asg = u"Veli Demir"_s;
    EXPECT_EQ(reports::AsgReport::entries(db(), o, u"120"_s)->rows.size(), 1);
}

KALVO_BOTH_BACKENDS(AccountStatementTest);
KALVO_BOTH_BACKENDS(BalanceReportTest);
KALVO_BOTH_BACKENDS(MovementReportTest);
KALVO_BOTH_BACKENDS(AsgReportTest);

} // namespace
} // namespace kalvo::test
