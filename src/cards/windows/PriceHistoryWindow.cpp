/*
 * Shows one stock item's price rows in a read-only grid and plots their sale price (Fiyat1)
 * against the day on a line chart. showPrices fills the dataset through
 * StockCard::openPriceHistory. The dataset's opened, closed and reset signals run refreshChart,
 * which rebuilds the points, one text label per point, and both axis ranges. placeValueLabels then
 * sets each label above its point, and it runs again whenever the plot area changes, so the labels
 * follow resizes. Labels and points are paired by index, so both must come from the same sorted
 * list.
 */
#include "cards/windows/PriceHistoryWindow.h"

#include "app/Session.h"
#include "cards/StockCard.h"
#include "db/Dataset.h"
#include "ui/DataGrid.h"
#include "ui/DisplayFormat.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace kalvo::cards {

PriceHistoryWindow::PriceHistoryWindow(Session& session, QWidget* parent)
    : QWidget(parent), m_session(session),
      m_prices(new db::Dataset(session.connection(), u"ADOQuery1"_s, this)) {
    setObjectName(u"StkFiyat1"_s);
    setWindowFlag(Qt::Window);
    setWindowTitle(u"Stok Fiyatları"_s);
    m_prices->setReadOnly(true);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    m_grid = new ui::DataGrid(session.prompter(), session.dateForm(), this);
    m_grid->setObjectName(u"cxGrid1"_s);
    m_grid->setColumns({
        {.field = u"StokKod"_s, .caption = u"Kod"_s, .widthShare = 3},
        {.field = u"Tarih"_s, .caption = u"Tarih"_s, .format = u"date"_s, .widthShare = 3},
        {.field = u"Fiyat1"_s, .caption = u"Satış"_s, .format = u"#,##0.00"_s, .widthShare = 2},
        {.field = u"Fiyat2"_s, .caption = u"Alış"_s, .format = u"#,##0.00"_s, .widthShare = 2},
    });
    m_grid->setEmptyText(u"<Ulk Yazılım>"_s);
    m_grid->setDataset(m_prices);
    m_grid->setFixedWidth(340);
    layout->addWidget(m_grid);

    m_series = new QLineSeries();
    m_series->setName(u"Fiyat"_s);
    m_series->setColor(Qt::red);
    QPen pen(Qt::red);
    pen.setWidthF(2);
    m_series->setPen(pen);
    m_series->setPointsVisible(false);
    // The series' own marks cannot be given two decimals: the window draws them (placeValueLabels).
    m_series->setPointLabelsVisible(false);

    m_chart = new QChart();
    m_chart->setTitle(u"Fiyat Grafiği"_s);
    m_chart->setLocale(ui::DisplayFormat::locale());
    m_chart->setLocalizeNumbers(true);
    m_chart->addSeries(m_series);
    m_chart->legend()->setAlignment(Qt::AlignBottom);

    m_dates = new QDateTimeAxis();
    m_dates->setFormat(u"dd.MM.yyyy"_s);
    m_values = new QValueAxis();
    m_values->setLabelFormat(u"%.2f"_s);
    m_chart->addAxis(m_dates, Qt::AlignBottom);
    m_chart->addAxis(m_values, Qt::AlignLeft);
    m_series->attachAxis(m_dates);
    m_series->attachAxis(m_values);

    m_view = new QChartView(m_chart, this);
    m_view->setObjectName(u"DBChart1"_s);
    m_view->setRenderHint(QPainter::Antialiasing);
    layout->addWidget(m_view, 1);

    // These three signals cover reading a new code's prices, closing the list and resetting it.
    // Each of them rebuilds the whole chart.
    for (auto signal : {&db::Dataset::opened, &db::Dataset::closed, &db::Dataset::reset}) {
        connect(m_prices, signal, this, &PriceHistoryWindow::refreshChart);
    }
    connect(m_chart, &QChart::plotAreaChanged, this, &PriceHistoryWindow::placeValueLabels);
    // At this point the dataset is not open, so the chart starts with no points, a span around
    // today and a 0 to 1 value axis.
    refreshChart();
    resize(900, 420);
    session.addWindow(this);
}

void PriceHistoryWindow::showPrices(const QString& code) {
    StockCard::openPriceHistory(*m_prices, code);
    show();
    raise();
    activateWindow();
}

