// Backup and restore on both stores: a backup is a company of its own with every row; a backup
// taken while another workstation saves slips is consistent; a restore replaces a company only
// once it is complete and checked, and one stopped at any step leaves the old company as it
// was; a backup of a newer version is refused, one of an older version upgraded.
#include "Books.h"
#include "backup/CompanyCopies.h"
#include "backup/CompanyData.h"
#include "backup/IntegrityCheck.h"
#include "backup/RawStores.h"
#include "base/Error.h"
#include "base/Money.h"
#include "db/CompanyStore.h"
#include "db/Dialect.h"
#include "db/Schema.h"
#include "db/SearchIndex.h"
#include "support/OpenDebtRecount.h"
#include "support/TestStore.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utime.h>

using namespace Qt::StringLiterals;
using namespace kalvo;
using namespace kalvo::backup;

namespace {

class Books : public test::BackendTest {
protected:
    void SetUp() override {
        test::BackendTest::SetUp();
        if (!IsSkipped() && !HasFatalFailure()) {
            test::fillBooks(conn());
        }
    }
    CompanyRef ref(const QString& company = {}) {
        return {store().server(), store().user(), store().password(),
                company.isEmpty() ? conn().company() : company};
    }
    QString takeBackup() {
        Progress none;
        return backupCompany(ref(), m_out.path(), none);
    }
    // Opens a backup file as an embedded company of its own.
    void openBackup(const QString& path, db::Connection& c) {
        const QString folder = m_out.path() + u"/acik"_s;
        QDir().mkpath(folder);
        QFile::remove(folder + u"/ULK_Yedek.db"_s);
        ASSERT_TRUE(QFile::copy(path, folder + u"/ULK_Yedek.db"_s));
        db::ServerAddress s;
        s.folder = folder;
        c.open(s, store().user(), store().password(), u"Yedek"_s);
    }
    // Nothing half-made stays behind: no hidden building files or folders, no building database
    // of these companies.
    void expectNoLeftovers(const QStringList& companies) {
        if (store().backend() == db::Backend::Sqlite) {
            const QStringList hidden =
                QDir(store().folder()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot);
            for (const QString& name : hidden) {
                EXPECT_FALSE(name.startsWith(u'.')) << name.toStdString();
            }
        } else {
            EXPECT_EQ(test::leftoverDatabases(store(), companies), 0);
        }
    }
    QTemporaryDir m_out;
};
KALVO_BOTH_BACKENDS(Books);

// The account found by typing "IŞIL" into the title's filter box, through the company's search
// index (made from the rows, never copied) and the LIKE: ids, and whether the index narrowed.
std::pair<QList<int>, bool> searchedTitles(db::Connection& c) {
    const QString pattern = u"%IŞIL%"_s;
    db::Params params{{u"p"_s, pattern}};
    const QString narrowed =
        db::SearchIndex::candidates(c, u"TBLCari"_s, u"CariUnv"_s, pattern, u'\\', u"pN"_s, params);
    QList<int> ids;
    for (const auto& row : c.select(u"SELECT Id FROM TBLCari WHERE CariUnv LIKE :p ESCAPE '\\'"_s +
                                        (narrowed.isEmpty() ? QString() : u" AND "_s + narrowed),
                                    params)
                               .rows) {
        ids << row.value(0).toInt();
    }
    return {ids, !narrowed.isEmpty()};
}

// The random part of a staging name, as a run makes it.
QString tag() {
    return u"%1"_s.arg(QRandomGenerator::global()->generate64(), 16, 16, QChar(u'0'));
}

// A file or folder last changed an hour ago, as a killed run leaves it.
void makeOld(const QString& path) {
    const auto then = static_cast<time_t>(QDateTime::currentSecsSinceEpoch() - 3600);
    const utimbuf times{then, then};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0) << path.toStdString();
}

// The hidden folders under parent whose names begin with prefix.
QStringList foldersStarting(const QString& parent, const QString& prefix) {
    QStringList found;
    for (const QFileInfo& f : QDir(parent).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (f.fileName().startsWith(prefix)) {
            found << f.absoluteFilePath();
        }
    }
    return found;
}

