#pragma once
// The account transaction list "Hesap İşlemleri" (HesapIslem1): every ledger row of every
// account in date order, read 100 rows at a time, with the commands to record debits, credits
// and collections ("Yeni Ekle"), change them ("  Düzenle  ", double-click) and delete them
// (" Sil  ") after the password prompt, open the account statement ("Rapor"), toggle the filter
// row ("Bul") and preview a collection's receipt ("Yazdır", TahsilatFisi.frf). Works on the
// session's ledger dataset (ADOQuery1), which it offers to reports as HesapIslem1.frDBDataSet1.
//
// The statement dialog (HesapRap1), when the build has it, is reached through the session and
// offers a slot setTransactionTypes(QStringList) and a slot showWindow().
#include "ledger/EntryKind.h"

#include <QMainWindow>
#include <array>

class QMenu;
class QToolButton;

namespace kalvo {
class Session;
}

namespace kalvo::ui {
class DataGrid;
class StatusPane;
} // namespace kalvo::ui

namespace kalvo::ledger {

class EntryWindow;

class LedgerListWindow : public QMainWindow {
    Q_OBJECT
public:
    static const QString kCollectionOpen; // a second collection while one is being written
    static const QString kNoStatement;    // the statement dialog is not part of this build

    explicit LedgerListWindow(Session& session, QWidget* parent = nullptr);
    ~LedgerListWindow() override;

    // The main menu's "Hesap İşlemleri": shows the window, reads the list again, last row.
    void showFromMenu();

    ui::DataGrid* grid() const { return m_grid; }
    EntryWindow* entryWindow(EntryKind kind) const { return m_entries[static_cast<size_t>(kind)]; }
    QToolButton* newButton() const { return m_newButton; }
    QMenu* newMenu() const { return m_newMenu; }
    QString statusText() const; // "[3/120]"

public Q_SLOTS:
    void addCollection(); // "Cari Tahsilat"
    void addDebit();      // "Cari Borç İşlemi"
    void addCredit();     // "Cari Alacak İşlemi"
    void edit();          // "  Düzenle  " and double-click
    void remove();        // " Sil  "
    void report();        // "Rapor", and the main menu's "Hesap Ekstresi"
    void find();          // "Bul"
    void print();         // "Yazdır"
    void showNewMenu();   // the "Yeni Ekle" button itself

private:
    void buildToolBar();
    void buildStatusBar();
    void updateStatus();
    void addNew(EntryKind kind);
    void entrySaved(const QVariant& id);
    template <typename F> bool command(F&& run);

    Session& m_session;
    ui::DataGrid* m_grid = nullptr;
    ui::StatusPane* m_countPane = nullptr;
    QToolButton* m_newButton = nullptr;
    QMenu* m_newMenu = nullptr;
    std::array<EntryWindow*, 3> m_entries{};
};

} // namespace kalvo::ledger
