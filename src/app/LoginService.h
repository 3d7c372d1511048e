#pragma once
// What "Bağlan" does to the store, apart from the window: connect the session to the company,
// tell why it failed, create a missing company, and remember the values typed.
#include "app/LoginSettings.h"

#include <QString>

namespace kalvo {

class Session;

class LoginService {
public:
    enum class Outcome { Connected, WrongPassword, CompanyMissing, Failed };
    struct Result {
        Outcome outcome;
        QString message; // the server's text on failure
    };

    explicit LoginService(Session& session) : m_session(session) {}

    // Closes the shared connection and opens it on the company; the login is kept in the session.
    Result connect(const QString& server, const QString& user, const QString& password,
                   const QString& company);
    // Creates the company in the store named by server. Throws Error.
    void createCompany(const QString& server, const QString& user, const QString& password,
                       const QString& company);
    // The companies the store lists. Throws Error.
    QStringList companies(const QString& server, const QString& user, const QString& password);

    // The data folder used when the server field names the embedded store without a folder.
    void setDefaultDataFolder(const QString& folder) { m_dataFolder = folder; }

private:
    QString dataFolder() const;
    Session& m_session;
    QString m_dataFolder;
};

} // namespace kalvo
