#include "db/CompanyStore.h"

#include "base/Error.h"
#include "db/Dialect.h"
#include "db/DriverSupport.h"
#include "db/PasswordHash.h"
#include "db/TurkishText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace kalvo::db {

CompanyStore::CompanyStore(ServerAddress server, QString user, QString password)
    : m_server(std::move(server)), m_user(std::move(user)), m_password(std::move(password)) {}

QStringList CompanyStore::companies() const {
    const ServerAddress& server = m_server;
    const QString& user = m_user;
    const QString& password = m_password;
    QStringList names;
    if (server.backend == Backend::Sqlite) {
        const QDir dir(server.folder);
        for (const QString& f : dir.entryList({u"ULK_*.db"_s}, QDir::Files, QDir::Name)) {
            names << f.mid(4, f.size() - 7);
        }
    } else {
        ScopedDatabase s(u"QPSQL"_s);
        configurePostgres(s.db(), server, user, password, u"postgres"_s);
        if (!s.db().open()) {
            throw Error(errorText(s.db().lastError()));
        }
        QSqlQuery q(s.db());
        if (!q.exec(u"SELECT substr(datname, 5) FROM pg_database WHERE datname LIKE 'ULK\\_%'"_s)) {
            throw Error(errorText(q.lastError()));
        }
        while (q.next()) {
            names << q.value(0).toString();
        }
    }
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return tr::compare(a, b) < 0; });
    return names;
}

void CompanyStore::create(const QString& company) const {
    const ServerAddress& server = m_server;
    const QString& user = m_user;
    const QString& password = m_password;
    const QString databaseName = Dialect::companyDatabaseName(company);
    const auto dialect = Dialect::create(server.backend);
    if (server.backend == Backend::Sqlite) {
        const QString path = sqliteFilePath(server, company);
        if (QFileInfo::exists(path)) {
            throw Error(u"Firma zaten var: %1"_s.arg(company));
        }
        if (!QDir().mkpath(server.folder)) {
            throw Error(u"Veri klasörü oluşturulamadı: %1"_s.arg(server.folder));
        }
        bool created = false;
        try {
            ScopedDatabase s(u"QSQLITE"_s);
            s.db().setDatabaseName(path);
            if (!s.db().open()) {
                throw Error(errorText(s.db().lastError()));
            }
            created = true;
            installFunctions(s.db());
            QSqlQuery q(s.db());
            auto run = [&q](const QString& sql) {
                if (!q.exec(sql)) {
                    throw Error(errorText(q.lastError()));
                }
            };
            run(u"BEGIN"_s);
            for (const QString& statement : dialect->creationScript()) {
                run(statement);
            }
            run(u"CREATE TABLE KalvoKullanici (Ad VARCHAR(128) COLLATE TR_CI PRIMARY KEY, ParolaOzet "
                u"VARCHAR(255) "
                "NOT NULL)"_s);
            q.prepare(u"INSERT INTO KalvoKullanici (Ad, ParolaOzet) VALUES (?, ?)"_s);
            q.addBindValue(user);
            q.addBindValue(PasswordHash::hash(password));
            if (!q.exec()) {
                throw Error(errorText(q.lastError()));
            }
            run(u"COMMIT"_s);
        } catch (...) {
            if (created) {
                QFile::remove(path);
            }
            throw;
        }
        return;
    }
    {
        ScopedDatabase admin(u"QPSQL"_s);
        configurePostgres(admin.db(), server, user, password, u"postgres"_s);
        if (!admin.db().open()) {
            throw Error(errorText(admin.db().lastError()));
        }
        QSqlQuery q(admin.db());
        if (!q.exec(u"CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'"_s.arg(
                Dialect::quoteIdentifier(databaseName)))) {
            throw Error(errorText(q.lastError()));
        }
    }
    try {
        ScopedDatabase s(u"QPSQL"_s);
        configurePostgres(s.db(), server, user, password, databaseName);
        if (!s.db().open()) {
            throw Error(errorText(s.db().lastError()));
        }
        QSqlQuery q(s.db());
        if (!s.db().transaction()) {
            throw Error(errorText(s.db().lastError()));
        }
        for (const QString& statement : dialect->creationScript()) {
            if (!q.exec(statement)) {
                const QString message = errorText(q.lastError());
                s.db().rollback();
                throw Error(message);
            }
        }
        if (!s.db().commit()) {
            throw Error(errorText(s.db().lastError()));
        }
    } catch (...) {
        // Leave no half-made company behind.
        ScopedDatabase admin(u"QPSQL"_s);
        configurePostgres(admin.db(), server, user, password, u"postgres"_s);
        if (admin.db().open()) {
            QSqlQuery q(admin.db());
            q.exec(u"DROP DATABASE IF EXISTS %1"_s.arg(Dialect::quoteIdentifier(databaseName)));
        }
        throw;
    }
}

} // namespace kalvo::db
