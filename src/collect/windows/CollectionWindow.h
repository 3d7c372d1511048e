#pragma once
// The litre-account collection "Tahsilat Fişi" (THForm1), shown modally by the slip list: for a
// new collection on the header row the list has inserted, or to look at a stored one (its lines,
// read-only, "Kaydet" disabled).
//
// Enter in "Ünvan:" looks the title up among litre and corporate accounts (the customer finder;
// one match is taken at once) and analyses the account: one row per item still open, valued at
// today's price, smallest value first. The button beside it picks an account without analysing.
// The amount typed into "Tahsilat Tutarı:" is distributed by Enter or "Tutar Hesapla"; an amount
// left over above 0.05 may be recorded as stock through the collection slip (THForm2). "Kaydet"
// saves (CollectionEntry::save) and closes; refusals are shown at their row, and the window keeps
// what the user distributed.
#include "app/Finders.h"
#include "base/Money.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace kalvo {
class Session;
}

namespace kalvo::ui {
class BoundLineEdit;
class DataGrid;
class DataSource;
} // namespace kalvo::ui

namespace kalvo::collect {

class CollectionEntry;
class CollectionSlipWindow;
class SettledSalesWindow;

class CollectionWindow : public QDialog {
    Q_OBJECT
public:
    // Grid columns, by position.
    enum Column {
        CodeColumn,
        NameColumn,
        OpenColumn,
        ValueColumn,
        QuantityColumn,
        PriceColumn,
        AmountColumn
    };
    // The question for an amount left over: "Tahsilat işleminden {kalan} kalan bakiye var. \rTahsil
    // edilecekmi? "
    static QString leftOverQuestion(Money left);

    explicit CollectionWindow(Session& session, QWidget* parent = nullptr);
    ~CollectionWindow() override;

    CollectionEntry& entry() const { return *m_entry; }
    CollectionSlipWindow* slipWindow() const { return m_slip; }
    ui::DataGrid* grid() const { return m_grid; }
    QLineEdit* titleField() const;
    QLineEdit* amountField() const { return m_amount; }
    QPushButton* saveButton() const { return m_save; }

    // The slip list's two commands: a new collection on the header row it has inserted, and the
    // list's current collection shown for inspection. Each shows the window modally.
    void startNew();
    void showStored();
    // "Kapatılan Satışlar" of the slip list's current collection.
    void showSettledSales();
    SettledSalesWindow* settledSalesWindow() const { return m_settled; }
    QPushButton* settledSalesButton() const { return m_settledButton; }

    // The amount in "Tahsilat Tutarı:" (0 when it is not an amount).
    Money amount() const;
    void setAmount(Money amount);

public Q_SLOTS:
    void lookUpCustomer(); // Enter in "Ünvan:": the lookup, then the analysis
    void pickCustomer();   // the button beside "Ünvan:"
    void analyse();
    void distribute(); // "Tutar Hesapla", Enter in "Tahsilat Tutarı:"
    void save();       // "Kaydet"
    void done(int r) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildButtonBar();
    ui::DataGrid* buildGrid();
    void handOver(Money left);
    void showRow(int row);

    Session& m_session;
    CollectionEntry* m_entry;
    ui::DataSource* m_header;
    CollectionSlipWindow* m_slip;
    SettledSalesWindow* m_settled;
    QPushButton* m_settledButton = nullptr;
    QTabWidget* m_page = nullptr;
    ui::DataGrid* m_grid = nullptr;
    ui::BoundLineEdit* m_title = nullptr;
    QLineEdit* m_amount = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace kalvo::collect
