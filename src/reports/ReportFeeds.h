#pragma once
// What each report hands the report engine: its datasets under the names the templates use,
// and for the master-detail reports the refresh of the detail for each master row. The dialogs
// and the command line feed the same way, so both print the same.
#include "reports/AccountStatement.h"
#include "reports/AsgReport.h"
#include "reports/BalanceReport.h"
#include "reports/MovementReport.h"
#include "reports/Selection.h"

#include <functional>
#include <vector>

namespace kalvo::report {
class Report;
class DatasetRegistry;
} // namespace kalvo::report

namespace kalvo::reports {

inline const QString kStatementTemplate = QStringLiteral("HesapRap.frf");
inline const QString kBalanceTemplate = QStringLiteral("CariBARap.frf");
inline const QString kBalanceDetailTemplate = QStringLiteral("CariBADetay.frf");
inline const QString kMovementTemplate = QStringLiteral("HareketRap.frf");
inline const QString kAsgTemplate = QStringLiteral("ASGRap.frf");

// Called as the engine moves through the main dataset (row, count); may throw to stop.
using Progress = std::function<void(int row, int count)>;

// One report dialog's datasets, kept between runs: the last result of each, by the plain name
// the templates use. The designer sees them through the registry under the window's name.
class ReportDatasets {
public:
    using DetailReader = std::function<Rows(const report::DataSource& masterRow)>;

    ReportDatasets(QString windowName, QString title);

    const QString& windowName() const { return m_window; }
    const QString& title() const { return m_title; }

    // Columns known before the first run (for the designer).
    void declare(const QString& name, const QStringList& columns);
    void set(const QString& name, Rows rows);
    Rows rows(const QString& name) const;
    // The detail is read again for every row of the master as it prints.
    void setDetail(const QString& master, const QString& detail, DetailReader read);

    // Gives `report` the title, the datasets and the refreshes; `progress` hears of the first
    // dataset's rows. Call again after each run.
    void feed(report::Report& report, const Progress& progress = {}) const;
    // Adds each declared dataset to `registry` as Window.name, over its latest rows.
    void registerWith(report::DatasetRegistry& registry) const;

private:
    struct Entry {
        QString name;
        Rows rows;
    };
    const Entry* find(const QString& name) const;
    QString m_window;
    QString m_title;
    std::vector<Entry> m_entries;
    QString m_master, m_detail;
    DetailReader m_read;
};

// The datasets of each report, declared with their columns, and the filling after a run. Each
// report also offers what it covers (Selection, frSecim) for its page header.
void declareStatement(ReportDatasets& data);
void fillStatement(ReportDatasets& data, const StatementOptions& options, Rows rows);
// The statement's frSecim alone, for rows read as they print (StatementCursor, given to the
// report as frDBDataSet1 after feed()); `account` as StatementCursor::singleAccount tells it.
void fillStatementSelection(ReportDatasets& data, const StatementOptions& options, const QString& account);
void declareBalance(ReportDatasets& data);
void fillBalance(ReportDatasets& data, const BalanceOptions& options, const BalanceResult& result);
void declareMovements(ReportDatasets& data);
void fillMovements(ReportDatasets& data, const MovementOptions& options, const MovementResult& result);
void declareAsg(ReportDatasets& data);
// The entries of each account are read as its row prints, with the same choices.
void fillAsg(ReportDatasets& data, db::Connection& connection, const AsgOptions& options, Rows accounts);

} // namespace kalvo::reports
