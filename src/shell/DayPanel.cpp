/*
 * Builds the panel's tiles and chart once in the constructor and fills them each time the loader
 * emits ready(). Reads are started only through refresh(), which runs on every show, when the
 * workstation's save counter moves (checked each second), and on a one-minute timer, each time
 * only while the panel is visible. The last figures received stay in m_figures. The "…"
 * placeholders appear only before the first figures arrive, so later reads keep the old values on
 * screen until new ones come. A failed read changes only the title line.
 */
#include "shell/DayPanel.h"

#include "shell/DayFiguresLoader.h"
#include "ui/DisplayFormat.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

using namespace Qt::StringLiterals;

namespace kalvo::shell {

namespace {

// Shown in the three headline labels until the first figures arrive.
const QString kWaiting = u"…"_s;

// Quantities as the lists show them: up to three decimals, no trailing zeros.
QString quantity(double q) {
    return ui::DisplayFormat(u"#,##0.###"_s).format(q);
}

// Formats the money as the lists do and adds the currency suffix, for the headline labels only;
// the table cells use the bare money format.
QString amount(Money m) {
    return ui::DisplayFormat::money(m.toDouble()) + u" TL"_s;
}

QTableWidgetItem* cell(const QString& text, bool number) {
    auto* item = new QTableWidgetItem(text);
    // ItemIsEditable is left out, so cells can be selected but never edited, on top of the tables'
    // NoEditTriggers.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setTextAlignment(number ? (Qt::AlignRight | Qt::AlignVCenter) : (Qt::AlignLeft | Qt::AlignVCenter));
    return item;
}

// Setting the row count first drops any rows left over from a longer earlier list. Columns from
// `numberFrom` on are right-aligned as numbers; for example, 1 aligns quantity and amount, and 2
// aligns only the debt.
void fill(QTableWidget* table, const QVector<QStringList>& rows, int numberFrom) {
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows[r].size(); ++c) {
            table->setItem(r, c, cell(rows[r][c], c >= numberFrom));
        }
    }
}

} // namespace

DayPanel::DayPanel(DayFiguresLoader* loader, std::function<quint64()> changes, std::function<QDate()> today,
                   std::function<void(const QString&)> openAccount, QWidget* parent)
    : QWidget(parent), m_loader(loader), m_changes(std::move(changes)), m_today(std::move(today)),
      m_openAccount(std::move(openAccount)) {
    setObjectName(u"GunOzeti"_s);
    setAttribute(Qt::WA_StyledBackground, true);
    // The rules match the frames named in tile() and the labels' "role" property, so a label that
    // loses its role also loses the styling.
    setStyleSheet(u"QFrame#Kutu { background: rgba(255,255,255,0.82); border: 1px solid #b0c0d4;"
                  u" border-radius: 8px; }"
                  u"QLabel[role=\"caption\"] { color: #405570; font-weight: bold; }"
                  u"QLabel[role=\"headline\"] { color: #173f6e; font-size: 15pt; }"
                  u"QTableWidget { background: transparent; border: none; }"_s);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(16, 12, 16, 36); // the maker's line keeps the bottom
    grid->setSpacing(12);
    m_title = new QLabel(this);
    m_title->setProperty("role", u"caption"_s);
    grid->addWidget(m_title, 0, 0, 1, 3);

    // tile() fills the label and table members through its out-parameters before addWidget runs.
    // The code below, the connect on the debtor table and the debtor label's text, depends on
    // those members already being set.
    grid->addWidget(
        tile(u"Bugünkü Satışlar"_s, m_salesLabel, &m_salesTable, {u"Ürün"_s, u"Miktar"_s, u"Tutar"_s}), 1, 0);
    grid->addWidget(tile(u"Bugünkü Tahsilatlar"_s, m_collectionsLabel, nullptr, {}), 2, 0);
    // Spans rows 1–2, as the debtor tile does, so these two tiles are as tall as the sales and
    // collections tiles together.
    grid->addWidget(tile(u"Açık Litre Borcu (bugünkü fiyatla)"_s, m_openLabel, &m_openTable,
                         {u"Ürün"_s, u"Açık Miktar"_s, u"Değeri"_s}),
                    1, 1, 2, 1);
    grid->addWidget(tile(u"En Çok Borçlu On Cari"_s, m_debtorLabel, &m_debtorTable,
                         {u"Cari Kod"_s, u"Ünvan"_s, u"Borcu"_s}),
                    1, 2, 2, 1);
    // The debtor tile's headline is used as a hint. Clearing its role drops the large headline
    // style, and showWaiting() and showFigures() never overwrite it.
    m_debtorLabel->setText(u"Kartını açmak için çift tıklayınız."_s);
    m_debtorLabel->setProperty("role", QString());
    // The account code is read from column 0 of the clicked row. Nothing happens when the cell is
    // empty or no callback was given.
    connect(m_debtorTable, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (const QTableWidgetItem* item = m_debtorTable->item(row, 0); item && m_openAccount) {
            m_openAccount(item->text());
        }
    });

    auto* chart = new QChart();
    chart->setTitle(u"Son 30 Gün Satışlar"_s);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setBackgroundRoundness(8);
    chart->setBackgroundBrush(QColor(255, 255, 255, 210));
    m_chart = new QChartView(chart, this);
    m_chart->setObjectName(u"SatisGrafigi"_s);
    m_chart->setRenderHint(QPainter::Antialiasing);
    m_chart->setMinimumHeight(220);
    grid->addWidget(m_chart, 3, 0, 1, 3);
    grid->setRowStretch(1, 1);
    // The chart row gets twice the stretch of the first tile row; row 2 has none, so the spanning
    // tiles take their extra height from row 1.
    grid->setRowStretch(3, 2);
    for (int c = 0; c < 3; ++c) {
        grid->setColumnStretch(c, 1);
    }

    connect(m_loader, &DayFiguresLoader::ready, this, [this](const home::DayFigures& f) { showFigures(f); });
    // Only the title changes, so the labels and tables keep whatever they showed before: either
    // older figures or "…".
    connect(m_loader, &DayFiguresLoader::failed, this,
            [this](const QString& message) { m_title->setText(u"Gün özeti okunamadı: %1"_s.arg(message)); });
    // This workstation's saves are seen at once; the others' within a minute.
    m_watch = new QTimer(this);
    m_watch->setInterval(1000);
    connect(m_watch, &QTimer::timeout, this, [this] {
        // refresh() stores the counter it saw, so a given number of saves causes exactly one read.
        // A hidden panel does not read, and it catches up through showEvent().
        if (m_changes && m_changes() != m_seenChanges && isVisible()) {
            refresh();
        }
    });
    m_watch->start();
    m_minute = new QTimer(this);
    // The minute timer rereads even when the counter has not moved, which brings in saves made on
    // other workstations.
    m_minute->setInterval(60 * 1000);
    connect(m_minute, &QTimer::timeout, this, [this] {
        if (isVisible()) {
            refresh();
        }
    });
    m_minute->start();
    // Fills the title and headlines so the panel is not blank before its first show.
    showWaiting();
}

