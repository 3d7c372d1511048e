#pragma once
// What the stock card's commands do to the database, apart from the window: saving an item with
// the day's prices, the check before deleting one, and pointing the price history at an item.
// Works on the session's stock dataset (qStkDB1) and its connection.
#include <QString>

namespace kalvo {
class Session;
namespace db {
class Dataset;
}
} // namespace kalvo

namespace kalvo::cards {

class StockCard {
public:
    static const QString kUsedOnSlips;    // refusal shown for an item on a slip line
    static const QString kDeleteQuestion; // asked before deleting (caption "Dikkat")
    static const QString kPriceHistorySql;

    explicit StockCard(Session& session);

    // "Kaydet": posts the stock dataset's current row (a merely browsed row too), replaces the
    // item's price row of today (session clock) with its sale and purchase prices, and writes
    // the item's name into every slip line of its code. One transaction: when any step fails
    // nothing is stored, the dataset shows the rows as stored and the row is back in insert or
    // edit with the typed values; the error is thrown on. Nothing to do when there is no row.
    void save();

    // Slip lines (TBLHarDetay) that use this stock code.
    int slipLineCount(const QString& code) const;

    // "Sil": an item used on slip lines is refused with kUsedOnSlips; otherwise kDeleteQuestion
    // is asked and on Yes the current row goes. Price rows stay. True when the row was deleted.
    bool removeCurrent();

    // Points the price history dataset (StkFiyat1's ADOQuery1) at one code and opens it.
    static void openPriceHistory(db::Dataset& history, const QString& code);

private:
    Session& m_session;
};

} // namespace kalvo::cards
