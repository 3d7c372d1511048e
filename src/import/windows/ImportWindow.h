#pragma once
// "Aktar" (İşlemler menu): a shop's lists brought in from a CSV or XLSX file. The user picks the
// kind ("Cari Hesaplar", "Stok Kartları", "Fiyatlar", "Açılış Bakiyeleri"), the file, its
// encoding or sheet, and may map the columns to the fields by hand (remembered per kind in the
// settings file, section "Aktar"); "Önizle" shows every row with its status and the totals,
// "Aktar" writes the accepted rows in one transaction. Reading, checking and writing show
// progress with "Vazgeç"; nothing is written when the user gives up or anything fails.
#include "import/ImportPlan.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTableWidget;

namespace kalvo {
class Session;
}

namespace kalvo::import {

class PreviewModel;

class ImportWindow : public QDialog {
public:
    explicit ImportWindow(Session& session, QWidget* parent = nullptr);
    ~ImportWindow() override;

    // The commands, also for tests.
    void setFile(const QString& path);
    void setKind(ImportKind kind);
    void setReplaceOpenings(bool replace);
    void preview();
    bool importRows();
    const ImportPlan* plan() const { return m_plan.get(); }
    QTableView* previewGrid() const { return m_grid; }

private:
    ImportKind kind() const;
    void chooseFile();
    void readFile();
    void fillMapping();
    ColumnMap mapping() const;
    void rememberMapping() const;
    void forgetPreview(); // the options changed: the preview shown no longer holds
    std::function<bool(qint64, qint64)> progressFor(const QString& label);
    ReadOptions readOptions() const;
    TableSource source() const;
    QString readAs() const; // "CSV, UTF-8, ayırıcı ";""

    Session& m_session;
    QComboBox* m_kind;
    QLineEdit* m_file;
    QComboBox* m_encoding;
    QComboBox* m_sheet;
    QCheckBox* m_createMissing;
    QCheckBox* m_replaceOpenings; // openings only
    QTableWidget* m_mapping;
    QTableView* m_grid;
    QLabel* m_totals;
    QPushButton* m_import;
    PreviewModel* m_model;
    std::unique_ptr<TableData> m_table; // the file's header and what it is read as; no rows
    std::unique_ptr<ImportPlan> m_plan;
};

} // namespace kalvo::import
