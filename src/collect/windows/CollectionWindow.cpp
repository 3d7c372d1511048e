/*
 * Modal dialog for a collection ("Tahsilat Fişi"), built over the session's slip headers and a
 * CollectionEntry whose rows feed a mostly read-only grid. It owns the slip window, which shares
 * the same entry, and the settled-sales window. startNew() opens an editable, empty collection,
 * and showStored() opens a stored one read-only with "Kapatılan Satışlar" shown. Enter in the
 * title field looks up the customer and then analyses; Enter in the amount field, or its button,
 * distributes the amount. A leftover above 0.05 may be handed to the slip window, whose acceptance
 * closes this one too. done() finishes the entry, however the window closes.
 */
#include "collect/windows/CollectionWindow.h"

#include "app/Session.h"
#include "collect/CollectionEntry.h"
#include "collect/windows/CollectionSlipWindow.h"
#include "collect/windows/SettledSalesWindow.h"
#include "db/Dataset.h"
#include "slips/windows/SlipWindowParts.h"
#include "ui/BoundDateEdit.h"
#include "ui/BoundLineEdit.h"
#include "ui/CommandGuard.h"
#include "ui/DataGrid.h"
#include "ui/DataSource.h"
#include "ui/EnterMovesFocus.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace kalvo::collect {

namespace {
// The read-only columns' background (the old skins' "sky blue").
const QColor kSkyBlue(166, 202, 240);
constexpr int kLabelWidth = 90; // the labels' column of the header and the page
} // namespace

// The amount is shown with two decimals.
QString CollectionWindow::leftOverQuestion(Money left) {
    return u"Tahsilat işleminden %1 kalan bakiye var. \rTahsil edilecekmi? "_s.arg(left.format(2));
}

// The slip window is handed this window's entry, so both work on the same collection.
CollectionWindow::CollectionWindow(Session& session, QWidget* parent)
    : QDialog(parent), m_session(session), m_entry(new CollectionEntry(session, this)),
      m_header(new ui::DataSource(session.slipHeaders(), this)),
      m_slip(new CollectionSlipWindow(session, *m_entry, this)),
      m_settled(new SettledSalesWindow(session, this)) {
    setObjectName(u"THForm1"_s);
    setWindowTitle(u"Tahsilat Fişi"_s);
    setModal(true);

    m_page = slips::layOutSlipWindow(
        *this, *m_header,
        {.caption = u"Tahsilat İşlemi"_s, .labelWidth = kLabelWidth, .noteName = u"cxDBTextEdit6"_s},
        [this] { return buildHeader(); }, [this] { return buildGrid(); },
        [this] { return buildButtonBar(); });

    // Enter in the title and amount fields is taken out of focus moving and handled by
    // eventFilter() instead.
    ui::EnterMovesFocus::install(this);
    ui::EnterMovesFocus::exclude(m_title);
    ui::EnterMovesFocus::exclude(m_amount);
    m_title->installEventFilter(this);
    m_amount->installEventFilter(this);
    resize(860, 600);
    session.addWindow(this);
}

CollectionWindow::~CollectionWindow() = default;

QLineEdit* CollectionWindow::titleField() const {
    return m_title;
}

QWidget* CollectionWindow::buildHeader() {
    slips::HeaderPanel form(this, kLabelWidth);
    QWidget* panel = form.panel;
    auto* date = new ui::BoundDateEdit(*m_header, u"Tarih"_s, panel);
    date->setObjectName(u"cxDBDateEdit1"_s);
    date->setPrompter(&m_session.prompter());
    // "Today" for the date field comes from the session clock.
    date->setToday([this] { return m_session.clock().today(); });
    auto* number = slips::slipNumberField(*m_header, panel);
    auto* code = slips::lookupField(*m_header, u"CariKod"_s, u"cxDBTextEdit2"_s, panel);
    auto* type = slips::lookupField(*m_header, u"CariTipi"_s, u"cxDBTextEdit3"_s, panel);
    auto* document = new ui::BoundLineEdit(*m_header, u"BelgeNo"_s, panel);
    document->setObjectName(u"cxDBTextEdit4"_s);
    m_title = new ui::BoundLineEdit(*m_header, u"CariUnv"_s, panel);
    m_title->setObjectName(u"cxDBTextEdit5"_s);
    QToolButton* finder = slips::finderButton(panel);
    connect(finder, &QToolButton::clicked, this, &CollectionWindow::pickCustomer);
    const slips::AmountField amount = slips::amountField(panel, u"cxButton2"_s);
    m_amount = amount.edit;
    connect(amount.calculate, &QToolButton::clicked, this, &CollectionWindow::distribute);

    form.add(0, 0, u"Tarih:"_s, date);
    form.add(1, 0, u"Fiş No:"_s, number);
    form.add(2, 0, u"Cari Kod:"_s, code);
    form.add(3, 0, u"Tipi:"_s, type);
    form.add(0, 2, u"Belge No:"_s, document, 2);
    form.add(1, 2, u"Ünvan:"_s, m_title);
    form.grid->addWidget(finder, 1, 4);
    form.add(2, 2, u"Tahsilat Tutarı:"_s, m_amount);
    form.grid->addWidget(amount.calculate, 2, 4);
    form.grid->setColumnStretch(1, 2);
    form.grid->setColumnStretch(3, 3);
    // Tab runs date, document, title, amount, skipping the lookup fields placed between them.
    setTabOrder(date, document);
    setTabOrder(document, m_title);
    setTabOrder(m_title, m_amount);
    return panel;
}

