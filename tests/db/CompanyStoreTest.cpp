// Company names, creation and the server address: Turkish case-insensitive names, creation
// under a temporary name, the password before any upgrade, sslmode and addresses that must not
// carry a login, and a server that never answers.
#include "db/CompanyStore.h"
#include "base/Error.h"
#include "db/Connection.h"
#include "db/DriverSupport.h"
#include "db/ServerAddress.h"
#include "db/TurkishText.h"
#include "support/TestStore.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace kalvo;
using namespace kalvo::db;
using kalvo::test::BackendTest;

class Companies : public BackendTest {
protected:
    // Each call builds a new CompanyStore from the test store's server address and login, so every
    // check below goes through a fresh store object.
    CompanyStore companies() { return CompanyStore(store().server(), store().user(), store().password()); }
};
KALVO_BOTH_BACKENDS(Companies);

TEST_P(Companies, NamesCompareIgnoringCaseByTurkishRules) {
    const QString stored = store().newCompanyName(u"IŞIKLI"_s);
    ASSERT_NO_THROW(companies().create(stored));
    const QString typed = tr::lower(stored); // "ışıklı…": dotless i, as Turkish lower case has it
    // Guards the test itself: if both lower forms were equal, the lookups below would not show
    // that Turkish rules are used.
    ASSERT_NE(typed, stored.toLower());
    // A lookup by the Turkish lower form returns the name in the spelling it was created with.
    EXPECT_EQ(companies().find(typed), stored);
    Connection c;
    ASSERT_NO_THROW(c.open(store().server(), store().user(), store().password(), typed));
    // Opening by the typed form leaves the connection reporting the stored spelling, not the typed
    // one.
    EXPECT_EQ(c.company(), stored);
    // The same company under another case is not made twice.
    try {
        companies().create(typed);
        ADD_FAILURE() << "created twice";
    } catch (const Error& e) {
        // The refusal names the existing company in its stored spelling.
        EXPECT_TRUE(e.message().contains(stored)) << e.message().toStdString();
    }
    // "isikli" is another name: i and ı differ in Turkish.
    EXPECT_FALSE(companies().find(stored.toLower()).has_value());
}

TEST_P(Companies, EmptyNameIsRefusedAndCreationLeavesNothingHalfMade) {
    // Both ways an empty name can reach the store, creating a company and opening a connection, go
    // through the same check, and each must throw InvalidName.
    for (auto attempt :
         {std::function<void()>([&] { companies().create(QString()); }), std::function<void()>([&] {
              Connection c;
              c.open(store().server(), store().user(), store().password(), QString());
          })}) {
        try {
            attempt();
            ADD_FAILURE() << "empty company name accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.category(), Error::Category::InvalidName) << e.message().toStdString();
        }
    }
    const QString name = store().newCompanyName(u"Tam"_s);
    ASSERT_NO_THROW(companies().create(name));
    EXPECT_TRUE(companies().companies().contains(name));
    // The database was built under a temporary name; none is left behind.
    if (GetParam() == Backend::Sqlite) {
        // On SQLite the check looks for hidden files matching ".kalvo_yeni*" in the store's
        // folder; a count of zero means no temporary build remains.
        EXPECT_EQ(QDir(store().folder()).entryList({u".kalvo_yeni*"_s}, QDir::Files | QDir::Hidden).size(),
                  0);
    } else {
        // On PostgreSQL the backslashes make LIKE match the underscores literally, not as any
        // single character.
        EXPECT_EQ(conn()
                      .scalar(u"SELECT COUNT(*) FROM pg_database WHERE datname LIKE 'kalvo\\_yeni\\_%'"_s)
                      .toInt(),
                  0);
    }
}

TEST_P(Companies, SqlStateOfARefusedConnection) {
    if (GetParam() != Backend::Postgres) {
        GTEST_SKIP() << "PostgreSQL only";
    }
    const ServerAddress& s = store().server();
    // SQLSTATE 3D000 means the database does not exist. 28P01 means the password is wrong. The
    // server database name is "ULK_" followed by the company name.
    EXPECT_EQ(postgresConnectFailureCode(s, store().user(), store().password(), u"ULK_yok_boyle_bir_firma"_s),
              u"3D000"_s);
    EXPECT_EQ(postgresConnectFailureCode(s, store().user(), store().password() + u"x"_s,
                                         u"ULK_"_s + conn().company()),
              u"28P01"_s);
    // A login that succeeds gives an empty code.
    EXPECT_EQ(postgresConnectFailureCode(s, store().user(), store().password(), u"ULK_"_s + conn().company()),
              QString());
}

