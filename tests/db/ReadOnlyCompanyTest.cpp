// A company file the program may not write (a write-protected file, a disk mounted read-only) is
// refused at the login in Turkish, instead of logging in and failing every save afterwards.
#include "base/Error.h"
#include "db/Connection.h"
#include "support/SmallDisk.h"
#include "support/TestStore.h"

#include <QDir>
#include <QFile>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace kalvo;

namespace {

TEST(ReadOnlyCompany, IsRefusedAtTheLoginSayingWhy) {
    test::SmallDisk disk;
    if (!disk.onTmpfs() && ::geteuid() == 0) {
        GTEST_SKIP() << "running as root without a tmpfs: nothing can be made read-only for root";
    }
    test::TestStore store(db::Backend::Sqlite);
    db::Connection c;
    const QString name = store.createAndOpen(c);
    c.close();
    for (const QString& file : QDir(store.folder()).entryList({u"*.db"_s}, QDir::Files)) {
        ASSERT_TRUE(QFile::copy(QDir(store.folder()).filePath(file), disk.path(file)));
    }
    const db::ServerAddress here = db::ServerAddress::parse(disk.folder(), {});
    c.open(here, store.user(), store.password(), name); // writable: the login passes
    c.close();

    disk.setReadOnly();
    try {
        c.open(here, store.user(), store.password(), name);
        ADD_FAILURE() << "a read-only company was opened for writing";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().startsWith(u"Firma dosyasına yazılamıyor (salt okunur): "_s))
            << e.message().toStdString();
    }
    EXPECT_FALSE(c.isOpen());
}

} // namespace
