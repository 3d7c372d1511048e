#pragma once
// The purchase slip "Alış Fişi" (AHForm1) and the sale slip "Satış Fişi" (SHForm1): one window
// class, the differences being the SlipKindInfo data. Shown modally by the slip list, which
// calls prepareNew() or prepareStored() and then exec(). The header editors are bound to the
// list's current row, the line grid to the working line table (SlipEntry); "Kaydet" saves and
// closes; closing in any other way cancels the header's changes; the working table is dropped
// whenever the window closes.
//
// Lookups: Enter in "Ünvan:" looks the title up among litre and corporate accounts through the
// customer finder (one match is taken at once), the button beside it opens the finder. In the
// line grid, leaving "Kod" (for "Ürün" with Enter, or for any other cell or line) completes a
// code typed there from the stock table; arriving at "Ürün" on an empty line opens the stock
// finder with every item; arriving at "Miktar" completes a name typed into "Ürün" the same way.
// Arriving at "Kod" looks nothing up. A line that was not typed into is not looked up again, so
// moving through a stored slip never changes its prices.
#include "app/Finders.h"
#include "slips/SlipKind.h"

#include <QDialog>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace kalvo {
class Session;
}

namespace kalvo::ui {
class BoundDateEdit;
class BoundLineEdit;
class BoundLookupCombo;
class DataGrid;
class DataSource;
} // namespace kalvo::ui

namespace kalvo::slips {

class SlipEntry;

class SlipWindow : public QDialog {
    Q_OBJECT
public:
    // Grid columns, by position.
    enum Column { CodeColumn, NameColumn, QuantityColumn, UnitColumn, VatColumn, PriceColumn, AmountColumn };

    SlipWindow(Session& session, SlipKind kind, QWidget* parent = nullptr);
    ~SlipWindow() override;

    const SlipKindInfo& kind() const { return m_kind; }
    SlipEntry& entry() const { return *m_entry; }
    ui::DataGrid* grid() const { return m_grid; }
    QLineEdit* titleField() const;
    QLineEdit* documentField() const;

    // A new slip (the list's "Yeni Ekle"), or the list's current row. False, with the error
    // shown, when the slip could not be prepared; the window is then not to be shown.
    bool prepareNew();
    bool prepareStored();

public Q_SLOTS:
    void save();               // "Kaydet"
    void lookUpCustomer();     // Enter in "Ünvan:"
    void pickCustomer();       // the button beside "Ünvan:"
    void done(int r) override; // every way of closing ends here

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildButtonBar();
    ui::DataGrid* buildGrid();
    void afterPrepare();
    void syncAsg();
    void columnEntered(int row, int column);
    // back: where the user went, to return to after completing a line they had left.
    void lookUpStock(int row, bool byCode, const QPersistentModelIndex& back);
    void showRefusedLine(int lineId);

    Session& m_session;
    const SlipKindInfo& m_kind;
    SlipEntry* m_entry;
    ui::DataSource* m_header;
    ui::DataGrid* m_grid = nullptr;
    ui::BoundDateEdit* m_date = nullptr;
    ui::BoundLineEdit* m_title = nullptr;
    ui::BoundLineEdit* m_document = nullptr;
    ui::BoundLookupCombo* m_asg = nullptr;
    QTabWidget* m_page = nullptr;
    QSet<QString> m_typed; // fields of the current line typed into since it was last filled
    bool m_lookingUp = false;
};

} // namespace kalvo::slips
