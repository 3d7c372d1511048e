#pragma once
// What the purchase and sale windows (SlipWindow) and the collection windows build alike: the
// page with the header panel, the line grid beside "Ürünler:" and the note "Açıkalama:", the
// button bar, the stock-line columns, the amount and finder buttons of the header, and what a
// finder's choice writes into the header or a line. Each window passes only what differs.
//
//   m_page = layOutSlipWindow(*this, *m_header, {.caption = u"Satış İşlemi"_s, .labelWidth = 70,
//                                                .noteName = u"cxDBTextEdit6"_s},
//                             [this] { return buildHeader(); }, [this] { return buildGrid(); },
//                             [this] { return buildButtonBar(); });
#include "ui/GridColumn.h"

#include <QString>
#include <QVector>
#include <functional>

class QDialog;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QWidget;

namespace kalvo {
class Session;
class StockFinder;
namespace db {
class Dataset;
}
} // namespace kalvo

namespace kalvo::ui {
class BoundLineEdit;
class DataGrid;
class DataSource;
} // namespace kalvo::ui

namespace kalvo::slips {

// What differs between the windows' pages.
struct SlipPage {
    QString caption;  // the page's tab: "Satış İşlemi", "Tahsilat İşlemi", …
    int labelWidth;   // the width of the labels' column
    QString noteName; // the object name of the "Açıkalama:" editor
};

// Lays out window: the page control (cxPageControl1) with one page holding the header panel,
// the line grid beside "Ürünler:" and the note "Açıkalama:" bound to the header's `Aciklama`,
// and the button bar below it. The parts are made by the callables in this order, which is
// also their focus order. Returns the page control.
QTabWidget* layOutSlipWindow(QDialog& window, ui::DataSource& header, const SlipPage& page,
                             const std::function<QWidget*()>& buildHeader,
                             const std::function<QWidget*()>& buildGrid,
                             const std::function<QWidget*()>& buildButtonBar);

// The header's panel (RzPanel1): fields, each after its right-aligned label, on a grid.
struct HeaderPanel {
    HeaderPanel(QWidget* window, int labelWidth);
    // The label at (row, column) and the field beside it over span columns.
    void add(int row, int column, const QString& label, QWidget* field, int span = 1);

    QWidget* panel;
    QGridLayout* grid;
    int labelWidth;
};

// The slip number (Id, cxDBTextEdit1): six digits, never typed into.
ui::BoundLineEdit* slipNumberField(ui::DataSource& header, QWidget* panel);
// A field the customer lookup fills (CariTipi, CariKod): greyed, never typed into.
ui::BoundLineEdit* lookupField(ui::DataSource& header, const QString& field, const QString& objectName,
                               QWidget* panel);

// The small button beside "Ünvan:" (cxButton1) that opens the customer finder; the focus
// passes it by.
QToolButton* finderButton(QWidget* panel);

// "Tahsilat Tutarı:": an amount editor (cxCurrencyEdit1) that shows a typed amount as money
// ("1.234,56") once it is left, and the "Tutar Hesapla" button beside it, which the focus passes by.
struct AmountField {
    QLineEdit* edit;
    QToolButton* calculate;
};
AmountField amountField(QWidget* panel, const QString& buttonName);

// The line grid (cxGrid1) over these columns: editable, "<Ürünler>" when empty, no filter row,
// the footer shown. Whether lines may be added or deleted, and the dataset, are the window's.
ui::DataGrid* lineGrid(Session& session, QWidget* window, const QVector<ui::GridColumn>& columns);

// A slip's stock-line columns: "Kod", "Ürün", the quantity, "Birim", "Kdv", "Fiyat", the amount.
QVector<ui::GridColumn> stockLineColumns(ui::GridColumn quantity, ui::GridColumn amount);

// The button bar (RzDialogButtons1): the greyed mark, then "Kaydet" and "Vazgeç", which Enter
// never presses; "Vazgeç" rejects the window. extra, when given, makes a button on the bar
// that stands before "Kaydet". The window connects "Kaydet".
struct ButtonBar {
    QWidget* bar;
    QPushButton* save;
};
ButtonBar buttonBar(QDialog& window, const QString& mark,
                    const std::function<QPushButton*(QWidget* bar)>& extra = {});

// The litre or corporate account whose title is typed into "Ünvan:" (the customer finder; one
// match is taken at once), or the one picked in the finder, into the slip header (CariKod,
// CariUnv, CariTipi, Grup). False when there is no finder or the lookup failed (the error shown).
bool lookUpCustomer(Session& session, const QString& title);
void pickCustomer(Session& session);
// Completes line row from the stock: the item the finder finds for the code typed into it (or,
// byCode false, its name) gives its code, name, unit, VAT rate and sale price. The line is left
// current and in edit.
void completeStockLine(StockFinder& finder, db::Dataset& lines, int row, bool byCode);

} // namespace kalvo::slips
