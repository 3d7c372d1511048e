#pragma once
// DataGrid: the list grid every window uses, over a db::Dataset.
//
//   auto* grid = new ui::DataGrid(session.prompter(), session.dateForm(), this);
//   grid->setObjectName(u"cxGrid1"_s);
//   grid->setColumns({{.field = u"StkKodu"_s, .caption = u"Ürün Kodu"_s},
//                     {.field = u"StkAciklama"_s, .caption = u"Ürün Adı"_s, .widthShare = 3}});
//   grid->setDataset(&session.stockItems());
//
// What it does without further work:
// - Whole-row selection; the grid's current row and the dataset's current row follow each other
//   both ways (clicking a row calls Dataset::setCurrentRow, afterScroll moves the selection).
// - Grid mode: while the filter row is hidden only the rows on screen are asked for, so a paged
//   dataset reads 100 rows at a time as the user scrolls; columns are sized from the first page;
//   Ctrl+End over a million rows reads only the last page.
// - Read-only by default. Typing while it has the focus searches incrementally (Turkish,
//   case-insensitive prefix) in the focused column, or in the column given by setSearchColumn,
//   and moves the current row to the first match from the current row on (then from the top);
//   the dataset finds it (Dataset::findRow, in SQL over a paged list), so any column of a
//   million rows is searched without reading them.
// - Filter row (hidden at first; "Bul" buttons call toggleFilterRow()): one box per column with
//   the hint "Aradığınızı bu alandan bulabilirsiniz". Showing it reads all rows
//   (Dataset::setGridMode(false)); typing filters the rows (Turkish, case-insensitive "contains"
//   on the shown text): in the database for a list over one table (Dataset::setSqlFilter; the
//   titles, codes and document numbers narrowed by the search index, db/SearchIndex.h), through
//   Dataset::setRowFilter otherwise. In an amount column an amount typed ("1.234,56", "12")
//   finds the amounts shown as it, by value. Hiding it clears the filter and switches grid mode
//   back on, so the next requery reads lazily again.
// - Footer (setFooterVisible): under summed columns the sum of the rows in the column's format,
//   preceded by the column's summaryText. The dataset adds them up (Dataset::sums): from the
//   rows when every row is in memory (so a filter is respected), by one statement in the
//   database while rows are unread. An edit shows in the sums once it is posted.
// - Empty text (setEmptyText, "<Ulk Yazılım>" by default) drawn when there are no rows.
// - Editing (setEditable(true)): typing or F2 edits the cell; Enter moves to the next editable
//   cell and from the last one to the first cell of the next row; Insert inserts a row when
//   setInsertAllowed, Ctrl+Delete deletes the current row when setDeleteAllowed (after the
//   confirmation hook, when one is set); Esc cancels the cell, then the row. An edited cell goes
//   to Dataset::setField; leaving the row posts (Dataset::setCurrentRow does). Database errors
//   are shown with the Prompter and leave the row in edit.
//   Whoever stores the row (a navigator's post, the window, moving off it) gets the text of an
//   open cell editor with it (Dataset::updatingRecord). A new row, however it was started, puts
//   the cursor in its first editable cell; a key typed on a cell that cannot be edited goes to
//   the row's first editable one; clicking the current row's cell opens its editor at once.
// The grid builds no SQL: what concerns the data (sums, order, search, locate) it asks the
// dataset. Display formats: see DisplayFormat. Dates follow the DateForm given.
#include "ui/GridColumn.h"

#include <QColor>
#include <QHash>
#include <QTableView>
#include <QVector>
#include <functional>

class QLineEdit;
class QTimer;

namespace kalvo {
class DateForm;
class Prompter;
namespace db {
class Dataset;
}
} // namespace kalvo

namespace kalvo::ui {

class DatasetTableModel;
class GridDelegate;
class GridFooter;
class GridHeader;
class RowIndicator;

class DataGrid : public QTableView {
    Q_OBJECT
public:
    enum class GridLines { None, Vertical, Both };

    // Errors are shown through the prompter; dates follow the application's date form as it changes.
    DataGrid(Prompter& prompter, const DateForm& dates, QWidget* parent = nullptr);
    ~DataGrid() override;
    using QTableView::edit; // edit(index) opens the cell's editor

    // --- binding ------------------------------------------------------------------------
    // The dataset may be open or not; the grid follows its opening, requery and closing.
    void setDataset(db::Dataset* dataset);
    db::Dataset* dataset() const;
    void setColumns(const QVector<GridColumn>& columns);
    const QVector<GridColumn>& columns() const;
    int columnOf(const QString& field) const; // -1 when no column shows field
    // The longest value a column must hold, when it is known only from data (the longest group
    // name): as GridColumn::widest, until the columns are set again.
    void setWidest(const QString& field, const QString& widest);
    DatasetTableModel* tableModel() const { return m_model; }

