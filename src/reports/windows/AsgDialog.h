#pragma once
// ASGRapor1, "ASG Raporu": the ASG report's fields and its report.
#include "reports/windows/ReportDialog.h"

namespace kalvo::reports {

class AsgDialog : public ReportDialog {
    Q_OBJECT
public:
    explicit AsgDialog(Session& session, QWidget* parent = nullptr);
    AsgOptions options() const;

protected:
    ReadStep prepareRead() override;
    void showEvent(QShowEvent* event) override;

private:
    ui::DateEdit* m_start;
    ui::DateEdit* m_end = nullptr;
    ui::BoundLookupCombo* m_asg;
    QLineEdit* m_title;
    ui::BoundLookupCombo* m_group;
    QComboBox* m_type;
};

} // namespace kalvo::reports
