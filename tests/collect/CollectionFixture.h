#pragma once
// The slip tests' company (stock M1 2.5, B1 3, Y1 10; litre customer 100, corporate 200) with a
// collection entry on the session, and helpers to start a collection as the slip list does,
// type amounts, and read the books including the undo rows.
#include "collect/CollectionEntry.h"
#include "collect/CollectionSlip.h"
#include "slips/SlipFixture.h"

namespace kalvo::test {

class CollectionTest : public SlipTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // "Yeni Ekle" › "Tahsilat" for customer 100, and the analysis (Enter in "Ünvan:").
    void startCollection(const QString& code = QStringLiteral("100"));
    // Types an amount into "Yeni Tutar" of the row of this stock code.
    void setAmount(const QString& code, double amount);
    void setPrice(const QString& code, double price);
    // A sale of customer 100 (quantities by code), saved; its Id.
    int sell(const QList<std::pair<QString, double>>& quantities) {
        return saveNew(slips::SlipKind::Sale, quantities);
    }
    // The Id of the sale line of slip `slip`.
    int lineOf(int slip);
    void setStockPrice(const QString& code, double price);
    // What the analysis shows: "code|Miktar|Tutar|YeniTutar|YeniMiktar" per row.
    QString analysis();
    // The books and the undo rows.
    QString allBooks();

    std::unique_ptr<collect::CollectionEntry> entry;
};

} // namespace kalvo::test
