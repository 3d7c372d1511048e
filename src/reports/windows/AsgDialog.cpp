/*
 * Lays out the ASG report's fields on the shared report window and turns them into an AsgOptions
 * snapshot. prepareRead takes that snapshot on the window thread and reads the accounts on the
 * background connection. It then returns a fill step that hands the accounts to fillAsg back on
 * the window thread, with the session's own connection, and names kAsgTemplate.
 */
#include "reports/windows/AsgDialog.h"

#include "app/Session.h"
#include "ui/BoundLookupCombo.h"

#include "ui/DateEdit.h"
#include <QComboBox>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace kalvo::reports {

AsgDialog::AsgDialog(Session& session, QWidget* parent)
    : ReportDialog(session, u"ASGRapor1"_s, u"ASG Raporu"_s, u"Hesap İşlemleri"_s, parent) {
    setNote(u"Gerekli alanları doldurarak Rapor tuşuna basınız.\n[Ünvan] girilen karakter kadarını arar."_s);
    m_start = addDates(&m_end);
    m_asg = addLookup(u"ASG:"_s, u"cxLookupComboBox2"_s, session.asgPersons(), u"AdiSoyadi"_s);
    m_title = addText(u"Ünvan:"_s, u"cxTextEdit1"_s);
    m_group = addLookup(u"Grup:"_s, u"cxLookupComboBox1"_s, session.groups(), u"Grup"_s);
    m_type = addChoice(u"Tipi:"_s, u"cxComboBox2"_s, {kAll, u"TL"_s, u"LİTRE"_s, u"KURUMSAL"_s}, u"TL"_s);
    declareAsg(data());
    finishLayout(false);
}

void AsgDialog::showEvent(QShowEvent* event) {
    ReportDialog::showEvent(event);
    // Runs after the base show, so the title field, not the first date, has focus each time the
    // window appears.
    m_title->setFocus();
}

AsgOptions AsgDialog::options() const {
    AsgOptions o;
    o.start = dateOf(m_start);
    o.end = dateOf(m_end);
    o.asg = lookupText(m_asg);
    o.title = m_title->text();
    o.group = lookupText(m_group);
    o.type = m_type->currentText();
    return o;
}

ReportDialog::ReadStep AsgDialog::prepareRead() {
    return [this, o = options()](db::Connection& c) -> FillStep {
        // Held in a shared_ptr because std::function needs a copyable callable; the fill step
        // moves the rows out once.
        auto accounts = std::make_shared<Rows>(AsgReport::accounts(c, o));
        // Each account's entries are read as its row prints, on the window's connection.
        return [this, o, accounts] {
            fillAsg(data(), session().connection(), o, std::move(*accounts));
            return kAsgTemplate;
        };
    };
}

} // namespace kalvo::reports
