// Moving a company from the embedded store to a PostgreSQL server and back keeps every row and
// key, so slips, their lines, ledger entries and undo rows still point to each other and the
// balances agree; a move stopped half-way leaves nothing; the command line does the same.
#include "Books.h"
#include "backup/CommandLine.h"
#include "backup/CompanyCopies.h"
#include "backup/IntegrityCheck.h"
#include "backup/RawStores.h"
#include "base/Error.h"
#include "db/CompanyStore.h"
#include "db/SearchIndex.h"
#include "reports/AccountStatement.h"
#include "reports/BalanceReport.h"
#include "support/OpenDebtRecount.h"
#include "support/TestStore.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace kalvo;
using namespace kalvo::backup;

namespace {

// Puts a store's server, user and password together with a company name to make the source or
// target of copyCompany.
CompanyRef refOf(test::TestStore& s, const QString& company) {
    return {s.server(), s.user(), s.password(), company};
}

// Doubles are fixed to four decimals, so 3050 becomes "3050.0000" on every backend. Rows are
// joined with '|' and lines with newlines.
QString asText(const db::ResultSet& rows) {
    QStringList lines;
    for (const auto& row : rows.rows) {
        QStringList values;
        for (const QVariant& v : row) {
            values << (v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'f', 4)
                                                       : v.toString());
        }
        lines << values.join(u'|');
    }
    return lines.join(u'\n');
}

// The balance list (detailed, every account) and the statement of every entry, as text.
QString reportFigures(db::Connection& c) {
    reports::BalanceOptions balance;
    balance.detailed = true;
    const reports::BalanceResult b = reports::BalanceReport::run(c, balance);
    QString out = asText(*b.accounts);
    // Item codes are sorted before output, so the text does not depend on the order of the
    // report's container.
    QStringList codes = b.items.keys();
    codes.sort();
    for (const QString& code : codes) {
        out += u"\n"_s + code + u":\n"_s + asText(*b.items.value(code));
    }
    reports::StatementOptions statement;
    statement.type = reports::kAll;
    statement.start = QDate(2018, 3, 10);
    out += u"\n"_s + asText(*reports::AccountStatement::run(c, statement));
    return out;
}

// A missing PostgreSQL setting skips the test locally but fails it when CI is set, so CI cannot
// pass without the server half.
void skipWithoutPostgres() {
    if (!test::TestStore::postgresConfigured()) {
        if (!qEnvironmentVariableIsEmpty("CI")) {
            FAIL() << "CI must run the PostgreSQL half: KALVO_TEST_PG is not set";
        }
        GTEST_SKIP() << "PostgreSQL SKIPPED: KALVO_TEST_PG is not set";
    }
}

