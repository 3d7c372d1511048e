#pragma once
// The stock finder "Stok Seç" (StokBul1): a modal picker of one stock item. Enter in the code
// box searches by code and empties the name box, Enter in the name box the other way round;
// other keys only edit. Enter in the list or "Seç" picks the current row, Esc closes; either
// way the caller reads the current row of the result list (qStkBul). The result list and the
// box texts stay between uses. The slips' line grids use it through the session's StockFinder.
#include "app/Finders.h"

#include <QDialog>

class QLineEdit;

namespace kalvo {
class Session;
namespace db {
class Dataset;
}
} // namespace kalvo

namespace kalvo::ui {
class DataGrid;
}

namespace kalvo::cards {

class StockFinderWindow : public QDialog, public StockFinder {
    Q_OBJECT
public:
    explicit StockFinderWindow(Session& session, QWidget* parent = nullptr);
    ~StockFinderWindow() override;

    // StockFinder
    StockChoice lookupByCode(const QString& text) override;
    StockChoice lookupByName(const QString& text) override;
    StockChoice choice() const override;

    db::Dataset& results() const { return *m_results; } // qStkBul
    QLineEdit* codeBox() const { return m_codeBox; }
    QLineEdit* nameBox() const { return m_nameBox; }
    ui::DataGrid* grid() const { return m_grid; }

public Q_SLOTS:
    void choose(); // "Seç"

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Box { Code, Name };
    void search(Box box);
    StockChoice lookup(Box box, const QString& text);

    Session& m_session;
    db::Dataset* m_results;
    QLineEdit* m_codeBox;
    QLineEdit* m_nameBox;
    ui::DataGrid* m_grid;
};

} // namespace kalvo::cards
