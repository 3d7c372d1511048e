#pragma once
// Fills an empty company with a big, deterministic set of books for benchmarks, on either store:
// accounts (a tenth of them litre accounts), stock items, groups, slips with their lines, and
// ledger rows. Rows go in with multi-row INSERTs of bound values, all in one transaction.
//
//   db::Connection c; c.open(...);              // a freshly created company
//   const auto made = bench::generateCompany(c, bench::CompanySize{});
//   // made.bigMoneyAccount has made.size.bigLedgerRows ledger rows, …
//
// The same sizes give the same rows on both stores, so figures can be compared.
#include <QString>
#include <functional>

namespace kalvo::db {
class Connection;
}

namespace kalvo::bench {

struct CompanySize {
    int accounts = 100000;
    int litreAccounts = 10000; // of accounts; a tenth of these are corporate ("KURUMSAL")
    int ledgerRows = 1000000;  // TBLHesap, over the money accounts
    int slipLines = 1000000;   // TBLHarDetay, over the litre accounts
    int linesPerSlip = 10;     // TBLHareket gets slipLines / linesPerSlip headers
    int stockItems = 10000;
    int groups = 20;
    int bigLedgerRows = 10000; // ledger rows of bigMoneyAccount
    int bigOpenLines = 10000;  // open sale lines of bigLitreAccount
    int bigOpenItems = 40;     // distinct stock items among them

    // A size scaled down by a factor (tests and quick runs), keeping the proportions.
    CompanySize scaled(double factor) const;
};

struct GeneratedCompany {
    CompanySize size;
    QString bigMoneyAccount; // code of the "TL" account with size.bigLedgerRows ledger rows
    QString bigLitreAccount; // code of the "LİTRE" account with size.bigOpenLines open lines
    QString bigLitreGroup;   // its group
    double seconds = 0;      // time taken
    bool generated = false;  // false when only described
};

// The accounts a generated company of this size has in the roles above, without generating it.
GeneratedCompany describeCompany(const CompanySize& size);

// Fills the company open on c. Throws kalvo::Error. progress (may be empty) hears each table.
GeneratedCompany generateCompany(db::Connection& c, const CompanySize& size,
                                 const std::function<void(const QString& table, int rows)>& progress = {});

} // namespace kalvo::bench
