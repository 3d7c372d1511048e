#pragma once
// What the three definition lists (transaction types, groups, ASG names) have in common: a
// toolbar with a record navigator (and, for two of them, "Kapat"), and an editable grid over
// the list's shared dataset in which rows are added (Insert), changed and deleted
// (Ctrl+Delete) in place and posted row by row. Id is filled by the database and is not typed.
// The dataset is opened by the login and stays open; the pickers of other windows read it.
// Closing the window stores the row being typed (with an open cell's text), as moving off it
// does; when that fails the error is shown and the window stays open on the row.
#include "ui/GridColumn.h"
#include "ui/RecordNavigator.h"

#include <QMainWindow>
#include <QVector>

namespace kalvo {
class Session;
namespace db {
class Dataset;
}
} // namespace kalvo

namespace kalvo::ui {
class DataGrid;
class DataSource;
} // namespace kalvo::ui

namespace kalvo::cards {

class DefinitionListWindow : public QMainWindow {
    Q_OBJECT
public:
    struct Layout {
        QString name;    // window name
        QString caption; // window caption
        QVector<ui::GridColumn> columns;
        QString emptyText;
        ui::RecordNavigator::Buttons buttons;
        bool closeButton = true; // a "Kapat" button beside the navigator
    };

    DefinitionListWindow(Session& session, db::Dataset& dataset, const Layout& layout, QWidget* parent);

    db::Dataset& dataset() const { return m_dataset; }
    ui::DataGrid* grid() const { return m_grid; }
    ui::RecordNavigator* navigator() const { return m_navigator; }

    // Shows the window with the list's rows read again (another workstation may have added some).
    void showWindow();

protected:
    void closeEvent(QCloseEvent* event) override;

    Session& m_session;

private:
    db::Dataset& m_dataset;
    ui::DataSource* m_source;
    ui::DataGrid* m_grid;
    ui::RecordNavigator* m_navigator;
};

} // namespace kalvo::cards