TEST_P(Companies, SslModeReachesTheDriver) {
    if (GetParam() != Backend::Postgres) {
        GTEST_SKIP() << "PostgreSQL only";
    }
    // KALVO_TEST_PG holds the test server's address, and the sslmode query is appended to it.
    const QString base = qEnvironmentVariable("KALVO_TEST_PG");
    Connection c;
    ASSERT_NO_THROW(c.open(ServerAddress::parse(base + u"?sslmode=disable"_s, {}), store().user(),
                           store().password(), conn().company()));
    // If the server has SSL on, sslmode=require would connect, and the test would have nothing to
    // show, so it is skipped.
    const bool serverHasSsl =
        c.scalar(u"SELECT setting FROM pg_settings WHERE name = 'ssl'"_s).toString() == u"on"_s;
    if (serverHasSsl) {
        GTEST_SKIP() << "the test server offers SSL";
    }
    try {
        c.open(ServerAddress::parse(base + u"?sslmode=require"_s, {}), store().user(), store().password(),
               conn().company());
        ADD_FAILURE() << "sslmode=require connected to a server without SSL";
    } catch (const Error& e) {
        // Refusing SSL falls under Other, not under LoginFailed.
        EXPECT_EQ(e.category(), Error::Category::Other) << e.message().toStdString();
    }
}

TEST(CompanyFile, PasswordIsCheckedBeforeAnySchemaUpgrade) {
    kalvo::test::TestStore store(Backend::Sqlite);
    Connection c;
    const QString company = store.createAndOpen(c);
    // Setting the stored version to 0 means a successful open would have to upgrade the schema.
    c.exec(u"UPDATE KalvoSurum SET Surum = 0"_s);
    c.close();
    try {
        c.open(store.server(), store.user(), store.password() + u"x"_s, company);
        ADD_FAILURE() << "wrong password accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.category(), Error::Category::LoginFailed) << e.message().toStdString();
    }
    {
        // The raw QSQLITE handle reads the file without going through Connection, so the check
        // cannot trigger an upgrade of its own. Its scope ends before removeDatabase, so no open
        // handle remains when the connection is removed.
        QSqlDatabase raw = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"raw"_s);
        raw.setDatabaseName(QDir(store.folder()).filePath(u"ULK_"_s + company + u".db"_s));
        ASSERT_TRUE(raw.open());
        QSqlQuery q(raw);
        ASSERT_TRUE(q.exec(u"SELECT Surum FROM KalvoSurum"_s) && q.next());
        EXPECT_EQ(q.value(0).toInt(), 0) << "the file was upgraded for a refused login";
    }
    QSqlDatabase::removeDatabase(u"raw"_s);
}

// A company file deleted, or replaced by another (a copy put over it, a restore by another
// program), while a run has it open: the next save is refused instead of going into the old
// file that nobody else sees.
TEST(CompanyFile, ASaveAfterTheFileWasDeletedOrReplacedIsRefused) {
    // The same save is tried once after the file is deleted and once after it is replaced.
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "deleted");
        kalvo::test::TestStore store(Backend::Sqlite);
        Connection c;
        const QString company = store.createAndOpen(c);
        c.exec(u"INSERT INTO TBLGrup (Grup) VALUES ('Önce')"_s);
        const QString path = QDir(store.folder()).filePath(u"ULK_"_s + company + u".db"_s);
        if (replaced) {
            // Copy, remove and rename leave a different file with the same contents under the
            // company's path.
            ASSERT_TRUE(QFile::copy(path, path + u".kopya"_s));
            ASSERT_TRUE(QFile::remove(path));
            ASSERT_TRUE(QFile::rename(path + u".kopya"_s, path));
        } else {
            ASSERT_TRUE(QFile::remove(path));
        }
        // The insert and commit inside a transaction must throw the Turkish message rather than
        // write into the file the connection still holds.
        try {
            Transaction t(c);
            c.exec(u"INSERT INTO TBLGrup (Grup) VALUES ('Sonra')"_s);
            t.commit();
            ADD_FAILURE() << "a save went into a file no longer under the company's name";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().startsWith(u"Firma dosyası program açıkken silinmiş"_s))
                << e.message().toStdString();
        }
        // After the refusal, no transaction is left open on the connection.
        EXPECT_EQ(c.transactionDepth(), 0);
    }
}

