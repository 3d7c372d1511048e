#pragma once
// The day at a glance on the main window's panel: today's sales (litres per item, the slips'
// money and count) and collections, the open litre debt per item at today's prices with the ten
// accounts owing most (a double-click opens the account's card), and the last 30 days' sales
// as a chart. Read after the window shows, after every save made on this workstation and every
// minute for the others'; until figures arrive (and while a slow server keeps them) the fields
// show "…".
#include "home/DayFigures.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QTableWidget;
class QTimer;

class QChartView;

namespace kalvo::shell {

class DayFiguresLoader;

class DayPanel : public QWidget {
    Q_OBJECT
public:
    // `loader` reads the figures; `changes` tells how many writes this workstation committed
    // so far (a change of it brings a new read); `today` gives the day shown; `openAccount`
    // shows an account's card.
    DayPanel(DayFiguresLoader* loader, std::function<quint64()> changes, std::function<QDate()> today,
             std::function<void(const QString& code)> openAccount, QWidget* parent = nullptr);

    // Reads the figures again (the panel also does so by itself).
    void refresh();

    const std::optional<home::DayFigures>& figures() const { return m_figures; }
    QTableWidget* salesTable() const { return m_salesTable; }
    QTableWidget* openTable() const { return m_openTable; }
    QTableWidget* debtorTable() const { return m_debtorTable; }
    QLabel* salesLabel() const { return m_salesLabel; }
    QLabel* collectionsLabel() const { return m_collectionsLabel; }
    QLabel* openLabel() const { return m_openLabel; }
    QChartView* chartView() const { return m_chart; }

Q_SIGNALS:
    void updated(); // new figures are shown

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* tile(const QString& caption, QLabel*& headline, QTableWidget** table,
                  const QStringList& columns);
    void showFigures(const home::DayFigures& f);
    void showWaiting();
    void showChart(const home::DayFigures& f);

    DayFiguresLoader* m_loader;
    std::function<quint64()> m_changes;
    std::function<QDate()> m_today;
    std::function<void(const QString&)> m_openAccount;
    quint64 m_seenChanges = 0;
    std::optional<home::DayFigures> m_figures;
    QLabel* m_title = nullptr;
    QLabel* m_salesLabel = nullptr;
    QLabel* m_collectionsLabel = nullptr;
    QLabel* m_openLabel = nullptr;
    QLabel* m_debtorLabel = nullptr;
    QTableWidget* m_salesTable = nullptr;
    QTableWidget* m_openTable = nullptr;
    QTableWidget* m_debtorTable = nullptr;
    QChartView* m_chart = nullptr;
    QTimer* m_watch = nullptr;
    QTimer* m_minute = nullptr;
};

} // namespace kalvo::shell
