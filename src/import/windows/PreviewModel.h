#pragma once
// The import preview's rows for a grid: the file's row number, its status, the reason (or the
// fields that change), the row's key cells as the file gives them and, for a refused row, the
// refused cell's text. Rows are handed to the view a page at a time (canFetchMore / fetchMore),
// so a file of many rows costs no widget per row, and a row shows only what its plan outcome
// keeps; the refused cell is drawn red and the status coloured.
#include "import/ImportPlan.h"

#include <QAbstractTableModel>

namespace kalvo::import {

class PreviewModel : public QAbstractTableModel {
public:
    static constexpr int kPage = 500;

    explicit PreviewModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    // The plan shown; it must outlive the model's use of it.
    void show(const ImportPlan* plan);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    const ImportPlan* m_plan = nullptr;
    int m_shown = 0;
    QVector<int> m_fields; // the kind's fields shown (shownFields()), by index
};

} // namespace kalvo::import
