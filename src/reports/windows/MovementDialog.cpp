/*
 * Lays out the purchase/sale movement report's fields and snapshots them as MovementOptions.
 * MovementReport::run reads them on the background connection, and the result is filled into the
 * datasets on the window thread. showForAccount lets another window prefill the title and group
 * and bring this one up, leaving the other fields as they were.
 */
#include "reports/windows/MovementDialog.h"

#include "app/Session.h"
#include "ui/BoundLookupCombo.h"

#include "ui/DateEdit.h"
#include <QComboBox>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace kalvo::reports {

MovementDialog::MovementDialog(Session& session, QWidget* parent)
    : ReportDialog(session, u"ASRap1"_s, u"Alış Satış Raporu"_s, u"Hareket Raporu"_s, parent) {
    setNote(u"Gerekli alanları doldurarak Rapor tuşuna basınız. Ünvan girilen \n"
            u"karakter kadarını arar. İlk karakter olarak % eklenirse içinde \n"
            u"geçenler aranır... %SARI  içinde sarı geçenler gibi."_s);
    m_start = addDates(&m_end);
    m_title = addText(u"Ünvan:"_s, u"cxTextEdit1"_s);
    m_group = addLookup(u"Grup:"_s, u"cxLookupComboBox1"_s, session.groups(), u"Grup"_s);
    m_asg = addLookup(u"ASG:"_s, u"cxLookupComboBox2"_s, session.asgPersons(), u"AdiSoyadi"_s);
    m_kind = addChoice(u"İşlem Türü:"_s, u"cxComboBox1"_s, MovementReport::kKinds, kAll);
    // Starts on LİTRE, where the ASG and statement windows start on TL.
    m_type = addChoice(u"Tipi:"_s, u"cxComboBox2"_s, {kAll, u"TL"_s, u"LİTRE"_s, u"KURUMSAL"_s}, u"LİTRE"_s);
    declareMovements(data());
    finishLayout(false);
}

void MovementDialog::showForAccount(const QString& title, const QString& group) {
    m_title->setText(title);
    // An empty group becomes a null key, the same as a cleared picker, so lookupText later gives
    // an empty group.
    m_group->setKeyValue(group.isEmpty() ? QVariant() : QVariant(group));
    showWindow();
}

MovementOptions MovementDialog::options() const {
    MovementOptions o;
    o.start = dateOf(m_start);
    o.end = dateOf(m_end);
    o.title = m_title->text();
    o.group = lookupText(m_group);
    o.asg = lookupText(m_asg);
    o.kind = m_kind->currentText();
    o.type = m_type->currentText();
    return o;
}

ReportDialog::ReadStep MovementDialog::prepareRead() {
    return [this, o = options()](db::Connection& c) -> FillStep {
        auto result = std::make_shared<MovementResult>(MovementReport::run(c, o));
        return [this, o, result] {
            fillMovements(data(), o, *result);
            return kMovementTemplate;
        };
    };
}

} // namespace kalvo::reports