// An empty file under a company's name (a copy cut short) or another program's database is
// said to be no company, in Turkish, not with the driver's words.
TEST(CompanyFile, AnEmptyOrForeignFileIsSaidToBeNoCompany) {
    kalvo::test::TestStore store(Backend::Sqlite);
    const QString path = QDir(store.folder()).filePath(u"ULK_BOS.db"_s);
    {
        // Opening for writing creates a zero-length file, and the scope closes it before the
        // company is opened.
        QFile empty(path);
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    Connection c;
    try {
        c.open(store.server(), store.user(), store.password(), u"BOS"_s);
        ADD_FAILURE() << "an empty file was opened as a company";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().startsWith(u"Firma dosyası bir Kalvo firması değil ya da boş: "_s))
            << e.message().toStdString();
    }
    // The failed open leaves the connection closed.
    EXPECT_FALSE(c.isOpen());
}

TEST(ServerAddressField, SslModeAcceptedAndLoginsInTheAddressRefused) {
    const ServerAddress a = ServerAddress::parse(u"postgresql://db.local:5433?sslmode=require"_s, {});
    EXPECT_EQ(a.backend, Backend::Postgres);
    EXPECT_EQ(a.host, u"db.local"_s);
    EXPECT_EQ(a.port, 5433);
    EXPECT_EQ(a.sslMode, u"require"_s);
    EXPECT_EQ(ServerAddress::parse(u"postgresql://db?sslmode=verify-full"_s, {}).sslMode, u"verify-full"_s);
    // An address without an sslmode query gives an empty mode.
    EXPECT_TRUE(ServerAddress::parse(u"postgresql://db"_s, {}).sslMode.isEmpty());

    // credentials tells whether holdsCredentials should find a login in the address. The last two
    // cases are refused for other reasons: an unknown sslmode value and a user given as a query
    // parameter.
    struct Refused {
        QString typed;
        bool credentials;
    };
    for (const Refused& r :
         {Refused{u"postgresql://sa:Secret@db"_s, true}, Refused{u"postgres://sa@db:5432"_s, true},
          Refused{u"postgresql://sa:Sec ret@db/x"_s, true},
          Refused{u"postgresql://db?sslmode=sometimes"_s, false},
          Refused{u"postgresql://db?user=sa"_s, false}}) {
        EXPECT_EQ(ServerAddress::holdsCredentials(r.typed), r.credentials) << r.typed.toStdString();
        try {
            ServerAddress::parse(r.typed, {});
            ADD_FAILURE() << "accepted: " << r.typed.toStdString();
        } catch (const Error& e) {
            // The error text must never repeat the password, including the one with a space in it.
            EXPECT_FALSE(e.message().contains(u"Secret"_s)) << e.message().toStdString();
            EXPECT_FALSE(e.message().contains(u"Sec ret"_s)) << e.message().toStdString();
            if (r.credentials) {
                // For an address carrying a login, the message points the user to the "Parola:"
                // field.
                EXPECT_TRUE(e.message().contains(u"\"Parola:\""_s)) << e.message().toStdString();
            }
        }
    }
}

TEST(ServerAddressField, ServerThatNeverAnswersGivesAnErrorInsteadOfHanging) {
    // A listening socket: the kernel accepts the connection, and nobody ever answers on it.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    // The zeroed address has port 0, so the kernel picks a free port, and getsockname reads that
    // port back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // With the socket listening, the kernel completes the client's connection, but nothing ever
    // calls accept or replies, so the client waits for a greeting that never comes.
    ASSERT_EQ(::listen(silent, 4), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &length), 0);
    ServerAddress s;
    s.backend = Backend::Postgres;
    s.host = u"127.0.0.1"_s;
    s.port = ntohs(addr.sin_port);
    Connection c;
    // The open must give up with an Error. If it waited forever, the test would never finish.
    EXPECT_THROW(c.open(s, u"kullanici"_s, u"parola"_s, u"LORU"_s), Error);
    EXPECT_FALSE(c.isOpen());
    ::close(silent);
}
