#pragma once
// The stock card "Stok Kartı ": the stock items (TBLStok) with a list on the right and the
// current item's fields on the left. "Yeni Ekle" / "Düzenle" start an insert or edit (typing
// alone does not: the editors take input only while one is pending), "Kaydet" saves the item
// with the day's prices (StockCard::save), "Vazgeç" cancels, "Sil" deletes an item no slip uses.
// The code can be typed only for a new item. The button beside the sale price opens the
// item's price history (StkFiyat1). Works on the session's stock dataset (qStkDB1).
#include <QMainWindow>

class QToolButton;

namespace kalvo {
class Session;
}

namespace kalvo::ui {
class BoundLineEdit;
class DataGrid;
class DataSource;
} // namespace kalvo::ui

namespace kalvo::cards {

class StockCardWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit StockCardWindow(Session& session, QWidget* parent = nullptr);

    // The main menu's stock card command: the stock query runs again, then the card shows.
    void showFromMenu();

    ui::DataGrid* grid() const { return m_grid; }
    ui::BoundLineEdit* codeField() const { return m_code; }

public Q_SLOTS:
    void addNew();           // "Yeni Ekle"
    void edit();             // "Düzenle"
    void save();             // "Kaydet"
    void cancel();           // "Vazgeç"
    void remove();           // "Sil"
    void closeCard();        // "Kapat"
    void showPriceHistory(); // price history

private:
    void buildToolBar();
    QWidget* buildFieldPanel();
    void lockCodeField();
    template <typename F> void command(F&& run);

    Session& m_session;
    ui::DataSource* m_source;
    ui::DataGrid* m_grid = nullptr;
    ui::BoundLineEdit* m_code = nullptr;
};

} // namespace kalvo::cards
