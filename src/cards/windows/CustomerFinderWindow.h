#pragma once
// The customer finder "Cari Bul" (CariBul1): a modal picker of one account. Typing in the code
// box (narrow) or the title box (wide) searches at once, in the search mode the caller set
// ("TL": money accounts, "Litre": litre and corporate accounts, empty: no search), ordered by
// title. Enter anywhere picks the current row, Esc closes; either way the caller reads the
// current row of the result list (ADOQuery1). The first "Kapat" changes the caption to
// "Cari Bul - ESC" for good. The result list and the box texts stay between uses, but a list
// found in another mode is searched again in the caller's mode first: a money entry's picker
// never offers the litre accounts a slip looked up last.
// Other windows use it through the session's CustomerFinder.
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

class CustomerFinderWindow : public QDialog, public CustomerFinder {
    Q_OBJECT
public:
    explicit CustomerFinderWindow(Session& session, QWidget* parent = nullptr);
    ~CustomerFinderWindow() override;

    // CustomerFinder
    AccountChoice lookupByCode(const QString& mode, const QString& text) override;
    AccountChoice lookupByTitle(const QString& mode, const QString& text) override;
    AccountChoice pick(const QString& mode) override;
    AccountChoice choice() const override;
    void setMode(const QString& mode) override { m_mode = mode; }
    QString mode() const override { return m_mode; }

    db::Dataset& results() const { return *m_results; } // ADOQuery1
    QLineEdit* codeBox() const { return m_codeBox; }
    QLineEdit* titleBox() const { return m_titleBox; }
    ui::DataGrid* grid() const { return m_grid; }

public Q_SLOTS:
    void choose();      // "Seç"
    void showCard();    // "Cari Kart"
    void closeFinder(); // "Kapat"

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Box { Code, Title };
    AccountChoice lookup(Box box, const QString& mode, const QString& text);
    void search(Box box, const QString& text);
    int showModal();

    Session& m_session;
    db::Dataset* m_results;
    QString m_mode;
    QString m_listMode; // the mode the result list was found in
    Box m_lastBox = Box::Title;
    QLineEdit* m_codeBox;
    QLineEdit* m_titleBox;
    ui::DataGrid* m_grid;
};

} // namespace kalvo::cards
