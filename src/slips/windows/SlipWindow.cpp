#include "slips/windows/SlipWindow.h"

#include "app/Session.h"
#include "db/Dataset.h"
#include "slips/SlipEntry.h"
#include "slips/windows/SlipWindowParts.h"
#include "ui/BoundDateEdit.h"
#include "ui/BoundLineEdit.h"
#include "ui/BoundLookupCombo.h"
#include "ui/CommandGuard.h"
#include "ui/DataGrid.h"
#include "ui/DataSource.h"
#include "ui/EnterMovesFocus.h"

#include <QGridLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace kalvo::slips {

namespace {
constexpr int kLabelWidth = 70; // the labels' column of the header and the page
} // namespace

SlipWindow::SlipWindow(Session& session, SlipKind kind, QWidget* parent)
    : QDialog(parent), m_session(session), m_kind(SlipKindInfo::of(kind)),
      m_entry(new SlipEntry(session, kind, this)), m_header(new ui::DataSource(session.slipHeaders(), this)) {
    setObjectName(m_kind.windowName);
    setWindowTitle(m_kind.caption);
    setModal(true);

    m_page = layOutSlipWindow(
        *this, *m_header,
        {.caption = m_kind.pageCaption, .labelWidth = kLabelWidth, .noteName = u"cxDBTextEdit6"_s},
        [this] { return buildHeader(); }, [this] { return buildGrid(); },
        [this] { return buildButtonBar(); });

    ui::EnterMovesFocus::install(this);
    ui::EnterMovesFocus::exclude(m_title);
    m_title->installEventFilter(this);
    resize(820, 600);
    session.addWindow(this);
}

SlipWindow::~SlipWindow() = default;

QLineEdit* SlipWindow::titleField() const {
    return m_title;
}

QLineEdit* SlipWindow::documentField() const {
    return m_document;
}

