#pragma once
// "Kapatılan Satışlar": the sale lines a stored collection settled (SettledSales), read-only:
// the sale's slip number and date, the item, the quantity this collection settled, and the
// line's value before and after. Opened from the collection window showing a stored collection
// and from the slip list's context menu on a collection.
#include <QDialog>

namespace kalvo {
class Session;
namespace db {
class Dataset;
}
} // namespace kalvo

namespace kalvo::ui {
class DataGrid;
}

namespace kalvo::collect {

class SettledSalesWindow : public QDialog {
    Q_OBJECT
public:
    explicit SettledSalesWindow(Session& session, QWidget* parent = nullptr);

    ui::DataGrid* grid() const { return m_grid; }
    db::Dataset& rows() const { return *m_rows; }

    // Reads the lines collection `id` settled; false (the error shown) when they could not be read.
    bool load(int collectionId);
    // load() and shows the window modally.
    void showFor(int collectionId);

private:
    Session& m_session;
    db::Dataset* m_rows;
    ui::DataGrid* m_grid;
};

} // namespace kalvo::collect
