#pragma once
// The collection slip with stock lines "Tahsilat Formu" (THForm2): opened modally by the
// collection window with the amount left over after its distribution. One line per stock item
// at its sale price; "Tutar Hesapla" puts the amount on the focused line, and an amount typed
// into "Tutar" (or a quantity into "Miktar") works the same way. Arriving at "Ürün" completes a
// code typed into "Kod" from the stock table. "Kaydet" stores the purchase slip and the
// collection together (CollectionSlipEntry::save) and closes; the collection window closes too.
// "Vazgeç" records nothing: the collection window keeps its distribution.
#include "base/Money.h"

#include <QDialog>
#include <QSet>

class QLineEdit;
class QTabWidget;

namespace kalvo {
class Session;
}

namespace kalvo::ui {
class DataGrid;
class DataSource;
} // namespace kalvo::ui

namespace kalvo::collect {

class CollectionEntry;
class CollectionSlipEntry;

class CollectionSlipWindow : public QDialog {
    Q_OBJECT
public:
    enum Column { CodeColumn, NameColumn, QuantityColumn, UnitColumn, VatColumn, PriceColumn, AmountColumn };

    CollectionSlipWindow(Session& session, CollectionEntry& collection, QWidget* parent = nullptr);
    ~CollectionSlipWindow() override;

    CollectionSlipEntry& entry() const { return *m_entry; }
    ui::DataGrid* grid() const { return m_grid; }
    QLineEdit* amountField() const { return m_amount; }

    // The working lines for the amount handed over; false (the error shown) when they could
    // not be prepared.
    bool prepare(Money amount);

public Q_SLOTS:
    void putAmount(); // "Tutar Hesapla"
    void save();      // "Kaydet"
    void done(int r) override;

private:
    QWidget* buildHeader();
    QWidget* buildButtonBar();
    ui::DataGrid* buildGrid();
    void columnEntered(int row, int column);
    void lookUpStock(int row);

    Session& m_session;
    CollectionEntry& m_collection;
    CollectionSlipEntry* m_entry;
    ui::DataSource* m_header;
    QTabWidget* m_page = nullptr;
    ui::DataGrid* m_grid = nullptr;
    QLineEdit* m_amount = nullptr;
    QSet<QString> m_typed; // fields of the current line typed into since it was last filled
    bool m_lookingUp = false;
};

} // namespace kalvo::collect
