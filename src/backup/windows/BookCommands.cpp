/*
 * Runs the four commands on the session's company. Each asks for the login password, gathers a
 * file, folder or target through replaceable dialogs or the Prompter, and then calls the copy or
 * check routine. Progress is shown in a ProgressWindow whose callback reports cancellation. Only
 * Cancelled is caught here and answered with a message; every other Error passes to the caller.
 * Dialog functions are set in the constructor and may be swapped afterwards.
 */
#include "backup/windows/BookCommands.h"

#include "app/Session.h"
#include "backup/CompanyCopies.h"
#include "backup/IntegrityCheck.h"
#include "db/CompanyStore.h"
#include "db/TurkishText.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <memory>

using namespace Qt::StringLiterals;

namespace kalvo::backup {
namespace {

// A progress window with "İptal"; closing or cancelling it stops the work at its next step.
class ProgressWindow {
public:
    ProgressWindow(QWidget* parent, const QString& title) : m_dialog(parent) {
        m_dialog.setWindowTitle(title);
        m_dialog.setCancelButtonText(u"İptal"_s);
        m_dialog.setWindowModality(Qt::ApplicationModal);
        // The range is per mille; the window appears only when the work lasts longer than 300 ms,
        // and it stays open until this object is destroyed.
        m_dialog.setMinimumDuration(300);
        m_dialog.setRange(0, 1000);
        m_dialog.setAutoClose(false);
        m_dialog.setAutoReset(false);
    }
    Progress progress() {
        // The callback captures this, so each command declares the Progress after the window, in
        // the same scope, so that it is destroyed first.
        return Progress([this](qint64 done, qint64 total, const QString& step) {
            m_dialog.setLabelText(step);
            // For example, 250 done of 1000 shows 250; a total of 0 shows 0, and the value is
            // capped at 1000. processEvents repaints the window and lets a click on the cancel
            // button register.
            m_dialog.setValue(total > 0 ? static_cast<int>(std::min<qint64>(1000, done * 1000 / total)) : 0);
            QCoreApplication::processEvents();
            return !m_dialog.wasCanceled();
        });
    }

private:
    QProgressDialog m_dialog;
};

class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    // The cursor is restored even when the work throws.
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

QString backupFolderDefault() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The home folder is used when the system reports no documents folder.
    return documents.isEmpty() ? QDir::homePath() : documents;
}

} // namespace

BookCommands::BookCommands(Session& session, QWidget* parent) : m_session(session), m_parent(parent) {
    chooseFolder = [this] {
        return QFileDialog::getExistingDirectory(m_parent, u"Yedek klasörü"_s, backupFolderDefault());
    };
    chooseBackupFile = [this] {
        return QFileDialog::getOpenFileName(m_parent, u"Geri yüklenecek yedek"_s, backupFolderDefault(),
                                            u"Kalvo yedeği (*.db);;Bütün dosyalar (*)"_s);
    };
    showReport = [this](const QString& text, bool ok) {
        if (ok) {
            m_session.prompter().message(text, u"Veritabanını Denetle"_s);
            return;
        }
        // A failed check opens a non-modal window that deletes itself on close, showing the report
        // unwrapped so its lines stay aligned.
        auto* dialog = new QDialog(m_parent);
        dialog->setObjectName(u"VeritabaniDenetim"_s);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(u"Veritabanını Denetle"_s);
        auto* layout = new QVBoxLayout(dialog);
        auto* box = new QPlainTextEdit(text, dialog);
        box->setReadOnly(true);
        box->setLineWrapMode(QPlainTextEdit::NoWrap);
        layout->addWidget(box);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
        layout->addWidget(buttons);
        dialog->resize(800, 500);
        dialog->show();
    };
}

bool BookCommands::askPassword(QString& password) {
    const auto typed = m_session.prompter().input(u"Dikkat"_s, u"Kullanıcı parolasını giriniz?"_s, {}, true);
    // Cancelling the prompt and a wrong password both end with the same message; password is
    // written only on success.
    if (!typed || !m_session.checkPassword(*typed)) {
        m_session.prompter().message(u"Parola hatalı işlem iptal edildi."_s);
        return false;
    }
    password = *typed;
    return true;
}

void BookCommands::backup() {
    QString password;
    if (!askPassword(password)) {
        return;
    }
    const QString folder = chooseFolder();
    if (folder.isEmpty()) {
        return;
    }
    const db::Connection& c = m_session.connection();
    // The source is the open company, reached with the login user and the password just confirmed.
    const CompanyRef source{c.server(), m_session.user(), password, c.company()};
    QString path;
    try {
        ProgressWindow window(m_parent, u"Yedekle"_s);
        Progress progress = window.progress();
        path = backupCompany(source, folder, progress);
    } catch (const Cancelled&) {
        m_session.prompter().message(u"Yedekleme iptal edildi; yarım kalan dosya silindi."_s);
        return;
    }
    m_session.prompter().message(
        u"Yedek alındı:\n%1\n\n%2"_s.arg(QDir::toNativeSeparators(path), backupHistorySummary(path)));
}

