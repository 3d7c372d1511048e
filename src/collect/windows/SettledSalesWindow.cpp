/*
 * Shows, read-only, the sale lines a stored collection settled. A one-row header dataset fills the
 * label, and a rows dataset over a temporary table fills a grid whose quantity and amount columns
 * are summed in the footer. load() closes both datasets and drops any earlier table before
 * reopening them for the new id. showFor() closes them and drops the table again once the dialog
 * returns, so the table lasts only while the window is shown. Both datasets are registered under
 * the names feed() gives the report, so print() previews exactly what the window shows.
 */
#include "collect/windows/SettledSalesWindow.h"

#include "app/Session.h"
#include "base/Error.h"
#include "collect/SettledSales.h"
#include "db/Dataset.h"
#include "report/DatasetRegistry.h"
#include "report/Report.h"
#include "reportui/ReportPreview.h"
#include "slips/SlipLines.h"
#include "ui/CommandGuard.h"
#include "ui/DataGrid.h"
#include "ui/DisplayFormat.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kalvo::collect {

namespace {
const QString kTitle = u"Kapatılan Satışlar"_s;
} // namespace

SettledSalesWindow::SettledSalesWindow(Session& session, QWidget* parent)
    : QDialog(parent), m_session(session),
      m_header(new db::Dataset(session.connection(), u"qKapatilanTahsilat1"_s, this)),
      m_rows(new db::Dataset(session.connection(), u"qKapatilan1"_s, this)), m_headerLabel(new QLabel(this)),
      m_grid(new ui::DataGrid(session.prompter(), session.dateForm(), this)) {
    // The object name keys the registry entries added below and the Report built in print(), so it
    // has to be set before either.
    setObjectName(u"KapatilanSatislar1"_s);
    setWindowTitle(kTitle);
    setModal(true);
    m_headerLabel->setObjectName(u"lblTahsilat"_s);
    m_headerLabel->setTextFormat(Qt::PlainText);
    m_headerLabel->setContentsMargins(4, 2, 4, 4);
    m_grid->setObjectName(u"cxGrid1"_s);
    m_grid->setColumns({
        {.field = u"FisNo"_s, .caption = u"Fiş No"_s, .format = u"000000"_s, .widthShare = 2},
        {.field = u"Tarih"_s, .caption = u"Tarih"_s, .format = u"date"_s, .widthShare = 2},
        {.field = u"StokKod"_s, .caption = u"Stok Kodu"_s, .widthShare = 2},
        {.field = u"StokAdi"_s, .caption = u"Stok Adı"_s, .widthShare = 3},
        {.field = u"Miktar"_s,
         .caption = u"Kapatılan Miktar"_s,
         .format = u"#,##0.###"_s,
         .widthShare = 3,
         .summed = true},
        {.field = u"EskiTutar"_s,
         .caption = u"Eski Tutar"_s,
         .format = u"currency"_s,
         .widthShare = 3,
         .summed = true,
         .summaryText = u"Toplam:"_s},
        {.field = u"YeniTutar"_s,
         .caption = u"Yeni Tutar"_s,
         .format = u"currency"_s,
         .widthShare = 3,
         .summed = true},
    });
    m_grid->setEmptyText(u"<Ulk Yazılım>"_s);
    m_grid->setFooterVisible(true);
    m_grid->setDataset(m_rows);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_headerLabel);
    layout->addWidget(m_grid, 1);
    auto* buttons = new QDialogButtonBox(this);
    m_print = buttons->addButton(u"Yazdır"_s, QDialogButtonBox::ActionRole);
    m_print->setObjectName(u"btnYazdir"_s);
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    close->setText(u"Kapat"_s);
    connect(m_print, &QPushButton::clicked, this, &SettledSalesWindow::print);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(940, 440);
    // The designer offers the two datasets under this window's name; the window lives as long
    // as the session.
    if (report::DatasetRegistry* registry = session.reportRegistry()) {
        registry->add(objectName(), u"frDBDataSet1"_s, m_rows, SettledSales::columns());
        registry->add(objectName(), u"frDBDataSet2"_s, m_header, SettledSales::headerColumns());
    }
    session.addWindow(this);
}

// Closing and dropping may throw kalvo::Error; the catch turns that into a warning so the
// destructor never throws.
SettledSalesWindow::~SettledSalesWindow() {
    try {
        m_rows->close();
        dropTable();
    } catch (const Error& e) {
        qWarning("%s", e.what());
    }
}

// m_table is cleared before the drop, so a drop that throws still leaves no name behind, and the
// destructor or a later load() will not try that table again.
void SettledSalesWindow::dropTable() {
    const QString table = m_table;
    m_table.clear();
    slips::WorkingLines::drop(m_session.connection(), table);
}

// Any Error thrown inside the lambda is shown by the prompter, and guarded() then returns false.
// The header is opened before the table is prepared, so a failure there leaves m_table empty.
bool SettledSalesWindow::load(int collectionId) {
    return ui::guarded(m_session.prompter(), [&] {
        ui::BusyCursor busy;
        const db::Params id{{u"pId"_s, collectionId}};
        m_header->close();
        m_rows->close();
        dropTable();
        m_header->setSql(SettledSales::headerStatement(), id);
        m_header->open();
        m_table = SettledSales::prepare(m_session.connection(), collectionId);
        m_rows->setSql(SettledSales::statement(m_table));
        m_rows->open();
        // The id is zero-padded to six digits, so 42 gives "Kapatılan Satışlar - 000042 Nolu
        // Tahsilat".
        setWindowTitle(u"%1 - %2 Nolu Tahsilat"_s.arg(kTitle).arg(collectionId, 6, 10, QChar(u'0')));
        showHeader();
    });
}

void SettledSalesWindow::showHeader() {
    // An id with no stored collection opens an empty header, and the label then says so instead of
    // reading fields.
    if (m_header->currentRow() < 0) {
        m_headerLabel->setText(u"Tahsilat bulunamadı."_s);
        return;
    }
    const ui::DisplayFormat date(u"date"_s), amount(u"currency"_s);
    m_headerLabel->setText(u"Cari: %1 - %2     Tarih: %3     Tutar: %4"_s.arg(
        m_header->field(u"CariKod"_s).toString(), m_header->field(u"CariUnv"_s).toString(),
        date.format(m_header->field(u"Tarih"_s), m_session.dateForm()),
        amount.format(m_header->field(u"Toplam"_s))));
}

// The cleanup after exec() runs whether or not load() succeeded. The drop is guarded so that its
// error is shown rather than thrown out of the slot.
void SettledSalesWindow::showFor(int collectionId) {
    if (load(collectionId)) {
        exec();
    }
    m_rows->close();
    m_header->close();
    ui::guarded(m_session.prompter(), [this] { dropTable(); });
}

void SettledSalesWindow::feed(report::Report& report) const {
    report.load(kTemplate);
    report.setTitle(kTitle);
    // Clearing first leaves the report with only these two datasets under the names the template
    // expects.
    report.clearDatasets();
    report.addDataset(u"frDBDataSet1"_s, *m_rows);
    report.addDataset(u"frDBDataSet2"_s, *m_header);
}

void SettledSalesWindow::print() {
    // Without a loaded, found collection there is nothing to preview, so the button does nothing.
    if (!m_header->isOpen() || m_header->currentRow() < 0) {
        return;
    }
    ui::guarded(m_session.prompter(), [&] {
        report::Report report(objectName(), m_session.reportRegistry());
        feed(report);
        report::showPreview(report, this, m_session.prompter());
    });
}

} // namespace kalvo::collect