// `headline` is always assigned; `*table` is assigned only when `table` is not null. Without a
// table, the stretch keeps the caption and headline at the top of the frame.
QWidget* DayPanel::tile(const QString& caption, QLabel*& headline, QTableWidget** table,
                        const QStringList& columns) {
    auto* box = new QFrame(this);
    box->setObjectName(u"Kutu"_s);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(10, 8, 10, 8);
    auto* title = new QLabel(caption, box);
    title->setProperty("role", u"caption"_s);
    layout->addWidget(title);
    headline = new QLabel(box);
    headline->setProperty("role", u"headline"_s);
    headline->setWordWrap(true);
    layout->addWidget(headline);
    if (table) {
        auto* t = new QTableWidget(0, int(columns.size()), box);
        t->setHorizontalHeaderLabels(columns);
        t->verticalHeader()->hide();
        t->setSelectionBehavior(QAbstractItemView::SelectRows);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->setShowGrid(false);
        t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        t->horizontalHeader()->setStretchLastSection(true);
        // Rows are one text line high plus 6 pixels, which keeps the ten-row debtor list compact.
        t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 6);
        layout->addWidget(t, 1);
        *table = t;
    } else {
        layout->addStretch(1);
    }
    return box;
}

// The counter is recorded before the request, so the watch timer does not request again for the
// same saves while this read is still running.
void DayPanel::refresh() {
    if (m_changes) {
        m_seenChanges = m_changes();
    }
    if (!m_figures) {
        showWaiting();
    }
    // Falls back to the system date when no day callback was given. The loader folds this request
    // in if a read is already under way.
    m_loader->request(m_today ? m_today() : QDate::currentDate());
}

// Every show, not only the first, starts a read.
void DayPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // After the window is on the screen: the statements never hold up its first paint.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void DayPanel::showWaiting() {
    m_title->setText(u"Bugün"_s);
    // The tables, the chart and the debtor hint are not touched here.
    for (QLabel* l : {m_salesLabel, m_collectionsLabel, m_openLabel}) {
        l->setText(kWaiting);
    }
}