QWidget* SlipWindow::buildHeader() {
    HeaderPanel form(this, kLabelWidth);
    QWidget* panel = form.panel;
    auto* number = slipNumberField(*m_header, panel);
    auto* date = m_date = new ui::BoundDateEdit(*m_header, u"Tarih"_s, panel);
    date->setObjectName(u"cxDBDateEdit1"_s);
    date->setPrompter(&m_session.prompter());
    date->setToday([this] { return m_session.clock().today(); });
    auto* type = lookupField(*m_header, u"CariTipi"_s, u"cxDBTextEdit2"_s, panel);
    auto* vehicle = new ui::BoundLineEdit(*m_header, u"Arac"_s, panel);
    vehicle->setObjectName(u"cxDBTextEdit3"_s);
    m_title = new ui::BoundLineEdit(*m_header, u"CariUnv"_s, panel);
    m_title->setObjectName(u"cxDBTextEdit4"_s);
    QToolButton* finder = finderButton(panel);
    connect(finder, &QToolButton::clicked, this, &SlipWindow::pickCustomer);
    m_document = new ui::BoundLineEdit(*m_header, u"BelgeNo"_s, panel);
    m_document->setObjectName(u"cxDBTextEdit5"_s);

    form.add(0, 0, u"Fiş No:"_s, number);
    form.add(1, 0, u"Tarih:"_s, date);
    form.add(2, 0, u"Tipi:"_s, type);
    QWidget* order[] = {date, vehicle, m_title, m_document};
    if (m_kind.hasAsg) {
        m_asg = new ui::BoundLookupCombo(m_session.asgPersons(), u"AdiSoyadi"_s, u"AdiSoyadi"_s, panel);
        m_asg->setObjectName(u"cxDBLookupComboBox1"_s);
        m_asg->bind(*m_header, u"AsgAdiSoyadi"_s);
        form.add(3, 0, u"ASG:"_s, m_asg);
    }
    form.add(0, 2, u"Plaka:"_s, vehicle, 2);
    form.add(1, 2, u"Ünvan:"_s, m_title);
    form.grid->addWidget(finder, 1, 4);
    form.add(2, 2, u"Belge No:"_s, m_document, 2);
    form.grid->setColumnStretch(1, 2);
    form.grid->setColumnStretch(3, 3);
    for (size_t i = 1; i < std::size(order); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
    if (m_asg) {
        setTabOrder(date, m_asg);
        setTabOrder(m_asg, vehicle);
    }
    return panel;
}

ui::DataGrid* SlipWindow::buildGrid() {
    m_grid = lineGrid(m_session, this,
                      stockLineColumns({.field = m_kind.quantityField,
                                        .caption = u"Miktar"_s,
                                        .format = u"#,##0.###"_s,
                                        .widthShare = 2,
                                        .editor = ui::GridColumn::Editor::Calculator},
                                       {.field = SlipEntry::kAmountField,
                                        .caption = u"Tutar"_s,
                                        .format = u"currency"_s,
                                        .readOnly = true,
                                        .widthShare = 2,
                                        .summed = true,
                                        .summaryText = u"Toplam:"_s}));
    m_grid->setInsertAllowed(true);
    m_grid->setDeleteAllowed(true);
    m_grid->setRowIndicatorVisible(m_kind.rowIndicator);
    // The amounts are calculated, so the database cannot add them up: the total is worked out
    // from the lines that have a quantity, without reading the thousands that have none.
    m_grid->setColumnSum(SlipEntry::kAmountField, [this] { return m_entry->total().toDouble(); });
    m_grid->setDataset(&m_entry->lines());
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                const bool codeTyped = m_typed.contains(u"StokKod"_s);
                if (current.row() != previous.row()) {
                    m_typed.clear();
                }
                if (m_lookingUp || !current.isValid()) {
                    return;
                }
                if (codeTyped && previous.isValid() && previous.column() == CodeColumn) {
                    // A code typed into "Kod" is completed however the user leaves the cell: to
                    // "Ürün" with Enter, or by a click or an arrow to another cell or line.
                    const QPersistentModelIndex back = current;
                    const int row = previous.row();
                    QMetaObject::invokeMethod(
                        this, [this, row, back] { lookUpStock(row, true, back); }, Qt::QueuedConnection);
                    return;
                }
                if (current.column() != previous.column()) {
                    columnEntered(current.row(), current.column());
                }
            });
    connect(m_grid, &ui::DataGrid::cellEdited, this, [this](int, const QString& field) {
        m_typed.insert(field);
        // The line stays in edit until the user leaves it, and the grid sums an edit only once it
        // is posted; this total counts the typed line, so it follows every cell typed.
        m_grid->refreshFooter();
    });
    return m_grid;
}

QWidget* SlipWindow::buildButtonBar() {
    const ButtonBar bar = buttonBar(*this, m_kind.footerLabel);
    connect(bar.save, &QPushButton::clicked, this, &SlipWindow::save);
    return bar.bar;
}

bool SlipWindow::prepareNew() {
    const bool ok = ui::guarded(m_session.prompter(), [this] {
        ui::BusyCursor busy;
        m_entry->startNew();
    });
    if (ok) {
        afterPrepare();
    }
    return ok;
}

bool SlipWindow::prepareStored() {
    const bool ok = ui::guarded(m_session.prompter(), [this] {
        ui::BusyCursor busy;
        m_entry->openCurrent();
    });
    if (ok) {
        afterPrepare();
    }
    return ok;
}

void SlipWindow::afterPrepare() {
    m_typed.clear();
    syncAsg();
    m_page->setCurrentIndex(0);
    if (m_grid->model()->rowCount() > 0) {
        m_grid->setCurrentIndex(m_grid->model()->index(0, CodeColumn));
    }
    m_typed.clear();
    m_title->setFocus();
}

void SlipWindow::syncAsg() {
    // The save takes the ASG list's current entry: the box and the list show the same person.
    if (!m_kind.hasAsg) {
        return;
    }
    ui::guarded(m_session.prompter(), [this] {
        db::Dataset& list = m_session.asgPersons();
        db::Dataset& header = m_session.slipHeaders();
        if (!list.isOpen() || list.isEmpty()) {
            return;
        }
        const QVariant id = header.field(u"AsgId"_s);
        const QString name = header.field(u"AsgAdiSoyadi"_s).toString();
        if ((!id.isNull() && list.locate(u"Id"_s, id)) ||
            (!name.isEmpty() && list.locate(u"AdiSoyadi"_s, name))) {
            return;
        }
        if (list.currentRow() < 0) {
            list.first();
        }
        if (!header.isEditing()) {
            header.edit();
        }
        header.setField(u"AsgAdiSoyadi"_s, list.field(u"AdiSoyadi"_s));
    });
}

