/*
 * Connects the session's shared connection to a company and turns store failures into outcomes the
 * login window can show. Creating a company and listing companies each parse the server text
 * against the same data folder and go through their own CompanyStore, not the session's
 * connection.
 */
#include "app/LoginService.h"

#include "app/Session.h"
#include "base/Error.h"
#include "db/CompanyStore.h"

namespace kalvo {

QString LoginService::dataFolder() const {
    // An empty folder, the case unless setDefaultDataFolder was called, falls back to the store's
    // default data folder.
    return m_dataFolder.isEmpty() ? db::ServerAddress::defaultDataFolder() : m_dataFolder;
}

LoginService::Result LoginService::connect(const QString& server, const QString& user,
                                           const QString& password, const QString& company) {
    db::Connection& c = m_session.connection();
    // Every session dataset is closed first, so none of them stays open on the connection that is
    // about to be reopened.
    for (db::Dataset* ds :
         {&m_session.accounts(), &m_session.stockItems(), &m_session.ledger(), &m_session.slipHeaders(),
          &m_session.transactionTypes(), &m_session.groups(), &m_session.asgPersons()}) {
        ds->close();
    }
    c.close();
    try {
        c.open(db::ServerAddress::parse(server, dataFolder()), user, password, company);
    } catch (const Error& e) {
        // Only a failed login and a missing database get outcomes of their own; every other error
        // is reported as Failed, with the server's message kept for the window.
        switch (e.category()) {
        case Error::Category::LoginFailed:
            return {Outcome::WrongPassword, e.message()};
        case Error::Category::DatabaseMissing:
            return {Outcome::CompanyMissing, e.message()};
        default:
            return {Outcome::Failed, e.message()};
        }
    }
    // The login is stored only after the open succeeds. A failed attempt leaves the connection
    // closed and the session's login as it was.
    m_session.setLogin(user, password);
    return {Outcome::Connected, {}};
}

void LoginService::createCompany(const QString& server, const QString& user, const QString& password,
                                 const QString& company) {
    db::CompanyStore(db::ServerAddress::parse(server, dataFolder()), user, password).create(company);
}

QStringList LoginService::companies(const QString& server, const QString& user, const QString& password) {
    return db::CompanyStore(db::ServerAddress::parse(server, dataFolder()), user, password).companies();
}

} // namespace kalvo