ui::DataGrid* CollectionWindow::buildGrid() {
    m_grid = slips::lineGrid(m_session, this,
                             {
                                 {.field = u"StokKod"_s,
                                  .caption = u"Stok Kodu"_s,
                                  .readOnly = true,
                                  .widthShare = 2,
                                  .background = kSkyBlue},
                                 {.field = u"StokAdi"_s,
                                  .caption = u"Stok Adı"_s,
                                  .readOnly = true,
                                  .widthShare = 4,
                                  .background = kSkyBlue},
                                 {.field = u"Miktar"_s,
                                  .caption = u"Miktar"_s,
                                  .format = u"#,##0.###"_s,
                                  .readOnly = true,
                                  .widthShare = 2,
                                  .background = kSkyBlue},
                                 {.field = u"Tutar"_s,
                                  .caption = u"Tutar"_s,
                                  .format = u"currency"_s,
                                  .readOnly = true,
                                  .widthShare = 2,
                                  .summed = true,
                                  .summaryText = u"Toplam:"_s,
                                  .background = kSkyBlue},
                                 {.field = CollectionEntry::kQuantityField,
                                  .caption = u"Yeni Miktar"_s,
                                  .format = u"#,##0.###"_s,
                                  .readOnly = true,
                                  .widthShare = 2},
                                 {.field = u"Satis"_s,
                                  .caption = u"Geçerli Fiyat"_s,
                                  .format = u"currency"_s,
                                  .widthShare = 2,
                                  .editor = ui::GridColumn::Editor::Calculator},
                                 {.field = u"YeniTutar"_s,
                                  .caption = u"Yeni Tutar"_s,
                                  .format = u"currency"_s,
                                  .widthShare = 2,
                                  .summed = true,
                                  .editor = ui::GridColumn::Editor::Calculator},
                             });
    // Several grid rows can be selected at once.
    m_grid->setMultiSelect(true);
    m_grid->setDataset(&m_entry->rows());
    return m_grid;
}

QWidget* CollectionWindow::buildButtonBar() {
    // The extra button is created by the lambda that buttonBar() is given. It starts hidden and is
    // not the default button, so Enter never clicks it.
    const slips::ButtonBar bar = slips::buttonBar(*this, u"Ulk Yazılım"_s, [this](QWidget* parent) {
        // What a stored collection settled; only while one is shown.
        m_settledButton = new QPushButton(u"Kapatılan Satışlar"_s, parent);
        m_settledButton->setObjectName(u"btnKapatilan"_s);
        m_settledButton->setAutoDefault(false);
        m_settledButton->setVisible(false);
        connect(m_settledButton, &QPushButton::clicked, this, &CollectionWindow::showSettledSales);
        return m_settledButton;
    });
    m_save = bar.save;
    connect(m_save, &QPushButton::clicked, this, &CollectionWindow::save);
    return bar.bar;
}

// Text that does not parse reads as zero.
Money CollectionWindow::amount() const {
    return Money::parse(m_amount->text()).value_or(Money());
}

// Zero shows as an empty field rather than "0,00".
void CollectionWindow::setAmount(Money amount) {
    m_amount->setText(amount.isZero() ? QString() : amount.format(2));
}

// exec() blocks until the window closes; nothing after it resets state.
void CollectionWindow::startNew() {
    // The list has inserted the header row. The rows of an earlier collection are of no use
    // here: the grid stays empty until the customer is analysed.
    m_amount->clear();
    m_save->setEnabled(true);
    m_settledButton->setVisible(false);
    m_page->setCurrentIndex(0);
    m_title->setFocus();
    exec();
}

