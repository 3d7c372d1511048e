#pragma once
// What the stock card's commands do to the database, apart from the window: saving an item with
// the day's prices, the check before deleting one, and pointing the price history at an item.
// Works on the session's stock dataset (qStkDB1) and its connection.
#include <QString>
#include <QVariant>

namespace kalvo {
class Session;
namespace db {
class Dataset;
class PendingRow;
} // namespace db
} // namespace kalvo

namespace kalvo::cards {

class StockCard {
public:
    static const QString kUsedOnSlips;    // refusal shown for an item on a slip line
    static const QString kDeleteQuestion; // asked before deleting (caption "Dikkat")
    static const QString kPriceHistorySql;
    static const QString kEmptyCode;     // "Stok Kodu boş olamaz!"
    static const QString kDuplicateCode; // "%1": the code

    explicit StockCard(Session& session);

    // "Kaydet": refuses an empty code and a code another item has (compared as the database
    // compares text, blanks around it dropped) with their messages, leaving the row as typed.
    // Otherwise posts the stock dataset's current row (a merely browsed row too), replaces the
    // item's price row of today (session clock) with its sale and purchase prices, and writes
    // the item's name into every slip line of its code. One transaction: when any step fails
    // nothing is stored, the dataset shows the rows as stored and the row is back in insert or
    // edit with the typed values; the error is thrown on. True when saved.
    bool save();

    // True when another item holds the current item's code too (a company from before codes
    // were unique); such an item may be given a new code while it is edited.
    bool isCodeShared() const;

    // Slip lines (TBLHarDetay) that use this stock code.
    int slipLineCount(const QString& code) const;

    // "Sil": an item used on slip lines is refused with kUsedOnSlips; otherwise kDeleteQuestion
    // is asked and on Yes the current row goes. The check is made again under the item's row
    // lock in the delete's transaction (a sale saved while the question was open is refused
    // too). Price rows stay. True when the row was deleted.
    bool removeCurrent();

    // Points the price history dataset (StkFiyat1's ADOQuery1) at one code and opens it.
    static void openPriceHistory(db::Dataset& history, const QString& code);

private:
    // One attempt of save(): the transaction, with the typed row put back when it fails.
    void storeItem(const db::PendingRow& pending, const QVariant& ownId, const QString& typedCode);
    bool otherItemHas(const QString& code, const QVariant& ownId) const;

    Session& m_session;
};

} // namespace kalvo::cards