    // --- look -----------------------------------------------------------------------------
    void setEmptyText(const QString& text); // "<Ulk Yazılım>" unless set
    QString emptyText() const { return m_emptyText; }
    bool isShowingEmptyText() const;           // there are no rows and an empty text to show
    void setRowIndicatorVisible(bool visible); // shown by default
    void setGridLines(GridLines lines);        // Both by default
    GridLines gridLines() const { return m_gridLines; }
    void setOddRowColor(const QColor& color);    // invalid: no tint
    void setSelectionColor(const QColor& color); // the selected rows' background
    QColor oddRowColor() const { return m_oddRowColor; }
    QColor selectionColor() const { return m_selectionColor; }

    // --- footer ---------------------------------------------------------------------------
    void setFooterVisible(bool visible); // hidden by default
    bool isFooterVisible() const;
    GridFooter* footer() const { return m_footer; }
    // What the footer shows under a column ("Toplam: 1.234,56", or empty).
    QString footerText(int column) const;
    // The sum of a summed column (0 when the column is not summed or there are no rows).
    double columnSum(int column) const;
    // A summed column whose sum the window works out itself (calculated values over a paged
    // list, which the database cannot add up and the grid would have to read every row for): the
    // footer asks it instead, whenever the rows change. An empty function removes it.
    void setColumnSum(const QString& field, std::function<double()> sum);

    // --- behaviour ------------------------------------------------------------------------
    void setEditable(bool editable); // cell editing; read-only by default
    bool isEditable() const { return m_editable; }
    void setInsertAllowed(bool allowed); // Insert key inserts a row (editable grids)
    void setDeleteAllowed(bool allowed); // Ctrl+Delete deletes the current row
    // Asked before Ctrl+Delete deletes; returning false keeps the row.
    void setDeleteConfirmation(std::function<bool()> confirm);
    void setMultiSelect(bool multi); // several rows may be selected
    QList<int> selectedRows() const; // ascending; the current row when nothing is selected
    // The column incremental search looks in: a field name, or empty for the focused column.
    void setSearchColumn(const QString& field);
    QString searchText() const { return m_searchText; }
    // Searches as typing does; true when a row matched (it becomes the current row).
    bool incrementalSearch(const QString& prefix);

    // --- filter row -----------------------------------------------------------------------
    void setFilterRowEnabled(bool enabled); // false: toggleFilterRow does nothing
    bool isFilterRowVisible() const { return m_filterVisible; }
    QLineEdit* filterEditor(int column) const;
    // Sets one column's filter text and applies the filter at once (the boxes wait for a pause).
    void setFilterText(int column, const QString& text);

public Q_SLOTS:
    void setFilterRowVisible(bool visible);
    void toggleFilterRow() { setFilterRowVisible(!m_filterVisible); }
    void applyFilter();   // applies what the filter boxes hold now
    void refreshFooter(); // works the sums out again (after changes made behind the dataset's back)

Q_SIGNALS:
    void rowDoubleClicked(int row);
    void filterRowToggled(bool visible);
    void cellEdited(int row, const QString& field); // after a typed value reached the dataset

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void keyboardSearch(const QString& search) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void commitData(QWidget* editor) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    friend class GridFooter;
    void datasetScrolled(int row);
    void datasetReset();
    void layoutColumns();
    void sizeColumnsFromFirstPage();
    void distributeShares();
    int floorWidth(int column) const; // 0, or the width of the column's widest value
    void moveToNextCell();
    int firstEditableColumn(int row) const; // -1 when no shown column of the row can be typed into
    void takeOpenEditor();                  // writes an open cell editor's text to the dataset and closes it
    void insertRow();
    void deleteRow();
    void applyEditTriggers();
    void recomputeSums() const;
    int searchColumn() const;
    int findRow(int column, const QString& prefix, int from);
    template <typename F> bool guarded(F&& command);

    Prompter& m_prompter;
    const DateForm& m_dates;
    QHash<int, QString> m_widest; // setWidest, by column
    DatasetTableModel* m_model;
    GridDelegate* m_delegate;
    GridHeader* m_header;
    RowIndicator* m_indicator;
    GridFooter* m_footer;
    QTimer* m_filterTimer;

    QString m_emptyText;
    GridLines m_gridLines = GridLines::Both;
    QColor m_oddRowColor;
    QColor m_selectionColor;
    bool m_editable = false;
    bool m_insertAllowed = false;
    bool m_deleteAllowed = false;
    std::function<bool()> m_confirmDelete;
    bool m_filterEnabled = true;
    bool m_filterVisible = false;
    QString m_searchField;
    QString m_searchText;
    bool m_following = false;       // moving the selection because the dataset moved
    bool m_changingCurrent = false; // the view closes the editor because the current cell moved
    bool m_committing = false;      // an editor's text is on its way to the dataset
    bool m_openedOnClick = false;   // a click on the current cell opened its editor
    bool m_sizing = false;
    bool m_sized = false; // columns sized from a first page of rows
    bool m_inGeometry = false;
    QVector<int> m_shares; // empty unless the columns share the width
    mutable bool m_sumsDirty = true;
    mutable QVector<double> m_sums;
    QHash<QString, std::function<double()>> m_sumProviders; // lower-case field → sum
};

} // namespace kalvo::ui
