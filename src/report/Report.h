#pragma once
// The report object a window owns: a template loaded from the working folder, the window's
// report datasets, and the commands to prepare and export it (reportui/ReportPreview shows it).
#include "report/Document.h"
#include "report/Template.h"

#include <QDateTime>
#include <functional>
#include <memory>

namespace kalvo::db {
class Dataset;
}

namespace kalvo::report {

class DataSource;
class DatasetRegistry;
class Engine;
class LayoutWatcher;
class PageSink;
class RecordSink;

class Report {
public:
    // `windowName` lets templates name this window's datasets by qualified name too;
    // `registry` (optional) supplies datasets of other windows.
    explicit Report(QString windowName = {}, const DatasetRegistry* registry = nullptr);
    ~Report();

    // Relative to the current working folder. Throws kalvo::Error (File) for a missing file or
    // a file that is not a Kalvo template; the report keeps its previous template then.
    void load(const QString& fileName);
    void setTemplate(Template tpl, const QString& fileName = {});
    const Template& reportTemplate() const { return m_template; }
    QString fileName() const { return m_fileName; }

    void setTitle(const QString& title) { m_title = title; }
    QString title() const { return m_title; }

    // `name` is the plain name templates use (frDBDataSet1). The source must stay valid while
    // the report prepares.
    void addDataset(const QString& name, std::shared_ptr<DataSource> source);
    void addDataset(const QString& name, const kalvo::db::Dataset& dataset); // open it before preparing
    void clearDatasets();

    // Called for every row of `masterDataset` before the row prints, so that the window can
    // re-open its detail datasets for that row.
    void setDetailRefresh(const QString& masterDataset,
                          std::function<void(const DataSource& masterRow)> refresh);

    void setNow(const QDateTime& now) { m_now = now; } // Date and Time; the clock by default

    // Throws kalvo::Error for a faulty expression, Error (Cancelled) when `watcher` (told of
    // each page as it is laid out, see LayoutWatcher) stops it.
    Document prepare(LayoutWatcher* watcher = nullptr);
    // Lays the report out page by page into `sink` without keeping the pages (Engine::stream):
    // the datasets are read twice. False when the sink stopped it.
    bool stream(PageSink& sink);
    // Reads the report as one table into `sink`, without pages (Engine::table).
    void table(RecordSink& sink);
    // Format by extension, see exportDocument. PDF and page images are written as their pages
    // are laid out, XLSX and CSV a row at a time from the data bands, so that a report of any
    // length fits in memory.
    void exportTo(const QString& fileName);

private:
    class Data;
    void setUp(Engine& engine);
    QString m_windowName;
    const DatasetRegistry* m_registry;
    Template m_template;
    QString m_fileName;
    QString m_title;
    QDateTime m_now;
    std::vector<std::pair<QString, std::shared_ptr<DataSource>>> m_datasets;
    std::vector<std::pair<QString, std::function<void(const DataSource&)>>> m_refresh;
};

} // namespace kalvo::report
