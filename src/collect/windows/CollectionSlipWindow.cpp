#include "collect/windows/CollectionSlipWindow.h"

#include "app/Session.h"
#include "collect/CollectionEntry.h"
#include "collect/CollectionSlip.h"
#include "db/Dataset.h"
#include "ui/BoundLineEdit.h"
#include "ui/CommandGuard.h"
#include "ui/DataGrid.h"
#include "ui/DataSource.h"
#include "ui/EnterMovesFocus.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kalvo::collect {

CollectionSlipWindow::CollectionSlipWindow(Session& session, CollectionEntry& collection, QWidget* parent)
    : QDialog(parent), m_session(session), m_collection(collection),
      m_entry(new CollectionSlipEntry(session, this)),
      m_header(new ui::DataSource(session.slipHeaders(), this)) {
    setObjectName(u"THForm2"_s);
    setWindowTitle(u"Tahsilat Formu"_s);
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
    linesLabel->setMinimumWidth(90);
    linesRow->addWidget(linesLabel);
    linesRow->addWidget(m_grid, 1);
    pageLayout->addLayout(linesRow, 1);
    auto* noteRow = new QHBoxLayout;
    auto* noteLabel = new QLabel(u"Açıkalama:"_s, page);
    noteLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    noteLabel->setMinimumWidth(90);
    auto* note = new ui::BoundLineEdit(*m_header, u"Aciklama"_s, page);
    note->setObjectName(u"cxDBTextEdit2"_s);
    noteRow->addWidget(noteLabel);
    noteRow->addWidget(note, 1);
    pageLayout->addLayout(noteRow);
    m_page->addTab(page, u"Tahsilat İşlemi"_s);
    layout->addWidget(m_page, 1);
    layout->addWidget(buildButtonBar());

    ui::EnterMovesFocus::install(this);
    resize(820, 560);
    session.addWindow(this);
}

CollectionSlipWindow::~CollectionSlipWindow() = default;

QWidget* CollectionSlipWindow::buildHeader() {
    auto* panel = new QWidget(this);
    panel->setObjectName(u"RzPanel1"_s);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    auto label = [panel](const QString& text) {
        auto* l = new QLabel(text, panel);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setMinimumWidth(90);
        return l;
    };
    auto* document = new ui::BoundLineEdit(*m_header, u"BelgeNo"_s, panel);
    document->setObjectName(u"cxDBTextEdit1"_s);
    m_amount = new QLineEdit(panel);
    m_amount->setObjectName(u"cxCurrencyEdit1"_s);
    m_amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(m_amount, &QLineEdit::editingFinished, this, [this] {
        if (const auto m = Money::parse(m_amount->text())) {
            m_amount->setText(m->format(2));
        }
    });
    auto* calculate = new QToolButton(panel);
    calculate->setObjectName(u"cxButton1"_s);
    calculate->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    calculate->setToolTip(u"Tutar Hesapla"_s);
    calculate->setFocusPolicy(Qt::NoFocus);
    connect(calculate, &QToolButton::clicked, this, &CollectionSlipWindow::putAmount);
    grid->addWidget(label(u"Belge No:"_s), 0, 0);
    grid->addWidget(document, 0, 1);
    grid->addWidget(label(u"Tahsilat Tutarı:"_s), 0, 2);
    grid->addWidget(m_amount, 0, 3);
    grid->addWidget(calculate, 0, 4);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(3, 2);
    return panel;
}

void CollectionSlipWindow::buildGrid() {
    m_grid = new ui::DataGrid(m_session.prompter(), m_session.dateForm(), this);
    m_grid->setObjectName(u"cxGrid1"_s);
    m_grid->setColumns({
        {.field = u"StokKod"_s, .caption = u"Kod"_s, .widthShare = 2},
        {.field = u"StokAdi"_s, .caption = u"Ürün"_s, .widthShare = 5},
        {.field = u"StokGiren"_s,
         .caption = u"Miktar"_s,
         .format = u"#,###.##"_s,
         .widthShare = 2,
         .editor = ui::GridColumn::Editor::Calculator},
        {.field = u"StokBirim"_s, .caption = u"Birim"_s, .widthShare = 1},
        {.field = u"StokBKdv"_s, .caption = u"Kdv"_s, .widthShare = 1},
        {.field = u"StokBFiyat"_s, .caption = u"Fiyat"_s, .format = u"currency"_s, .widthShare = 2},
        {.field = u"StokBTutar"_s,
         .caption = u"Tutar"_s,
         .format = u"currency"_s,
         .widthShare = 2,
         .summed = true,
         .summaryText = u"Toplam:"_s,
         .editor = ui::GridColumn::Editor::Calculator},
    });
    m_grid->setEmptyText(u"<Ürünler>"_s);
    m_grid->setEditable(true);
    m_grid->setFilterRowEnabled(false);
    m_grid->setFooterVisible(true);
    m_grid->setColumnSum(u"StokBTutar"_s, [this] { return m_entry->total().toDouble(); });
    m_grid->setDataset(&m_entry->lines());
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                if (current.row() != previous.row()) {
                    m_typed.clear();
                }
                if (current.isValid() && current.column() != previous.column()) {
                    columnEntered(current.row(), current.column());
                }
            });
    connect(m_grid, &ui::DataGrid::cellEdited, this, [this](int, const QString& field) {
        m_typed.insert(field);
        // The amount is what counts; the quantity follows it, and a quantity typed sets it.
        if (field == u"StokBTutar"_s || field == u"StokGiren"_s || field == u"StokBFiyat"_s) {
            ui::guarded(m_session.prompter(), [&] { m_entry->fieldTyped(field); });
            m_grid->refreshFooter();
        }
    });
}

