#pragma once
// The price history "Stok Fiyatları": the recorded prices of one stock item (TBLFiyat) in a
// grid on the left and as a red line chart "Fiyat Grafiği" on the right (sale price over the
// day). Opened only from the stock card's button beside the sale price, which calls showPrices.
// Every point carries its value as the grid shows it ("11,40"); a single price stands in the
// middle of the chart, its day and value on the middle ticks.
#include <QVector>
#include <QWidget>

class QGraphicsSimpleTextItem;
class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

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

class PriceHistoryWindow : public QWidget {
    Q_OBJECT
public:
    explicit PriceHistoryWindow(Session& session, QWidget* parent = nullptr);

    // Reads the prices of one stock code and shows the window.
    void showPrices(const QString& code);

    db::Dataset& prices() const { return *m_prices; } // ADOQuery1
    ui::DataGrid* grid() const { return m_grid; }
    QChart* chart() const { return m_chart; }
    QLineSeries* series() const { return m_series; }
    QStringList valueLabels() const; // the value marks, point by point

private:
    void refreshChart();
    void placeValueLabels();
    void setDayTicks(const QDate& first, const QDate& last);

    Session& m_session;
    db::Dataset* m_prices;
    ui::DataGrid* m_grid;
    QChartView* m_view;
    QChart* m_chart;
    QLineSeries* m_series;
    QDateTimeAxis* m_dates;
    QValueAxis* m_values;
    QVector<QGraphicsSimpleTextItem*> m_labels;
};

} // namespace kalvo::cards