TEST_P(Books, BackupIsACompanyOfItsOwnWithEveryRowAndKeyPosition) {
    const QString path = takeBackup();
    const QString name = QFileInfo(path).fileName();
    EXPECT_TRUE(QRegularExpression(u"^%1_\\d{8}_\\d{6}\\.db$"_s.arg(conn().company())).match(name).hasMatch())
        << name.toStdString();
    EXPECT_EQ(QDir(m_out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});

    db::Connection copy;
    ASSERT_NO_FATAL_FAILURE(openBackup(path, copy));
    EXPECT_EQ(test::dumpRows(copy), test::dumpRows(conn()));
    EXPECT_TRUE(checkCompany(copy).ok()) << checkCompany(copy).text().toStdString();
    EXPECT_TRUE(copy.hasSearchIndex());
    EXPECT_EQ(searchedTitles(copy), std::pair(QList<int>{1}, true));
    // The next slip gets the same number in both: deleted numbers are not given again.
    const QVariant a = conn().insert(u"TBLHareket"_s, {u"CariKod"_s}, {u"1"_s}, u"Id"_s);
    const QVariant b = copy.insert(u"TBLHareket"_s, {u"CariKod"_s}, {u"1"_s}, u"Id"_s);
    EXPECT_EQ(a.toInt(), b.toInt());
    const QVariant c = conn().insert(u"TBLHesap"_s, {u"CariKod"_s}, {u"1"_s}, u"Id"_s);
    const QVariant d = copy.insert(u"TBLHesap"_s, {u"CariKod"_s}, {u"1"_s}, u"Id"_s);
    EXPECT_EQ(c.toInt(), d.toInt());
}

// Rows are handed from the reading thread to the writing one in batches whose buffers are used
// again: rows of many batches, a long text followed in its slot by a short one, by an empty
// one or by none, arrive as they were.
TEST_P(Books, BackupCarriesRowsOfManyBatchesExactly) {
    db::Transaction t(conn());
    QList<QVariantList> rows;
    for (int i = 0; i < 1300; ++i) {
        const QVariant note = i % 5 == 0   ? QVariant()
                              : i % 5 == 1 ? QVariant(u""_s)
                              : i % 5 == 2 ? QVariant(u"Çok uzun açıklama %1 "_s.arg(i).repeated(1 + i % 6))
                                           : QVariant(u"ş%1"_s.arg(i));
        rows.append({QDateTime(QDate(2019, 1, 1), QTime(0, 0)).addMSecs(i * 1001), u"Satış İşlem"_s, u"2"_s,
                     note, QVariant::fromValue(Money::fromUnits(qint64(i) * 10000 + i % 10000)), 0,
                     u"S. Borç"_s});
    }
    conn().insertRows(
        u"TBLHesap"_s,
        {u"Tarih"_s, u"IslemTuru"_s, u"CariKod"_s, u"Aciklama"_s, u"Borc"_s, u"Alacak"_s, u"Tipi"_s}, rows);
    t.commit();
    const QString path = takeBackup();
    db::Connection copy;
    ASSERT_NO_FATAL_FAILURE(openBackup(path, copy));
    EXPECT_EQ(test::dumpRows(copy), test::dumpRows(conn()));
}

TEST_P(Books, BackupWhileAnotherWorkstationSavesSlipsIsConsistent) {
    db::Connection other;
    other.open(store().server(), store().user(), store().password(), conn().company());
    const int before = conn().scalar(u"SELECT COUNT(*) FROM TBLHareket"_s).toInt();
    int saved = 0;
    Progress progress([&](qint64, qint64, const QString&) {
        if (saved < 40) {
            test::saveSale(other, u"1"_s, 1 + saved, 2.5);
            ++saved;
        }
        return true;
    });
    progress.setInterval(0);
    const QString path = backupCompany(ref(), m_out.path(), progress);
    EXPECT_GT(saved, 1);

    db::Connection copy;
    ASSERT_NO_FATAL_FAILURE(openBackup(path, copy));
    const CheckReport report = checkCompany(copy);
    EXPECT_TRUE(report.ok()) << report.text().toStdString();
    const int slips = copy.scalar(u"SELECT COUNT(*) FROM TBLHareket"_s).toInt();
    EXPECT_GE(slips, before);
    EXPECT_LE(slips, before + saved);
    // Whole slips only: every line's slip is there, and each slip has its two lines.
    EXPECT_EQ(
        copy.scalar(u"SELECT COUNT(*) FROM TBLHarDetay WHERE RefId NOT IN (SELECT Id FROM TBLHareket)"_s)
            .toInt(),
        0);
    EXPECT_EQ(copy.scalar(u"SELECT COUNT(*) FROM TBLHarDetay"_s).toInt(), 2 * (slips - 1));
}