void DayPanel::showFigures(const home::DayFigures& f) {
    // Storing the figures before filling the widgets means that later refreshes no longer show
    // "…".
    m_figures = f;
    m_title->setText(
        u"Bugün, %1"_s.arg(ui::DisplayFormat::locale().toString(f.today, u"d MMMM yyyy dddd"_s)));
    m_salesLabel->setText(u"%1 fiş, %2"_s.arg(f.saleSlips).arg(amount(f.salesTotal)));
    QVector<QStringList> rows;
    for (const home::ItemQuantity& i : f.salesByItem) {
        // An item with an empty name is listed by its code.
        rows.push_back({i.name.isEmpty() ? i.code : i.name, quantity(i.quantity),
                        ui::DisplayFormat::money(i.amount.toDouble())});
    }
    fill(m_salesTable, rows, 1);
    m_collectionsLabel->setText(u"%1 tahsilat, %2"_s.arg(f.collections).arg(amount(f.collectionsTotal)));
    m_openLabel->setText(amount(f.openTotal));
    rows.clear();
    for (const home::ItemQuantity& i : f.openByItem) {
        rows.push_back({i.name.isEmpty() ? i.code : i.name, quantity(i.quantity),
                        ui::DisplayFormat::money(i.amount.toDouble())});
    }
    fill(m_openTable, rows, 1);
    rows.clear();
    for (const home::Debtor& d : f.topDebtors) {
        rows.push_back({d.code, d.title, ui::DisplayFormat::money(d.value.toDouble())});
    }
    // Only the debt column is right-aligned here; the code and title columns are text.
    fill(m_debtorTable, rows, 2);
    showChart(f);
    // Emitted only after every label, table and the chart have been filled.
    Q_EMIT updated();
}

void DayPanel::showChart(const home::DayFigures& f) {
    QChart* chart = m_chart->chart();
    // removeAllSeries() also deletes the series. Axes that are removed return to the caller and
    // are deleted here, so repeated refreshes neither pile up axes nor leak them.
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
    auto* litres = new QBarSet(u"Litre"_s);
    litres->setColor(QColor(0x2f, 0x6f, 0xb3));
    auto* money = new QLineSeries();
    money->setName(u"Tutar (TL)"_s);
    money->setColor(QColor(0xf0, 0x8a, 0x1c));
    QStringList days;
    double maxLitres = 0, maxMoney = 0;
    for (int i = 0; i < f.lastDays.size(); ++i) {
        const home::DaySales& d = f.lastDays[i];
        *litres << d.quantity;
        money->append(i, d.amount.toDouble());
        days << d.day.toString(u"dd.MM"_s);
        maxLitres = std::max(maxLitres, d.quantity);
        maxMoney = std::max(maxMoney, d.amount.toDouble());
    }
    auto* bars = new QBarSeries();
    bars->append(litres);
    chart->addSeries(bars);
    chart->addSeries(money);
    auto* dayAxis = new QBarCategoryAxis();
    dayAxis->append(days);
    dayAxis->setLabelsAngle(-90);
    QFont small = dayAxis->labelsFont();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    dayAxis->setLabelsFont(small);
    chart->addAxis(dayAxis, Qt::AlignBottom);
    bars->attachAxis(dayAxis);
    auto* lineX = new QValueAxis();
    // The line uses a hidden value axis from -0.5 to n-0.5, so point i sits over the centre of
    // category i. For 30 days the range is -0.5 to 29.5, and point 0 lands on the first bar.
    lineX->setRange(-0.5, f.lastDays.size() - 0.5);
    lineX->setVisible(false);
    chart->addAxis(lineX, Qt::AlignTop);
    money->attachAxis(lineX);
    auto* litreAxis = new QValueAxis();
    litreAxis->setTitleText(u"Litre"_s);
    // 10% headroom above the largest bar; for example, a maximum of 500 litres gives an axis up to
    // 550. A range of 0–1 is used when every value is zero, so the axis is never empty.
    litreAxis->setRange(0, maxLitres > 0 ? maxLitres * 1.1 : 1);
    litreAxis->setLabelFormat(u"%.0f"_s);
    chart->addAxis(litreAxis, Qt::AlignLeft);
    bars->attachAxis(litreAxis);
    auto* moneyAxis = new QValueAxis();
    moneyAxis->setTitleText(u"TL"_s);
    moneyAxis->setRange(0, maxMoney > 0 ? maxMoney * 1.1 : 1);
    moneyAxis->setLabelFormat(u"%.0f"_s);
    chart->addAxis(moneyAxis, Qt::AlignRight);
    money->attachAxis(moneyAxis);
}

} // namespace kalvo::shell
