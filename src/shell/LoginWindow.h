#pragma once
// The login window "Giriş": server, user, password and company; connects the session, offers
// to create a missing company, opens the shared datasets and remembers what was typed.
#include "app/LoginService.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QToolButton;

namespace kalvo {
class Session;
}

namespace kalvo::shell {

class MarqueeLabel;

class LoginWindow : public QDialog {
    Q_OBJECT
public:
    explicit LoginWindow(Session& session, QWidget* parent = nullptr);

    // After exec(): connected and the shared datasets opened.
    bool connected() const { return m_connected; }
    // After exec(): the application is to end (company created or declined, "Kapat", close box).
    bool endApplication() const { return !m_connected; }

    // The embedded store's folder when the server field names no folder (tests use their own).
    void setDataFolder(const QString& folder) { m_service.setDefaultDataFolder(folder); }
    const QString& companyName() const { return m_company; }

public Q_SLOTS:
    void logIn();      // "Bağlan"
    void endProgram(); // "Kapat"
    void loadCompanyList();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void afterConnect();
    void saveSettings() const;
    void buildLayout();
    // A companion program's button: starts it, or says that it was not found or not started.
    void startCompanion(const QString& program, bool hidden);

    Session& m_session;
    LoginService m_service;
    QString m_company;
    bool m_connected = false;

    QLineEdit* m_server;            // cxTextEdit1
    QLineEdit* m_user;              // cxTextEdit2
    QLineEdit* m_password;          // cxTextEdit3
    QLineEdit* m_companyField;      // cxTextEdit4
    QToolButton* m_companyDropDown; // cxLookupComboBox1
    QPushButton* m_connect;         // suiButton1
    QPushButton* m_close;           // suiButton2
    MarqueeLabel* m_status;
};

} // namespace kalvo::shell
