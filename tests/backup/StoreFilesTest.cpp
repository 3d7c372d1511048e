// The files around a company: a finished file is named without links where the file system has
// none (FAT, exFAT) and never over another; SQLite files a crash left beside a company's name do
// not leak into the company published there; a company replaced by a restore is backed up
// first; two backups in one second both stay; what killed creations left is cleared.
#include "Books.h"
#include "backup/CompanyCopies.h"
#include "backup/RawStores.h"
#include "base/Error.h"
#include "db/CompanyStore.h"
#include "db/Dialect.h"
#include "db/PublishFile.h"
#include "support/TestStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <utime.h>

using namespace Qt::StringLiterals;
using namespace kalvo;
using namespace kalvo::backup;

namespace {

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

TEST(PublishFile, EachWayNamesTheFileAndNoneReplacesAnother) {
    QTemporaryDir dir;
    for (const auto method :
         {db::PublishMethod::Link, db::PublishMethod::RenameNoReplace, db::PublishMethod::Placeholder}) {
        const QString built = dir.filePath(u".yapim"_s);
        const QString target = dir.filePath(u"hedef_%1.db"_s.arg(static_cast<int>(method)));
        write(built, "yeni");
        EXPECT_TRUE(db::publishFile(built, target, method));
        EXPECT_EQ(contents(target), "yeni");
        EXPECT_FALSE(QFileInfo::exists(built));

        write(built, "ikinci");
        EXPECT_FALSE(db::publishFile(built, target, method));
        EXPECT_EQ(contents(target), "yeni");
        EXPECT_EQ(contents(built), "ikinci");
        QFile::remove(built);
    }
}

class StoreFiles : public test::BackendTest {
protected:
    void SetUp() override {
        test::BackendTest::SetUp();
        if (!IsSkipped() && !HasFatalFailure()) {
            test::fillBooks(conn());
        }
    }
    CompanyRef ref(const QString& company) {
        return {store().server(), store().user(), store().password(), company};
    }
    QTemporaryDir m_out;
};
KALVO_BOTH_BACKENDS(StoreFiles);

TEST_P(StoreFiles, TwoBackupsInOneSecondBothStay) {
    Progress none;
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        paths << backupCompany(ref(conn().company()), m_out.path(), none);
    }
    paths.removeDuplicates();
    EXPECT_EQ(paths.size(), 3);
    for (const QString& p : paths) {
        EXPECT_TRUE(QFileInfo::exists(p)) << p.toStdString();
    }
}

TEST_P(StoreFiles, ARestoreOverACompanyFirstBacksItUp) {
    const QString company = conn().company();
    Progress none;
    const QString backup = backupCompany(ref(company), m_out.path(), none);
    const int slip = test::saveSale(conn(), u"1"_s, 3, 4);
    const auto changed = test::dumpRows(conn());
    conn().close();

    const QString replaced = restoreCompany(backup, ref(company), true, none);
    ASSERT_FALSE(replaced.isEmpty());
    EXPECT_EQ(QFileInfo(replaced).absolutePath(), QFileInfo(backup).absolutePath());
    db::Connection c;
    c.open(store().server(), store().user(), store().password(), company);
    EXPECT_EQ(c.scalar(u"SELECT COUNT(*) FROM TBLHareket WHERE Id = :p"_s, {{u"p"_s, slip}}).toInt(), 0);
    c.close();

    // What was replaced comes back from that backup.
    const QString back = store().newCompanyName(u"Onceki"_s);
    EXPECT_TRUE(restoreCompany(replaced, ref(back), false, none).isEmpty());
    c.open(store().server(), store().user(), store().password(), back);
    EXPECT_EQ(test::dumpRows(c), changed);
}

// A crash left ULK_X.db-wal; the damaged ULK_X.db was moved aside; a backup restored as X gets
// none of the old file's writes.
TEST_P(StoreFiles, AStaleWalBesideTheNameDoesNotLeakIntoTheRestoredCompany) {
    if (store().backend() != db::Backend::Sqlite) {
        GTEST_SKIP() << "embedded store only";
    }
    Progress none;
    const QString backup = backupCompany(ref(conn().company()), m_out.path(), none);
    const auto books = test::dumpRows(conn());
    const QString target = store().newCompanyName(u"GS"_s);
    db::ServerAddress here = store().server();
    const QString path = QDir(store().folder()).filePath(db::Dialect::companyDatabaseName(target) + u".db"_s);
    {
        // A WAL with a last edit the old file never took in.
        const QString own =
            QDir(store().folder()).filePath(db::Dialect::companyDatabaseName(conn().company()) + u".db"_s);
        SqliteHandle old(own, SqliteHandle::Mode::ReadWrite);
        old.exec(u"PRAGMA wal_autocheckpoint = 0"_s);
        old.exec(u"UPDATE TBLHesap SET Borc = 999999, Aciklama = 'eski dosya' WHERE Id = 1"_s);
        ASSERT_TRUE(QFile::copy(own + u"-wal"_s, path + u"-wal"_s));
    }
    conn().close();
    restoreCompany(backup, ref(target), false, none);
    db::Connection c;
    c.open(here, store().user(), store().password(), target);
    EXPECT_EQ(c.scalar(u"SELECT COUNT(*) FROM TBLHesap WHERE Aciklama = 'eski dosya'"_s).toInt(), 0);
    auto restored = test::dumpRows(c);
    auto expected = books;
    EXPECT_EQ(restored.value(u"TBLHareket"_s), expected.value(u"TBLHareket"_s));
    EXPECT_EQ(restored.value(u"TBLHarDetay"_s), expected.value(u"TBLHarDetay"_s));
}

// A creation killed half-way left its building file or database; the next command on the store
// clears it, but not one that a creation under way holds.
TEST_P(StoreFiles, WhatAKilledCreationLeftGoesWithTheNextCommand) {
    const QString leftover = u"kalvo_yeni_00000000deadbeef"_s;
    std::unique_ptr<PgLink> admin;
    if (store().backend() == db::Backend::Sqlite) {
        const QString file = QDir(store().folder()).filePath(u"."_s + leftover + u".db"_s);
        write(file, "");
        const auto then = static_cast<time_t>(QDateTime::currentSecsSinceEpoch() - 3600);
        const utimbuf times{then, then};
        ASSERT_EQ(::utime(QFile::encodeName(file).constData(), &times), 0);
    } else {
        admin = std::make_unique<PgLink>(store().server(), store().user(), store().password(), u"postgres"_s);
        admin->exec(u"DROP DATABASE IF EXISTS %1"_s.arg(leftover));
        admin->exec(u"CREATE DATABASE %1"_s.arg(leftover));
    }
    Progress none;
    backupCompany(ref(conn().company()), m_out.path(), none);
    if (store().backend() == db::Backend::Sqlite) {
        EXPECT_FALSE(QFileInfo::exists(QDir(store().folder()).filePath(u"."_s + leftover + u".db"_s)));
    } else {
        EXPECT_EQ(admin->scalar(u"SELECT COUNT(*) FROM pg_database WHERE datname = $1"_s, {leftover}),
                  u"0"_s);
    }
    // A company is still created as before.
    const QString fresh = store().newCompanyName(u"Yeni"_s);
    db::CompanyStore(store().server(), store().user(), store().password()).create(fresh);
    EXPECT_TRUE(db::CompanyStore(store().server(), store().user(), store().password()).find(fresh));
}

} // namespace