QWidget* CollectionSlipWindow::buildButtonBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(u"RzDialogButtons1"_s);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 4, 4, 4);
    auto* mark = new QLabel(u"Ulk Yazılım"_s, bar);
    mark->setObjectName(u"RzLabel1"_s);
    mark->setEnabled(false);
    row->addWidget(mark);
    row->addStretch(1);
    auto* save = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), u"Kaydet"_s, bar);
    save->setObjectName(u"btnKaydet"_s);
    auto* cancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), u"Vazgeç"_s, bar);
    cancel->setObjectName(u"btnVazgec"_s);
    for (QPushButton* b : {save, cancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setMinimumWidth(90);
        row->addWidget(b);
    }
    connect(save, &QPushButton::clicked, this, &CollectionSlipWindow::save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    return bar;
}

bool CollectionSlipWindow::prepare(Money amount) {
    const bool ok = ui::guarded(m_session.prompter(), [&] {
        ui::BusyCursor busy;
        m_entry->start(amount);
    });
    if (ok) {
        m_amount->setText(amount.format(2));
        m_typed.clear();
        m_page->setCurrentIndex(0);
        if (m_grid->model()->rowCount() > 0) {
            m_grid->setCurrentIndex(m_grid->model()->index(0, CodeColumn));
        }
        m_typed.clear();
        m_grid->refreshFooter();
        m_grid->setFocus();
    }
    return ok;
}

void CollectionSlipWindow::putAmount() {
    const auto typed = Money::parse(m_amount->text());
    m_entry->setAmount(typed.value_or(Money()));
    ui::guarded(m_session.prompter(), [this] {
        m_entry->putAmount();
        if (m_entry->lines().isEditing()) {
            m_entry->lines().post();
        }
    });
    m_grid->refreshFooter();
}

void CollectionSlipWindow::save() {
    try {
        CollectionSlipResult result;
        {
            ui::BusyCursor busy;
            result = m_entry->save(m_collection.request());
        }
        m_collection.showSaved(result.collection ? result.collection->id : result.slipId);
        accept();
    } catch (const CollectionRefused& e) {
        m_session.prompter().message(e.message());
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

void CollectionSlipWindow::done(int r) {
    ui::guarded(m_session.prompter(), [this] { m_entry->finish(); });
    QDialog::done(r);
}

void CollectionSlipWindow::columnEntered(int row, int column) {
    // Arriving at "Ürün" completes a code typed into "Kod"; other columns look nothing up.
    const db::Dataset& lines = m_entry->lines();
    if (m_lookingUp || column != NameColumn || row < 0 || row >= lines.rowCount() ||
        !m_typed.contains(u"StokKod"_s)) {
        return;
    }
    // After the view has finished moving: the finder may be shown modally.
    QMetaObject::invokeMethod(
        this, [this, row] { lookUpStock(row); }, Qt::QueuedConnection);
}

void CollectionSlipWindow::lookUpStock(int row) {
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
        const StockChoice item = finder->lookupByCode(lines.field(u"StokKod"_s).toString());
        if (!lines.isEditing()) {
            lines.edit();
        }
        lines.setField(u"StokKod"_s, item.code);
        lines.setField(u"StokAdi"_s, item.name);
        lines.setField(u"StokBirim"_s, item.unit);
        lines.setField(u"StokBKdv"_s, item.vat);
        lines.setField(u"StokBFiyat"_s, item.salePrice.toDouble());
        m_entry->fieldTyped(u"StokBFiyat"_s);
    });
    m_typed.clear();
    m_lookingUp = false;
}

} // namespace kalvo::collect
