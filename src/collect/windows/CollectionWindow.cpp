#include "collect/windows/CollectionWindow.h"

#include "app/Session.h"
#include "collect/CollectionEntry.h"
#include "collect/windows/CollectionSlipWindow.h"
#include "collect/windows/SettledSalesWindow.h"
#include "db/Dataset.h"
#include "ui/BoundDateEdit.h"
#include "ui/BoundLineEdit.h"
#include "ui/CommandGuard.h"
#include "ui/DataGrid.h"
#include "ui/DataSource.h"
#include "ui/EnterMovesFocus.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kalvo::collect {

namespace {
// The read-only columns' background (the old skins' "sky blue").
const QColor kSkyBlue(166, 202, 240);
} // namespace

QString CollectionWindow::leftOverQuestion(Money left) {
    return u"Tahsilat işleminden %1 kalan bakiye var. \rTahsil edilecekmi? "_s.arg(left.format(2));
}

CollectionWindow::CollectionWindow(Session& session, QWidget* parent)
    : QDialog(parent), m_session(session), m_entry(new CollectionEntry(session, this)),
      m_header(new ui::DataSource(session.slipHeaders(), this)),
      m_slip(new CollectionSlipWindow(session, *m_entry, this)),
      m_settled(new SettledSalesWindow(session, this)) {
    setObjectName(u"THForm1"_s);
    setWindowTitle(u"Tahsilat Fişi"_s);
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
    auto* rowsLine = new QHBoxLayout;
    auto* rowsLabel = new QLabel(u"Ürünler:"_s, page);
    rowsLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    rowsLabel->setMinimumWidth(90);
    rowsLine->addWidget(rowsLabel);
    rowsLine->addWidget(m_grid, 1);
    pageLayout->addLayout(rowsLine, 1);
    auto* noteLine = new QHBoxLayout;
    auto* noteLabel = new QLabel(u"Açıkalama:"_s, page);
    noteLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    noteLabel->setMinimumWidth(90);
    auto* note = new ui::BoundLineEdit(*m_header, u"Aciklama"_s, page);
    note->setObjectName(u"cxDBTextEdit6"_s);
    noteLine->addWidget(noteLabel);
    noteLine->addWidget(note, 1);
    pageLayout->addLayout(noteLine);
    m_page->addTab(page, u"Tahsilat İşlemi"_s);
    layout->addWidget(m_page, 1);
    layout->addWidget(buildButtonBar());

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
    auto* panel = new QWidget(this);
    panel->setObjectName(u"RzPanel1"_s);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    auto label = [panel](const QString& text) {
        auto* l = new QLabel(text, panel);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setMinimumWidth(90);
        return l;
    };

    auto* date = new ui::BoundDateEdit(*m_header, u"Tarih"_s, panel);
    date->setObjectName(u"cxDBDateEdit1"_s);
    auto* number = new ui::BoundLineEdit(*m_header, u"Id"_s, panel);
    number->setObjectName(u"cxDBTextEdit1"_s);
    number->setDisplayFormat(u"000000"_s);
    number->setEnabled(false);
    auto* code = new ui::BoundLineEdit(*m_header, u"CariKod"_s, panel);
    code->setObjectName(u"cxDBTextEdit2"_s);
    code->setEnabled(false);
    code->setReadOnly(true);
    auto* type = new ui::BoundLineEdit(*m_header, u"CariTipi"_s, panel);
    type->setObjectName(u"cxDBTextEdit3"_s);
    type->setEnabled(false);
    type->setReadOnly(true);
    auto* document = new ui::BoundLineEdit(*m_header, u"BelgeNo"_s, panel);
    document->setObjectName(u"cxDBTextEdit4"_s);
    m_title = new ui::BoundLineEdit(*m_header, u"CariUnv"_s, panel);
    m_title->setObjectName(u"cxDBTextEdit5"_s);
    auto* finder = new QToolButton(panel);
    finder->setObjectName(u"cxButton1"_s);
    finder->setText(u"..."_s);
    finder->setToolTip(u"Tahsilat Analizini Başlat"_s);
    finder->setFocusPolicy(Qt::NoFocus);
    connect(finder, &QToolButton::clicked, this, &CollectionWindow::pickCustomer);
    m_amount = new QLineEdit(panel);
    m_amount->setObjectName(u"cxCurrencyEdit1"_s);
    m_amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(m_amount, &QLineEdit::editingFinished, this, [this] {
        // Shown as money once typed: "1.234,56".
        if (const auto m = Money::parse(m_amount->text())) {
            m_amount->setText(m->format(2));
        }
    });
    auto* calculate = new QToolButton(panel);
    calculate->setObjectName(u"cxButton2"_s);
    calculate->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    calculate->setToolTip(u"Tutar Hesapla"_s);
    calculate->setFocusPolicy(Qt::NoFocus);
    connect(calculate, &QToolButton::clicked, this, &CollectionWindow::distribute);

    grid->addWidget(label(u"Tarih:"_s), 0, 0);
    grid->addWidget(date, 0, 1);
    grid->addWidget(label(u"Fiş No:"_s), 1, 0);
    grid->addWidget(number, 1, 1);
    grid->addWidget(label(u"Cari Kod:"_s), 2, 0);
    grid->addWidget(code, 2, 1);
    grid->addWidget(label(u"Tipi:"_s), 3, 0);
    grid->addWidget(type, 3, 1);
    grid->addWidget(label(u"Belge No:"_s), 0, 2);
    grid->addWidget(document, 0, 3, 1, 2);
    grid->addWidget(label(u"Ünvan:"_s), 1, 2);
    grid->addWidget(m_title, 1, 3);
    grid->addWidget(finder, 1, 4);
    grid->addWidget(label(u"Tahsilat Tutarı:"_s), 2, 2);
    grid->addWidget(m_amount, 2, 3);
    grid->addWidget(calculate, 2, 4);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(3, 3);
    setTabOrder(date, document);
    setTabOrder(document, m_title);
    setTabOrder(m_title, m_amount);
    return panel;
}

