#pragma once
// The log of the change history ("İşlemler" › "Değişiklik Geçmişi"): the records of a day or a
// period, filtered by user, table or action, newest first. "Yazdır" previews it as a report
// (DegisiklikGecmisi.frf, which also prints the chain's last link and record count), from
// where it is printed or exported like every report.
#include "history/HistoryLog.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace kalvo {
class Session;
}
namespace kalvo::report {
class Report;
}
namespace kalvo::ui {
class DateEdit;
}

namespace kalvo::history {

class HistoryLogWindow : public QDialog {
    Q_OBJECT
public:
    static inline const QString kTemplate = QStringLiteral("DegisiklikGecmisi.frf");

    explicit HistoryLogWindow(Session& session, QWidget* parent = nullptr);

    // The filter as the fields give it.
    LogFilter filter() const;
    // "Listele": reads the log; false (the error shown) when it could not be read.
    bool list();
    // Gives report the template, the records listed (frDBDataSet1) and the filter with the
    // chain's summary (frDBDataSet2). Throws kalvo::Error when the template cannot be loaded.
    void feed(report::Report& report) const;
    // "Yazdır": the report in the preview window.
    void print();
    // Opens on today's records.
    void showWindow();

    ui::DateEdit* fromField() const { return m_from; }
    ui::DateEdit* toField() const { return m_to; }
    QComboBox* userField() const { return m_user; }
    QComboBox* tableField() const { return m_table; }
    QComboBox* actionField() const { return m_action; }
    QTreeWidget* tree() const { return m_tree; }
    const QVector<Record>& records() const { return m_records; }

private:
    Session& m_session;
    ui::DateEdit* m_from;
    ui::DateEdit* m_to;
    QComboBox* m_user;
    QComboBox* m_table;
    QComboBox* m_action;
    QTreeWidget* m_tree;
    QLabel* m_count;
    QVector<Record> m_records;
    LogFilter m_listed;
    QString m_summary;
};

} // namespace kalvo::history
