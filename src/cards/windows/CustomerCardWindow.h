#pragma once
// The customer card "Cari Kart" (CariKart): the accounts (TBLCari) in a list on the right, the
// current account's fields on the left, and under them what the account stands at: the ledger
// and balance of a money account, the open quantities of a litre or corporate account, and the
// account's picture and notes. Edits start only from "Yeni Ekle" and "Düzenle" (which asks for
// the login password); "Kaydet" saves through CustomerCard; the list is locked while an edit is
// pending, so that moving cannot post an unchecked row.
//
// An account's details are read when a click in the list chose it, and after a short pause
// when the keyboard (or anything else) moved to it, so that holding an arrow key stays quick;
// until they are read the balance is empty and the lower grids are empty, never another
// account's. Works on the session's account dataset (CariDB1).
#include "cards/CustomerCard.h"

#include <QMainWindow>
#include <QVariant>

class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QTabWidget;
class QTimer;
class QToolButton;

namespace kalvo {
class Session;
}

namespace kalvo::ui {
class BoundLineEdit;
class DataGrid;
class DataSource;
class PictureBox;
class StatusPane;
} // namespace kalvo::ui

namespace kalvo::cards {

class CustomerCardWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kDetailsDelayMs = 200;

    explicit CustomerCardWindow(Session& session, QWidget* parent = nullptr);
    ~CustomerCardWindow() override;

    // The main menu's "Cari Kart": the account table is read again, then the card shows.
    void showFromMenu();
    // "Cari Kart" of the customer finder: the card opens above the modal finder and is usable.
    void showOverModal();

    CustomerCard& logic() { return m_card; }
    ui::DataGrid* accountList() const { return m_list; }
    ui::DataGrid* ledgerGrid() const { return m_ledgerGrid; }
    ui::DataGrid* analysisGrid() const { return m_analysisGrid; }
    ui::BoundLineEdit* codeField() const { return m_code; }
    QLineEdit* balanceField() const { return m_balance; }
    QStackedWidget* detailStack() const { return m_stack; }
    ui::PictureBox* pictureBox() const { return m_picture; }
    QPlainTextEdit* notesField() const { return m_notes; }
    QTabWidget* tabs() const { return m_tabs; }
    ui::StatusPane* positionPane() const { return m_position; }
    // True while the current account's details wait for the pause after a move.
    bool detailsPending() const;

public Q_SLOTS:
    void addNew();              // "Yeni Ekle"
    void editWithPassword();    // "Düzenle"
    void save() { saveCard(); } // "Kaydet"
    void cancelEdit();          // "Vazgeç"
    void remove();              // "Sil"
    void toggleFind();          // "Bul"
    void report();              // "Rapor"
    void fillNewCode();         // the button beside "Cari Kod:"
    void removeAllMovements();  // "Tüm İşlemleri Sil"
    void loadDetails();         // the current account's details, now
    // A picture chosen for the account being added or edited (stored by "Kaydet"); empty
    // bytes take the picture away. The "Resim" tab's buttons end here.
    void choosePicture(const QByteArray& bytes);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // "Kaydet": the card's checks, then the account with its picture and notes; true when stored.
    bool saveCard();
    void buildToolBar();
    QWidget* buildFieldPanel();
    QWidget* buildLowerArea();
    QWidget* buildPictureTab();
    void buildStatusBar();
    ui::DataGrid* makeDetailGrid(const QString& name);

    void accountScrolled();
    void stateChanged();
    void showBalance(const std::optional<Money>& balance);
    void showExtras();
    void pickPictureFile();
    template <typename F> bool command(F&& run);

    Session& m_session;
    CustomerCard m_card;
    ui::DataSource* m_source;
    ui::DataGrid* m_list = nullptr;
    ui::DataGrid* m_ledgerGrid = nullptr;
    ui::DataGrid* m_analysisGrid = nullptr;
    QStackedWidget* m_stack = nullptr;
    QTabWidget* m_tabs = nullptr;
    ui::BoundLineEdit* m_code = nullptr;
    QLineEdit* m_balance = nullptr;
    ui::PictureBox* m_picture = nullptr;
    QToolButton* m_pictureLoad = nullptr;
    QToolButton* m_pictureClear = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    ui::StatusPane* m_position = nullptr;
    QTimer* m_detailsTimer;

    bool m_listClicked = false; // a mouse button went up over the list since the last load
    QVariant m_detailsOf;       // Id of the account whose details are shown; null: none
    QVariant m_extrasOf;        // Id of the account whose picture and notes are shown
    AccountExtras m_pending;    // picture and notes changed while adding or editing
    bool m_showingNotes = false;
};

} // namespace kalvo::cards
