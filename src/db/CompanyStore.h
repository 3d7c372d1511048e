#pragma once
// The companies of a store (a folder of embedded files or a PostgreSQL server): listing them
// and creating one with its tables and, on the embedded store, its login record.
#include "db/ServerAddress.h"

#include <QString>
#include <QStringList>

namespace kalvo::db {

class CompanyStore {
public:
    CompanyStore(ServerAddress server, QString user, QString password);

    // Company names (without "ULK_") in Turkish order. Throws Error.
    QStringList companies() const;
    // Creates the company's database and tables. Throws Error (InvalidName for a name that
    // cannot become a database or file name).
    void create(const QString& company) const;

private:
    ServerAddress m_server;
    QString m_user;
    QString m_password;
};

} // namespace kalvo::db