void BookCommands::restore() {
    QString password;
    if (!askPassword(password)) {
        return;
    }
    const QString file = chooseBackupFile();
    if (file.isEmpty()) {
        return;
    }
    // The company the backup was taken of, from its name ("Firma_20261213_044501.db").
    static const QRegularExpression stamp(uR"(_\d{8}_\d{6}(_\d+)?$)"_s);
    // A trailing "_" plus 8 digits, "_" plus 6 digits and an optional "_N" is removed, so
    // "Depo_12345678_123456_2.db" proposes "Depo".
    const QString proposed = QFileInfo(file).completeBaseName().remove(stamp);
    const auto typed = m_session.prompter().input(u"Geri Yükle"_s, u"Firma adı:"_s, proposed);
    // A blank name cancels, while a name with surrounding spaces is kept as typed.
    if (!typed || typed->trimmed().isEmpty()) {
        return;
    }
    const QString company = *typed;
    const db::Connection& c = m_session.connection();
    const CompanyRef target{c.server(), m_session.user(), password, company};
    const auto existing = db::CompanyStore(target.server, target.user, password).find(company);
    bool replace = false;
    if (existing) {
        // Restoring over the company that is open now is refused outright, before the user is
        // asked anything.
        if (tr::compare(*existing, c.company()) == 0) {
            m_session.prompter().message(
                u"'%1' firması şu anda bu programda açık; üzerine geri yüklenemez. Başka bir firmayla giriş "
                u"yapıp yeniden deneyin ya da yedeği yeni bir firma adıyla geri yükleyin."_s.arg(*existing));
            return;
        }
        if (!m_session.prompter().confirm(
                u"'%1' firması var. Yedek bu firmanın üzerine yüklensin mi?\nMevcut "
                u"firma önce yedeğin klasörüne yedeklenir ve geri yükleme bitip denetlenene kadar olduğu "
                u"gibi "
                u"saklanır."_s.arg(*existing))) {
            return;
        }
        replace = true;
    }
    QString replaced;
    try {
        ProgressWindow window(m_parent, u"Geri Yükle"_s);
        Progress progress = window.progress();
        replaced = restoreCompany(file, target, replace, progress);
    } catch (const Cancelled&) {
        m_session.prompter().message(u"Geri yükleme iptal edildi; hiçbir firma değişmedi."_s);
        return;
    }
    // When a company is replaced, its stored spelling is shown rather than the name as typed.
    QString text = u"Yedek '%1' firması olarak geri yüklendi."_s.arg(existing.value_or(company));
    // The path is non-empty only when a previous company was backed up before being replaced.
    if (!replaced.isEmpty()) {
        text += u"\nFirmanın önceki hâli yedeklendi:\n%1"_s.arg(QDir::toNativeSeparators(replaced));
    }
    m_session.prompter().message(text);
}

void BookCommands::check() {
    // Every command on the books asks for the login password first, the check too.
    QString password;
    if (!askPassword(password)) {
        return;
    }
    CheckReport report;
    {
        BusyCursor busy;
        // The check runs on the open connection with only a busy cursor, so it cannot be
        // cancelled; the password confirms the user and is not passed on.
        report = checkCompany(m_session.connection());
    }
    showReport(report.text(), report.ok());
}

void BookCommands::moveCompany() {
    QString password;
    if (!askPassword(password)) {
        return;
    }
    Prompter& p = m_session.prompter();
    const db::Connection& c = m_session.connection();
    const auto server =
        p.input(u"Firmayı Taşı"_s, u"Hedef sunucu (postgresql://sunucu:5432 ya da klasör):"_s, {});
    if (!server) {
        return;
    }
    const auto company = p.input(u"Firmayı Taşı"_s, u"Hedef firma adı:"_s, c.company());
    if (!company || company->isEmpty()) {
        return;
    }
    CompanyRef target;
    // A folder target keeps the login user and password; a PostgreSQL target asks for the server's
    // own user and password instead. Cancelling any prompt ends the command without a message.
    target.server = db::ServerAddress::parse(*server, db::ServerAddress::defaultDataFolder());
    target.company = *company;
    target.user = m_session.user();
    target.password = password;
    if (target.server.backend == db::Backend::Postgres) {
        const auto user = p.input(u"Firmayı Taşı"_s, u"Sunucu kullanıcısı:"_s, m_session.user());
        if (!user) {
            return;
        }
        const auto serverPassword = p.input(u"Firmayı Taşı"_s, u"Sunucu parolası:"_s, {}, true);
        if (!serverPassword) {
            return;
        }
        target.user = *user;
        target.password = *serverPassword;
    }
    const CompanyRef source{c.server(), m_session.user(), password, c.company()};
    try {
        ProgressWindow window(m_parent, u"Firmayı Taşı"_s);
        Progress progress = window.progress();
        copyCompany(source, target, progress);
    } catch (const Cancelled&) {
        p.message(u"Taşıma iptal edildi; hedefte hiçbir şey bırakılmadı."_s);
        return;
    }
    // The server is quoted exactly as typed, since that is what the user must enter at login.
    p.message(u"'%1' firması kopyalandı. Yeni yerinde çalışmak için girişte sunucuyu '%2' yapın; bu firma "
              u"olduğu gibi duruyor."_s.arg(target.company, *server));
}

} // namespace kalvo::backup
