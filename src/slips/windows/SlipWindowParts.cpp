/*
 * Builds the parts that the slip windows share and writes a finder's choice into the slip header
 * or a stock line. layOutSlipWindow calls the window's three builders in header, grid, button-bar
 * order and returns the page control. HeaderPanel places label and field pairs on its grid, and
 * the small factories return editors and buttons already configured. lookUpCustomer, pickCustomer
 * and completeStockLine put their dataset into edit, if it is not already, before writing fields;
 * the two customer functions run under ui::guarded, which reports a failure through the session's
 * prompter.
 */
#include "slips/windows/SlipWindowParts.h"

#include "app/Finders.h"
#include "app/Session.h"
#include "base/Money.h"
#include "db/Dataset.h"
#include "ui/BoundLineEdit.h"
#include "ui/CommandGuard.h"
#include "ui/DataGrid.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kalvo::slips {

namespace {

// The minimum width lines labels up in one column. The vertical alignment defaults to centred;
// "Ürünler:" passes AlignTop so it stays level with the grid's first line rather than the middle
// of the tall row.
QLabel* fieldLabel(const QString& text, QWidget* parent, int width,
                   Qt::Alignment vertical = Qt::AlignVCenter) {
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignRight | vertical);
    l->setMinimumWidth(width);
    return l;
}

// The header is put into edit only when it is not already editing, so a change already pending
// stays with it. The four customer fields are written together and left unposted in the open edit.
void copyCustomer(db::Dataset& header, const AccountChoice& choice) {
    if (!header.isEditing()) {
        header.edit();
    }
    header.setField(u"CariKod"_s, choice.code);
    header.setField(u"CariUnv"_s, choice.title);
    header.setField(u"CariTipi"_s, choice.type);
    header.setField(u"Grup"_s, choice.group);
}

} // namespace

QTabWidget* layOutSlipWindow(QDialog& window, ui::DataSource& header, const SlipPage& page,
                             const std::function<QWidget*()>& buildHeader,
                             const std::function<QWidget*()>& buildGrid,
                             const std::function<QWidget*()>& buildButtonBar) {
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(6, 6, 6, 6);
    auto* tabs = new QTabWidget(&window);
    tabs->setObjectName(u"cxPageControl1"_s);
    auto* sheet = new QWidget(tabs);
    auto* sheetLayout = new QVBoxLayout(sheet);
    sheetLayout->setContentsMargins(8, 8, 8, 8);
    sheetLayout->setSpacing(6);
    sheetLayout->addWidget(buildHeader());
    QWidget* grid = buildGrid();
    auto* linesRow = new QHBoxLayout;
    linesRow->addWidget(fieldLabel(u"Ürünler:"_s, sheet, page.labelWidth, Qt::AlignTop));
    // The grid takes all the width beside the fixed-width label, and the lines row below takes the
    // window's spare height, so the header and the note keep their natural height.
    linesRow->addWidget(grid, 1);
    sheetLayout->addLayout(linesRow, 1);
    auto* noteRow = new QHBoxLayout;
    auto* noteLabel = fieldLabel(u"Açıkalama:"_s, sheet, page.labelWidth);
    auto* note = new ui::BoundLineEdit(header, u"Aciklama"_s, sheet);
    note->setObjectName(page.noteName);
    noteRow->addWidget(noteLabel);
    noteRow->addWidget(note, 1);
    sheetLayout->addLayout(noteRow);
    tabs->addTab(sheet, page.caption);
    layout->addWidget(tabs, 1);
    // The button bar sits below the page control, outside it.
    layout->addWidget(buildButtonBar());
    return tabs;
}

HeaderPanel::HeaderPanel(QWidget* window, int labelWidth)
    : panel(new QWidget(window)), grid(new QGridLayout(panel)), labelWidth(labelWidth) {
    panel->setObjectName(u"RzPanel1"_s);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
}

// The field goes one column right of its label: add(0, 2, "Plaka:", vehicle, 2) puts the label in
// column 2 and the field over columns 3 and 4.
void HeaderPanel::add(int row, int column, const QString& label, QWidget* field, int span) {
    grid->addWidget(fieldLabel(label, panel, labelWidth), row, column);
    grid->addWidget(field, row, column + 1, 1, span);
}

ui::BoundLineEdit* slipNumberField(ui::DataSource& header, QWidget* panel) {
    auto* number = new ui::BoundLineEdit(header, u"Id"_s, panel);
    number->setObjectName(u"cxDBTextEdit1"_s);
    number->setDisplayFormat(u"000000"_s);
    number->setEnabled(false);
    return number;
}

ui::BoundLineEdit* lookupField(ui::DataSource& header, const QString& field, const QString& objectName,
                               QWidget* panel) {
    auto* edit = new ui::BoundLineEdit(header, field, panel);
    edit->setObjectName(objectName);
    // Disabled greys the field and keeps the focus off it; read-only also refuses typing.
    edit->setEnabled(false);
    edit->setReadOnly(true);
    return edit;
}

QToolButton* finderButton(QWidget* panel) {
    auto* finder = new QToolButton(panel);
    finder->setObjectName(u"cxButton1"_s);
    finder->setText(u"..."_s);
    finder->setToolTip(u"Tahsilat Analizini Başlat"_s);
    finder->setFocusPolicy(Qt::NoFocus);
    return finder;
}