TEST(CopyCompany, EmbeddedToServerAndBackKeepsEveryRowKeyAndBalance) {
    skipWithoutPostgres();
    // One store per backend. The company is made embedded, moved to the server, then moved back
    // under a fresh name.
    test::TestStore embedded(db::Backend::Sqlite);
    test::TestStore server(db::Backend::Postgres);
    db::Connection original;
    const QString name = embedded.createAndOpen(original);
    test::fillBooks(original);

    const QString onServer = server.newCompanyName(u"Tasi"_s);
    // A default Progress, passed where no stop is wanted.
    Progress none;
    copyCompany(refOf(embedded, name), refOf(server, onServer), none);
    const QString back = embedded.newCompanyName(u"Geri"_s);
    copyCompany(refOf(server, onServer), refOf(embedded, back), none);

    db::Connection moved;
    moved.open(server.server(), server.user(), server.password(), onServer);
    db::Connection returned;
    returned.open(embedded.server(), embedded.user(), embedded.password(), back);
    // Both copies must match the original row for row, and also in balances and report figures.
    const auto rows = test::dumpRows(original);
    EXPECT_EQ(test::dumpRows(moved), rows);
    EXPECT_EQ(test::dumpRows(returned), rows);
    EXPECT_EQ(test::balances(moved), test::balances(original));
    EXPECT_EQ(test::balances(returned), test::balances(original));
    const QString figures = reportFigures(original);
    EXPECT_FALSE(figures.isEmpty());
    EXPECT_EQ(reportFigures(moved), figures);
    EXPECT_EQ(reportFigures(returned), figures);
    // The integrity check, open debt, and search index checks run on the original and both copies
    // alike.
    for (db::Connection* c : {&original, &moved, &returned}) {
        const CheckReport report = checkCompany(*c);
        EXPECT_TRUE(report.ok()) << report.text().toStdString();
        // The open quantities kept per account and item are made from the lines copied in.
        EXPECT_EQ(test::openDebtDifferences(*c), QStringList());
        // A non-zero count keeps the open debt comparison above from passing on an empty table.
        EXPECT_GT(c->scalar(u"SELECT COUNT(*) FROM TBLAcikBorc"_s).toInt(), 0);
        // Each store's search index, made from the rows copied in, finds what the scan finds.
        EXPECT_TRUE(c->hasSearchIndex());
        db::Params params{{u"p"_s, u"%şık%"_s}};
        // candidates returns an SQL condition that narrows the scan. Combined with the LIKE it
        // must still find exactly the one card whose name contains "şık".
        const QString narrowed =
            db::SearchIndex::candidates(*c, u"TBLCari"_s, u"CariUnv"_s, u"%şık%"_s, u'\\', u"n"_s, params);
        EXPECT_FALSE(narrowed.isEmpty());
        EXPECT_EQ(
            c->scalar(u"SELECT COUNT(*) FROM TBLCari WHERE CariUnv LIKE :p ESCAPE '\\' AND "_s + narrowed,
                      params)
                .toInt(),
            1);
    }
    // Keys go on where the original's would: a deleted slip's number is not given again.
    const int next = original.insert(u"TBLHareket"_s, {u"CariKod"_s}, {u"1"_s}, u"Id"_s).toInt();
    // All three stores must hand out the same next slip Id, so the copies keep the original's key
    // position past the deleted third sale.
    EXPECT_EQ(moved.insert(u"TBLHareket"_s, {u"CariKod"_s}, {u"1"_s}, u"Id"_s).toInt(), next);
    EXPECT_EQ(returned.insert(u"TBLHareket"_s, {u"CariKod"_s}, {u"1"_s}, u"Id"_s).toInt(), next);

    // Never over a company that exists.
    EXPECT_THROW(copyCompany(refOf(embedded, name), refOf(server, onServer), none), Error);
}

// Each pass cancels the copy at progress call stopAt, stepping 1, 4, 7 and so on, until a pass
// completes. After every cancelled pass neither the company nor any building or aside database may
// remain.
TEST(CopyCompany, AMoveStoppedAtAnyStepLeavesNothing) {
    skipWithoutPostgres();
    test::TestStore embedded(db::Backend::Sqlite);
    test::TestStore server(db::Backend::Postgres);
    db::Connection original;
    const QString name = embedded.createAndOpen(original);
    test::fillBooks(original);
    const auto rows = test::dumpRows(original);
    const QString target = server.newCompanyName(u"Yarim"_s);
    for (int stopAt = 1;; stopAt += 3) {
        int calls = 0;
        // The callback returns false once calls reaches stopAt, which makes copyCompany throw
        // Cancelled.
        Progress stopping([&](qint64, qint64, const QString&) { return ++calls < stopAt; });
        // An interval of 0 so every step reports progress and can be stopped.
        stopping.setInterval(0);
        try {
            copyCompany(refOf(embedded, name), refOf(server, target), stopping);
            break;
        } catch (const Cancelled&) {
        }
        ASSERT_FALSE(db::CompanyStore(server.server(), server.user(), server.password()).find(target));
        ASSERT_EQ(test::leftoverDatabases(server, {target}), 0);
        // Bounds the loop in case the copy never completes.
        ASSERT_LT(stopAt, 400);
    }
    // The source must be untouched by every cancelled pass.
    EXPECT_EQ(test::dumpRows(original), rows);
}

