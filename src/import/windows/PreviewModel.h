#pragma once
// The import preview's rows for a grid: the file's row number, its status, the reason (or the
// fields that change), then the cells of the fields the file provides. Rows are handed to the view a page at
// a time (canFetchMore / fetchMore), so a file of many rows costs no widget per row; the refused cell is
// drawn red and the status coloured.
#include "import/ImportPlan.h"

#include <QAbstractTableModel>

namespace kalvo::import {

class PreviewModel : public QAbstractTableModel {
public:
    static constexpr int kPage = 500;

    explicit PreviewModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    // The plan and the table it was made from; both must outlive the model's use of them.
    void show(const TableData* table, const ImportPlan* plan);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    const TableData* m_table = nullptr;
    const ImportPlan* m_plan = nullptr;
    int m_shown = 0;
    QVector<int> m_fields; // the kind's fields shown, by index
};

} // namespace kalvo::import