void SlipWindow::save() {
    // A date typed and not yet left is the slip's date too; a wrong one stops the save.
    if (!m_date->commit()) {
        return;
    }
    try {
        {
            ui::BusyCursor busy;
            m_entry->save(SlipEntry::currentAsg(m_session));
        }
        accept();
    } catch (const SlipRefused& e) {
        m_session.prompter().message(e.message());
        if (e.reason() == SlipRefused::Reason::DocumentNumber) {
            m_document->setFocus();
            m_document->selectAll();
        } else if (e.reason() == SlipRefused::Reason::NoCustomer) {
            m_title->setFocus();
        } else if (e.lineId() != 0) {
            showRefusedLine(e.lineId());
        }
    } catch (const Error& e) {
        m_session.prompter().error(e.message());
    }
}

void SlipWindow::showRefusedLine(int lineId) {
    ui::guarded(m_session.prompter(), [&] {
        if (m_entry->lines().locate(u"Id"_s, lineId)) {
            m_grid->setFocus();
            m_grid->setCurrentIndex(m_grid->model()->index(m_entry->lines().currentRow(), QuantityColumn));
        }
    });
}

void SlipWindow::done(int r) {
    // Whatever closes the window: the header's pending changes go, and so does the working table.
    ui::guarded(m_session.prompter(), [this] { m_entry->finish(); });
    QDialog::done(r);
}

bool SlipWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_title && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            lookUpCustomer();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void SlipWindow::lookUpCustomer() {
    if (slips::lookUpCustomer(m_session, m_title->text())) {
        focusNextChild();
    }
}

void SlipWindow::pickCustomer() {
    slips::pickCustomer(m_session);
}

void SlipWindow::columnEntered(int row, int column) {
    // Arriving at "Ürün" on an empty line offers every item; arriving at "Miktar" completes a
    // name typed into "Ürün". Other columns look nothing up (a typed code is completed when the
    // user leaves "Kod").
    const db::Dataset& lines = m_entry->lines();
    if (row < 0 || row >= lines.rowCount()) {
        return;
    }
    bool byCode = false;
    if (column == NameColumn) {
        const bool empty = lines.value(row, u"StokKod"_s).toString().isEmpty() &&
                           lines.value(row, u"StokAdi"_s).toString().isEmpty();
        if (!empty) {
            return;
        }
        byCode = true;
    } else if (column == QuantityColumn) {
        if (!m_typed.contains(u"StokAdi"_s)) {
            return;
        }
    } else {
        return;
    }
    // After the view has finished moving: the finder may be shown modally.
    QMetaObject::invokeMethod(
        this, [this, row, byCode] { lookUpStock(row, byCode, {}); }, Qt::QueuedConnection);
}

void SlipWindow::lookUpStock(int row, bool byCode, const QPersistentModelIndex& back) {
    StockFinder* finder = m_session.stockFinder();
    db::Dataset& lines = m_entry->lines();
    if (!finder || !isVisible() || row >= lines.rowCount()) {
        return;
    }
    m_lookingUp = true;
    ui::guarded(m_session.prompter(), [&] { completeStockLine(*finder, lines, row, byCode); });
    if (back.isValid() && back.row() != row) {
        // The user had gone on to another line: the completed one is stored, and the user is
        // taken back to where they went.
        ui::guarded(m_session.prompter(), [&] { lines.setCurrentRow(back.row()); });
        if (lines.currentRow() == back.row()) {
            m_grid->setCurrentIndex(back);
        }
    }
    m_grid->refreshFooter(); // the price may have changed under a typed quantity
    m_typed.clear();
    m_lookingUp = false;
}

} // namespace kalvo::slips