void PriceHistoryWindow::refreshChart() {
    QList<QPointF> points;
    if (m_prices->isOpen()) {
        for (int r = 0; r < m_prices->rowCount(); ++r) {
            // A price stands at the start of its day, where the axis puts that day's label.
            const QDate day = m_prices->value(r, u"Tarih"_s).toDateTime().date();
            // Rows without a valid date are left out of both the line and the labels.
            if (day.isValid()) {
                points.append(QPointF(static_cast<qreal>(QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch()),
                                      m_prices->value(r, u"Fiyat1"_s).toDouble()));
            }
        }
    }
    // Sorted by day so the line runs left to right and label i matches series point i, which
    // placeValueLabels relies on.
    std::sort(points.begin(), points.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    m_series->replace(points);

    // The value marks, as the grid shows the prices.
    qDeleteAll(m_labels);
    // The old labels are deleted by hand because they are items of the chart; clearing the list
    // alone would leave them drawn.
    m_labels.clear();
    for (const QPointF& p : points) {
        auto* label = new QGraphicsSimpleTextItem(ui::DisplayFormat::money(p.y()), m_chart);
        label->setBrush(Qt::darkRed);
        label->setZValue(10);
        m_labels.append(label);
    }

    constexpr qint64 day = 24LL * 60 * 60 * 1000;
    // With no points, from and to stay at today's midnight. setDayTicks then spans the day before
    // to the day after, with three ticks, and the 0 to 1 value range is rounded by
    // applyNiceNumbers.
    QDateTime from = QDateTime(m_session.clock().today(), QTime(0, 0));
    QDateTime to = from;
    double low = 0;
    double high = 1;
    if (points.size() == 1) {
        // One price in the middle: the days before and after on the sides, and the price on the
        // middle tick of five, a round step apart.
        const QDateTime only = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(points.first().x()));
        const double y = points.first().y();
        // Step is a round 1, 2, 5 or 10 times a power of ten near a tenth of the price. For 11.40:
        // rough 1.14, magnitude 1, f 1.14, so step 1 and range 9.40..13.40. For 250: rough 25, f
        // 2.5, so step 20 and range 210..290. A zero price keeps step 1 (range -2..2).
        const double rough = std::abs(y) * 0.1;
        double step = 1;
        if (rough > 0) {
            const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
            const double f = rough / magnitude;
            step = (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * magnitude;
        }
        // One day either side with three ticks puts the price's own day on the middle tick.
        m_dates->setRange(only.addMSecs(-day), only.addMSecs(day));
        m_dates->setTickCount(3);
        m_values->setRange(y - 2 * step, y + 2 * step);
        m_values->setTickCount(5);
        placeValueLabels();
        return;
    }
    if (!points.isEmpty()) {
        from = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(points.first().x()));
        to = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(points.last().x()));
        const auto [lo, hi] = std::minmax_element(
            points.begin(), points.end(), [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
        // Margin is the largest of 15% of the spread, 5% of the highest price, and 1. For prices
        // 10 and 12: 0.3, 0.6 and 1, so the margin is 1 and the range is 9..13 before nice
        // numbers. The low end is never put below zero.
        const double margin = std::max((hi->y() - lo->y()) * 0.15, std::max(std::abs(hi->y()) * 0.05, 1.0));
        low = std::max(0.0, lo->y() - margin);
        high = hi->y() + margin;
    }
    setDayTicks(from.date(), to.date());
    m_values->setRange(low, high);
    m_values->applyNiceNumbers();
    placeValueLabels();
}

void PriceHistoryWindow::setDayTicks(const QDate& first, const QDate& last) {
    // A day either side keeps the first and last value marks inside the plot. The ticks fall on
    // midnights, a whole number of days apart, so every label stands under its own date's
    // points: the span is widened by days until at most seven ticks divide it evenly.
    const QDate from = first.addDays(-1);
    QDate to = last.addDays(1);
    int steps = 0;
    while (steps == 0) {
        const qint64 days = from.daysTo(to);
        for (qint64 s = std::min<qint64>(days, 6); s >= 1 && steps == 0; --s) {
            // A single step is accepted only for a one-day span, so a long span never ends up with
            // just its two end ticks.
            if (days % s == 0 && (s > 1 || days == 1)) {
                steps = int(s);
            }
        }
        if (steps == 0) {
            to = to.addDays(1);
        }
    }
    m_dates->setRange(QDateTime(from, QTime(0, 0)), QDateTime(to, QTime(0, 0)));
    m_dates->setTickCount(steps + 1);
}

void PriceHistoryWindow::placeValueLabels() {
    // Labels and points are paired by index. The loop stops at the shorter of the two lists.
    const QList<QPointF> points = m_series->points();
    for (int i = 0; i < m_labels.size() && i < points.size(); ++i) {
        QGraphicsSimpleTextItem* label = m_labels[i];
        const QPointF at = m_chart->mapToPosition(points[i], m_series);
        const QRectF box = label->boundingRect();
        // Each label is centred over its point and sits 4 pixels above it.
        label->setPos(at.x() - box.width() / 2, at.y() - box.height() - 4);
    }
}

// The texts come back in point order, that is, sorted by day.
QStringList PriceHistoryWindow::valueLabels() const {
    QStringList texts;
    for (const QGraphicsSimpleTextItem* label : m_labels) {
        texts << label->text();
    }
    return texts;
}

} // namespace kalvo::cards
