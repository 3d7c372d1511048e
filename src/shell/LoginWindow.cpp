/*
 * Drives the login dialog. The constructor builds the form and fills it from the saved login
 * settings; logIn() connects through LoginService and branches on the outcome. A successful
 * connection opens the session's shared datasets and accepts the dialog. A missing company may be
 * created, after which the dialog is rejected. The company name typed is copied into m_company at
 * each login attempt, and that copy, not the field, is what gets saved and returned by
 * companyName().
 */
#include "shell/LoginWindow.h"

#include "app/LoginSettings.h"
#include "app/ProcessControl.h"
#include "app/Session.h"
#include "base/Error.h"
#include "shell/MarqueeLabel.h"
#include "ui/CommandGuard.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kalvo::shell {

LoginWindow::LoginWindow(Session& session, QWidget* parent)
    : QDialog(parent), m_session(session), m_service(session) {
    setObjectName(u"Login1"_s);
    setWindowTitle(u"Giriş"_s);
    buildLayout();
    // The dialog is registered with the session before anything that might show a message.
    session.addWindow(this);

    // Creation: the last values typed, or the defaults.
    const LoginSettings s = LoginSettings::load(session.settingsPath());
    m_server->setText(s.server);
    m_user->setText(s.user);
    m_company = s.company;
    m_companyField->setText(s.company);
    // Server, user and company come prefilled, so the cursor starts on the password.
    m_password->setFocus();
}

void LoginWindow::startCompanion(const QString& program, bool hidden) {
    const ProcessControl::Started started = ProcessControl::start(program, hidden);
    // Any result other than Started::Yes shows the failure text, which ProcessControl builds from
    // the program and the result.
    if (started != ProcessControl::Started::Yes) {
        m_session.prompter().message(ProcessControl::failureText(program, started));
    }
}

void LoginWindow::buildLayout() {
    auto* strip = new QWidget(this);
    strip->setObjectName(u"strip"_s);
    strip->setAutoFillBackground(true);
    strip->setStyleSheet(u"#strip { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #1f4e79, "
                         "stop:1 #5b9bd5); } #strip QLabel { color: white; font-weight: bold; }"_s);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(10, 8, 6, 8);
    stripLayout->addWidget(new QLabel(u"Loru Cari Hesap Yönetim Yazılımı "_s, strip));
    stripLayout->addStretch();
    auto* help = new QToolButton(strip);
    help->setObjectName(u"SpeedButton2"_s);
    help->setText(u"?"_s);
    help->setToolTip(u"Uzaktan yardım"_s);
    help->setAutoRaise(true);
    // The help program is started hidden; the management program below is not.
    connect(help, &QToolButton::clicked, this, [this] { startCompanion(u"ObuYardim.exe"_s, true); });
    stripLayout->addWidget(help);

    m_server = new QLineEdit(this);
    m_server->setObjectName(u"cxTextEdit1"_s);
    m_server->setPlaceholderText(u"localhost, bir klasör veya postgresql://sunucu:5432"_s);
    m_user = new QLineEdit(this);
    m_user->setObjectName(u"cxTextEdit2"_s);
    m_password = new QLineEdit(this);
    m_password->setObjectName(u"cxTextEdit3"_s);
    m_password->setEchoMode(QLineEdit::Password);
    m_companyField = new QLineEdit(this);
    m_companyField->setObjectName(u"cxTextEdit4"_s);
    m_companyDropDown = new QToolButton(this);
    m_companyDropDown->setObjectName(u"cxLookupComboBox1"_s);
    m_companyDropDown->setArrowType(Qt::DownArrow);
    m_companyDropDown->setToolTip(u"Firmalar"_s);
    m_companyDropDown->setFocusPolicy(Qt::StrongFocus);
    connect(m_companyDropDown, &QToolButton::clicked, this, &LoginWindow::loadCompanyList);
    auto* manage = new QToolButton(this);
    manage->setObjectName(u"SpeedButton1"_s);
    manage->setText(u"…"_s);
    manage->setToolTip(u"Yönetim programı"_s);
    connect(manage, &QToolButton::clicked, this, [this] { startCompanion(u"KalvoYonetim.exe"_s, false); });

    auto* companyRow = new QHBoxLayout;
    companyRow->setSpacing(2);
    companyRow->addWidget(m_companyField, 1);
    companyRow->addWidget(m_companyDropDown);
    companyRow->addSpacing(4);
    companyRow->addWidget(manage);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->addRow(u"Sunucu:"_s, m_server);
    form->addRow(u"Kullanıcı:"_s, m_user);
    form->addRow(u"Parola:"_s, m_password);
    form->addRow(u"Firma:"_s, companyRow);

    m_connect = new QPushButton(u"Bağlan"_s, this);
    m_connect->setObjectName(u"suiButton1"_s);
    m_close = new QPushButton(u"Kapat"_s, this);
    m_close->setObjectName(u"suiButton2"_s);
    // Without auto-default, Enter never triggers a button through the dialog itself; the event
    // filter decides instead.
    for (QPushButton* b : {m_connect, m_close}) {
        b->setAutoDefault(false); // Enter acts only where the login says so
        b->setDefault(false);
        b->setMinimumWidth(90);
    }
    connect(m_connect, &QPushButton::clicked, this, &LoginWindow::logIn);
    connect(m_close, &QPushButton::clicked, this, &LoginWindow::endProgram);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_connect);
    buttons->addWidget(m_close);

    m_status =
        new MarqueeLabel(u"Kullanıcı bilgilerini girerek Bağlan tuşuna basın. [MSSQL Sunucu ile Bağlantı "
                         "kuruldukdan sonra program açılacakdır.]"_s +
                             QString(60, u' ') + u"[ Ulk Yazılım ]"_s,
                         this);
    m_status->setObjectName(u"StatusLine"_s);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 12, 16, 8);
    body->addLayout(form);
    body->addSpacing(8);
    body->addLayout(buttons);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(strip);
    root->addLayout(body);
    root->addWidget(m_status);
    setMinimumWidth(420);

    // Enter in the password field or on the company list connects; elsewhere it does nothing.
    for (QWidget* w :
         {static_cast<QWidget*>(m_server), static_cast<QWidget*>(m_user), static_cast<QWidget*>(m_password),
          static_cast<QWidget*>(m_companyField), static_cast<QWidget*>(m_companyDropDown)}) {
        w->installEventFilter(this);
    }
}

