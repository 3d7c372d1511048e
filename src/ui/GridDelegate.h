#pragma once
// GridDelegate: the cell editors of a DataGrid, chosen by each column's GridColumn::Editor and
// the field's type: a line edit for texts (limited to the column's width), a right-aligned box
// for numbers read the Turkish way, NumericCalcEditor for calculator columns, a date box
// (dd.MM.yyyy) for dates. Check boxes are toggled in place. In read-only grids it hides the
// focus frame so the whole row reads as one selection.
// Enter in an editor stores the value at once (Qt queues it), after the editor has seen the key,
// so keys typed fast after Enter reach the next cell rather than this one.
#include <QPointer>
#include <QStyledItemDelegate>

namespace kalvo::ui {

class DatasetTableModel;

class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    GridDelegate(DatasetTableModel* model, QObject* parent);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    QWidget* openEditor() const { return m_editor.data(); } // the cell editor open now, or null

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    QWidget* makeEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    DatasetTableModel* m_model;
    mutable QPointer<QWidget> m_editor;
    bool m_passingOn = false; // Enter is being shown to the editor before the value is stored
};

} // namespace kalvo::ui
