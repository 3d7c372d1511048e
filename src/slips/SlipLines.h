#pragma once
// A slip's lines while its window is open: the working line table, a temporary table with the
// columns of TBLHarDetay on the session's connection, and what a line's amount and VAT are.
//
//   const QString t = WorkingLines::prepareNew(c, SlipKindInfo::of(SlipKind::Sale)); // "#VTHD4821"
//   ... the window's line dataset reads and edits t ...
//   const auto lines = WorkingLines::read(c, t, kind); // the lines with a quantity
//   WorkingLines::drop(c, t);
#include "base/Money.h"
#include "slips/SlipKind.h"

#include <QString>
#include <QVector>
#include <optional>

namespace kalvo::db {
class Connection;
}

namespace kalvo::slips {

// The line amount: quantity × unit price in floating point, rounded once to money. An empty
// quantity or price counts as 0; nothing when the product is out of money's range.
std::optional<Money> lineAmount(std::optional<double> quantity, Money price);
// The VAT contained in a VAT-inclusive amount: A − A ÷ (rate + 100) × 100, computed in that
// order in floating point and rounded once (rate 18, amount 118: 18). 0 for a rate of −100.
Money lineVat(Money amount, int rate);

// One line of the working line table as the save reads it.
struct SlipLine {
    int id = 0;             // the working line's Id (a stored line keeps its own)
    int position = 0;       // 1-based place in the window's list (Id order); see placed()
    QString code;           // StokKod
    QString name;           // StokAdi
    QString unit;           // StokBirim
    QString group;          // Grup: the line's own group, stored as StokGrup
    double quantityIn = 0;  // StokGiren, 0 when empty
    double quantityOut = 0; // StokCikan, 0 when empty
    int vatRate = 0;        // StokBKdv
    Money price;            // StokBFiyat

    double quantity(const SlipKindInfo& kind) const {
        return kind.kind == SlipKind::Purchase ? quantityIn : quantityOut;
    }
    // How messages name the line: "{position}. satır ({code} {name})".
    QString label() const;
};

class WorkingLines {
public:
    // A name "{prefix}{n}" with n drawn from 0 to below - 1 that no table of the connection
    // uses now (a name in use is drawn again). Throws Error when none is free after many draws.
    static QString drawName(db::Connection& c, const QString& prefix, int below);

    // A new slip: the table holds one line per stock item (code, name, unit, VAT rate, sale
    // price and stock group), everything else empty. Returns its name ("#VTHDi…" or "#VTHD…").
    static QString prepareNew(db::Connection& c, const SlipKindInfo& kind);
    // A stored slip of any kind: the table holds a copy of its lines, with their own Ids.
    static QString copyStored(db::Connection& c, int slipId);
    // "DROP TABLE {T} "; a table that is gone already is no error.
    static void drop(db::Connection& c, const QString& table);

    // The lines whose quantity for this kind is not zero (negative ones included), in Id order.
    // Their positions are left 0: counting every line's place costs a read of the whole table
    // (10,000 lines on a new slip), which only a message naming a line needs.
    static QVector<SlipLine> read(db::Connection& c, const QString& table, const SlipKindInfo& kind);
    // The line with its position counted over every line of the table, the empty ones too: for
    // a message that names it (label()).
    static SlipLine placed(db::Connection& c, const QString& table, const SlipLine& line);
    // The slip total the footer shows: the sum of the line amounts (lines without a quantity
    // add nothing), leaving out the line with Id `except` when given. Reads only the lines that
    // have a quantity, so 10,000 empty lines cost nothing.
    static Money total(db::Connection& c, const QString& table, const SlipKindInfo& kind, int except = 0);

    // The statement a slip window's line dataset opens on, for a table.
    static QString datasetSql(const QString& statement, const QString& table);
};

} // namespace kalvo::slips
