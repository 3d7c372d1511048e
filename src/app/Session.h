#pragma once
// What every window shares: the one connection, the login user and password, the shared
// datasets, the Prompter, the clock and the date display form. Each window receives the
// session in its constructor and finds the shared datasets and the other windows through it.
#include "app/DateForm.h"
#include "app/Finders.h"
#include "base/Clock.h"
#include "base/Prompter.h"
#include "db/Connection.h"
#include "db/ConnectionThread.h"
#include "db/Dataset.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace kalvo::report {
class DatasetRegistry;
}

namespace kalvo {

class Session {
public:
    Session(Prompter& prompter, Clock& clock);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    db::Connection& connection() { return m_connection; }
    Prompter& prompter() { return m_prompter; }
    Clock& clock() { return m_clock; }
    // dd.mm.yyyy for the whole run: reports and saves bind their dates and leave it alone, so
    // windows, grids and the stamps in the books look the same whatever ran before.
    const DateForm& dateForm() const { return m_dateForm; }

    // The login typed in the login window, kept for the record stamps and re-authentication.
    void setLogin(const QString& user, const QString& password);
    const QString& user() const { return m_user; }
    // The password typed at the login, for a second connection of the same user to the same
    // company (the main window's day at a glance reads on its own, in a thread).
    const QString& loginPassword() const { return m_password; }
    // A second connection of the login, in a thread of its own, for statements the window must
    // not wait for (a report's); made at the first call, made again for another company.
    db::ConnectionThread& backgroundConnection();
    // True when typed equals the login password exactly.
    bool checkPassword(const QString& typed) const;
    // The prompt before a card, a ledger row or a stored slip is changed: an input box "Dikkat"
    // asking for the login password. True when the answer equals it (cancelling answers an
    // empty text); otherwise "Parola hatalı işlem iptal edildi." is shown.
    bool reauthenticate();
    // "{user} {date and time}" in the current date display form, for CreaInf / ModiInf.
    QString stamp() const;

    // The settings file (login values, window positions).
    const QString& settingsPath() const { return m_settingsPath; }
    void setSettingsPath(const QString& path) { m_settingsPath = path; }

    // Every report dataset of every window, by qualified name; owned by the application.
    report::DatasetRegistry* reportRegistry() const { return m_reportRegistry; }
    void setReportRegistry(report::DatasetRegistry* registry) { m_reportRegistry = registry; }

    // The shared datasets, by the window that owns each.
    db::Dataset& accounts() { return *m_accounts; }                 // CariKart.CariDB1
    db::Dataset& stockItems() { return *m_stockItems; }             // StokKart1.qStkDB1
    db::Dataset& ledger() { return *m_ledger; }                     // HesapIslem1.ADOQuery1
    db::Dataset& slipHeaders() { return *m_slipHeaders; }           // ASList1.qAlisSatis1
    db::Dataset& transactionTypes() { return *m_transactionTypes; } // CariIslemTan1.ADOTable1
    db::Dataset& groups() { return *m_groups; }                     // GrupTan1.qGrup1
    db::Dataset& asgPersons() { return *m_asgPersons; }             // ASGTanim1.ADOTable1

    // The finders windows pick an account or a stock item with (CariBul1, StokBul1); their
    // windows register here. Null while they do not exist (logic without windows).
    CustomerFinder* customerFinder() const { return m_customerFinder; }
    void setCustomerFinder(CustomerFinder* finder) { m_customerFinder = finder; }
    StockFinder* stockFinder() const { return m_stockFinder; }
    void setStockFinder(StockFinder* finder) { m_stockFinder = finder; }

    // Opens the shared datasets in their fixed order; a dataset that fails is reported with its
    // label followed by the error text, and the rest are still opened.
    void openSharedDatasets(const std::function<void(const QString& message)>& failed);

    // Windows register themselves by their window name so that others can reach them.
    void addWindow(QObject* window);
    QObject* window(const QString& name) const;
    template <typename T> T* window(const QString& name) const { return qobject_cast<T*>(window(name)); }

private:
    Prompter& m_prompter;
    Clock& m_clock;
    DateForm m_dateForm;
    db::Connection m_connection;
    QString m_user;
    QString m_password;
    QString m_settingsPath;
    report::DatasetRegistry* m_reportRegistry = nullptr;
    QObject m_owner; // parent of the shared datasets
    db::Dataset* m_accounts;
    db::Dataset* m_stockItems;
    db::Dataset* m_ledger;
    db::Dataset* m_slipHeaders;
    db::Dataset* m_transactionTypes;
    db::Dataset* m_groups;
    db::Dataset* m_asgPersons;
    QHash<QString, QPointer<QObject>> m_windows;
    std::unique_ptr<db::ConnectionThread> m_background;
    QString m_backgroundOf; // the login the background connection was made for
    CustomerFinder* m_customerFinder = nullptr;
    StockFinder* m_stockFinder = nullptr;
};

} // namespace kalvo