bool LoginWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Return and Enter are consumed on all five filtered widgets, not only the two that log
        // in, so the key never reaches the dialog's own handling.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (watched == m_password || watched == m_companyDropDown) {
                logIn();
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void LoginWindow::loadCompanyList() {
    QStringList names;
    // guarded() returns false after the error has been shown, in which case no menu opens. The
    // busy cursor covers only the server query.
    if (!ui::guarded(m_session.prompter(), [&] {
            ui::BusyCursor busy;
            names = m_service.companies(m_server->text(), m_user->text(), m_password->text());
        })) {
        return;
    }
    QMenu menu(this);
    menu.setObjectName(u"companyList"_s);
    // An empty list still opens, showing a single disabled entry, so the click visibly answers.
    if (names.isEmpty()) {
        menu.addAction(u"<Veri Yok>"_s)->setEnabled(false);
    }
    for (const QString& n : names) {
        // Choosing an entry only fills the field; m_company is updated at the next login attempt.
        menu.addAction(n, this, [this, n] { m_companyField->setText(n); });
    }
    // The menu is at least as wide as the field and its button together, and it opens just below
    // the field.
    menu.setMinimumWidth(m_companyField->width() + m_companyDropDown->width());
    menu.exec(m_companyField->mapToGlobal(QPoint(0, m_companyField->height())));
}

void LoginWindow::logIn() {
    // Taken first so that the settings saved, and companyName(), reflect the company tried, even
    // when the login fails.
    m_company = m_companyField->text();
    const QString user = m_user->text();
    LoginService::Result result{};
    {
        // The busy cursor covers only the connect call, so it is gone before any message appears.
        ui::BusyCursor busy;
        result = m_service.connect(m_server->text(), user, m_password->text(), m_company);
    }
    switch (result.outcome) {
    case LoginService::Outcome::Connected:
        afterConnect();
        break;
    // In this case and for Failed, the dialog stays open after the message, and the values typed
    // are still saved below.
    case LoginService::Outcome::WrongPassword:
        m_session.prompter().message(u"Bağlantı kurulamadı '%1' parolası yanlış"_s.arg(user));
        break;
    case LoginService::Outcome::CompanyMissing:
        // Whether the user declines or creation succeeds, the settings are saved and the dialog is
        // rejected with m_connected false, so endApplication() reports true.
        if (m_session.prompter().ask(u"Firma bulunamadı. Yeniden açmak istermisiniz?"_s, u"Dikkat"_s,
                                     Prompter::Icon::Question)) {
            const bool created = ui::guarded(m_session.prompter(), [&] {
                ui::BusyCursor busy;
                m_service.createCompany(m_server->text(), user, m_password->text(), m_company);
            });
            if (!created) {
                return; // the error was shown; the settings are not written and the window stays
            }
            m_session.prompter().message(u"Firma Açıldı"_s);
        }
        saveSettings();
        m_connected = false;
        done(QDialog::Rejected); // the user starts the program again to log in
        return;
    case LoginService::Outcome::Failed:
        m_session.prompter().message(u"Bağlantı sorunu: "_s + result.message);
        break;
    }
    saveSettings();
}

void LoginWindow::afterConnect() {
    {
        ui::BusyCursor busy;
        // Problems found while opening are shown one by one through the prompter. The busy cursor
        // is cleared before the schema notices below.
        m_session.openSharedDatasets(
            [this](const QString& message) { m_session.prompter().message(message); });
    }
    // What opening the company found for the user to put right (codes several cards share).
    for (const QString& notice : m_session.connection().schemaNotices()) {
        m_session.prompter().message(notice, u"Uyarı"_s);
    }
    // Set before accept(), so connected() is already true when exec() returns.
    m_connected = true;
    accept();
}

void LoginWindow::saveSettings() const {
    // A fresh settings object is filled with m_company, not the field's text, and saved with the
    // session clock's date.
    LoginSettings s;
    s.server = m_server->text();
    s.user = m_user->text();
    s.company = m_company;
    s.save(m_session.settingsPath(), m_session.clock().today());
}

void LoginWindow::endProgram() {
    // The sibling program first, then every other copy of this one; this copy ends last.
    ProcessControl::end({u"Morka.exe"_s});
    ProcessControl::end({u"Kalvo.exe"_s});
    // The dialog is rejected with m_connected false, so endApplication() reports true for this
    // copy.
    m_connected = false;
    done(QDialog::Rejected);
}

} // namespace kalvo::shell
