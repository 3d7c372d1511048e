#pragma once
// ASRap1, "Alış Satış Raporu": the movement report's fields and its report.
#include "reports/windows/ReportDialog.h"

namespace kalvo::reports {

class MovementDialog : public ReportDialog {
    Q_OBJECT
public:
    explicit MovementDialog(Session& session, QWidget* parent = nullptr);

    // The customer card's "Rapor": the account's title and group in the fields, then shown.
    Q_INVOKABLE void showForAccount(const QString& title, const QString& group);
    MovementOptions options() const;

protected:
    ReadStep prepareRead() override;

private:
    ui::DateEdit* m_start;
    ui::DateEdit* m_end = nullptr;
    QLineEdit* m_title;
    ui::BoundLookupCombo* m_group;
    ui::BoundLookupCombo* m_asg;
    QComboBox* m_kind;
    QComboBox* m_type;
};

} // namespace kalvo::reports
