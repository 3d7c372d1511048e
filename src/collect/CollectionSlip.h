#pragma once
// The collection slip with stock lines (THForm2) without its window: a customer who pays more
// than what is open gets the excess recorded as stock bought back. The user puts amounts on
// stock items (one working line per item, priced at its sale price); each amount becomes a
// quantity at the line's price. "Kaydet" stores, in one transaction, a purchase slip ("Alış")
// of the customer with those lines and its "T. Alacak" ledger entry, then the collection
// itself on a fresh header: both or nothing.
//
//   CollectionSlipEntry slip(session);
//   slip.start(remainder);            // the working line table "#VTHD{n}"
//   slip.lines().locate(u"StokKod"_s, u"M1"_s);
//   slip.putAmount();                 // "Tutar Hesapla": the amount on the current line
//   slip.save(collection.request());  // purchase slip, then the collection
//   slip.finish();
#include "base/Money.h"
#include "collect/CollectionSave.h"

#include <QObject>

namespace kalvo {
class Session;
namespace db {
class Dataset;
}
} // namespace kalvo

namespace kalvo::collect {

struct CollectionSlipResult {
    int slipId = 0;
    Money slipTotal;
    int slipLines = 0;
    std::optional<CollectionResult> collection; // nothing when no item of the collection had an amount
};

// Stores the purchase slip of the working table's lines for the customer of collection's
// header, then the collection (when it has an amount) on a header of its own, which carries
// neither the document number, the vehicle nor the note: those stay on the purchase slip.
// Refuses (CollectionRefused, row = the working line's 0-based place) an amount on a line
// without a price, a negative amount, and a slip without any amount; a refusal of the
// collection itself names its item but no line (row -1). The lines keep their amounts; the
// slip's total and its ledger entry are their sum rounded once to kuruş.
CollectionSlipResult saveCollectionSlip(db::Connection& c, const QString& workingTable,
                                        const CollectionRequest& collection);

class CollectionSlipEntry : public QObject {
    Q_OBJECT
public:
    explicit CollectionSlipEntry(Session& session, QObject* parent = nullptr);
    ~CollectionSlipEntry() override;

    db::Dataset& lines() const { return *m_lines; } // ADOQuery1 over the working table
    const QString& workingTable() const { return m_table; }
    bool isActive() const { return !m_table.isEmpty(); }

    // A working line table with one line per stock item at its sale price; the amount handed
    // over becomes the window's amount.
    void start(Money amount);
    Money amount() const { return m_amount; }
    void setAmount(Money amount) { m_amount = amount; }

    // "Tutar Hesapla": the amount on the current line; its quantity follows.
    void putAmount();
    // After the user typed into a line's field: the amount, the quantity or the price. The
    // amount is what counts; the quantity shown is amount ÷ price (empty without both), and a
    // quantity typed becomes the amount quantity × price.
    void fieldTyped(const QString& field);

    // The sum of the lines' amounts.
    Money total() const;

    // "Kaydet" (saveCollectionSlip) for the collection the collection window holds.
    CollectionSlipResult save(const CollectionRequest& collection);

    void finish(); // the working table is dropped

private:
    Session& m_session;
    db::Dataset* m_lines;
    QString m_table;
    Money m_amount;
};

} // namespace kalvo::collect
