// The finders' searches apart from their windows, on both backends: which accounts each box and
// mode lists and in which order, wildcards and apostrophes in the typed text, the stock searches,
// and reading the chosen row.
#include "cards/FinderSearch.h"
#include "support/SessionBackendTest.h"

using namespace Qt::StringLiterals;
using namespace kalvo;
using kalvo::cards::CustomerSearch;
using kalvo::cards::StockSearch;

class FinderSearchOn : public kalvo::test::SessionBackendTest {
protected:
    void SetUp() override {
        SessionBackendTest::SetUp();
        // Returns before seeding when the base setup skipped this backend or already failed, so no
        // rows are inserted without a usable session.
        if (IsSkipped() || HasFailure()) {
            return;
        }
        // The codes and titles probe the search rules: "12" is itself a prefix of 120, 121 and
        // 125; titles carry an apostrophe, an underscore and a backslash; two titles start with a
        // dotless capital "I"; the types are TL, LİTRE and KURUMSAL, all in one group.
        const struct {
            const char *code, *title, *type;
        } rows[] = {
            {"120", "Zafer Petrol", "TL"},    {"121", "Ali'nin Yeri", "TL"},
            {"125", "Çiftçi Ahmet", "LİTRE"}, {"12", "Ilgaz Nakliyat", "KURUMSAL"},
            {"130", "Akın Tarım", "TL"},      {"1_5", "Alt_Çizgi", "TL"},
            {"140", "Ilık Su", "LİTRE"},      {"150", "Yol\\Depo", "TL"},
        };
        for (const auto& r : rows) {
            // Values go in as named parameters, so apostrophes and backslashes reach the table as
            // typed.
            db().exec(
                u"INSERT INTO TBLCari (CariKod, CariUnv, CariTipi, CariGrup1) VALUES (:k, :u, :t, 'Merkez')"_s,
                {{u"k"_s, QString::fromUtf8(r.code)},
                 {u"u"_s, QString::fromUtf8(r.title)},
                 {u"t"_s, QString::fromUtf8(r.type)}});
        }
    }
    // Searches into a fresh dataset and returns each row's CariKod in result order; when run
    // reports false it returns the single marker "(nothing ran)", so a refused search differs from
    // one that found nothing.
    QStringList found(CustomerSearch::Box box, const QString& mode, const QString& text) {
        db::Dataset results(db(), u"ADOQuery1"_s);
        if (!CustomerSearch::run(results, box, mode, text)) {
            return {u"(nothing ran)"_s};
        }
        QStringList codes;
        for (int r = 0; r < results.rowCount(); ++r) {
            codes << results.value(r, u"CariKod"_s).toString();
        }
        return codes;
    }
};
// Runs every test of this fixture once on each backend.
KALVO_BOTH_BACKENDS(FinderSearchOn);

TEST_P(FinderSearchOn, EachBoxAndModeListsItsAccountsByTitle) {
    using Box = CustomerSearch::Box;
    // Each case gives the box, the mode as typed, the text and the codes expected in order; Litre
    // mode lists both LİTRE and KURUMSAL accounts.
    const struct {
        Box box;
        QString mode, text;
        QStringList codes;
    } cases[] = {
        {Box::Code, u"TL"_s, u"12"_s, {u"121"_s, u"120"_s}},   // by title: Ali'nin, Zafer
        {Box::Code, u"Litre"_s, u"12"_s, {u"125"_s, u"12"_s}}, // Çiftçi before Ilgaz
        {Box::Code, u"TL"_s, QString(), {u"130"_s, u"121"_s, u"1_5"_s, u"150"_s, u"120"_s}},
        {Box::Title, u"TL"_s, u"a"_s, {u"130"_s, u"121"_s, u"1_5"_s}},
        {Box::Title, u"Litre"_s, u"ı"_s, {u"12"_s, u"140"_s}}, // "ı" finds "I…", not "İ…"
        {Box::Title, u"TL"_s, u"%petrol"_s, {u"120"_s}},       // a leading "%" searches inside
        {Box::Title, u"TL"_s, u"Al_"_s, {u"121"_s, u"1_5"_s}}, // "_" is any one letter
        {Box::Title, u"TL"_s, u"ali'"_s, {u"121"_s}},          // an apostrophe is a letter
        {Box::Title, u"TL"_s, u"yol\\"_s, {u"150"_s}},         // a backslash is a letter, even last
        {Box::Title, u"TL"_s, u"%\\d"_s, {u"150"_s}},
        {Box::Code, u"TL"_s, u"9"_s, {}},
        {Box::Code, u"tl"_s, u"12"_s, {u"(nothing ran)"_s}}, // the mode is compared exactly
        {Box::Title, QString(), u"a"_s, {u"(nothing ran)"_s}},
    };
    // The empty-text TL case lists all five TL accounts by title: Akın, Ali'nin, Alt_Çizgi,
    // Yol\Depo, Zafer.
    for (const auto& c : cases) {
        SCOPED_TRACE((c.mode + u" / "_s + c.text).toStdString());
        EXPECT_EQ(found(c.box, c.mode, c.text), c.codes);
    }
}

TEST_P(FinderSearchOn, TheChoiceIsTheCurrentRowOrNothing) {
    db::Dataset results(db(), u"ADOQuery1"_s);
    EXPECT_TRUE(CustomerSearch::choice(results).isEmpty()); // no search made yet
    ASSERT_TRUE(CustomerSearch::run(results, CustomerSearch::Box::Code, u"Litre"_s, u"125"_s));
    const AccountChoice c = CustomerSearch::choice(results);
    EXPECT_EQ(c.code, u"125"_s);
    EXPECT_EQ(c.title, u"Çiftçi Ahmet"_s);
    EXPECT_EQ(c.type, u"LİTRE"_s);
    EXPECT_EQ(c.group, u"Merkez"_s);
    // A search that matches nothing still runs and returns true; the choice then has empty fields.
    ASSERT_TRUE(CustomerSearch::run(results, CustomerSearch::Box::Code, u"Litre"_s, u"999"_s));
    EXPECT_TRUE(CustomerSearch::choice(results).isEmpty());
    EXPECT_EQ(CustomerSearch::choice(results).code, u""_s);
}

// The stock code search ignores case: "m" finds M1 and M2.
TEST_P(FinderSearchOn, StockSearchesByCodeOrName) {
    db().exec(u"INSERT INTO TBLStok (StkKodu, StkAciklama, StkBirim, StkKdv, StkSatis) VALUES "
              u"('M1', 'Motorin', 'LT', 18, 40.25), ('M2', 'Madeni Yağ', 'AD', 8, 120), "
              u"('B1', 'Benzin', 'LT', 18, 45.5)"_s);
    db::Dataset results(db(), u"qStkBul"_s);
    StockSearch::run(results, StockSearch::Box::Code, u"m"_s);
    EXPECT_EQ(results.rowCount(), 2);
    StockSearch::run(results, StockSearch::Box::Name, u"%yağ"_s);
    ASSERT_EQ(results.rowCount(), 1);
    const StockChoice s = StockSearch::choice(results);
    EXPECT_EQ(s.code, u"M2"_s);
    EXPECT_EQ(s.name, u"Madeni Yağ"_s);
    EXPECT_EQ(s.unit, u"AD"_s);
    EXPECT_EQ(s.vat, 8);
    EXPECT_EQ(s.salePrice, Money::fromWhole(120));
    StockSearch::run(results, StockSearch::Box::Name, u"Yok"_s);
    EXPECT_TRUE(StockSearch::choice(results).isEmpty());
}