// After exec() returns, saving is enabled again and the button hidden, so the next startNew()
// begins from the editable state.
void CollectionWindow::showStored() {
    m_amount->clear();
    {
        ui::BusyCursor busy;
        m_entry->showStored();
    }
    m_save->setEnabled(false);
    m_settledButton->setVisible(true);
    m_page->setCurrentIndex(0);
    exec();
    m_save->setEnabled(true);
    m_settledButton->setVisible(false);
}

// Only when the current header row is a "Tahsilat" and is not being edited; otherwise the click
// does nothing.
void CollectionWindow::showSettledSales() {
    const db::Dataset& h = m_session.slipHeaders();
    if (h.currentRow() >= 0 && h.field(u"IslemTuru"_s).toString() == u"Tahsilat"_s && !h.isEditing()) {
        m_settled->showFor(h.field(u"Id"_s).toInt());
    }
}

// Returning true consumes Enter, so the dialog's default button is not triggered as well.
bool CollectionWindow::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == m_title || watched == m_amount) && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (watched == m_title) {
                lookUpCustomer();
            } else {
                distribute();
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Analyses only when the lookup found a customer; focus first moves on from the title field.
void CollectionWindow::lookUpCustomer() {
    if (m_entry->isShowingStored()) {
        return; // a stored collection is only looked at
    }
    if (slips::lookUpCustomer(m_session, m_title->text())) {
        focusNextChild();
        analyse();
    }
}

// In stored mode the finder button does nothing.
void CollectionWindow::pickCustomer() {
    if (!m_entry->isShowingStored()) {
        slips::pickCustomer(m_session);
    }
}

// The footer is redrawn even when the analysis failed and the error was shown.
void CollectionWindow::analyse() {
    ui::guarded(m_session.prompter(), [this] {
        ui::BusyCursor busy;
        m_entry->analyse();
    });
    m_grid->refreshFooter();
}

// Reformats a parsable amount in the field; unparsable text is left as typed, and zero is
// distributed.
void CollectionWindow::distribute() {
    if (m_entry->isShowingStored()) {
        return;
    }
    const auto typed = Money::parse(m_amount->text());
    if (typed) {
        m_amount->setText(typed->format(2));
    }
    Money left;
    // A failed distribution has shown its error; the footer and the leftover question are skipped.
    if (!ui::guarded(m_session.prompter(), [&] { left = m_entry->distribute(typed.value_or(Money())); })) {
        return;
    }
    m_grid->refreshFooter();
    // Only a leftover above 0.05 is offered: 0.04 left over is never asked about, 0.06 is.
    if (left > Money::fromDouble(0.05) &&
        m_session.prompter().ask(leftOverQuestion(left), u"Uyarı"_s, Prompter::Icon::Question)) {
        handOver(left);
    }
}

// When prepare() fails its error has been shown and the slip window is not opened.
void CollectionWindow::handOver(Money left) {
    if (!m_slip->prepare(left)) {
        return;
    }
    if (m_slip->exec() == QDialog::Accepted) {
        accept(); // the collection slip has saved the collection too
    }
}

// Stored collections are never saved from here.
void CollectionWindow::save() {
    if (m_entry->isShowingStored()) {
        return;
    }
    try {
        {
            ui::BusyCursor busy;
            m_entry->save();
        }
        accept();
    } catch (const CollectionRefused& e) {
        m_session.prompter().message(e.message());
        m_grid->refreshFooter();
        // Customer problems return focus to the title and an empty collection to the amount; any
        // other refusal naming a row moves to that row.
        if (e.reason() == CollectionRefused::Reason::CustomerChanged ||
            e.reason() == CollectionRefused::Reason::NoCustomer) {
            m_title->setFocus();
        } else if (e.reason() == CollectionRefused::Reason::Empty) {
            m_amount->setFocus();
        } else if (e.row() >= 0) {
            showRow(e.row());
        }
    } catch (const Error& e) {
        m_session.prompter().error(e.message());
    }
}

// A row beyond the grid's rows is ignored; the caller passes no negative rows.
void CollectionWindow::showRow(int row) {
    if (row < m_grid->model()->rowCount()) {
        m_grid->setFocus();
        m_grid->setCurrentIndex(m_grid->model()->index(row, AmountColumn));
    }
}

void CollectionWindow::done(int r) {
    // Whatever closes the window: an unsaved collection is discarded and its tables dropped.
    ui::guarded(m_session.prompter(), [this] { m_entry->finish(); });
    // The footer is redrawn after the entry is finished, before the base class closes the window.
    m_grid->refreshFooter();
    QDialog::done(r);
}

} // namespace kalvo::collect