void CollectionWindow::buildGrid() {
    m_grid = new ui::DataGrid(m_session.prompter(), m_session.dateForm(), this);
    m_grid->setObjectName(u"cxGrid1"_s);
    m_grid->setColumns({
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
         .format = u"#,###.##"_s,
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
    m_grid->setEmptyText(u"<Ürünler>"_s);
    m_grid->setEditable(true);
    m_grid->setInsertAllowed(false);
    m_grid->setDeleteAllowed(false);
    m_grid->setFilterRowEnabled(false);
    m_grid->setMultiSelect(true);
    m_grid->setFooterVisible(true);
    m_grid->setDataset(&m_entry->rows());
}

QWidget* CollectionWindow::buildButtonBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(u"RzDialogButtons1"_s);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 4, 4, 4);
    auto* mark = new QLabel(u"Ulk Yazılım"_s, bar);
    mark->setObjectName(u"RzLabel1"_s);
    mark->setEnabled(false);
    row->addWidget(mark);
    row->addStretch(1);
    // What a stored collection settled; only while one is shown.
    m_settledButton = new QPushButton(u"Kapatılan Satışlar"_s, bar);
    m_settledButton->setObjectName(u"btnKapatilan"_s);
    m_settledButton->setAutoDefault(false);
    m_settledButton->setVisible(false);
    connect(m_settledButton, &QPushButton::clicked, this, &CollectionWindow::showSettledSales);
    row->addWidget(m_settledButton);
    m_save = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), u"Kaydet"_s, bar);
    m_save->setObjectName(u"btnKaydet"_s);
    auto* cancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), u"Vazgeç"_s, bar);
    cancel->setObjectName(u"btnVazgec"_s);
    for (QPushButton* b : {m_save, cancel}) {
        // Enter moves between fields; it must never press a button.
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setMinimumWidth(90);
        row->addWidget(b);
    }
    connect(m_save, &QPushButton::clicked, this, &CollectionWindow::save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    return bar;
}

Money CollectionWindow::amount() const {
    return Money::parse(m_amount->text()).value_or(Money());
}

void CollectionWindow::setAmount(Money amount) {
    m_amount->setText(amount.isZero() ? QString() : amount.format(2));
}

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

void CollectionWindow::showSettledSales() {
    const db::Dataset& h = m_session.slipHeaders();
    if (h.currentRow() >= 0 && h.field(u"IslemTuru"_s).toString() == u"Tahsilat"_s && !h.isEditing()) {
        m_settled->showFor(h.field(u"Id"_s).toInt());
    }
}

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

void CollectionWindow::copyCustomer(const AccountChoice& choice) {
    db::Dataset& h = m_session.slipHeaders();
    if (!h.isEditing()) {
        h.edit();
    }
    h.setField(u"CariKod"_s, choice.code);
    h.setField(u"CariUnv"_s, choice.title);
    h.setField(u"CariTipi"_s, choice.type);
    h.setField(u"Grup"_s, choice.group);
}

void CollectionWindow::lookUpCustomer() {
    if (m_entry->isShowingStored()) {
        return; // a stored collection is only looked at
    }
    CustomerFinder* finder = m_session.customerFinder();
    if (!finder) {
        return;
    }
    if (ui::guarded(m_session.prompter(),
                    [&] { copyCustomer(finder->lookupByTitle(CustomerFinder::kLitre, m_title->text())); })) {
        focusNextChild();
        analyse();
    }
}

void CollectionWindow::pickCustomer() {
    if (m_entry->isShowingStored()) {
        return;
    }
    if (CustomerFinder* finder = m_session.customerFinder()) {
        ui::guarded(m_session.prompter(), [&] { copyCustomer(finder->pick(CustomerFinder::kLitre)); });
    }
}

void CollectionWindow::analyse() {
    ui::guarded(m_session.prompter(), [this] {
        ui::BusyCursor busy;
        m_entry->analyse();
    });
    m_grid->refreshFooter();
}

void CollectionWindow::distribute() {
    if (m_entry->isShowingStored()) {
        return;
    }
    const auto typed = Money::parse(m_amount->text());
    if (typed) {
        m_amount->setText(typed->format(2));
    }
    Money left;
    if (!ui::guarded(m_session.prompter(), [&] { left = m_entry->distribute(typed.value_or(Money())); })) {
        return;
    }
    m_grid->refreshFooter();
    if (left > Money::fromDouble(0.05) &&
        m_session.prompter().ask(leftOverQuestion(left), u"Uyarı"_s, Prompter::Icon::Question)) {
        handOver(left);
    }
}

void CollectionWindow::handOver(Money left) {
    if (!m_slip->prepare(left)) {
        return;
    }
    if (m_slip->exec() == QDialog::Accepted) {
        accept(); // the collection slip has saved the collection too
    }
}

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

void CollectionWindow::showRow(int row) {
    if (row < m_grid->model()->rowCount()) {
        m_grid->setFocus();
        m_grid->setCurrentIndex(m_grid->model()->index(row, AmountColumn));
    }
}

void CollectionWindow::done(int r) {
    // Whatever closes the window: an unsaved collection is discarded and its tables dropped.
    ui::guarded(m_session.prompter(), [this] { m_entry->finish(); });
    m_grid->refreshFooter();
    QDialog::done(r);
}

} // namespace kalvo::collect
