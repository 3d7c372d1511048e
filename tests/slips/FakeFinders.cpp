/*
 * Fake customer and stock lookups that run the same prefix LIKE search as a real lookup, record
 * each call's arguments in calls, and store the outcome in last. A customer search with exactly
 * one match returns that row; otherwise it logs "shown" and returns the preset picked. A stock
 * search with several matches logs "shown" and takes row pickRow.
 */
#include "FakeFinders.h"

using namespace Qt::StringLiterals;

namespace kalvo::test {

AccountChoice FakeCustomerFinder::find(const QString& mode, const QString& column, const QString& text) {
    calls << u"%1 %2 %3"_s.arg(mode, column, text);
    // Litre mode admits litre and corporate accounts; any other mode admits only TL accounts.
    const QString types =
        mode == kLitre ? u"(CariTipi='LİTRE' OR CariTipi='KURUMSAL')"_s : u"CariTipi='TL'"_s;
    const db::ResultSet rs = m_c.select(
        u"SELECT CariKod, CariUnv, CariTipi, CariGrup1 FROM TBLCari WHERE %1 LIKE :t AND %2 ORDER BY CariUnv"_s
            .arg(column, types),
        {{u"t"_s, text + u'%'}});
    // Both no match and several matches count as the finder being shown, so both return picked.
    if (rs.rows.size() == 1) {
        last = {rs.rows[0][0].toString(), rs.rows[0][1].toString(), rs.rows[0][2].toString(),
                rs.rows[0][3].toString()};
    } else {
        calls << u"shown"_s;
        last = picked;
    }
    return last;
}

StockChoice FakeStockFinder::find(const QString& column, const QString& text) {
    calls << u"%1 %2"_s.arg(column, text);
    const db::ResultSet rs = m_c.select(
        u"SELECT StkKodu, StkAciklama, StkBirim, StkKdv, StkSatis FROM TBLStok WHERE %1 LIKE :t ORDER BY StkId"_s
            .arg(column),
        {{u"t"_s, text + u'%'}});
    if (rs.rows.size() > 1) {
        calls << u"shown"_s;
    }
    last = {};
    if (!rs.rows.isEmpty()) {
        // With several matches pickRow indexes the rows in StkId order; with one match row 0 is
        // taken.
        const auto& r = rs.rows[rs.rows.size() > 1 ? pickRow : 0];
        // A price that Money cannot read becomes zero Money instead of failing the lookup.
        last = {r[0].toString(), r[1].toString(), r[2].toString(), r[3].toInt(),
                Money::fromVariant(r[4]).value_or(Money())};
    }
    return last;
}

} // namespace kalvo::test
