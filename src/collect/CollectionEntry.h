#pragma once
// A litre-account collection while its window (THForm1) is open, without the window. The header
// is the slip list's current row (the session's slip headers, qAlisSatis1); the analysis rows
// (qAnaliz1) are a temporary table "#VTTah{n}" on the session's connection, one row per item the
// customer has open, valued at the item's current sale price, smallest value first.
//
//   CollectionEntry entry(session);
//   // the slip list has inserted the header row (today, "Tahsilat", the creation stamp)
//   entry.analyse();                  // the header's CariKod
//   const Money rest = entry.distribute(Money::fromWhole(250));
//   entry.save();                     // one transaction; the header row shows the collection
//   entry.finish();                   // the analysis table is dropped
//
// A stored collection is shown with showStored(): its lines, read-only.
#include "base/Money.h"
#include "collect/CollectionSave.h"

#include <QObject>

namespace kalvo {
class Session;
namespace db {
class Dataset;
struct Table;
} // namespace db
} // namespace kalvo

namespace kalvo::collect {

class CollectionEntry : public QObject {
    Q_OBJECT
public:
    // The calculated quantity of a row: YeniTutar ÷ Satis (empty without a price).
    static const QString kQuantityField; // "YeniMiktar"
    // The shape of the analysis table.
    static const db::Table& analysisTable();

    explicit CollectionEntry(Session& session, QObject* parent = nullptr);
    ~CollectionEntry() override; // drops the tables still held

    db::Dataset& rows() const { return *m_rows; } // qAnaliz1
    db::Dataset& headers() const;

    // Analyses the header's customer (its CariKod): the open quantity of every item, its value
    // at the current price, and nothing collected yet. The previous analysis table is dropped.
    void analyse();
    const QString& analysisTableName() const { return m_table; }
    const QString& analysedCustomer() const { return m_customer; }
    bool isAnalysed() const { return !m_table.isEmpty(); }

    // "Tutar Hesapla": the amount over the rows in their order, each row's whole value while the
    // amount lasts (smallest first), one row in part, the rest 0. Returns what is left over.
    Money distribute(Money amount);

    // The sums the footer shows: the open value and the amount collected.
    Money totalValue() const;
    Money totalCollected() const;

    // "Kaydet": a pending row edit is stored, then the collection (saveCollection). On success
    // the header row is read again and stands on the collection. On a refusal or an error
    // nothing is stored and the window keeps its distribution; when the open lines changed
    // meanwhile the analysis is made again before the refusal is passed on.
    CollectionResult save();

    // The request save() would make, for the collection slip that saves it after its own slip.
    CollectionRequest request() const;
    // After a save made elsewhere (the collection slip's): the list shows the new collection.
    void showSaved(int id);

    // "Düzenle" on a stored collection (the list's current row): its lines, read-only.
    void showStored();
    bool isShowingStored() const { return !m_storedCopy.isEmpty(); }

    // Closing the window: the header's pending changes are cancelled, the tables dropped.
    void finish();

private:
    void dropTables();

    Session& m_session;
    db::Dataset* m_rows;
    QString m_table;      // the analysis table, empty when none
    QString m_storedCopy; // the copy of a stored collection's lines, empty when none
    QString m_customer;   // the CariKod analysed
    QVector<OpenLine> m_seen;
};

} // namespace kalvo::collect
