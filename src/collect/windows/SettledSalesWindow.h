#pragma once
// "Kapatılan Satışlar": the sale lines a stored collection settled (SettledSales), read-only:
// the collection's account, day and amount above, then the sale's slip number and date, the
// item, the quantity this collection settled, and the line's value before and after. Opened
// from the collection window showing a stored collection and from the slip list's context menu
// on a collection. "Yazdır" previews it as a report (KapatilanSatislar.frf), from where it is
// printed or exported like every report.
#include <QDialog>

class QLabel;
class QPushButton;

namespace kalvo {
class Session;
namespace db {
class Dataset;
}
} // namespace kalvo

namespace kalvo::report {
class Report;
}

namespace kalvo::ui {
class DataGrid;
}

namespace kalvo::collect {

class SettledSalesWindow : public QDialog {
    Q_OBJECT
public:
    static inline const QString kTemplate = QStringLiteral("KapatilanSatislar.frf");

    explicit SettledSalesWindow(Session& session, QWidget* parent = nullptr);
    ~SettledSalesWindow() override; // drops the list's table

    ui::DataGrid* grid() const { return m_grid; }
    db::Dataset& rows() const { return *m_rows; }
    db::Dataset& header() const { return *m_header; }
    QLabel* headerLabel() const { return m_headerLabel; }
    QPushButton* printButton() const { return m_print; }

    // Reads the collection `id` and the lines it settled; false (the error shown) when they
    // could not be read.
    bool load(int collectionId);
    // load() and shows the window modally.
    void showFor(int collectionId);

    // Gives `report` the template and the loaded collection (frDBDataSet2, one row) with its
    // lines (frDBDataSet1). Throws kalvo::Error when the template cannot be loaded.
    void feed(report::Report& report) const;
    // "Yazdır": the report in the preview window.
    void print();

private:
    void showHeader();
    void dropTable();

    Session& m_session;
    db::Dataset* m_header;
    db::Dataset* m_rows;
    QLabel* m_headerLabel;
    ui::DataGrid* m_grid;
    QPushButton* m_print = nullptr;
    QString m_table; // the list's temporary table, empty when none
};

} // namespace kalvo::collect