TEST_P(Books, RestoreReplacesOnlyWhenCompleteAndAStoppedRestoreLeavesTheCompany) {
    const auto backedUp = test::dumpRows(conn());
    const QString path = takeBackup();
    test::saveSale(conn(), u"1"_s, 7, 7);
    const auto changed = test::dumpRows(conn());
    const QString company = conn().company();

    Progress none;
    // Not over an existing company unless asked, nor over one that is open somewhere.
    EXPECT_THROW(restoreCompany(path, ref(company), false, none), Error);
    try {
        restoreCompany(path, ref(company), true, none);
        ADD_FAILURE() << "restored over an open company";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains(u"şu anda açık"_s)) << e.message().toStdString();
    }
    conn().close();

    // Stopped at every step in turn: the company stays as it was and nothing is left behind.
    for (int stopAt = 1;; stopAt += 4) {
        int calls = 0;
        Progress stopping([&](qint64, qint64, const QString&) { return ++calls < stopAt; });
        stopping.setInterval(0);
        bool finished = false;
        try {
            restoreCompany(path, ref(company), true, stopping);
            finished = true;
        } catch (const Cancelled&) {
        }
        if (finished) {
            break;
        }
        db::Connection c;
        c.open(store().server(), store().user(), store().password(), company);
        ASSERT_EQ(test::dumpRows(c), changed) << "stopped at step " << stopAt;
        c.close();
        expectNoLeftovers({company});
        ASSERT_LT(stopAt, 400);
    }
    conn().open(store().server(), store().user(), store().password(), company);
    EXPECT_EQ(test::dumpRows(conn()), backedUp);
    EXPECT_TRUE(checkCompany(conn()).ok());
    expectNoLeftovers({company});
}

