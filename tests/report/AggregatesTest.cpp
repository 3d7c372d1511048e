// Report sums add amounts exactly, as the database's own SUM does.
#include "ReportFixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace kalvo::report::test {

TEST(Aggregates, SumsOfAmountsAreExactAndQuantitiesStayClose) {
    Datasets data;
    std::vector<QVariantList> rows;
    for (int i = 0; i < 10000; ++i) {
        rows.push_back({0.1, i % 2 ? 0.123456 : 0.0});
    }
    data.add(u"ds"_s, {u"Tutar"_s, u"Miktar"_s}, rows);
    Template tpl;
    tpl.bands = {
        band(BandType::Data, u"Data1"_s, 0, {}, {}, u"ds"_s),
        band(BandType::Summary, u"Ozet"_s, 50,
             {text(u"S"_s, 0, 0, 900, 50, u"[SUM(ds.Tutar, Data1)] [AVG(ds.Tutar, Data1)]"_s),
              text(u"M"_s, 0, 0, 900, 50, u"[ROUND(SUM(ds.Miktar, Data1), 6)]"_s)}),
    };
    // A plain double sum shows 1000,00000000016 here.
    EXPECT_EQ(textList(render(tpl, data)), (QStringList{u"1000 0,1"_s, u"617,28"_s}));
}

} // namespace kalvo::report::test