// The command line, as an administrator would run it (the password from the environment).
TEST(CommandLine, BackupCheckAndRestore) {
    test::TestStore embedded(db::Backend::Sqlite);
    db::Connection original;
    const QString name = embedded.createAndOpen(original);
    test::fillBooks(original);
    // Closed so the command line opens the company file by itself.
    original.close();
    QTemporaryDir out;
    // The password goes in through the environment. Passing --password on the command line ends
    // with exit code 2 below.
    qputenv("KALVO_PASSWORD", embedded.password().toUtf8());
    // For the embedded store, the server argument is its folder.
    const QString server = embedded.folder();
    const QString user = embedded.user();
    EXPECT_EQ(runCommandLine({u"kalvo"_s, u"backup"_s, u"--server"_s, server, u"--user"_s, user,
                              u"--company"_s, name, u"--folder"_s, out.path()}),
              0);
    const QStringList files = QDir(out.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(runCommandLine(
                  {u"kalvo"_s, u"check"_s, u"--server"_s, server, u"--user"_s, user, u"--company"_s, name}),
              0);
    const QString restored = embedded.newCompanyName(u"Komut"_s);
    EXPECT_EQ(runCommandLine({u"kalvo"_s, u"restore"_s, u"--server"_s, server, u"--user"_s, user,
                              u"--company"_s, restored, u"--file"_s, out.filePath(files.first())}),
              0);
    EXPECT_TRUE(db::CompanyStore(embedded.server(), user, embedded.password()).find(restored));
    // Over an existing company only with --replace; unknown options are usage errors.
    EXPECT_EQ(runCommandLine({u"kalvo"_s, u"restore"_s, u"--server"_s, server, u"--user"_s, user,
                              u"--company"_s, restored, u"--file"_s, out.filePath(files.first())}),
              1);
    EXPECT_EQ(
        runCommandLine({u"kalvo"_s, u"restore"_s, u"--server"_s, server, u"--user"_s, user, u"--company"_s,
                        restored, u"--file"_s, out.filePath(files.first()), u"--replace"_s}),
        0);
    EXPECT_EQ(runCommandLine({u"kalvo"_s, u"backup"_s, u"--company"_s, name, u"--password"_s, u"x"_s}), 2);
    // Unset so later tests do not inherit the password.
    qunsetenv("KALVO_PASSWORD");
}

// The company file opens in the standard sqlite3 tool with the extension built beside the
// program: its check passes, and text compares and sorts the Turkish way.
TEST(StandardTools, Sqlite3ChecksAndQueriesACompanyFileWithTheExtension) {
    const QString sqlite3 = QStandardPaths::findExecutable(u"sqlite3"_s);
    if (sqlite3.isEmpty()) {
        if (!qEnvironmentVariableIsEmpty("CI")) {
            FAIL() << "the sqlite3 tool is missing";
        }
        GTEST_SKIP() << "sqlite3 is not installed";
    }
    test::TestStore embedded(db::Backend::Sqlite);
    db::Connection c;
    const QString name = embedded.createAndOpen(c);
    test::fillBooks(c);
    c.close();
    // The company's file lies in the store folder as ULK_ followed by the name and .db.
    const QString file = QDir(embedded.folder()).filePath(u"ULK_"_s + name + u".db"_s);
    auto run = [&](const QStringList& args) {
        QProcess p;
        p.start(sqlite3, args);
        EXPECT_TRUE(p.waitForFinished(30000));
        // Output and errors are read together and trimmed, so a load or query error shows up in
        // the failed comparison.
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
    };
    // The extension path comes from the build definition.
    const QString load = u".load %1"_s.arg(QStringLiteral(KALVO_SQLITE_EXTENSION_PATH));
    EXPECT_EQ(run({u"-cmd"_s, load, file, u"PRAGMA integrity_check;"_s}), u"ok"_s);
    // An upper-case literal finds the mixed-case name, so equality folds case the Turkish way,
    // with ı and I, i and İ.
    EXPECT_EQ(
        run({u"-cmd"_s, load, file, u"SELECT CariUnv FROM TBLCari WHERE CariUnv = 'ŞIK IŞIL ĞÜZEL';"_s}),
        u"Şık Işıl Ğüzel"_s);
    EXPECT_EQ(run({u"-cmd"_s, load, file, u"SELECT CariUnv FROM TBLCari WHERE CariUnv LIKE '%İNŞ%';"_s}),
              u"ılık İnşaat"_s);
    // Ç must sort before İ.
    EXPECT_EQ(run({u"-cmd"_s, load, file, u"SELECT Grup FROM TBLGrup ORDER BY Grup;"_s}),
              u"Çiftçi\nİnşaat"_s);
    // The two remaining manual entries: 2 × 1234.5678 = 2469.1356.
    EXPECT_EQ(run({u"-cmd"_s, load, file, u"SELECT SUM(Borc) FROM TBLHesap WHERE CariKod = '2';"_s}),
              u"2469.1356"_s);
}

} // namespace
