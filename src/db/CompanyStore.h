#pragma once
// The companies of a store (a folder of embedded files or a PostgreSQL server): listing them
// and creating one with its tables and, on the embedded store, its login record.
#include "db/Dialect.h"
#include "db/ServerAddress.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace kalvo::db {

class CompanyStore {
public:
    CompanyStore(ServerAddress server, QString user, QString password);

    // Company names (without "ULK_") in Turkish order. Throws Error.
    QStringList companies() const;
    // The stored spelling of company: the same name, or one that differs only in case by
    // Turkish rules ("loru" finds "LORU"). Throws Error when the store cannot be listed.
    std::optional<QString> find(const QString& company) const;
    // Creates the company's database and tables, built under a temporary name and given its
    // ULK_ name only once complete. Throws Error (InvalidName for a name that cannot become a
    // database or file name; "Firma zaten var" when find() knows it).
    void create(const QString& company) const;
    // Removes what killed creations left (their hidden building files, their "kalvo_yeni_…"
    // databases) that no live run holds. Failures are ignored: what cannot go stays.
    void removeLeftovers() const;

private:
    void createEmbedded(const QString& company, const Dialect& dialect) const;
    ServerAddress m_server;
    QString m_user;
    QString m_password;
};

} // namespace kalvo::db
