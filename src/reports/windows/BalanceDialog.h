#pragma once
// CariBARap1, "Borç/Alacak Raporu": the debit/credit balance report's fields and its report.
#include "reports/windows/ReportDialog.h"

namespace kalvo::reports {

class BalanceDialog : public ReportDialog {
    Q_OBJECT
public:
    explicit BalanceDialog(Session& session, QWidget* parent = nullptr);
    BalanceOptions options() const;

protected:
    ReadStep prepareRead() override;

private:
    QLineEdit* m_title;
    ui::BoundLookupCombo* m_group;
    QComboBox* m_type;
    QComboBox* m_islem;
    QCheckBox* m_detailed;
};

} // namespace kalvo::reports
