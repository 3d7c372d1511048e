/*
 * A dialog that imports one list kind from a CSV or XLSX file. Choosing a file fills the sheet
 * list and reads only the header. fillMapping pairs each field of the kind with a file column: the
 * matched header, replaced by a remembered choice where the file still has it. Önizle builds an
 * ImportPlan by reading the file again through a TableSource, and Aktar applies that plan, reading
 * the file once more. Changing the file, encoding, sheet, kind or the replace box drops the plan
 * and turns Aktar off. Errors of type Error are shown through the session's prompter.
 */
#include "import/windows/ImportWindow.h"

#include "app/Session.h"
#include "base/Error.h"
#include "import/windows/PreviewModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace kalvo::import {

ImportWindow::ImportWindow(Session& session, QWidget* parent)
    : QDialog(parent), m_session(session), m_kind(new QComboBox), m_file(new QLineEdit),
      m_encoding(new QComboBox), m_sheet(new QComboBox),
      m_createMissing(new QCheckBox(u"Eksik grup, işlem tanımı ve ASG kişilerini oluştur"_s)),
      m_replaceOpenings(new QCheckBox(u"Aynı tarihli önceki açılışın yerine yaz"_s)),
      m_mapping(new QTableWidget), m_grid(new QTableView), m_totals(new QLabel),
      m_import(new QPushButton(u"Aktar"_s)), m_model(new PreviewModel(this)) {
    setObjectName(u"Aktar1"_s);
    setWindowTitle(u"Aktar"_s);
    // kind() reads the kind back by index into all(), and setKind uses the enum's value as the
    // index. The two agree only while all() lists the kinds in enum order.
    for (const ImportKind k : KindInfo::all()) {
        m_kind->addItem(KindInfo::of(k).caption);
    }
    for (const Encoding e : {Encoding::Auto, Encoding::Utf8, Encoding::Windows1254}) {
        // Each item keeps its enum value as data, which readOptions reads back.
        m_encoding->addItem(encodingName(e), static_cast<int>(e));
    }
    auto* choose = new QPushButton(u"Seç…"_s);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(m_file);
    fileRow->addWidget(choose);
    auto* form = new QFormLayout;
    form->addRow(u"Liste:"_s, m_kind);
    form->addRow(u"Dosya:"_s, fileRow);
    form->addRow(u"Kodlama:"_s, m_encoding);
    form->addRow(u"Sayfa:"_s, m_sheet);
    form->addRow(QString(), m_createMissing);
    form->addRow(QString(), m_replaceOpenings);
    m_replaceOpenings->setToolTip(
        u"Bir carinin aynı tarihli önceki açılışı silinir ve yerine dosyadaki yazılır; satırları "
        u"tahsilatla kapatılmış bir açılışın yerine yazılmaz."_s);
    m_mapping->setColumnCount(2);
    m_mapping->setHorizontalHeaderLabels({u"Alan"_s, u"Dosyadaki sütun"_s});
    m_mapping->horizontalHeader()->setStretchLastSection(true);
    m_mapping->verticalHeader()->hide();
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    auto* previewButton = new QPushButton(u"Önizle"_s);
    auto* close = new QPushButton(u"Kapat"_s);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_totals, 1);
    buttons->addWidget(previewButton);
    buttons->addWidget(m_import);
    buttons->addWidget(close);
    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addLayout(form);
    leftLayout->addWidget(m_mapping, 1);
    auto* split = new QSplitter;
    split->addWidget(left);
    split->addWidget(m_grid);
    split->setStretchFactor(1, 3);
    split->setSizes({320, 780});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
    // Aktar stays off until a preview gives an applicable plan.
    m_import->setEnabled(false);
    resize(1100, 600);

    connect(choose, &QPushButton::clicked, this, [this] { chooseFile(); });
    connect(m_kind, &QComboBox::currentIndexChanged, this, [this] { fillMapping(); });
    connect(m_replaceOpenings, &QCheckBox::toggled, this, [this] { forgetPreview(); });
    // The sheet box reacts to activated, so only a user's choice rereads the file. Filling the box
    // in setFile rereads nothing, and setFile calls readFile itself.
    connect(m_encoding, &QComboBox::currentIndexChanged, this, [this] { readFile(); });
    connect(m_sheet, &QComboBox::activated, this, [this] { readFile(); });
    connect(previewButton, &QPushButton::clicked, this, [this] { preview(); });
    connect(m_import, &QPushButton::clicked, this, [this] { importRows(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // With no file yet, every field shows "(yok)".
    fillMapping();
}

ImportWindow::~ImportWindow() {
    // m_plan, as a member, is destroyed before the QDialog base deletes its child model.
    m_model->show(nullptr); // the plan goes before the grid does
}

ImportKind ImportWindow::kind() const {
    // An index outside all() gives a default ImportKind.
    return KindInfo::all().value(m_kind->currentIndex());
}

void ImportWindow::setKind(ImportKind k) {
    m_kind->setCurrentIndex(static_cast<int>(k));
}

void ImportWindow::setReplaceOpenings(bool replace) {
    m_replaceOpenings->setChecked(replace);
}

void ImportWindow::forgetPreview() {
    m_model->show(nullptr);
    m_plan.reset();
    m_import->setEnabled(false);
}

void ImportWindow::chooseFile() {
    const QString path =
        QFileDialog::getOpenFileName(this, u"Aktarılacak dosya"_s, QString(),
                                     u"CSV ve Excel dosyaları (*.csv *.txt *.xlsx);;Tüm dosyalar (*)"_s);
    if (!path.isEmpty()) {
        setFile(path);
    }
}

void ImportWindow::setFile(const QString& path) {
    m_file->setText(path);
    m_sheet->clear();
    try {
        m_sheet->addItems(sheetNames(path));
    } catch (const Error& e) {
        m_session.prompter().error(e.message());
        return;
    }
    // Only an XLSX file has sheets. For it the sheet box is turned on and the encoding box off,
    // since XLSX is read as UTF-8.
    m_sheet->setEnabled(m_sheet->count() > 0);
    m_encoding->setEnabled(m_sheet->count() == 0);
    readFile();
}

std::function<bool(qint64, qint64)> ImportWindow::progressFor(const QString& label) {
    // The shared_ptr keeps the dialog alive as long as a copy of the returned function exists.
    // Progress is scaled to 0..1000: 3 of 10 gives 300. Pumping events lets Vazgeç be clicked, and
    // a false return stops the reading.
    auto dialog = std::make_shared<QProgressDialog>(label, u"Vazgeç"_s, 0, 1000, this);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(500);
    return [dialog](qint64 done, qint64 total) {
        dialog->setValue(total > 0 ? static_cast<int>(done * 1000 / total) : 0);
        QApplication::processEvents();
        return !dialog->wasCanceled();
    };
}

ReadOptions ImportWindow::readOptions() const {
    ReadOptions o;
    o.encoding = static_cast<Encoding>(m_encoding->currentData().toInt());
    // For a CSV file the sheet text is empty, which the XLSX reader would take as the first sheet.
    o.sheet = m_sheet->currentText();
    return o;
}

QString ImportWindow::readAs() const {
    if (!m_table) {
        return {};
    }
    // For example "XLSX, sayfa \"Sayfa1\"", or "CSV, UTF-8, ayırıcı \";\"". A tab separator is
    // shown as "sekme".
    return m_table->format == u"XLSX"_s
               ? u"XLSX, sayfa \"%1\""_s.arg(m_table->sheet)
               : u"CSV, %1, ayırıcı \"%2\""_s.arg(encodingName(m_table->encoding),
                                                  m_table->separator == u'\t' ? u"sekme"_s
                                                                              : QString(m_table->separator));
}

void ImportWindow::readFile() {
    forgetPreview();
    if (m_file->text().isEmpty()) {
        return;
    }
    try {
        // Only the header here: the preview's check reads the rows, a chunk at a time, and keeps none.
        m_table = std::make_unique<TableData>(readTableHeader(m_file->text(), readOptions()));
    } catch (const Error& e) {
        // After a failed read there is no table: fillMapping offers no columns and readAs is
        // empty.
        m_table.reset();
        m_session.prompter().error(e.message());
    }
    fillMapping();
    m_totals->setText(readAs());
}

void ImportWindow::fillMapping() {
    const KindInfo& k = KindInfo::of(kind());
    m_replaceOpenings->setEnabled(k.kind == ImportKind::Openings);
    if (k.kind != ImportKind::Openings) {
        m_replaceOpenings->setChecked(false);
    }
    const QStringList header = m_table ? m_table->header : QStringList();
    // Remembered names override matches only where the header still has that exact column. When
    // names repeat, indexOf picks the first such column. A name saved empty, as "(yok)", leaves
    // the match as it is.
    ColumnMap map = matchHeaders(k, header);
    // A mapping the user made for this kind, where the file has the columns it names.
    QSettings settings(m_session.settingsPath(), QSettings::IniFormat);
    settings.beginGroup(u"Aktar"_s);
    for (int f = 0; f < k.fields.size(); ++f) {
        const QString remembered = settings.value(k.commandName + u'.' + k.fields[f].key).toString();
        if (!remembered.isEmpty() && header.contains(remembered)) {
            map[f] = static_cast<int>(header.indexOf(remembered));
        }
    }
    m_mapping->setRowCount(static_cast<int>(k.fields.size()));
    for (int f = 0; f < k.fields.size(); ++f) {
        auto* name =
            new QTableWidgetItem(k.fields[f].names.first() + (k.fields[f].required ? u" *"_s : QString()));
        name->setFlags(Qt::ItemIsEnabled);
        m_mapping->setItem(f, 0, name);
        auto* combo = new QComboBox;
        combo->addItem(u"(yok)"_s);
        combo->addItems(header);
        // Combo index 0 is "(yok)", so -1 maps to 0 and column 0 maps to 1. mapping() subtracts
        // the 1 again.
        combo->setCurrentIndex(map.value(f, -1) + 1);
        m_mapping->setCellWidget(f, 1, combo);
    }
    forgetPreview();
    m_totals->setText(readAs());
}

ColumnMap ImportWindow::mapping() const {
    ColumnMap map(m_mapping->rowCount(), -1);
    for (int f = 0; f < m_mapping->rowCount(); ++f) {
        if (auto* combo = qobject_cast<QComboBox*>(m_mapping->cellWidget(f, 1))) {
            map[f] = combo->currentIndex() - 1;
        }
    }
    return map;
}

void ImportWindow::rememberMapping() const {
    const KindInfo& k = KindInfo::of(kind());
    const ColumnMap map = mapping();
    QSettings settings(m_session.settingsPath(), QSettings::IniFormat);
    settings.beginGroup(u"Aktar"_s);
    for (int f = 0; f < k.fields.size(); ++f) {
        // The header text is stored, not the position, so the choice survives reordered columns.
        // This runs only after a successful preview, which requires m_table.
        settings.setValue(k.commandName + u'.' + k.fields[f].key,
                          map[f] >= 0 ? m_table->header.value(map[f]) : QString());
    }
}

TableSource ImportWindow::source() const {
    return TableSource(m_file->text(), readOptions());
}

void ImportWindow::preview() {
    if (!m_table) {
        m_session.prompter().message(u"Önce aktarılacak dosyayı seçiniz."_s);
        return;
    }
    forgetPreview();
    PlanOptions o;
    o.createMissing = m_createMissing->isChecked();
    o.replaceOpenings = m_replaceOpenings->isChecked();
    o.progress = progressFor(u"Satırlar denetleniyor…"_s);
    try {
        // The plan reads every row of the file again, with progress. A cancel comes back as a
        // Cancelled Error and is shown like any other.
        m_plan =
            std::make_unique<ImportPlan>(planImport(m_session.connection(), kind(), source(), mapping(), o));
    } catch (const Error& e) {
        m_plan.reset();
        m_session.prompter().error(e.message());
        return;
    }
    // The mapping is saved only once a plan was made with it.
    rememberMapping();
    m_model->show(m_plan.get());
    m_grid->resizeColumnsToContents();
    // A long reason would push the row's cells and its refused value out of sight: the column
    // keeps a third of the grid, the whole reason in its tooltip.
    constexpr int kReasonColumn = 2;
    // The reason column is only ever narrowed to a third of the viewport, never widened.
    m_grid->setColumnWidth(kReasonColumn,
                           std::min(m_grid->columnWidth(kReasonColumn), m_grid->viewport()->width() / 3));
    // When the plan has a problem, it is shown in place of the totals.
    QString totals = m_plan->problem.isEmpty() ? totalsLine(*m_plan) : m_plan->problem;
    const QStringList created = m_plan->missing.groups + m_plan->missing.types + m_plan->missing.asg;
    if (!created.isEmpty()) {
        totals += u" — oluşturulacak tanımlar: "_s + created.join(u", "_s);
    }
    m_totals->setText(u"%1: %2 satır — %3"_s.arg(readAs()).arg(m_plan->rowCount()).arg(totals));
    m_import->setEnabled(m_plan->isApplicable());
}

bool ImportWindow::importRows() {
    if (!m_plan || !m_plan->isApplicable()) {
        return false;
    }
    // The question comes only when rows were refused; a "no" imports nothing.
    if (m_plan->count(RowStatus::Refused) > 0 &&
        !m_session.prompter().ask(u"%1 satır reddedildi; kabul edilen satırlar aktarılsın mı?"_s.arg(
                                      m_plan->count(RowStatus::Refused)),
                                  u"Dikkat"_s, Prompter::Icon::Warning)) {
        return false;
    }
    ApplyOptions o;
    o.user = m_session.user();
    o.now = m_session.clock().now();
    o.progress = progressFor(u"Aktarılıyor…"_s);
    try {
        // The file is read once more here, through a new TableSource built from the current
        // settings.
        const ApplyResult r = applyImport(m_session.connection(), source(), *m_plan, o);
        m_session.prompter().message(resultLine(r));
    } catch (const Error& e) {
        m_session.prompter().error(e.message());
        return false;
    }
    // Previewing again shows the rows checked against what was just written. True is returned even
    // if this preview then reports an error.
    preview(); // what the company now holds
    return true;
}

} // namespace kalvo::import
