/*
 * Modal dialog for the collection slip with stock lines, bound to a CollectionSlipEntry whose
 * lines feed the grid. Edits to the amount, quantity or price cells go to the entry's
 * fieldTyped(), which recomputes the line, and then the footer is redrawn from the entry's total.
 * m_typed records which fields of the current row were typed into. When the cursor reaches the
 * name column after a code was typed, a stock lookup is queued to run after the view settles.
 * prepare() must succeed before the dialog is shown; save() hands the collection window's request
 * to the entry, and done() always finishes the entry, however the dialog closes.
 */
#include "collect/windows/CollectionSlipWindow.h"

#include "app/Session.h"
#include "collect/CollectionEntry.h"
#include "collect/CollectionSlip.h"
#include "db/Dataset.h"
#include "slips/windows/SlipWindowParts.h"
#include "ui/BoundLineEdit.h"
#include "ui/CommandGuard.h"
#include "ui/DataGrid.h"
#include "ui/DataSource.h"
#include "ui/EnterMovesFocus.h"

#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace kalvo::collect {

namespace {
constexpr int kLabelWidth = 90; // the labels' column of the header and the page
} // namespace

// The entry and the header source are children of the dialog, so they are destroyed with it.
CollectionSlipWindow::CollectionSlipWindow(Session& session, CollectionEntry& collection, QWidget* parent)
    : QDialog(parent), m_session(session), m_collection(collection),
      m_entry(new CollectionSlipEntry(session, this)),
      m_header(new ui::DataSource(session.slipHeaders(), this)) {
    setObjectName(u"THForm2"_s);
    setWindowTitle(u"Tahsilat Formu"_s);
    setModal(true);

    // layOutSlipWindow calls the three builders; the returned tab widget is kept so prepare() can
    // return to the first page.
    m_page = slips::layOutSlipWindow(
        *this, *m_header,
        {.caption = u"Tahsilat İşlemi"_s, .labelWidth = kLabelWidth, .noteName = u"cxDBTextEdit2"_s},
        [this] { return buildHeader(); }, [this] { return buildGrid(); },
        [this] { return buildButtonBar(); });

    ui::EnterMovesFocus::install(this);
    resize(820, 560);
    // Registers the window with the session.
    session.addWindow(this);
}

CollectionSlipWindow::~CollectionSlipWindow() = default;

QWidget* CollectionSlipWindow::buildHeader() {
    slips::HeaderPanel form(this, kLabelWidth);
    auto* document = new ui::BoundLineEdit(*m_header, u"BelgeNo"_s, form.panel);
    document->setObjectName(u"cxDBTextEdit1"_s);
    const slips::AmountField amount = slips::amountField(form.panel, u"cxButton1"_s);
    m_amount = amount.edit;
    connect(amount.calculate, &QToolButton::clicked, this, &CollectionSlipWindow::putAmount);
    form.add(0, 0, u"Belge No:"_s, document);
    form.add(0, 2, u"Tahsilat Tutarı:"_s, m_amount);
    form.grid->addWidget(amount.calculate, 0, 4);
    form.grid->setColumnStretch(1, 2);
    form.grid->setColumnStretch(3, 2);
    return form.panel;
}

ui::DataGrid* CollectionSlipWindow::buildGrid() {
    m_grid = slips::lineGrid(m_session, this,
                             slips::stockLineColumns({.field = u"StokGiren"_s,
                                                      .caption = u"Miktar"_s,
                                                      .format = u"#,##0.###"_s,
                                                      .widthShare = 2,
                                                      .editor = ui::GridColumn::Editor::Calculator},
                                                     {.field = u"StokBTutar"_s,
                                                      .caption = u"Tutar"_s,
                                                      .format = u"currency"_s,
                                                      .widthShare = 2,
                                                      .summed = true,
                                                      .summaryText = u"Toplam:"_s,
                                                      .editor = ui::GridColumn::Editor::Calculator}));
    // The footer sum comes from the entry's total, not from adding up the grid cells.
    m_grid->setColumnSum(u"StokBTutar"_s, [this] { return m_entry->total().toDouble(); });
    m_grid->setDataset(&m_entry->lines());
    // A row change forgets what was typed, so a code typed on one row never triggers a lookup on
    // another. For the first move the previous index is invalid (row -1), which counts as a row
    // change.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                if (current.row() != previous.row()) {
                    m_typed.clear();
                }
                if (current.isValid() && current.column() != previous.column()) {
                    columnEntered(current.row(), current.column());
                }
            });
    // Every edited field is recorded; only the three fields below make the entry recompute.
    connect(m_grid, &ui::DataGrid::cellEdited, this, [this](int, const QString& field) {
        m_typed.insert(field);
        // The amount is what counts; the quantity follows it, and a quantity typed sets it.
        if (field == u"StokBTutar"_s || field == u"StokGiren"_s || field == u"StokBFiyat"_s) {
            // An exception from the entry is shown through the prompter instead of escaping the
            // slot.
            ui::guarded(m_session.prompter(), [&] { m_entry->fieldTyped(field); });
            m_grid->refreshFooter();
        }
    });
    return m_grid;
}

