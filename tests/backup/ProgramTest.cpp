// The program and the SQLite extension as a user starts them: kalvo --help and --version, and the
// extension's LIKE and SUM in the standard sqlite3 tool.
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// CrashExit and -1 stay when the child timed out and was killed, so any check on status or exit
// code then fails.
struct Finished {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QString out, err;
};

// Runs the program and waits up to 60 s. Both output streams are read only after exit and decoded
// as UTF-8.
Finished start(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    Finished r;
    // On timeout the child is killed and reaped, and the result keeps its defaults.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.status = p.exitStatus();
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

TEST(Program, HelpListsTheCommandsAndFlagsAndVersionPrintsTheVersion) {
    const Finished help = start(QStringLiteral(KALVO_PROGRAM_PATH), {u"--help"_s});
    ASSERT_EQ(help.status, QProcess::NormalExit);
    EXPECT_EQ(help.exitCode, 0);
    // Each string must appear somewhere in the help output; on a miss the whole help text is
    // printed with it.
    for (const QString& expected :
         {u"kalvo --version"_s, u"kalvo --render ŞABLON.frf --data AD=DOSYA.csv"_s, u"kalvo report RAPOR"_s,
          u"--islem-turu Tümü|Tahsilat|Alış|Satış"_s, u"kalvo backup"_s, u"kalvo restore"_s, u"kalvo check"_s,
          u"kalvo copy-company"_s, u"KALVO_PASSWORD"_s}) {
        EXPECT_TRUE(help.out.contains(expected)) << expected.toStdString() << "\n" << help.out.toStdString();
    }
    const Finished version = start(QStringLiteral(KALVO_PROGRAM_PATH), {u"--version"_s});
    EXPECT_EQ(version.exitCode, 0);
    // The version line is compared exactly, trailing newline included.
    EXPECT_EQ(version.out, u"Kalvo 1.22\n"_s);
}

// Loading the extension keeps the tool's window functions working, exact, and its LIKE refuses
// a pattern that is not UTF-8 instead of crashing the tool.
TEST(StandardTools, Sqlite3KeepsWindowSumsAndRefusesBrokenPatterns) {
    const QString sqlite3 = QStandardPaths::findExecutable(u"sqlite3"_s);
    if (sqlite3.isEmpty()) {
        // With the CI variable set, a missing sqlite3 fails the test instead of skipping it.
        if (!qEnvironmentVariableIsEmpty("CI")) {
            FAIL() << "the sqlite3 tool is missing";
        }
        GTEST_SKIP() << "sqlite3 is not installed";
    }
    // -cmd runs the .load of the extension before the query on an in-memory database.
    const QString load = u".load %1"_s.arg(QStringLiteral(KALVO_SQLITE_EXTENSION_PATH));
    const Finished sums =
        start(sqlite3, {u"-cmd"_s, load, u":memory:"_s,
                        u"SELECT SUM(v) OVER (ORDER BY k ROWS 1 PRECEDING), TOTAL(v) OVER (), "
                        u"SUM(k) OVER (ORDER BY k) FROM (SELECT 1 AS k, 0.1 AS v UNION ALL "
                        u"SELECT 2, 0.2 UNION ALL SELECT 3, 0.3) ORDER BY k;"_s});
    EXPECT_EQ(sums.exitCode, 0) << sums.err.toStdString();
    // The rolling sum of each row and the one before gives 0.1, 0.3, 0.5, exact and not
    // 0.30000000000000004. TOTAL over all rows is 0.6, and the running integer sum is 1, 3, 6.
    EXPECT_EQ(sums.out, u"0.1|0.6|1\n0.3|0.6|3\n0.5|0.6|6\n"_s) << sums.err.toStdString();

    const Finished broken =
        start(sqlite3, {u"-cmd"_s, load, u":memory:"_s, u"SELECT 'abc' LIKE CAST(X'C025' AS TEXT);"_s});
    // A normal exit shows the tool survived; the non-zero code with the message on stderr shows
    // the pattern was refused.
    ASSERT_EQ(broken.status, QProcess::NormalExit) << "the tool crashed";
    EXPECT_NE(broken.exitCode, 0);
    EXPECT_TRUE(broken.err.contains(u"Arama metninde geçersiz karakter var"_s)) << broken.err.toStdString();
    // With '%' as the pattern the invalid text still matches, giving 1. The long pattern of
    // wildcards ending in x finds no match on the long subject and gives 0, with a normal exit.
    const Finished deep =
        start(sqlite3, {u"-cmd"_s, load, u":memory:"_s,
                        u"SELECT CAST(X'C025' AS TEXT) LIKE '%', "
                        u"'ŞIK IŞIL ĞÜZEL AKARYAKIT VE MADENİ YAĞLAR LTD' LIKE '%_%_%_%_%_%_%_%_%_x';"_s});
    ASSERT_EQ(deep.status, QProcess::NormalExit);
    EXPECT_EQ(deep.out, u"1|0\n"_s) << deep.err.toStdString();
}

} // namespace
