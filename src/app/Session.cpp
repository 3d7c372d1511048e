/*
 * Holds what every window shares and builds it in the constructor: seven datasets over the one
 * connection, each given its SQL and parented to an internal owner object. Windows register by
 * object name and are looked up through guarded pointers, so a destroyed window reads back as
 * null. A second, threaded connection is made on first use for the current login and made again
 * when server, user or company changes. The login password stays in memory for re-prompts and that
 * second connection.
 */
#include "app/Session.h"

#include "base/Error.h"

#include <QCryptographicHash>

using namespace Qt::StringLiterals;

namespace kalvo {

Session::Session(Prompter& prompter, Clock& clock) : m_prompter(prompter), m_clock(clock) {
    // Datasets are parented to m_owner rather than to anything outside, so the destructor alone
    // decides when they go.
    auto make = [this](const QString& name, const QString& sql) {
        auto* ds = new db::Dataset(m_connection, name, &m_owner);
        ds->setSql(sql);
        return ds;
    };
    m_accounts = make(u"CariDB1"_s, u"Select * From TBLCari Order By CariKod"_s);
    m_stockItems = make(u"qStkDB1"_s, u"Select * From TBLStok Order By StkKodu"_s);
    m_ledger = make(u"ADOQuery1"_s, u"Select * From TBLHesap Order By Tarih,Id"_s);
    m_slipHeaders = make(u"qAlisSatis1"_s, u"Select * From TBLHareket Order By Tarih,Id"_s);
    m_transactionTypes = make(u"ADOTable1"_s, u"Select * From TBLCariTan"_s);
    m_groups = make(u"qGrup1"_s, u"SELECT * FROM TBLGrup Order By Id"_s);
    m_asgPersons = make(u"ADOTable1"_s, u"Select * From TBLAsgTan"_s);
}

Session::~Session() {
    m_background.reset(); // stops a statement under way
    // Datasets go before the connection they read through.
    const auto children = m_owner.children();
    qDeleteAll(children);
}

db::ConnectionThread& Session::backgroundConnection() {
    const db::ConnectionThread::Login login{m_connection.server(), m_user, m_password,
                                            m_connection.company()};
    // Joins folder, host, port, user and company with newlines. A changed port or company gives a
    // different key and so a new connection; a changed password alone keeps the old one.
    const QString of = QStringList{login.server.folder, login.server.host, QString::number(login.server.port),
                                   login.user, login.company}
                           .join(u'\n');
    if (!m_background || of != m_backgroundOf) {
        // The old thread is reset before the new one is made, so at most one background connection
        // exists at a time.
        m_background.reset();
        m_background = std::make_unique<db::ConnectionThread>(login, u"Arka plan"_s);
        m_backgroundOf = of;
    }
    return *m_background;
}

void Session::setLogin(const QString& user, const QString& password) {
    m_user = user;
    m_password = password;
}

bool Session::checkPassword(const QString& typed) const {
    // Compare digests so that the time taken does not tell how much of the password matched.
    const QByteArray a = QCryptographicHash::hash(typed.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash(m_password.toUtf8(), QCryptographicHash::Sha256);
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

bool Session::reauthenticate() {
    const std::optional<QString> typed =
        m_prompter.input(u"Dikkat"_s, u"Kullanıcı parolasını giriniz?"_s, QString(), true);
    // A cancelled prompt gives no value and is checked as an empty text, which passes only when
    // the login password is empty.
    if (checkPassword(typed.value_or(QString()))) {
        return true;
    }
    m_prompter.message(u"Parola hatalı işlem iptal edildi."_s);
    return false;
}

QString Session::stamp() const {
    // The moment comes from the injected clock, so tests can fix it; it is formatted by the
    // session's date form after the user and one space.
    return m_user + u' ' + m_dateForm.formatDateTime(m_clock.now());
}

void Session::openSharedDatasets(const std::function<void(const QString&)>& failed) {
    const std::pair<db::Dataset*, QString> order[] = {
        {m_accounts, u"TBLCari \r"_s},
        {m_stockItems, u"TBLStok \r"_s},
        {m_ledger, u"TBLHesap \r"_s},
        {m_slipHeaders, u"TBLHareket \r"_s},
        {m_transactionTypes, u"TBLCTanim \r"_s},
        {m_groups, u"TBLGrup \r"_s},
        {m_asgPersons, u"TBLASGTanim \r"_s},
    };
    // Each dataset is tried on its own: an open one is requeried, a closed one opened. An Error
    // only reports the label (ending in " \r") plus the message and moves on; other exception
    // types are not caught here.
    for (const auto& [ds, label] : order) {
        try {
            if (ds->isOpen()) {
                ds->requery();
            } else {
                ds->open();
            }
        } catch (const Error& e) {
            failed(label + e.message());
        }
    }
}

void Session::addWindow(QObject* window) {
    // A later window with the same object name replaces the earlier entry.
    m_windows.insert(window->objectName(), window);
}

QObject* Session::window(const QString& name) const {
    // An unknown name and a destroyed window both give null, since QPointer clears itself.
    return m_windows.value(name).data();
}

} // namespace kalvo
