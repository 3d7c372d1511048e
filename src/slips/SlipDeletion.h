#pragma once
// Deleting a slip from the slip list, and undoing what a litre-account collection settled.
// One transaction: the slip's lines, its ledger entries and its header go together, or nothing
// changes. The customer's account and the header row are locked first (then the lines and the
// ledger entries, in the order every writer uses), and the header must still be what the list
// showed; a collection
// must still be the customer's newest (its ModiInf empty), checked under that lock, since
// another workstation may have saved a later collection meanwhile. A sale (or purchase) whose
// lines a collection settled is refused, naming the collections to reverse first; that check
// runs on the lines locked after the customer's account row and the header.
#include <QString>
#include <QVariantHash>

namespace kalvo::db {
class Connection;
}

namespace kalvo::slips {

class SlipDeletion {
public:
    // "Bu işlem silinemez.\rGeçmişe ait Tahsilat işlemleri silinemez!"
    static const QString kLockedCollection;

    // A collection whose ModiInf holds anything can no longer be deleted.
    static bool isLocked(const QString& slipType, const QString& modifiedStamp);

    // Deletes the slip whose header row the list showed as `shown` (every TBLHareket column by
    // its schema name, Id included). A collection first gives the sale lines it settled back
    // their previous values. Throws SlipRefused (deleted or changed meanwhile, a locked
    // collection, settled lines) with nothing deleted, or Error after rolling back.
    static void remove(db::Connection& c, const QVariantHash& shown);

    // Gives every sale line that collection `collectionId` settled back the collected quantity,
    // unit price, amount and VAT it had before, and clears its source (KaynakAdi stays). The
    // lines are locked in Id order first. Returns the number of lines restored. Runs inside the
    // caller's transaction when there is one (a savepoint), else in its own.
    static int reverseCollectionSettlements(db::Connection& c, int collectionId);

private:
    static void removeOnce(db::Connection& c, const QVariantHash& shown);
};

} // namespace kalvo::slips
