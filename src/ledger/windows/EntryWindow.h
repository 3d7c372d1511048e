#pragma once
// The debit, credit and collection entry windows ("Borç Dekontu", "Alacak Dekontu", "Cari
// Tahsilat"; CariBorcForm1, CariAlacakForm1, CariTahsilForm1): one class, three instances, the
// differences taken from EntryLayout. The fields are bound to the entry's own row (LedgerEntry),
// never to the list's current row, so the non-modal collection stays on its row while the list
// moves and another entry may be written beside it.
//
// Enter moves through the fields; in "Cari Kod:" and "Ünvan:" it first looks the account up
// through the session's customer finder (money accounts only; one match is taken at once). The
// button beside "Cari Kod:" shows the finder. "Kaydet" stores the row, tells the list (saved)
// and closes; "Vazgeç" and every other way of closing drop what was typed.
#include "ledger/EntryKind.h"
#include "ledger/LedgerEntry.h"

#include <QDialog>
#include <array>

class QGroupBox;
class QPushButton;
class QToolButton;

namespace kalvo {
class Session;
struct AccountChoice;
} // namespace kalvo

namespace kalvo::ui {
class DataSource;
}

namespace kalvo::ledger {

class EntryWindow : public QDialog {
    Q_OBJECT
public:
    EntryWindow(Session& session, EntryKind kind, QWidget* parent = nullptr);
    ~EntryWindow() override;

    // A new row: modal (exec, returns when the window closes) or beside the list.
    void openNew(bool modal);
    // A stored row, modally. Throws Error when the row is no longer stored.
    void openStored(const QVariant& id);
    // Started and neither saved nor dropped.
    bool isBusy() const { return m_entry.isActive(); }

    LedgerEntry& entry() { return m_entry; }
    const EntryLayout& layout() const { return m_entry.layout(); }
    QWidget* field(EntryField f) const { return m_fields[static_cast<size_t>(f)]; } // null when not shown
    QToolButton* accountButton() const { return m_accountButton; }
    QToolButton* typeButton() const { return m_typeButton; }
    QToolButton* asgButton() const { return m_asgButton; }
    QPushButton* saveButton() const { return m_saveButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QGroupBox* frame() const { return m_frame; }

public Q_SLOTS:
    void save();                 // "Kaydet"
    void cancelEntry();          // "Vazgeç"
    void lookupByCode();         // Enter in "Cari Kod:"
    void lookupByTitle();        // Enter in "Ünvan:"
    void pickAccount();          // the button beside "Cari Kod:"
    void showTransactionTypes(); // the button beside "İşlem Türü:"
    void showAsgPersons();       // the button beside "ASG:"
    void reject() override;      // Esc and the close box: as "Vazgeç"

Q_SIGNALS:
    void saved(const QVariant& id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void start(bool modal);
    void takeAccount(const AccountChoice& choice);
    void showWindowNamed(const QString& name);
    template <typename F> void command(F&& run);

    Session& m_session;
    LedgerEntry m_entry;
    ui::DataSource* m_source;
    QGroupBox* m_frame = nullptr;
    std::array<QWidget*, 9> m_fields{};
    QToolButton* m_accountButton = nullptr;
    QToolButton* m_typeButton = nullptr;
    QToolButton* m_asgButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};

} // namespace kalvo::ledger