QWidget* CollectionSlipWindow::buildButtonBar() {
    const slips::ButtonBar bar = slips::buttonBar(*this, u"Ulk Yazılım"_s);
    connect(bar.save, &QPushButton::clicked, this, &CollectionSlipWindow::save);
    return bar.bar;
}

// guarded() returns false when start() throws; the error has already been shown and nothing in the
// window changes.
bool CollectionSlipWindow::prepare(Money amount) {
    const bool ok = ui::guarded(m_session.prompter(), [&] {
        ui::BusyCursor busy;
        m_entry->start(amount);
    });
    if (ok) {
        // Shows the handed-over amount with two decimals.
        m_amount->setText(amount.format(2));
        m_typed.clear();
        m_page->setCurrentIndex(0);
        // Puts the cursor on the first row's code column when there are lines; with none, the
        // cursor stays where it is.
        if (m_grid->model()->rowCount() > 0) {
            m_grid->setCurrentIndex(m_grid->model()->index(0, CodeColumn));
        }
        // Cleared again after the cursor move, so the fresh lines start with nothing marked as
        // typed.
        m_typed.clear();
        m_grid->refreshFooter();
        m_grid->setFocus();
    }
    return ok;
}

void CollectionSlipWindow::putAmount() {
    // Text that does not parse sets an amount of zero; setAmount() runs outside the guard.
    const auto typed = Money::parse(m_amount->text());
    m_entry->setAmount(typed.value_or(Money()));
    ui::guarded(m_session.prompter(), [this] {
        m_entry->putAmount();
        // Posts a row left in edit mode, so the values put on it are committed to the dataset.
        if (m_entry->lines().isEditing()) {
            m_entry->lines().post();
        }
    });
    m_grid->refreshFooter();
}

// Any refusal or error keeps the dialog open, except a ChangedElsewhere refusal, which closes it
// with reject().
void CollectionSlipWindow::save() {
    try {
        CollectionSlipResult result;
        {
            ui::BusyCursor busy;
            // The busy cursor is scoped so it is gone before any message box appears.
            result = m_entry->save(m_collection.request());
        }
        // Shows the saved collection's id when the result carries one, otherwise the slip's id.
        m_collection.showSaved(result.collection ? result.collection->id : result.slipId);
        accept();
    } catch (const CollectionRefused& e) {
        m_session.prompter().message(e.message());
        // After the message, the collection window is analysed again and this dialog closes
        // unaccepted.
        if (e.reason() == CollectionRefused::Reason::ChangedElsewhere) {
            // The collection's distribution is out of date: back to it, analysed again.
            ui::guarded(m_session.prompter(), [this] { m_collection.analyse(); });
            reject();
        } else if (e.row() >= 0 && e.row() < m_grid->model()->rowCount()) {
            m_grid->setFocus();
            m_grid->setCurrentIndex(m_grid->model()->index(e.row(), AmountColumn));
        }
    } catch (const Error& e) {
        m_session.prompter().error(e.message());
    }
}

// Whatever closes the dialog (Kaydet, Vazgeç, Escape), the entry is finished before the base class
// closes it.
void CollectionSlipWindow::done(int r) {
    ui::guarded(m_session.prompter(), [this] { m_entry->finish(); });
    QDialog::done(r);
}

void CollectionSlipWindow::columnEntered(int row, int column) {
    // Arriving at "Ürün" completes a code typed into "Kod"; other columns look nothing up.
    const db::Dataset& lines = m_entry->lines();
    // m_lookingUp blocks a second lookup while one is running, since the lookup itself can move
    // the cursor. The check on m_typed means merely passing through the column does nothing.
    if (m_lookingUp || column != NameColumn || row < 0 || row >= lines.rowCount() ||
        !m_typed.contains(u"StokKod"_s)) {
        return;
    }
    // After the view has finished moving: the finder may be shown modally.
    QMetaObject::invokeMethod(
        this, [this, row] { lookUpStock(row); }, Qt::QueuedConnection);
}

// The row is checked again because the lines may have changed before the queued call runs; a
// hidden window or a session without a finder does nothing.
void CollectionSlipWindow::lookUpStock(int row) {
    StockFinder* finder = m_session.stockFinder();
    db::Dataset& lines = m_entry->lines();
    if (!finder || !isVisible() || row >= lines.rowCount()) {
        return;
    }
    m_lookingUp = true;
    ui::guarded(m_session.prompter(), [&] {
        slips::completeStockLine(*finder, lines, row, true);
        // Recomputes the line as if its price had been typed, after the lookup has filled it.
        m_entry->fieldTyped(u"StokBFiyat"_s);
    });
    // Forgets the typed code, so returning to the name column does not look it up again.
    m_typed.clear();
    m_lookingUp = false;
}

} // namespace kalvo::collect
