/*
 * Runs the searches of the customer and stock finders. statement() picks the SELECT for a box, and
 * for customers also for a mode. run() binds the typed text as pAra, makes the list read-only,
 * adds the search index's filter, and opens the list last. choice() reads the current row into an
 * AccountChoice or StockChoice. Customer results are sorted by title; stock results have no order.
 */
#include "cards/FinderSearch.h"

#include "db/Dataset.h"
#include "db/SearchIndex.h"
#include "db/TurkishText.h"

using namespace Qt::StringLiterals;

namespace kalvo::cards {

namespace {

// A list with no current row gives an empty text, without reading a field.
QString textOf(const db::Dataset& ds, const QString& field) {
    return ds.currentRow() < 0 ? QString(u""_s) : ds.field(field).toString();
}

db::Params pattern(const QString& text) {
    return {{u"pAra"_s, tr::typedPrefixPattern(text)}};
}

// The search index's candidates on top of the statement's own LIKE (db/SearchIndex.h).
void narrow(db::Dataset& results, const QString& table, const QString& column, const QString& text) {
    // candidates() fills params for the filter it returns, and setSqlFilter adds both to the
    // statement already set. So narrow must come after setSql and before open.
    db::Params params;
    const QString narrowed = db::SearchIndex::candidates(
        results.connection(), table, column, tr::typedPrefixPattern(text), u'\\', u"pAraN"_s, params);
    results.setSqlFilter(narrowed, params);
}

} // namespace

QString CustomerSearch::statement(Box box, const QString& mode) {
    QString types;
    if (mode == CustomerFinder::kMoney) {
        types = u"CariTipi='TL'"_s;
    } else if (mode == CustomerFinder::kLitre) {
        // In litre mode, the litre and corporate accounts are listed together.
        types = u"(CariTipi='LİTRE' OR CariTipi='KURUMSAL')"_s;
    } else {
        return {};
    }
    // For example, "AB" typed in the code box in money mode runs "... Where CariKod Like :pAra
    // ESCAPE '\' AND CariTipi='TL' Order By CariUnv".
    const QString column = box == Box::Code ? u"CariKod"_s : u"CariUnv"_s;
    return u"SELECT * FROM TBLCari Where %1 Like :pAra ESCAPE '\\' AND %2 Order By CariUnv "_s.arg(column,
                                                                                                   types);
}

bool CustomerSearch::run(db::Dataset& results, Box box, const QString& mode, const QString& text) {
    const QString sql = statement(box, mode);
    // Only a mode that matches neither constant gives an empty statement. Returning before setSql
    // leaves the list as it was.
    if (sql.isEmpty()) {
        return false;
    }
    results.setSql(sql, pattern(text));
    results.setReadOnly(true);
    narrow(results, u"TBLCari"_s, box == Box::Code ? u"CariKod"_s : u"CariUnv"_s, text);
    results.open();
    return true;
}

AccountChoice CustomerSearch::choice(const db::Dataset& results) {
    if (!results.isOpen() || results.currentRow() < 0) {
        return {};
    }
    return {textOf(results, u"CariKod"_s), textOf(results, u"CariUnv"_s), textOf(results, u"CariTipi"_s),
            textOf(results, u"CariGrup1"_s)};
}

QString StockSearch::statement(Box box) {
    return box == Box::Code ? u"Select * From TBLStok Where StkKodu Like :pAra ESCAPE '\\'"_s
                            : u"Select * From TBLStok Where StkAciklama Like :pAra ESCAPE '\\'"_s;
}

void StockSearch::run(db::Dataset& results, Box box, const QString& text) {
    results.setSql(statement(box), pattern(text));
    results.setReadOnly(true);
    narrow(results, u"TBLStok"_s, box == Box::Code ? u"StkKodu"_s : u"StkAciklama"_s, text);
    results.open();
}

StockChoice StockSearch::choice(const db::Dataset& results) {
    if (!results.isOpen() || results.currentRow() < 0) {
        return {};
    }
    StockChoice c;
    c.code = textOf(results, u"StkKodu"_s);
    c.name = textOf(results, u"StkAciklama"_s);
    c.unit = textOf(results, u"StkBirim"_s);
    c.vat = results.field(u"StkKdv"_s).toInt();
    // A StkSatis that Money cannot read gives a default Money instead of failing.
    c.salePrice = Money::fromVariant(results.field(u"StkSatis"_s)).value_or(Money());
    return c;
}

} // namespace kalvo::cards
