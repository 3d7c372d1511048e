/*
 * Shows one row's change history as a two-level tree. showRowHistory rejects an empty key, then
 * builds the dialog on the stack, and showFor runs it modally only when load succeeded. load reads
 * rowHistory and writes a heading with the record count. Each record becomes a bold top item
 * (time, user, workstation, action), with one child per changed field (column, old, new) and one
 * more child for its note.
 */
#include "history/windows/RowHistoryWindow.h"

#include "app/Session.h"
#include "base/Error.h"
#include "base/Prompter.h"
#include "history/HistoryLog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kalvo::history {

RowHistoryWindow::RowHistoryWindow(Session& session, QWidget* parent)
    : QDialog(parent), m_session(session), m_heading(new QLabel(this)), m_tree(new QTreeWidget(this)) {
    setObjectName(u"DegisiklikGecmisi1"_s);
    setWindowTitle(u"Değişiklik Geçmişi"_s);
    resize(860, 520);
    auto* layout = new QVBoxLayout(this);
    QFont bold = m_heading->font();
    bold.setBold(true);
    m_heading->setFont(bold);
    layout->addWidget(m_heading);
    m_tree->setColumnCount(4);
    // Each header names what the column holds on both levels: record items on top, field changes
    // below.
    m_tree->setHeaderLabels({u"Zaman / Alan"_s, u"Kullanıcı / Eski"_s, u"İş İstasyonu / Yeni"_s, u"İşlem"_s});
    m_tree->setRootIsDecorated(true);
    m_tree->setAlternatingRowColors(true);
    m_tree->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_tree->setColumnWidth(0, 190);
    m_tree->setColumnWidth(1, 250);
    m_tree->setColumnWidth(2, 250);
    layout->addWidget(m_tree, 1);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(u"Kapat"_s, QDialogButtonBox::RejectRole);
    close->setObjectName(u"btnKapat"_s);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

bool RowHistoryWindow::load(const QString& table, qint64 key, const QString& what) {
    // Cleared first, so a failed read leaves an empty tree rather than an earlier row's history.
    m_tree->clear();
    QVector<Record> records;
    try {
        records = rowHistory(m_session.connection(), table, key);
    } catch (const Error& e) {
        m_session.prompter().error(e.message());
        return false;
    }
    m_heading->setText(records.isEmpty() ? u"%1: değişiklik kaydı yok"_s.arg(what)
                                         : u"%1: %2 kayıt, en yenisi üstte"_s.arg(what).arg(records.size()));
    for (const Record& r : records) {
        auto* item = new QTreeWidgetItem(
            m_tree, {r.time.toString(u"dd.MM.yyyy HH:mm:ss"_s), r.user, r.station, r.action});
        QFont bold = item->font(0);
        bold.setBold(true);
        for (int c = 0; c < 4; ++c) {
            item->setFont(c, bold);
        }
        for (const FieldChange& f : r.changes) {
            new QTreeWidgetItem(item, {f.column, f.before, f.after, QString()});
        }
        if (!r.note.isEmpty()) {
            // The note fills only the first column.
            new QTreeWidgetItem(item, {r.note});
        }
        // Every record starts expanded, so all field changes are visible without clicking.
        item->setExpanded(true);
    }
    return true;
}

void RowHistoryWindow::showFor(const QString& table, qint64 key, const QString& what) {
    if (load(table, key, what)) {
        exec();
    }
}

void showRowHistory(Session& session, QWidget* parent, const QString& table, const QVariant& key,
                    const QString& what) {
    // A null or invalid key, e.g. from an empty list, shows a message instead of opening the
    // window.
    if (key.isNull() || !key.isValid()) {
        session.prompter().message(u"Değişiklik geçmişi için önce bir kayıt seçin."_s);
        return;
    }
    RowHistoryWindow window(session, parent);
    window.showFor(table, key.toLongLong(), what);
}

} // namespace kalvo::history
