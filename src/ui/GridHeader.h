#pragma once
// GridHeader: a DataGrid's column header. Under the captions it can show the filter row: one
// line edit per column with the hint "Aradığınızı bu alandan bulabilirsiniz", kept at its
// column's position and width as columns are resized, moved, hidden and scrolled. It only
// holds the boxes; the grid decides what their text does (filterEdited tells it they changed).
#include <QHeaderView>
#include <QVector>

class QLineEdit;

namespace kalvo::ui {

class GridHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit GridHeader(QWidget* parent = nullptr);

    void setFilterRowVisible(bool visible);
    bool isFilterRowVisible() const { return m_filterVisible; }
    QLineEdit* editor(int logicalIndex) const;
    QString filterText(int logicalIndex) const;
    void clearFilters(); // without filterEdited
    void adjustEditors();

    QSize sizeHint() const override;

Q_SIGNALS:
    void filterEdited();

protected:
    void updateGeometries() override;

private:
    void syncEditorCount();
    int editorHeight() const;

    QVector<QLineEdit*> m_editors;
    bool m_filterVisible = false;
};

} // namespace kalvo::ui
