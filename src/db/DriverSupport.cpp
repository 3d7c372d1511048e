#include "db/DriverSupport.h"

#include "db/Dialect.h"
#include "db/SqliteFunctions.h"

#include <QAtomicInt>
#include <QDir>
#include <QSqlDriver>
#include <QSqlError>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace kalvo::db {

namespace {
QAtomicInt g_connectionCounter;
} // namespace

QString uniqueConnectionName() {
    return u"kalvo-%1"_s.arg(g_connectionCounter.fetchAndAddRelaxed(1));
}

QString errorText(const QSqlError& e) {
    QString t = e.databaseText().trimmed();
    if (t.isEmpty()) {
        t = e.driverText().trimmed();
    }
    return t;
}

QString sqliteFilePath(const ServerAddress& server, const QString& company) {
    return QDir(server.folder).filePath(Dialect::companyDatabaseName(company) + u".db"_s);
}

void installFunctions(QSqlDatabase& db) {
    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        if (sqlite3* h = *static_cast<sqlite3* const*>(handle.constData())) {
            installSqliteFunctions(h);
        }
    }
}

void configurePostgres(QSqlDatabase& db, const ServerAddress& s, const QString& user, const QString& password,
                       const QString& database) {
    db.setHostName(s.host);
    db.setPort(s.port);
    db.setUserName(user);
    db.setPassword(password);
    db.setDatabaseName(database);
    db.setConnectOptions(u"connect_timeout=10;application_name=Kalvo"_s);
}

ScopedDatabase::ScopedDatabase(const QString& driver) : m_name(uniqueConnectionName()) {
    m_db = QSqlDatabase::addDatabase(driver, m_name);
}

ScopedDatabase::~ScopedDatabase() {
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

} // namespace kalvo::db