// A backup a killed run left half written (hidden, under its building name) goes with the next
// backup of the company; one still being written (held), a fresh one, another company's and
// any other hidden file stay.
TEST_P(Books, TheNextBackupRemovesWhatKilledBackupsOfTheCompanyLeft) {
    const QString company = conn().company();
    auto building = [&](const QString& of, bool old) {
        const QString path = m_out.path() + u"/."_s + of + u"_20260101_101010.db."_s + tag() + u".tmp"_s;
        for (const QString& suffix : {u""_s, u"-journal"_s}) {
            QFile f(path + suffix);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("SQLite format 3");
            f.close();
            if (old) {
                makeOld(f.fileName());
            }
        }
        return QFileInfo(path).fileName();
    };
    const QString killed = building(company, true);
    const QStringList kept{building(company, false), building(company + u"X"_s, true),
                           building(company, true), u".notlar.tmp"_s};
    QFile other(m_out.path() + u'/' + kept.back());
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    makeOld(other.fileName());
    // A backup of the company still being written holds its file.
    const int held = ::open(QFile::encodeName(m_out.path() + u'/' + kept[2]).constData(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    const QString made = QFileInfo(takeBackup()).fileName();
    ::close(held);
    QStringList expected = kept;
    for (const QString& name : QStringList(kept.mid(0, 3))) {
        expected << name + u"-journal"_s;
    }
    expected << made;
    QStringList present = QDir(m_out.path()).entryList(QDir::Files | QDir::Hidden);
    std::sort(expected.begin(), expected.end());
    std::sort(present.begin(), present.end());
    EXPECT_EQ(present.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
    EXPECT_FALSE(present.contains(killed));
}

// What killed restores and copies left goes with the next restore on the store: hidden staging
// folders (in the data folder, or the temporary folder for a server) and databases under their
// building and set-aside names, of this company or another that no run holds. A folder holding
// anything else, a database somebody is connected to, and the staging of a restore of the same
// company still under way stay as they are.
TEST_P(Books, TheNextRestoreRemovesWhatKilledRunsOfTheCompanyLeft) {
    const bool embedded = store().backend() == db::Backend::Sqlite;
    const QString path = takeBackup();
    const QString company = conn().company();
    const QString other = store().newCompanyName(u"Baska"_s);
    conn().close();

    const QString parent = embedded ? store().folder() : QDir::tempPath();
    const QString file = db::Dialect::companyDatabaseName(company) + u".db"_s;
    auto folder = [&](const QString& prefix, const QStringList& files) {
        const QString dir = QDir(parent).filePath(prefix + tag());
        EXPECT_TRUE(QDir().mkdir(dir));
        for (const QString& name : files) {
            QFile f(dir + u'/' + name);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("SQLite format 3");
            f.close();
            makeOld(f.fileName());
        }
        makeOld(dir);
        return dir;
    };
    const QStringList gone{
        folder(restoreStagingPrefix(company), {file, file + u"-journal"_s}),
        folder(copyStagingPrefix(company), {file, file + u".eski"_s}),
        folder(restoreStagingPrefix(company), {}),
        // Another company's, which no run holds either: any command on the store clears it.
        folder(restoreStagingPrefix(other), {db::Dialect::companyDatabaseName(other) + u".db"_s}),
    };
    const QStringList kept{
        folder(copyStagingPrefix(company), {file, u"notlar.txt"_s}),
    };

    std::unique_ptr<PgLink> admin;
    std::unique_ptr<PgLink> connected;
    QStringList goneDatabases;
    QStringList keptDatabases;
    auto databasesStarting = [&](const QString& prefix) {
        QStringList found;
        for (const QStringList& row :
             admin->rows(u"SELECT datname FROM pg_database WHERE starts_with(datname, $1)"_s, {prefix})) {
            found << row.value(0);
        }
        return found;
    };
    if (!embedded) {
        admin = std::make_unique<PgLink>(store().server(), store().user(), store().password(), u"postgres"_s);
        auto make = [&](const QString& name) {
            admin->exec(u"CREATE DATABASE %1"_s.arg(db::Dialect::quoteIdentifier(name)));
            return name;
        };
        goneDatabases << make(buildingPrefix(company) + tag()) << make(asidePrefix(company) + tag())
                      << make(buildingPrefix(other) + tag());
        keptDatabases << make(buildingPrefix(company) + tag());
        connected = std::make_unique<PgLink>(store().server(), store().user(), store().password(),
                                             keptDatabases.back());
    }

    // The staging of the run under way: its folder (made to look as old as a killed run's) or its
    // building database.
    auto stagingUnderWay = [&]() -> QStringList {
        if (embedded) {
            QStringList found;
            for (const QString& dir : foldersStarting(parent, restoreStagingPrefix(company))) {
                if (!kept.contains(dir) && !gone.contains(dir) &&
                    !QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty()) {
                    for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden)) {
                        makeOld(dir + u'/' + name);
                    }
                    makeOld(dir);
                    found << dir;
                }
            }
            return found;
        }
        QStringList found;
        for (const QString& name : databasesStarting(buildingPrefix(company))) {
            if (!keptDatabases.contains(name) && !goneDatabases.contains(name)) {
                found << name;
            }
        }
        return found;
    };
    bool overlapped = false;
    // Just before it is put in place, when nothing of it is open.
    Progress progress([&](qint64, qint64, const QString& step) {
        if (overlapped || step != u"Firma yerine konuluyor"_s) {
            return true;
        }
        const QStringList underWay = stagingUnderWay();
        if (underWay.isEmpty()) {
            return true;
        }
        overlapped = true;
        Progress none;
        restoreCompany(path, ref(company), true, none);
        for (const QString& name : underWay) {
            EXPECT_TRUE(embedded ? QFileInfo::exists(name) : databasesStarting(name) == QStringList{name})
                << "a run under way lost " << name.toStdString();
        }
        return true;
    });
    progress.setInterval(0);
    restoreCompany(path, ref(company), true, progress);
    EXPECT_TRUE(overlapped);

    for (const QString& dir : gone) {
        EXPECT_FALSE(QFileInfo::exists(dir)) << dir.toStdString();
    }
    for (const QString& dir : kept) {
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 2) << dir.toStdString();
        QDir(dir).removeRecursively();
    }
    if (!embedded) {
        for (const QString& name : goneDatabases) {
            EXPECT_EQ(databasesStarting(name), QStringList{}) << name.toStdString();
        }
        connected.reset();
        for (const QString& name : keptDatabases) {
            EXPECT_EQ(databasesStarting(name), QStringList{name});
            admin->exec(u"DROP DATABASE %1"_s.arg(db::Dialect::quoteIdentifier(name)));
        }
    }
    db::Connection c;
    c.open(store().server(), store().user(), store().password(), company);
    EXPECT_TRUE(checkCompany(c).ok());
    expectNoLeftovers({company});
}

