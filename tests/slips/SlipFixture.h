#pragma once
// A company with three stock items, a litre customer, a corporate customer and two ASG persons,
// for the slip tests on both backends; helpers to fill a slip, settle a sale line as a
// collection would, and compare the books before and after.
#include "db/Dataset.h"
#include "slips/SlipEntry.h"
#include "support/SessionBackendTest.h"

#include <QVariant>
#include <functional>
#include <memory>

#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace kalvo::test {

class SlipTest : public SessionBackendTest {
protected:
    void SetUp() override;

    // Stock: M1 "Motorin" 2.5 (VAT 18), B1 "Benzin" 3 (VAT 8), Y1 "Yağ" 10 (VAT 18).
    // Customers: 100 "Ahmet Yılmaz" LİTRE group G1, 200 "Belediye" KURUMSAL group G2.
    // ASG persons: "Ali Veli", "Ayşe Kaya" (the list stands at the first).
    void seed();

    // Sets the header's customer as the lookup would.
    void setCustomer(const QString& code, const QString& title, const QString& type, const QString& group);
    // Types a quantity into the line of this stock code (adding a line when there is none).
    void setQuantity(slips::SlipEntry& entry, const QString& code, QVariant quantity);
    // A new slip of this kind for customer 100 with these quantities, saved; returns its Id.
    int saveNew(slips::SlipKind kind, const QList<std::pair<QString, double>>& quantities);
    // Makes the list's current row the slip with this Id.
    void selectSlip(int id);
    // Settles `quantity` of the slip's line of this code as litre-account collection `collectionId`
    // would (collected quantity, source and previous values).
    void settleLine(int slipId, const QString& code, double quantity, int collectionId);
    // A collection header of customer 100 with ModiInf `modified`, and its ledger entry.
    int addCollection(const QString& modified = {});

    // Every row of the slip tables and the ledger, to compare the books before and after.
    QString books();
    QString rows(const QString& sql, const db::Params& params = {});
    int scalarInt(const QString& sql, const db::Params& params = {});

    QString company;
    std::unique_ptr<slips::SlipEntry> sale;
    std::unique_ptr<slips::SlipEntry> purchase;
};

// A second workstation: its own session and connection on the same company.
struct Workstation {
    Workstation(const TestStore& store, const QString& company);
    ~Workstation();
    FakePrompter prompter;
    Clock clock;
    Session session{prompter, clock};
};

} // namespace kalvo::test