AmountField amountField(QWidget* panel, const QString& buttonName) {
    auto* edit = new QLineEdit(panel);
    edit->setObjectName(u"cxCurrencyEdit1"_s);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The text is rewritten only when Money::parse yields an amount, with two decimals; text that
    // does not parse stays as typed. The editor is the connection's context, so the handler goes
    // with it.
    QObject::connect(edit, &QLineEdit::editingFinished, edit, [edit] {
        if (const auto m = Money::parse(edit->text())) {
            edit->setText(m->format(2));
        }
    });
    auto* calculate = new QToolButton(panel);
    calculate->setObjectName(buttonName);
    calculate->setIcon(panel->style()->standardIcon(QStyle::SP_ArrowDown));
    calculate->setToolTip(u"Tutar Hesapla"_s);
    calculate->setFocusPolicy(Qt::NoFocus);
    return {edit, calculate};
}

ui::DataGrid* lineGrid(Session& session, QWidget* window, const QVector<ui::GridColumn>& columns) {
    auto* grid = new ui::DataGrid(session.prompter(), session.dateForm(), window);
    grid->setObjectName(u"cxGrid1"_s);
    grid->setColumns(columns);
    grid->setEmptyText(u"<Ürünler>"_s);
    grid->setEditable(true);
    grid->setFilterRowEnabled(false);
    grid->setFooterVisible(true);
    return grid;
}

QVector<ui::GridColumn> stockLineColumns(ui::GridColumn quantity, ui::GridColumn amount) {
    // The order here is the one SlipWindow::Column counts by position: the quantity must stay
    // third (QuantityColumn) and the amount seventh (AmountColumn), or the windows' cell indexes
    // point at the wrong fields.
    return {
        {.field = u"StokKod"_s, .caption = u"Kod"_s, .widthShare = 2},
        {.field = u"StokAdi"_s, .caption = u"Ürün"_s, .widthShare = 5},
        std::move(quantity),
        {.field = u"StokBirim"_s, .caption = u"Birim"_s, .widthShare = 1},
        {.field = u"StokBKdv"_s, .caption = u"Kdv"_s, .widthShare = 1},
        {.field = u"StokBFiyat"_s, .caption = u"Fiyat"_s, .format = u"currency"_s, .widthShare = 2},
        std::move(amount),
    };
}

ButtonBar buttonBar(QDialog& window, const QString& mark,
                    const std::function<QPushButton*(QWidget* bar)>& extra) {
    auto* bar = new QWidget(&window);
    bar->setObjectName(u"RzDialogButtons1"_s);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 4, 4, 4);
    auto* label = new QLabel(mark, bar);
    label->setObjectName(u"RzLabel1"_s);
    label->setEnabled(false);
    row->addWidget(label);
    row->addStretch(1);
    // extra is called with the bar as parent, so its button stands before "Kaydet".
    if (extra) {
        row->addWidget(extra(bar));
    }
    QStyle* style = window.style();
    auto* save = new QPushButton(style->standardIcon(QStyle::SP_DialogSaveButton), u"Kaydet"_s, bar);
    save->setObjectName(u"btnKaydet"_s);
    auto* cancel = new QPushButton(style->standardIcon(QStyle::SP_DialogCancelButton), u"Vazgeç"_s, bar);
    cancel->setObjectName(u"btnVazgec"_s);
    for (QPushButton* b : {save, cancel}) {
        // Enter moves between fields; it must never press a button.
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setMinimumWidth(90);
        row->addWidget(b);
    }
    // Only "Vazgeç" is connected here; "Kaydet" is returned for the window to connect to its own
    // save.
    QObject::connect(cancel, &QPushButton::clicked, &window, &QDialog::reject);
    return {bar, save};
}

bool lookUpCustomer(Session& session, const QString& title) {
    CustomerFinder* finder = session.customerFinder();
    // With no finder this returns false without showing anything; otherwise it returns whether the
    // lookup and the copy both succeeded.
    return finder && ui::guarded(session.prompter(), [&] {
               copyCustomer(session.slipHeaders(), finder->lookupByTitle(CustomerFinder::kLitre, title));
           });
}

void pickCustomer(Session& session) {
    // Without a finder the button does nothing and shows nothing.
    if (CustomerFinder* finder = session.customerFinder()) {
        ui::guarded(session.prompter(),
                    [&] { copyCustomer(session.slipHeaders(), finder->pick(CustomerFinder::kLitre)); });
    }
}

void completeStockLine(StockFinder& finder, db::Dataset& lines, int row, bool byCode) {
    // field() and setField() act on the current row, so row is made current first; the move is
    // skipped when it already is.
    if (lines.currentRow() != row) {
        lines.setCurrentRow(row);
    }
    const StockChoice item = byCode ? finder.lookupByCode(lines.field(u"StokKod"_s).toString())
                                    : finder.lookupByName(lines.field(u"StokAdi"_s).toString());
    if (!lines.isEditing()) {
        lines.edit();
    }
    lines.setField(u"StokKod"_s, item.code);
    lines.setField(u"StokAdi"_s, item.name);
    lines.setField(u"StokBirim"_s, item.unit);
    lines.setField(u"StokBKdv"_s, item.vat);
    // The price written is the item's sale price for every slip kind, purchase slips included.
    lines.setField(u"StokBFiyat"_s, item.salePrice.toDouble());
}

} // namespace kalvo::slips