TEST_P(Books, RestoreAsANewCompany) {
    const QString path = takeBackup();
    const QString fresh = store().newCompanyName(u"Geri"_s);
    // Each phase counts from nothing to its own total: the rows copied after the file's pages
    // never read as more than 100 %.
    QStringList beyondTotal;
    Progress progress([&](qint64 done, qint64 total, const QString& step) {
        if (done > total) {
            beyondTotal << u"%1: %2 / %3"_s.arg(step).arg(done).arg(total);
        }
        return true;
    });
    progress.setInterval(0);
    restoreCompany(path, ref(fresh), false, progress);
    EXPECT_TRUE(beyondTotal.isEmpty()) << beyondTotal.mid(0, 3).join(u'\n').toStdString();
    db::Connection c;
    c.open(store().server(), store().user(), store().password(), fresh);
    EXPECT_EQ(test::dumpRows(c), test::dumpRows(conn()));
    EXPECT_EQ(test::balances(c), test::balances(conn()));
    // The search index is made anew from the rows restored.
    EXPECT_TRUE(c.hasSearchIndex());
    EXPECT_EQ(searchedTitles(c), std::pair(QList<int>{1}, true));
    // So are the open quantities kept per account and item.
    EXPECT_EQ(test::openDebtDifferences(c), QStringList());
    EXPECT_GT(c.scalar(u"SELECT COUNT(*) FROM TBLAcikBorc"_s).toInt(), 0);
    EXPECT_TRUE(checkCompany(c).ok()) << checkCompany(c).text().toStdString();
    expectNoLeftovers({fresh});
}

TEST_P(Books, NewerBackupIsRefusedOlderBackupIsUpgraded) {
    const QString path = takeBackup();
    const QString newer = m_out.path() + u"/yeni.db"_s;
    const QString older = m_out.path() + u"/eski.db"_s;
    ASSERT_TRUE(QFile::copy(path, newer));
    ASSERT_TRUE(QFile::copy(path, older));
    {
        SqliteHandle f(newer, SqliteHandle::Mode::ReadWrite);
        f.exec(u"UPDATE KalvoSurum SET Surum = %1"_s.arg(db::Schema::version() + 1));
    }
    {
        // As the release before the accounts' pictures left it.
        SqliteHandle f(older, SqliteHandle::Mode::ReadWrite);
        f.exec(u"DROP TABLE TBLCariEk"_s);
        f.exec(u"UPDATE KalvoSurum SET Surum = 2"_s);
    }
    Progress none;
    const QString refused = store().newCompanyName(u"Yeni"_s);
    try {
        restoreCompany(newer, ref(refused), false, none);
        ADD_FAILURE() << "a newer backup was restored";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains(u"daha yeni bir sürümüyle alınmış"_s)) << e.message().toStdString();
    }
    EXPECT_FALSE(db::CompanyStore(store().server(), store().user(), store().password()).find(refused));

    const QString upgraded = store().newCompanyName(u"Eski"_s);
    restoreCompany(older, ref(upgraded), false, none);
    db::Connection c;
    c.open(store().server(), store().user(), store().password(), upgraded);
    EXPECT_EQ(c.scalar(u"SELECT Surum FROM KalvoSurum"_s).toInt(), db::Schema::version());
    EXPECT_EQ(c.scalar(u"SELECT COUNT(*) FROM TBLCariEk"_s).toInt(), 0);
    auto expected = test::dumpRows(conn());
    auto got = test::dumpRows(c);
    expected.remove(u"TBLCariEk"_s);
    got.remove(u"TBLCariEk"_s);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(test::openDebtDifferences(c), QStringList());
    EXPECT_TRUE(checkCompany(c).ok()) << checkCompany(c).text().toStdString();
    expectNoLeftovers({refused, upgraded});
}

TEST_P(Books, NotACompanyFileAndABadFolderAreRefused) {
    Progress none;
    const QString junk = m_out.path() + u"/junk.db"_s;
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not a database at all, only some text that is long enough");
    f.close();
    const QString fresh = store().newCompanyName();
    EXPECT_THROW(restoreCompany(junk, ref(fresh), false, none), Error);
    EXPECT_THROW(backupCompany(ref(), m_out.path() + u"/yok"_s, none), Error);
    CompanyRef wrong = ref();
    wrong.password = u"yanlış"_s;
    EXPECT_THROW(backupCompany(wrong, m_out.path(), none), Error);
    expectNoLeftovers({fresh});
}

} // namespace
