/*
 * Lays out the account statement's fields, including the Devir checkbox that starts ticked, and
 * snapshots them as StatementOptions. AccountStatement::run reads them on the background
 * connection, and the fill step moves the rows into fillStatement on the window thread.
 * setTransactionTypes can replace the İşlem Türü list at any time without losing a choice that is
 * still offered.
 */
#include "reports/windows/StatementDialog.h"

#include "app/Session.h"
#include "ui/BoundLookupCombo.h"

#include "ui/DateEdit.h"
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace kalvo::reports {

StatementDialog::StatementDialog(Session& session, QWidget* parent)
    : ReportDialog(session, u"HesapRap1"_s, u"Hesap İşlem Raporu"_s, u"Hesap İşlemleri"_s, parent) {
    setNote(
        u"Gerekli alanları doldurarak Rapor tuşuna basınız.\nAdı Soyadı girilen karakter kadarını arar."_s);
    m_start = addDates(&m_end);
    m_title = addText(u"Ünvan:"_s, u"cxTextEdit1"_s);
    m_group = addLookup(u"Grup:"_s, u"cxLookupComboBox1"_s, session.groups(), u"Grup"_s);
    m_asg = addLookup(u"ASG:"_s, u"cxLookupComboBox2"_s, session.asgPersons(), u"AdiSoyadi"_s);
    // A starting list until setTransactionTypes replaces it; kAll is last here and is the one
    // chosen.
    m_kind = addChoice(u"İşlem Türü:"_s, u"cxComboBox1"_s,
                       {u"C/H Tahsil"_s, u"Cari Borç"_s, u"Cari Alacak"_s, kAll}, kAll);
    m_type = addChoice(u"Tipi:"_s, u"cxComboBox2"_s, {kAll, u"TL"_s, u"LİTRE"_s, u"KURUMSAL"_s}, u"TL"_s);
    m_carry = addCheck(u"Devir:"_s, u"cxCheckBox1"_s, true);
    declareStatement(data());
    finishLayout(false);
}

void StatementDialog::setTransactionTypes(const QStringList& types) {
    // Read before clear(), which empties the current text.
    const QString chosen = m_kind->currentText();
    m_kind->clear();
    m_kind->addItems(types);
    const int keep = m_kind->findText(chosen);
    // A choice no longer on the list falls back to the first item; e.g. Cari Borç stays chosen if
    // types still contains it, otherwise index 0 is chosen.
    m_kind->setCurrentIndex(keep >= 0 ? keep : 0);
}

StatementOptions StatementDialog::options() const {
    StatementOptions o;
    o.start = dateOf(m_start);
    o.end = dateOf(m_end);
    o.title = m_title->text();
    o.group = lookupText(m_group);
    o.asg = lookupText(m_asg);
    o.kind = m_kind->currentText();
    o.type = m_type->currentText();
    o.carryForward = m_carry->isChecked();
    return o;
}

ReportDialog::ReadStep StatementDialog::prepareRead() {
    return [this, o = options()](db::Connection& c) -> FillStep {
        auto rows = std::make_shared<Rows>(AccountStatement::run(c, o));
        return [this, o, rows] {
            fillStatement(data(), o, std::move(*rows));
            return kStatementTemplate;
        };
    };
}

} // namespace kalvo::reports
