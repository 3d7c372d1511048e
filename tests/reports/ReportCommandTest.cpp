// `kalvo report` as a scheduled run calls it: the embedded store without --server, wrong choices
// and periods refused as wrong usage with what is allowed, and a failed export reported with the
// previous file kept.
#include "reports/CommandLine.h"
#include "reports/ReportsFixture.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kalvo::test {
namespace {

// What one run of the command gave: its return value and everything it wrote to standard error.
struct Outcome {
    int exitCode = -1;
    QString printed; // standard error
};

// Each test runs the report command in-process against the shared company and reads its standard
// error back from a file.
class ReportCommand : public ReportsFixture {
protected:
    void SetUp() override {
        ReportsFixture::SetUp();
        if (IsSkipped() || HasFailure()) {
            return;
        }
        addLedger();
        addLines();
        // These types are the ones the command's --islem-turu error lists after "Tümü".
        for (const char* type : {"Nakit", "Havale"}) {
            db().exec(u"INSERT INTO TBLCariTan (CariIslem) VALUES (:t)"_s,
                      {{u"t"_s, QString::fromUtf8(type)}});
        }
        // The store's password is put in KALVO_PASSWORD for the command; TearDown removes it so it
        // does not reach later tests.
        qputenv("KALVO_PASSWORD", store().password().toUtf8());
    }
    void TearDown() override {
        qunsetenv("KALVO_PASSWORD");
        ReportsFixture::TearDown();
    }
    QString serverText() {
        const db::ServerAddress& s = db().server();
        // A SQLite store is named by its folder, any other by a postgresql URL of host and port.
        return s.backend == db::Backend::Sqlite ? s.folder : u"postgresql://%1:%2"_s.arg(s.host).arg(s.port);
    }
    // The command with the company's login flags added (--server unless told not to).
    Outcome run(QStringList flags, bool withServer = true) {
        QStringList args{u"kalvo"_s, u"report"_s};
        // The report name must come right after "report", so it is taken off the front before the
        // login flags are added.
        args << flags.takeFirst();
        if (withServer) {
            args << u"--server"_s << serverText();
        }
        args << u"--company"_s << db().company() << u"--user"_s << store().user() << flags;
        // What the command prints goes to a file for the test to read.
        const QString log = dir.filePath(u"stderr.txt"_s);
        // Flushing first keeps earlier buffered output out of the log; the saved descriptor
        // restores the real stream afterwards.
        std::fflush(stderr);
        const int saved = ::dup(STDERR_FILENO);
        // O_TRUNC empties the log so each run reads only its own output, and closing fd after dup2
        // leaves only the duplicate open.
        const int fd = ::open(QFile::encodeName(log).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
        Outcome o;
        o.exitCode = reports::runReportCommand(args);
        // Flushing again before the restore pushes any buffered output into the log instead of the
        // terminal.
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        QFile f(log);
        // If the log cannot be read, printed stays empty.
        if (f.open(QIODevice::ReadOnly)) {
            o.printed = QString::fromUtf8(f.readAll());
        }
        return o;
    }
    QString out(const QString& name = u"rapor.csv"_s) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

TEST_P(ReportCommand, ChoicesOutsideTheirListsAndReversedPeriodsAreWrongUsage) {
    const struct {
        QStringList flags;
        int exitCode;
        QString printed; // part of what is printed
    } cases[] = {
        {{u"HesapRap"_s, u"--tipi"_s, u"XYZ"_s},
         2,
         u"--tipi şunlardan biri olmalı: Tümü, TL, LİTRE, KURUMSAL"_s},
        {{u"HesapRap"_s, u"--islem-turu"_s, u"Kredi"_s}, 2, u"Tümü, Havale, Nakit (verilen: Kredi)"_s},
        {{u"HesapRap"_s, u"--islem-turu"_s, u"HAVALE"_s, u"--tipi"_s, u"tl"_s}, 0, {}},
        {{u"HareketRap"_s, u"--islem-turu"_s, u"Tahsil"_s}, 2, u"Tümü, Tahsilat, Alış, Satış"_s},
        {{u"HareketRap"_s, u"--islem-turu"_s, u"satış"_s, u"--tipi"_s, u"litre"_s}, 0, {}},
        {{u"CariBARap"_s, u"--islem"_s, u"Borc"_s}, 2, u"Borç/Alacak, Borç, Alacak"_s},
        {{u"CariBARap"_s, u"--tipi"_s, u"Tümü"_s, u"--islem"_s, u"borç"_s}, 0, {}},
        {{u"ASGRap"_s, u"--tipi"_s, u"LITRE"_s}, 2, u"(verilen: LITRE)"_s}, // dotless I is not İ
        {{u"ASGRap"_s, u"--devir"_s, u"hayır"_s}, 2, u"ASGRap raporu --devir seçeneğini almaz."_s},
        {{u"HesapRap"_s, u"--baslangic"_s, u"2018-03-31"_s, u"--bitis"_s, u"01.03.2018"_s},
         2,
         u"--bitis (01.03.2018) --baslangic'tan (31.03.2018) önce olamaz."_s},
        {{u"HesapRap"_s, u"--baslangic"_s, u"2018-03-01"_s, u"--bitis"_s, u"2018-03-01"_s}, 0, {}},
    };
    for (const auto& c : cases) {
        // The old output is removed so the file check below reflects only this case: written
        // exactly when the exit code is 0.
        QFile::remove(out());
        const Outcome o = run(QStringList(c.flags) << u"--out"_s << out());
        EXPECT_EQ(o.exitCode, c.exitCode) << c.flags.join(u' ').toStdString() << "\n"
                                          << o.printed.toStdString();
        // An empty expected text is contained in any output, so success cases check only the exit
        // code and the file.
        EXPECT_TRUE(o.printed.contains(c.printed)) << o.printed.toStdString();
        EXPECT_EQ(QFile::exists(out()), c.exitCode == 0) << c.flags.join(u' ').toStdString();
    }
}

// Without --server the report reads the embedded store in the user's data folder, as the login does.
TEST_P(ReportCommand, WithoutServerReadsTheEmbeddedStore) {
    if (GetParam() != db::Backend::Sqlite) {
        GTEST_SKIP() << "the store without --server is the embedded one";
    }
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    // The user's data folder is pointed at the temporary folder, and a link named "Kalvo" in it
    // leads to the test's store folder, where the command without --server looks.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
    ASSERT_TRUE(QFile::link(serverText(), dir.filePath(u"Kalvo"_s)));
    const Outcome o = run({u"CariBARap"_s, u"--out"_s, out()}, false);
    // The environment is restored before any assertion, so a failing check cannot leave it changed
    // for later tests.
    if (previous.isNull()) {
        qunsetenv("XDG_DATA_HOME");
    } else {
        qputenv("XDG_DATA_HOME", previous);
    }
    EXPECT_EQ(o.exitCode, 0) << o.printed.toStdString();
    QFile written(out());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("Akın Nakliyat"));
}

// The report onto a full disk: exit 1, the reason in Turkish, the previous file as it was.
TEST_P(ReportCommand, AFailedExportSaysSoAndKeepsThePreviousFile) {
    SmallDisk disk;
    // Filling the disk needs a tmpfs; elsewhere the test skips.
    if (!disk.onTmpfs()) {
        GTEST_SKIP() << "no tmpfs here: the export's own test fills a disk for every format";
    }
    const QString target = disk.path(u"all.odt"_s);
    QFile previous(target);
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    // This old content must survive the failed export unchanged.
    previous.write("last month's report");
    previous.close();
    Outcome o;
    {
        // The disk is full only while this guard lives, so the reads below run with space again.
        const SmallDisk::Full full(disk);
        o = run({u"HesapRap"_s, u"--tipi"_s, u"Tümü"_s, u"--out"_s, target});
    }
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_TRUE(o.printed.contains(
        u"'%1' yazılamadı: diskte yer kalmadı. Önceki dosya olduğu gibi duruyor."_s.arg(target)))
        << o.printed.toStdString();
    ASSERT_TRUE(previous.open(QIODevice::ReadOnly));
    EXPECT_EQ(previous.readAll(), "last month's report");
    // Only the old file remains, so the failed export leaves nothing else behind.
    EXPECT_EQ(disk.entries(), QStringList{u"all.odt"_s});
}

KALVO_BOTH_BACKENDS(ReportCommand);

} // namespace
} // namespace kalvo::test
