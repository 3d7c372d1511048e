#pragma once
// HesapRap1, "Hesap İşlem Raporu": the account statement's fields and its report.
#include "reports/windows/ReportDialog.h"

namespace kalvo::reports {

class StatementDialog : public ReportDialog {
    Q_OBJECT
public:
    explicit StatementDialog(Session& session, QWidget* parent = nullptr);

    // "Tümü" followed by the transaction types; a choice still on the list stays chosen.
    Q_INVOKABLE void setTransactionTypes(const QStringList& types);
    StatementOptions options() const;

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
    QCheckBox* m_carry;
};

} // namespace kalvo::reports
