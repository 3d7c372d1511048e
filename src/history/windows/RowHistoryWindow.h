#pragma once
// "Değişiklik Geçmişi" of one row of the books (a slip, a ledger entry, an account, a stock
// item), from the context menus of the slip list, the ledger list and the two cards: its
// records newest first, each with the time, the user and workstation and the action, and below
// it every field it changed, old → new. Read-only.
#include <QDialog>

class QLabel;
class QTreeWidget;

namespace kalvo {
class Session;
}

namespace kalvo::history {

class RowHistoryWindow : public QDialog {
    Q_OBJECT
public:
    explicit RowHistoryWindow(Session& session, QWidget* parent = nullptr);

    // Reads the row's history; false (the error shown) when it could not be read. `what` names
    // the row for the window's heading ("Fiş 42").
    bool load(const QString& table, qint64 key, const QString& what);
    // load() and shows the window modally.
    void showFor(const QString& table, qint64 key, const QString& what);

    QTreeWidget* tree() const { return m_tree; }
    QLabel* heading() const { return m_heading; }

private:
    Session& m_session;
    QLabel* m_heading;
    QTreeWidget* m_tree;
};

// Opens the window for the row, on parent; what the context menus call.
void showRowHistory(Session& session, QWidget* parent, const QString& table, const QVariant& key,
                    const QString& what);

} // namespace kalvo::history
