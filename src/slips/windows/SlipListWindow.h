#pragma once
// The slip list "Alış-Satış İşlemleri" (ASList1): every slip header (TBLHareket) of the session's
// slip headers dataset (qAlisSatis1). From here a purchase, sale or collection is started, a
// stored slip opened (after the password), a slip deleted with its lines and ledger entries
// (after the lock check, the password and the question; a collection first gives back what it
// settled), its note and stamps shown, the filter row toggled and the list read again.
//
// The collection window belongs to its own subsystem: it plugs in with setCollectionWindow();
// until then "Tahsilat" says it is not available yet. "Rapor" shows ASRap1 when it exists.
#include <QMainWindow>
#include <functional>

class QLabel;
class QMenu;

namespace kalvo {
class Session;
}

namespace kalvo::ui {
class DataGrid;
class StatusPane;
} // namespace kalvo::ui

namespace kalvo::slips {

class SlipWindow;

class SlipListWindow : public QMainWindow {
    Q_OBJECT
public:
    static const QString kNotAvailable; // what "Tahsilat" says while no collection window exists

    // The purchase and sale windows are made here too, once, as every window is.
    explicit SlipListWindow(Session& session, QWidget* parent = nullptr);

    // The collection window's commands: a new collection on a header row this list has
    // inserted, showing the list's current collection for inspection, and the sale lines the
    // current collection settled (the context menu's "Kapatılan Satışlar").
    struct CollectionWindow {
        std::function<void()> startNew;
        std::function<void()> showStored;
        std::function<void()> settledSales;
    };
    void setCollectionWindow(CollectionWindow window) { m_collection = std::move(window); }

    // The main menu's command: the list is read again, moves to its last row and shows.
    void showFromMenu();

    ui::DataGrid* grid() const { return m_grid; }
    SlipWindow* purchaseWindow() const { return m_purchase; }
    SlipWindow* saleWindow() const { return m_sale; }
    QMenu* newMenu() const { return m_newMenu; }
    QMenu* contextMenu() const { return m_contextMenu; }
    QString recordText() const; // the status bar's "[3 / 120]"

public Q_SLOTS:
    void newPurchase();      // "Yeni Ekle" › "Alış İşlemi"
    void newSale();          // "Yeni Ekle" › "Satış İşlemi"
    void newCollection();    // "Yeni Ekle" › "Tahsilat"
    void openSlip();         // "Düzenle", double click
    void removeSlip();       // "Sil"
    void toggleFind();       // "Bul"
    void showReport();       // "Rapor"
    void refresh();          // "Yenile"
    void showNote();         // "Bilgi"
    void showStamps();       // "iDetay"
    void showSettledSales(); // "Kapatılan Satışlar"

private:
    void buildToolBar();
    void buildGrid();
    void buildStatusBar();
    bool confirmPassword();
    void updateRecordPane();
    void runSlip(SlipWindow* window, bool stored);

    Session& m_session;
    ui::DataGrid* m_grid = nullptr;
    ui::StatusPane* m_recordPane = nullptr;
    QMenu* m_newMenu = nullptr;
    QMenu* m_contextMenu = nullptr;
    SlipWindow* m_purchase;
    SlipWindow* m_sale;
    CollectionWindow m_collection;
};

} // namespace kalvo::slips
