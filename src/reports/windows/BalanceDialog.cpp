/*
 * Lays out the debit/credit balance report's fields, which have no dates, and snapshots them as
 * BalanceOptions. BalanceReport::run reads on the background connection. The fill step then fills
 * the datasets on the window thread and picks the detailed or plain template from the checkbox.
 */
#include "reports/windows/BalanceDialog.h"

#include "app/Session.h"
#include "ui/BoundLookupCombo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace kalvo::reports {

BalanceDialog::BalanceDialog(Session& session, QWidget* parent)
    : ReportDialog(session, u"CariBARap1"_s, u"Borç/Alacak Raporu"_s, u"Hesap İşlemleri"_s, parent) {
    setNote(
        u"Gerekli alanları doldurarak Rapor tuşuna basınız.\nAdı Soyadı girilen karakter kadarını arar."_s);
    m_title = addText(u"Ünvan:"_s, u"cxTextEdit1"_s);
    m_group = addLookup(u"Grup:"_s, u"cxLookupComboBox1"_s, session.groups(), u"Grup"_s);
    // The blank first item is the starting choice: indexOf finds the null initial at index 0, so
    // currentText starts empty.
    m_type =
        addChoice(u"Tipi:"_s, u"cxComboBox2"_s, {QString(), u"TL"_s, u"LİTRE"_s, u"KURUMSAL"_s}, QString());
    m_islem = addChoice(u"İşlem:"_s, u"cxComboBox1"_s, BalanceReport::kIslemChoices, u"Borç/Alacak"_s);
    m_detailed = addCheck(u"Detaylı:"_s, u"cxCheckBox1"_s, false);
    declareBalance(data());
    finishLayout(true);
}

BalanceOptions BalanceDialog::options() const {
    BalanceOptions o;
    o.title = m_title->text();
    o.group = lookupText(m_group);
    o.type = m_type->currentText();
    o.islem = m_islem->currentText();
    o.detailed = m_detailed->isChecked();
    return o;
}

ReportDialog::ReadStep BalanceDialog::prepareRead() {
    return [this, o = options()](db::Connection& c) -> FillStep {
        auto result = std::make_shared<BalanceResult>(BalanceReport::run(c, o));
        return [this, o, result] {
            fillBalance(data(), o, *result);
            // The same read serves both layouts; only the template differs with Detaylı.
            return o.detailed ? kBalanceDetailTemplate : kBalanceTemplate;
        };
    };
}

} // namespace kalvo::reports
