/*
 * Dialog for the change log of a period, filtered by date range, user, table and action.
 * showWindow sets both dates to today, fills the user list from the distinct users in the history,
 * lists, and then runs modally. list reads the filter from the fields, queries periodLog and the
 * chain summary, and on success keeps the records, the filter they were listed with and the
 * summary. print builds a report whose datasets feed takes from those kept members, so the
 * printout shows what was last listed, not what the fields currently say.
 */
#include "history/windows/HistoryLogWindow.h"

#include "app/Session.h"
#include "base/Clock.h"
#include "base/Error.h"
#include "base/Prompter.h"
#include "db/ChangeHistory.h"
#include "db/Connection.h"
#include "db/HistoryChain.h"
#include "report/MemoryDataSource.h"
#include "report/Report.h"
#include "reportui/ReportPreview.h"
#include "ui/DateEdit.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kalvo::history {

HistoryLogWindow::HistoryLogWindow(Session& session, QWidget* parent)
    : QDialog(parent), m_session(session), m_from(new ui::DateEdit(this)), m_to(new ui::DateEdit(this)),
      m_user(new QComboBox(this)), m_table(new QComboBox(this)), m_action(new QComboBox(this)),
      m_tree(new QTreeWidget(this)), m_count(new QLabel(this)) {
    setObjectName(u"DegisiklikGunlugu1"_s);
    setWindowTitle(u"Değişiklik Geçmişi"_s);
    resize(1000, 600);
    auto* layout = new QVBoxLayout(this);
    auto* filters = new QHBoxLayout;
    auto* form = new QFormLayout;
    form->addRow(u"Başlangıç Tarihi:"_s, m_from);
    form->addRow(u"Bitiş Tarihi:"_s, m_to);
    filters->addLayout(form);
    auto* form2 = new QFormLayout;
    // Editable so a user name missing from the list can be typed; filter() trims it and cuts it to
    // 128 characters.
    m_user->setEditable(true);
    m_user->setObjectName(u"cbKullanici"_s);
    form2->addRow(u"Kullanıcı:"_s, m_user);
    // Each item's data is what the filter uses; "Tümü" carries an empty string, which means no
    // condition.
    m_table->addItem(u"Tümü"_s, QString());
    for (const QString& t : tableChoices()) {
        m_table->addItem(t, t);
    }
    form2->addRow(u"Tablo:"_s, m_table);
    m_action->addItem(u"Tümü"_s, QString());
    for (const QString& a : actionChoices()) {
        // The caption is shown, while the stored name goes into the item data for the query.
        m_action->addItem(db::ChangeHistory::actionCaption(a), a);
    }
    form2->addRow(u"İşlem:"_s, m_action);
    filters->addLayout(form2);
    auto* listButton = new QPushButton(u"Listele"_s, this);
    listButton->setObjectName(u"btnListele"_s);
    connect(listButton, &QPushButton::clicked, this, &HistoryLogWindow::list);
    filters->addWidget(listButton, 0, Qt::AlignBottom);
    layout->addLayout(filters);
    m_tree->setColumnCount(7);
    m_tree->setHeaderLabels({u"Zaman"_s, u"Kullanıcı"_s, u"İş İstasyonu"_s, u"Tablo"_s, u"Anahtar"_s,
                             u"İşlem"_s, u"Değişiklikler"_s});
    m_tree->setRootIsDecorated(false);
    m_tree->setAlternatingRowColors(true);
    m_tree->setColumnWidth(0, 140);
    m_tree->setColumnWidth(3, 110);
    m_tree->setColumnWidth(4, 70);
    layout->addWidget(m_tree, 1);
    layout->addWidget(m_count);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* print = buttons->addButton(u"Yazdır"_s, QDialogButtonBox::ActionRole);
    print->setObjectName(u"btnYazdir"_s);
    connect(print, &QPushButton::clicked, this, &HistoryLogWindow::print);
    QPushButton* close = buttons->addButton(u"Kapat"_s, QDialogButtonBox::RejectRole);
    close->setObjectName(u"btnKapat"_s);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

LogFilter HistoryLogWindow::filter() const {
    LogFilter f;
    f.from = m_from->date();
    f.to = m_to->date();
    f.user = m_user->currentText().trimmed().left(128);
    f.table = m_table->currentData().toString();
    f.action = m_action->currentData().toString();
    return f;
}

bool HistoryLogWindow::list() {
    const LogFilter f = filter();
    // Only a reversed range is rejected; either bound may be left empty.
    if (f.from.isValid() && f.to.isValid() && f.to < f.from) {
        m_session.prompter().message(u"Bitiş tarihi başlangıç tarihinden önce olamaz."_s);
        return false;
    }
    try {
        m_records = periodLog(m_session.connection(), f);
        m_summary = db::history::summaryLine(db::history::chainSummary(m_session.connection()));
    } catch (const Error& e) {
        // On an error the message is shown and the tree, count and m_listed keep what they had.
        m_session.prompter().error(e.message());
        return false;
    }
    // Kept only on success, so the printed selection text describes the records being printed.
    m_listed = f;
    m_tree->clear();
    for (const Record& r : m_records) {
        auto* item = new QTreeWidgetItem(
            m_tree, {r.time.toString(u"dd.MM.yyyy HH:mm:ss"_s), r.user, r.station, r.table,
                     r.table.isEmpty() ? QString() : QString::number(r.key), r.action, r.changesText()});
        // The full change text also goes into the tooltip, since the column may cut it off.
        item->setToolTip(6, r.changesText());
    }
    m_count->setText(u"%1 kayıt. %2"_s.arg(m_records.size()).arg(m_summary));
    return true;
}

void HistoryLogWindow::feed(report::Report& report) const {
    // The working folder's template as the user may have redesigned it; the shipped one otherwise.
    report.load(QFileInfo::exists(kTemplate) ? kTemplate : u":/kalvo/templates/"_s + kTemplate);
    report.setTitle(u"Değişiklik Geçmişi"_s);
    // Cleared first so only the two datasets added below are present.
    report.clearDatasets();
    report.addDataset(u"frDBDataSet1"_s, logSource(m_records));
    // A single row: the filter's text as Secim and the chain's summary as Zincir.
    report.addDataset(u"frDBDataSet2"_s, std::make_shared<report::MemoryDataSource>(
                                             QStringList{u"Secim"_s, u"Zincir"_s},
                                             std::vector<QVariantList>{{filterText(m_listed), m_summary}}));
}

void HistoryLogWindow::print() {
    try {
        // The report is named after the dialog's objectName, "DegisiklikGunlugu1".
        report::Report report(objectName(), m_session.reportRegistry());
        feed(report);
        report::showPreview(report, this, m_session.prompter());
    } catch (const Error& e) {
        m_session.prompter().error(e.message());
    }
}

void HistoryLogWindow::showWindow() {
    // The session's clock sets what counts as today.
    const QDate today = m_session.clock().today();
    m_from->setDate(today);
    m_to->setDate(today);
    m_user->clear();
    // The empty first entry means no user filter.
    m_user->addItem(QString());
    try {
        for (const auto& row :
             m_session.connection()
                 .select(
                     u"SELECT DISTINCT Kullanici FROM TBLDegisiklik WHERE Kullanici IS NOT NULL ORDER BY 1"_s)
                 .rows) {
            m_user->addItem(row.value(0).toString());
        }
    } catch (const Error&) {
    }
    list();
    exec();
}

} // namespace kalvo::history
