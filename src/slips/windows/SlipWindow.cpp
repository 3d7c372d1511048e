#include "slips/windows/SlipWindow.h"

#include "app/Session.h"
#include "db/Dataset.h"
#include "slips/SlipEntry.h"
#include "ui/BoundDateEdit.h"
#include "ui/BoundLineEdit.h"
#include "ui/BoundLookupCombo.h"
#include "ui/CommandGuard.h"
#include "ui/DataGrid.h"
#include "ui/DataSource.h"
#include "ui/EnterMovesFocus.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kalvo::slips {

SlipWindow::SlipWindow(Session& session, SlipKind kind, QWidget* parent)
    : QDialog(parent), m_session(session), m_kind(SlipKindInfo::of(kind)),
      m_entry(new SlipEntry(session, kind, this)), m_header(new ui::DataSource(session.slipHeaders(), this)) {
    setObjectName(m_kind.windowName);
    setWindowTitle(m_kind.caption);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    m_page = new QTabWidget(this);
    m_page->setObjectName(u"cxPageControl1"_s);
    auto* page = new QWidget(m_page);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(8, 8, 8, 8);
    pageLayout->setSpacing(6);
    pageLayout->addWidget(buildHeader());
    buildGrid();
    auto* linesRow = new QHBoxLayout;
    auto* linesLabel = new QLabel(u"Ürünler:"_s, page);
    linesLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    linesLabel->setMinimumWidth(70);
    linesRow->addWidget(linesLabel);
    linesRow->addWidget(m_grid, 1);
    pageLayout->addLayout(linesRow, 1);
    auto* noteRow = new QHBoxLayout;
    auto* noteLabel = new QLabel(u"Açıkalama:"_s, page);
    noteLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    noteLabel->setMinimumWidth(70);
    auto* note = new ui::BoundLineEdit(*m_header, u"Aciklama"_s, page);
    note->setObjectName(u"cxDBTextEdit6"_s);
    noteRow->addWidget(noteLabel);
    noteRow->addWidget(note, 1);
    pageLayout->addLayout(noteRow);
    m_page->addTab(page, m_kind.pageCaption);
    layout->addWidget(m_page, 1);
    layout->addWidget(buildButtonBar());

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
    auto* panel = new QWidget(this);
    panel->setObjectName(u"RzPanel1"_s);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    auto label = [panel](const QString& text) {
        auto* l = new QLabel(text, panel);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setMinimumWidth(70);
        return l;
    };

    auto* number = new ui::BoundLineEdit(*m_header, u"Id"_s, panel);
    number->setObjectName(u"cxDBTextEdit1"_s);
    number->setDisplayFormat(u"000000"_s);
    number->setEnabled(false);
    auto* date = new ui::BoundDateEdit(*m_header, u"Tarih"_s, panel);
    date->setObjectName(u"cxDBDateEdit1"_s);
    auto* type = new ui::BoundLineEdit(*m_header, u"CariTipi"_s, panel);
    type->setObjectName(u"cxDBTextEdit2"_s);
    type->setEnabled(false);
    type->setReadOnly(true);
    auto* vehicle = new ui::BoundLineEdit(*m_header, u"Arac"_s, panel);
    vehicle->setObjectName(u"cxDBTextEdit3"_s);
    m_title = new ui::BoundLineEdit(*m_header, u"CariUnv"_s, panel);
    m_title->setObjectName(u"cxDBTextEdit4"_s);
    auto* finder = new QToolButton(panel);
    finder->setObjectName(u"cxButton1"_s);
    finder->setText(u"..."_s);
    finder->setToolTip(u"Tahsilat Analizini Başlat"_s);
    finder->setFocusPolicy(Qt::NoFocus);
    connect(finder, &QToolButton::clicked, this, &SlipWindow::pickCustomer);
    m_document = new ui::BoundLineEdit(*m_header, u"BelgeNo"_s, panel);
    m_document->setObjectName(u"cxDBTextEdit5"_s);

    grid->addWidget(label(u"Fiş No:"_s), 0, 0);
    grid->addWidget(number, 0, 1);
    grid->addWidget(label(u"Tarih:"_s), 1, 0);
    grid->addWidget(date, 1, 1);
    grid->addWidget(label(u"Tipi:"_s), 2, 0);
    grid->addWidget(type, 2, 1);
    QWidget* order[] = {date, vehicle, m_title, m_document};
    if (m_kind.hasAsg) {
        m_asg = new ui::BoundLookupCombo(m_session.asgPersons(), u"AdiSoyadi"_s, u"AdiSoyadi"_s, panel);
        m_asg->setObjectName(u"cxDBLookupComboBox1"_s);
        m_asg->bind(*m_header, u"AsgAdiSoyadi"_s);
        grid->addWidget(label(u"ASG:"_s), 3, 0);
        grid->addWidget(m_asg, 3, 1);
    }
    grid->addWidget(label(u"Plaka:"_s), 0, 2);
    grid->addWidget(vehicle, 0, 3, 1, 2);
    grid->addWidget(label(u"Ünvan:"_s), 1, 2);
    grid->addWidget(m_title, 1, 3);
    grid->addWidget(finder, 1, 4);
    grid->addWidget(label(u"Belge No:"_s), 2, 2);
    grid->addWidget(m_document, 2, 3, 1, 2);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(3, 3);
    for (size_t i = 1; i < std::size(order); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
    if (m_asg) {
        setTabOrder(date, m_asg);
        setTabOrder(m_asg, vehicle);
    }
    return panel;
}

void SlipWindow::buildGrid() {
    m_grid = new ui::DataGrid(m_session.prompter(), m_session.dateForm(), this);
    m_grid->setObjectName(u"cxGrid1"_s);
    m_grid->setColumns({
        {.field = u"StokKod"_s, .caption = u"Kod"_s, .widthShare = 2},
        {.field = u"StokAdi"_s, .caption = u"Ürün"_s, .widthShare = 5},
        {.field = m_kind.quantityField,
         .caption = u"Miktar"_s,
         .format = u"#,##0.###"_s,
         .widthShare = 2,
         .editor = ui::GridColumn::Editor::Calculator},
        {.field = u"StokBirim"_s, .caption = u"Birim"_s, .widthShare = 1},
        {.field = u"StokBKdv"_s, .caption = u"Kdv"_s, .widthShare = 1},
        {.field = u"StokBFiyat"_s, .caption = u"Fiyat"_s, .format = u"currency"_s, .widthShare = 2},
        {.field = SlipEntry::kAmountField,
         .caption = u"Tutar"_s,
         .format = u"currency"_s,
         .readOnly = true,
         .widthShare = 2,
         .summed = true,
         .summaryText = u"Toplam:"_s},
    });
    m_grid->setEmptyText(u"<Ürünler>"_s);
    m_grid->setEditable(true);
    m_grid->setInsertAllowed(true);
    m_grid->setDeleteAllowed(true);
    m_grid->setFilterRowEnabled(false);
    m_grid->setRowIndicatorVisible(m_kind.rowIndicator);
    m_grid->setFooterVisible(true);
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
}

QWidget* SlipWindow::buildButtonBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(u"RzDialogButtons1"_s);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 4, 4, 4);
    auto* mark = new QLabel(m_kind.footerLabel, bar);
    mark->setObjectName(u"RzLabel1"_s);
    mark->setEnabled(false);
    row->addWidget(mark);
    row->addStretch(1);
    auto* save = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), u"Kaydet"_s, bar);
    save->setObjectName(u"btnKaydet"_s);
    auto* cancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), u"Vazgeç"_s, bar);
    cancel->setObjectName(u"btnVazgec"_s);
    for (QPushButton* b : {save, cancel}) {
        // Enter moves between fields; it must never press a button.
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setMinimumWidth(90);
        row->addWidget(b);
    }
    connect(save, &QPushButton::clicked, this, &SlipWindow::save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    return bar;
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

void SlipWindow::copyCustomer(const AccountChoice& choice) {
    db::Dataset& h = m_session.slipHeaders();
    if (!h.isEditing()) {
        h.edit();
    }
    h.setField(u"CariKod"_s, choice.code);
    h.setField(u"CariUnv"_s, choice.title);
    h.setField(u"CariTipi"_s, choice.type);
    h.setField(u"Grup"_s, choice.group);
}

void SlipWindow::lookUpCustomer() {
    CustomerFinder* finder = m_session.customerFinder();
    if (!finder) {
        return;
    }
    if (ui::guarded(m_session.prompter(),
                    [&] { copyCustomer(finder->lookupByTitle(CustomerFinder::kLitre, m_title->text())); })) {
        focusNextChild();
    }
}

void SlipWindow::pickCustomer() {
    if (CustomerFinder* finder = m_session.customerFinder()) {
        ui::guarded(m_session.prompter(), [&] { copyCustomer(finder->pick(CustomerFinder::kLitre)); });
    }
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
    ui::guarded(m_session.prompter(), [&] {
        if (lines.currentRow() != row) {
            lines.setCurrentRow(row);
        }
        const StockChoice item = byCode ? finder->lookupByCode(lines.field(u"StokKod"_s).toString())
                                        : finder->lookupByName(lines.field(u"StokAdi"_s).toString());
        if (!lines.isEditing()) {
            lines.edit();
        }
        lines.setField(u"StokKod"_s, item.code);
        lines.setField(u"StokAdi"_s, item.name);
        lines.setField(u"StokBirim"_s, item.unit);
        lines.setField(u"StokBKdv"_s, item.vat);
        lines.setField(u"StokBFiyat"_s, item.salePrice.toDouble());
    });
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
