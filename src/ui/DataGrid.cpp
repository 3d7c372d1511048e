/*
 * A table view over a db::Dataset, built from DatasetTableModel, a GridHeader that also holds the
 * filter editors, a RowIndicator and a GridFooter of column sums. The grid and the dataset follow
 * each other: afterScroll moves the current cell, and a row picked in the grid moves the dataset.
 * Cell editors put the row into edit, and Enter walks the editable cells, posting the row at the
 * end. Text typed in the filter row is applied after a pause. It becomes an SQL condition when
 * every filtered column can be expressed there, and a row filter over the shown text otherwise.
 * Dataset errors go to the Prompter.
 */
#include "ui/DataGrid.h"

#include "app/DateForm.h"
#include "base/Error.h"
#include "base/Prompter.h"
#include "db/Dataset.h"
#include "db/SearchIndex.h"
#include "db/TurkishText.h"
#include "ui/DatasetTableModel.h"
#include "ui/GridDelegate.h"
#include "ui/GridFooter.h"
#include "ui/GridHeader.h"
#include "ui/RowIndicator.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace kalvo::ui {

namespace {

// The filter runs only after typing in the filter row pauses this long, so a word typed quickly
// causes one requery.
constexpr int kFilterPauseMs = 250;
// Column sizing measures at most this many rows, so it never reads past the first page of a paged
// dataset.
constexpr int kFirstPage = db::Dataset::kPageSize;
// The widest a measured column grows, unless its caption needs more.
constexpr int kMaxAutoWidth = 320;

// Sets the wait cursor for a scope, and the destructor restores it even when the call inside
// throws.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// "%text%" with the pattern's own marks escaped, for LIKE … ESCAPE '\'.
QString containsPattern(const QString& text) {
    // Each %, _ and backslash is escaped with a backslash and the whole text is wrapped in %, so
    // "5%" becomes "%5\%%".
    QString p = u"%"_s;
    for (QChar c : text) {
        if (c == u'%' || c == u'_' || c == u'\\') {
            p += u'\\';
        }
        p += c;
    }
    return p + u'%';
}

// The stored amounts shown as the typed text ("1.234,56", "1234,5", "-12", "12,50 TL" in a
// currency column: an amount as the list writes it, thousands grouped or not, at most two
// decimals), as a range of the stored values; none when the text is no such amount (it is then
// looked for within the shown texts). Shown amounts are rounded half away from zero to cents,
// and stored ones have at most four decimals, so the range ends halfway between ten-thousandths.
std::optional<std::pair<double, double>> amountBand(const QString& typed, bool currency) {
    QString text = typed.trimmed();
    // The needle arrives lowercased from applyFilter, so the suffix is compared in lowercase too.
    const QString suffix = tr::lower(DisplayFormat::currencySuffix()).trimmed();
    if (currency && !suffix.isEmpty() && text.endsWith(suffix)) {
        text.chop(suffix.size());
        text = text.trimmed();
    }
    // This accepts an optional minus, then either digits grouped by dots in threes or up to 15
    // plain digits, then an optional comma followed by up to two decimals.
    static const QRegularExpression amount(uR"(^(-?)(\d{1,3}(?:\.\d{3})+|\d{1,15})(?:,(\d{0,2}))?$)"_s);
    const auto m = amount.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const qint64 whole = m.captured(2).remove(u'.').toLongLong();
    // For "1.234,5", whole is 1234 and the decimals "5" are padded to "50", giving 123450 cents.
    const qint64 cents = whole * 100 + m.captured(3).leftJustified(2, u'0').toLongLong();
    // Amounts above 10^15 cents are not looked up by value.
    if (cents > 1'000'000'000'000'000LL) {
        return std::nullopt;
    }
    const qint64 units = cents * 100; // ten-thousandths
    // Zero has its own band, from -0.00495 to 0.00495, so a shown 0,00 also finds small negative
    // amounts.
    if (cents == 0) {
        return std::pair{-49.5 / 10000, 49.5 / 10000};
    }
    // For "1234,5", units is 12345000 and the band is 1234.49495 to 1234.50495. It holds the
    // stored values 1234.4950 to 1234.5049, exactly those that round to 1234,50.
    if (m.captured(1).isEmpty()) {
        return std::pair{(static_cast<double>(units) - 50.5) / 10000,
                         (static_cast<double>(units) + 49.5) / 10000};
    }
    // The negative band mirrors the positive one, so "-1234,5" gives -1234.50495 to -1234.49495.
    return std::pair{-(static_cast<double>(units) + 49.5) / 10000,
                     -(static_cast<double>(units) - 50.5) / 10000};
}

// The shown form of a column as the database can write it; none when it cannot (the filter then
// reads the rows and compares them in memory).
std::optional<db::Dialect::ShownForm> shownForm(std::optional<db::ColumnType> type, const DisplayFormat& f,
                                                const DateForm& dates) {
    using Kind = db::Dialect::ShownForm::Kind;
    // A column of unknown type cannot be filtered in SQL.
    if (!type) {
        return std::nullopt;
    }
    switch (*type) {
    case db::ColumnType::Int:
    case db::ColumnType::Identity:
        // Integers qualify only when shown plainly or zero-padded to a width. Money qualifies only
        // when shown as currency or as a grouped number with exactly two decimals. Dates qualify
        // only with the date format, following the DateForm's order and separator.
        if (f.kind() == DisplayFormat::Kind::General) {
            return db::Dialect::ShownForm{.kind = Kind::Integer};
        }
        if (f.kind() == DisplayFormat::Kind::ZeroPadded) {
            return db::Dialect::ShownForm{.kind = Kind::ZeroPadded, .width = f.width()};
        }
        return std::nullopt;
    case db::ColumnType::Money:
        if (f.kind() == DisplayFormat::Kind::Currency ||
            (f.kind() == DisplayFormat::Kind::Number && f.isGrouped() && f.minDecimals() == 2 &&
             f.maxDecimals() == 2)) {
            return db::Dialect::ShownForm{.kind = Kind::Amount};
        }
        return std::nullopt;
    case db::ColumnType::DateTime:
        if (f.kind() == DisplayFormat::Kind::Date) {
            return db::Dialect::ShownForm{
                .kind = Kind::Date, .yearFirst = dates.yearFirst, .separator = dates.separator};
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace

// Runs a dataset call and shows any Error it throws through the Prompter, returning false. Other
// exceptions are not caught here.
template <typename F> bool DataGrid::guarded(F&& command) {
    try {
        std::forward<F>(command)();
        return true;
    } catch (const Error& e) {
        m_prompter.error(e.message());
    }
    return false;
}

DataGrid::DataGrid(Prompter& prompter, const DateForm& dates, QWidget* parent)
    : QTableView(parent), m_prompter(prompter), m_dates(dates), m_model(new DatasetTableModel(dates, this)),
      m_delegate(new GridDelegate(m_model, this)), m_header(new GridHeader(this)),
      m_indicator(new RowIndicator(this)), m_footer(nullptr), m_filterTimer(new QTimer(this)),
      m_emptyText(u"<Ulk Yazılım>"_s) {
    setHorizontalHeader(m_header);
    setVerticalHeader(m_indicator);
    setModel(m_model);
    setItemDelegate(m_delegate);
    m_footer = new GridFooter(this); // after the header it follows
    m_footer->hide();

    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setSortingEnabled(false);
    setTabKeyNavigation(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // Every row gets the same height. updateGeometries relies on this to count the rows that fit
    // by division.
    m_indicator->setDefaultSectionSize(fontMetrics().height() + 6);
    m_indicator->setMinimumSectionSize(fontMetrics().height() + 2);
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    m_header->setStretchLastSection(false);
    // The grid starts read-only because m_editable starts false.
    applyEditTriggers();

    m_filterTimer->setSingleShot(true);
    m_filterTimer->setInterval(kFilterPauseMs);
    connect(m_filterTimer, &QTimer::timeout, this, &DataGrid::applyFilter);
    // Each edit in a filter editor restarts the single-shot timer, so applyFilter runs only after
    // a pause in typing.
    connect(m_header, &GridHeader::filterEdited, m_filterTimer, qOverload<>(&QTimer::start));
    // The header's filter editors and the footer are placed by column position, so they must
    // follow horizontal scrolling.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        m_header->adjustEditors();
        m_footer->update();
    });
    connect(m_header, &QHeaderView::sectionResized, this, [this](int, int, int) {
        if (!m_sizing && !m_shares.isEmpty()) {
            // The user dragged a column: the widths as they stand are the new shares, so the
            // proportions survive the next resize of the window.
            for (int c = 0; c < m_shares.size(); ++c) {
                m_shares[c] = std::max(1, columnWidth(c));
            }
        }
    });

    connect(m_model, &QAbstractItemModel::modelReset, this, &DataGrid::datasetReset);
    // A new row only marks the sums stale; the footer repaints when it next paints.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] { m_sumsDirty = true; });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] {
        m_sumsDirty = true;
        m_footer->update();
        viewport()->update();
    });
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this] {
        const db::Dataset* ds = dataset();
        // An edit in progress shows in the sums when it is posted (the statement sums what is stored).
        if (ds && ds->state() == db::Dataset::State::Browse) {
            m_sumsDirty = true;
            m_footer->update();
        }
    });
    connect(m_model, &DatasetTableModel::stateChanged, this, [this] {
        m_sumsDirty = true;
        m_footer->update();
        m_indicator->viewport()->update();
    });
    // Errors raised inside the model, such as a rejected cell value, are reported here.
    connect(m_model, &DatasetTableModel::errorOccurred, this,
            [this](const QString& message) { m_prompter.error(message); });
    connect(m_model, &DatasetTableModel::cellEdited, this, &DataGrid::cellEdited);
}

DataGrid::~DataGrid() = default;

// ---------------------------------------------------------------------------------------------
// Binding

void DataGrid::setDataset(db::Dataset* dataset) {
    // Drops every connection from the old dataset to this grid, so a replaced dataset no longer
    // moves the grid.
    if (db::Dataset* old = m_model->dataset()) {
        disconnect(old, nullptr, this, nullptr);
    }
    // The new dataset's first rows size the columns again on its next reset.
    m_sized = false;
    m_model->setDataset(dataset);
    if (dataset) {
        connect(dataset, &db::Dataset::afterScroll, this, &DataGrid::datasetScrolled);
        // Before the dataset stores a row, the text of any open cell editor is committed, so the
        // stored row includes what is still being typed.
        connect(dataset, &db::Dataset::updatingRecord, this, &DataGrid::takeOpenEditor);
    }
}

db::Dataset* DataGrid::dataset() const {
    return m_model->dataset();
}

void DataGrid::setColumns(const QVector<GridColumn>& columns) {
    m_sized = false;
    m_widest.clear();
    m_model->setColumns(columns);
    // Once any column has a share, every column is share-sized, and a column without one gets a
    // share of 1.
    const bool shared =
        std::any_of(columns.begin(), columns.end(), [](const GridColumn& c) { return c.widthShare > 0; });
    m_shares.clear();
    if (shared) {
        for (const GridColumn& c : columns) {
            m_shares << std::max(1, c.widthShare);
        }
    }
    const bool floors =
        std::any_of(columns.begin(), columns.end(), [](const GridColumn& c) { return !c.widest.isEmpty(); });
    // Shares alone fill the viewport exactly, so no horizontal scroll bar is needed. Floors can
    // make the columns wider than the viewport, so they allow one.
    setHorizontalScrollBarPolicy(shared && !floors ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    layoutColumns();
}

const QVector<GridColumn>& DataGrid::columns() const {
    return m_model->columns();
}

int DataGrid::columnOf(const QString& field) const {
    return m_model->columnOf(field);
}

void DataGrid::datasetReset() {
    m_sumsDirty = true;
    m_searchText.clear();
    // Columns are measured from the first rows read, and not again on later resets.
    if (!m_sized) {
        layoutColumns();
    }
    const db::Dataset* ds = dataset();
    // The cell cursor is put back on the dataset's row after the reset.
    if (ds && ds->isOpen() && ds->currentRow() >= 0) {
        datasetScrolled(ds->currentRow());
    }
    m_footer->update();
    viewport()->update();
}

void DataGrid::datasetScrolled(int row) {
    // The row may not exist in the model yet, for example while it is being rebuilt; the move is
    // then skipped.
    if (row < 0 || row >= m_model->rowCount()) {
        return;
    }
    int column = std::max(0, currentIndex().column());
    const db::Dataset* ds = dataset();
    // A row being inserted in an editable grid starts in the first column that can be typed into,
    // and takes the focus.
    const bool newRow =
        m_editable && ds && ds->state() == db::Dataset::State::Insert && ds->currentRow() == row;
    if (newRow) {
        // A new row (from the grid, a navigator or the window) starts where it can be typed into.
        if (const int first = firstEditableColumn(row); first >= 0) {
            column = first;
        }
        if (isVisible() && !hasFocus()) {
            setFocus();
        }
    }
    // The cursor is already on the row, and also on the right column for a new row, so only the
    // row indicator needs redrawing.
    if (currentIndex().row() == row && (!newRow || currentIndex().column() == column)) {
        m_indicator->viewport()->update();
        return;
    }
    // m_following tells currentChanged that this move comes from the dataset, so it is not sent
    // back to the dataset and does not clear the search text.
    m_following = true;
    // The column is clamped in case the new columns are fewer than before.
    const QModelIndex target = m_model->index(row, std::min(column, m_model->columnCount() - 1));
    selectionModel()->setCurrentIndex(target,
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(target);
    m_following = false;
}

void DataGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // m_changingCurrent tells closeEditor that the editor is closing because the cell moved, so it
    // must not move on by itself.
    m_changingCurrent = true;
    QTableView::currentChanged(current, previous); // commits and closes an open editor
    m_changingCurrent = false;
    if (current.row() != previous.row()) {
        m_indicator->viewport()->update();
        // A row change made by the user ends an incremental search. The first current cell, whose
        // previous index is invalid, does not.
        if (previous.isValid() && !m_following) {
            m_searchText.clear();
        }
    }
    db::Dataset* ds = dataset();
    if (m_following || !ds || !ds->isOpen() || !current.isValid() || current.row() == ds->currentRow()) {
        return;
    }
    // Moving the dataset may post the pending row first. If that fails, the view is put back on
    // the dataset's row after this selection change has finished, since resetting it inside
    // currentChanged would be undone by the view.
    if (!guarded([&] { ds->setCurrentRow(current.row()); })) {
        // The pending row could not be posted: the grid stays on it, as the dataset does.
        QTimer::singleShot(0, this, [this] {
            if (const db::Dataset* d = dataset()) {
                datasetScrolled(d->currentRow());
            }
        });
    }
}

// ---------------------------------------------------------------------------------------------
// Look

void DataGrid::setEmptyText(const QString& text) {
    m_emptyText = text;
    viewport()->update();
}

bool DataGrid::isShowingEmptyText() const {
    // Empty text is drawn only when there are no rows and a text is set; setting an empty text
    // turns it off.
    return m_model->rowCount() == 0 && !m_emptyText.isEmpty();
}

void DataGrid::setRowIndicatorVisible(bool visible) {
    m_indicator->setVisible(visible);
}

void DataGrid::setGridLines(GridLines lines) {
    m_gridLines = lines;
    // Qt draws its own grid only for Both. Vertical lines are painted in paintEvent.
    setShowGrid(lines == GridLines::Both);
    viewport()->update();
}

void DataGrid::setOddRowColor(const QColor& color) {
    m_oddRowColor = color;
    // An invalid color turns alternate row colors off.
    setAlternatingRowColors(color.isValid());
    if (color.isValid()) {
        QPalette p = palette();
        p.setColor(QPalette::AlternateBase, color);
        setPalette(p);
    }
}

void DataGrid::setSelectionColor(const QColor& color) {
    m_selectionColor = color;
    if (!color.isValid()) {
        return;
    }
    QPalette p = palette();
    // Lightness above 150 gets black text, and darker colors get white. A light grey such as
    // QColor(200, 200, 200) has lightness 200 and gets black text.
    const QColor text = color.lightness() > 150 ? QColor(Qt::black) : QColor(Qt::white);
    // Both groups are set so the selection keeps its color while the grid is not focused.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Highlight, color);
        p.setColor(group, QPalette::HighlightedText, text);
    }
    setPalette(p);
}

void DataGrid::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    QPainter p(viewport());
    if (m_gridLines == GridLines::Vertical && m_model->rowCount() > 0) {
        const int rows = m_model->rowCount();
        // rowAt gives -1 when the viewport's last pixel is below the last row. The lines then stop
        // at that row's bottom instead of running through the empty area.
        const int lastRow = rowAt(viewport()->height() - 1);
        const int bottom =
            lastRow < 0 ? rowViewportPosition(rows - 1) + rowHeight(rows - 1) : viewport()->height();
        p.setPen(
            QColor(static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, nullptr, this))));
        // Columns are walked in visual order so that moved columns are handled, and hidden ones
        // are skipped. Each line is the right edge of a column.
        for (int visual = 0; visual < m_header->count(); ++visual) {
            const int logical = m_header->logicalIndex(visual);
            if (m_header->isSectionHidden(logical)) {
                continue;
            }
            const int x = columnViewportPosition(logical) + columnWidth(logical) - 1;
            p.drawLine(x, 0, x, bottom - 1);
        }
    }
    if (isShowingEmptyText()) {
        // Drawn at the top, where the first row would be.
        const QRect area = viewport()->rect().adjusted(0, 4, 0, 0);
        p.setPen(palette().color(QPalette::Disabled, QPalette::Text));
        p.drawText(area, Qt::AlignHCenter | Qt::AlignTop, m_emptyText);
    }
}

// ---------------------------------------------------------------------------------------------
// Geometry: the footer sits in a bottom margin that QTableView resets on every update.

void DataGrid::updateGeometries() {
    // QTableView sets the viewport margins to (indicator width, header height, 0, 0) each time;
    // the footer needs a bottom margin, so it is put back afterwards, and what QTableView worked
    // out from the taller viewport (the row indicator's height, the vertical scroll bar) is
    // corrected. The margin changes resize the viewport, which calls this again: those nested
    // calls have nothing to add.
    if (m_inGeometry) {
        return;
    }
    if (!m_footer) {
        QTableView::updateGeometries();
        return;
    }
    m_inGeometry = true;
    QTableView::updateGeometries();
    const QMargins m = viewportMargins();
    // A hidden footer needs no margin, so hiding it gives the viewport its full height back.
    const int footerHeight = m_footer->isVisibleTo(this) ? m_footer->sizeHint().height() : 0;
    if (m.bottom() != footerHeight) {
        setViewportMargins(m.left(), m.top(), m.right(), footerHeight);
    }
    if (footerHeight > 0) {
        const QRect vp = viewport()->geometry();
        // The footer sits just below the viewport, as wide as the area inside the frame.
        m_footer->setGeometry(frameWidth(), vp.bottom() + 1, vp.right() + 1 - frameWidth(), footerHeight);
        if (!m_indicator->isHidden()) {
            // The row indicator is cut to the viewport's height so it does not reach behind the
            // footer.
            m_indicator->setGeometry(vp.left() - m.left(), vp.top(), m.left(), vp.height());
        }
        // Rows have one height, so the rows that fit are a division.
        const int rows = m_model->rowCount();
        const int rowHeight = std::max(1, m_indicator->defaultSectionSize());
        // All rows are shown when they fit the largest viewport; otherwise as many whole rows as
        // the current viewport holds, at least one. With 100 rows of 20 pixels in a 390-pixel
        // viewport, 19 rows fit, so the range is 0 to 81 with a page step of 19.
        const int fit = std::max(1, std::min(rows, maximumViewportSize().height() >= rows * rowHeight
                                                       ? rows
                                                       : viewport()->height() / rowHeight));
        verticalScrollBar()->setRange(0, std::max(0, rows - fit));
        verticalScrollBar()->setPageStep(fit);
    }
    m_inGeometry = false;
}

void DataGrid::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    // Shared columns are re-divided on every resize, so together they keep filling the width.
    if (!m_shares.isEmpty()) {
        distributeShares();
    }
}

void DataGrid::layoutColumns() {
    if (!m_shares.isEmpty()) {
        distributeShares();
        // Shared widths do not depend on rows, so the layout counts as done at once; measured
        // columns set m_sized themselves.
        m_sized = true;
    } else {
        sizeColumnsFromFirstPage();
    }
}

int DataGrid::floorWidth(int column) const {
    // A width text set through setWidest overrides the column's own. The floor is that text's
    // width plus 12 pixels of padding, and with no text there is no floor.
    const QString widest = m_widest.value(column, columns()[column].widest);
    return widest.isEmpty() ? 0 : fontMetrics().horizontalAdvance(widest) + 12;
}

void DataGrid::setWidest(const QString& field, const QString& widest) {
    const int column = columnOf(field);
    // An unknown field or an unchanged text does nothing.
    if (column < 0 || m_widest.value(column) == widest) {
        return;
    }
    m_widest.insert(column, widest);
    // Floors can make the columns wider than the viewport, so the scroll bar must be allowed.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layoutColumns();
}

void DataGrid::distributeShares() {
    const int available = viewport()->width();
    // A grid not yet shown has no width to divide, and its columns keep their widths.
    if (available <= 0) {
        return;
    }
    // Columns whose share would be narrower than their widest value get that width; the rest
    // share what is left, until no share falls below its floor.
    QVector<int> widths(m_shares.size(), -1);
    // Each pass fixes the columns whose share falls below their floor and divides the rest again,
    // until no share is too small. With 600 pixels, three shares of 1 and a 250-pixel floor on
    // column 0, the first pass gives 200 < 250, so column 0 is fixed at 250 and the other two get
    // 175 each.
    for (bool again = true; again;) {
        again = false;
        int total = 0, left = available;
        for (int c = 0; c < m_shares.size(); ++c) {
            if (isColumnHidden(c)) {
                continue;
            }
            if (widths[c] >= 0) {
                left -= widths[c];
            } else {
                total += m_shares[c];
            }
        }
        for (int c = 0; total > 0 && c < m_shares.size(); ++c) {
            if (!isColumnHidden(c) && widths[c] < 0 &&
                qint64(std::max(0, left)) * m_shares[c] / total < floorWidth(c)) {
                widths[c] = floorWidth(c);
                again = true;
            }
        }
    }
    int total = 0, left = available;
    for (int c = 0; c < m_shares.size(); ++c) {
        if (!isColumnHidden(c)) {
            widths[c] >= 0 ? void(left -= widths[c]) : void(total += m_shares[c]);
        }
    }
    // m_sizing keeps the sectionResized handler from taking these widths as a user's drag.
    m_sizing = true;
    int used = 0;
    int lastShared = -1;
    for (int c = 0; c < m_shares.size(); ++c) {
        if (isColumnHidden(c)) {
            continue;
        }
        int w = widths[c];
        if (w < 0) {
            w = total > 0 ? static_cast<int>(qint64(std::max(0, left)) * m_shares[c] / total) : 0;
            lastShared = c;
        }
        setColumnWidth(c, w);
        used += w;
    }
    // Integer division leaves a few pixels unused; they go to the last shared column so the
    // columns end at the viewport's edge. Two shares of 1 and 2 over 350 pixels give 116 and 233,
    // and the second column gets the remaining pixel.
    if (lastShared >= 0 && used < available) {
        setColumnWidth(lastShared, columnWidth(lastShared) + available - used);
    }
    m_sizing = false;
}

void DataGrid::sizeColumnsFromFirstPage() {
    // Never ResizeToContents: that would read every row of a paged dataset.
    const auto& cols = columns();
    const QFontMetrics fm(font());
    const QFontMetrics hfm(m_header->font());
    const int rows = std::min(m_model->rowCount(), kFirstPage);
    m_sizing = true;
    for (int c = 0; c < cols.size(); ++c) {
        // A column with a fixed width keeps it and is not measured.
        if (cols[c].width > 0) {
            setColumnWidth(c, cols[c].width);
            continue;
        }
        // A measured column starts at its caption's width plus 16 pixels, grows to its widest cell
        // text plus 12, and, when the footer shows, to the footer text.
        int w = hfm.horizontalAdvance(cols[c].caption) + 16;
        for (int r = 0; r < rows; ++r) {
            w = std::max(w, fm.horizontalAdvance(m_model->text(r, c)) + 12);
        }
        if (isFooterVisible() && rows > 0) {
            w = std::max(w, m_footer->fontMetrics().horizontalAdvance(footerText(c)) + 12);
        }
        // The cap is 320 pixels or the caption's width, whichever is larger. The floor from
        // floorWidth still wins over the cap.
        w = std::min(w, std::max(kMaxAutoWidth, hfm.horizontalAdvance(cols[c].caption) + 16));
        setColumnWidth(c, std::max(w, floorWidth(c)));
    }
    m_sizing = false;
    const db::Dataset* ds = dataset();
    // A dataset that was closed or empty when measured is measured again on its next reset, once
    // rows are there.
    m_sized = ds && ds->isOpen() && rows > 0;
}

// ---------------------------------------------------------------------------------------------
// Footer

void DataGrid::setFooterVisible(bool visible) {
    m_footer->setVisible(visible);
    m_sumsDirty = true;
    // This adds or removes the footer's bottom margin at once.
    updateGeometries();
}

bool DataGrid::isFooterVisible() const {
    return m_footer->isVisibleTo(this);
}

void DataGrid::refreshFooter() {
    m_sumsDirty = true;
    m_footer->update();
}

void DataGrid::recomputeSums() const {
    // The sums are cached in mutable members and recomputed only when marked stale, since the
    // footer asks for them while it paints.
    m_sumsDirty = false;
    const auto& cols = columns();
    m_sums.fill(0.0, cols.size());
    db::Dataset* ds = dataset();
    QVector<int> summed;
    QVector<int> fields;
    for (int c = 0; c < cols.size(); ++c) {
        if (!cols[c].summed) {
            continue;
        }
        // A provider set with setColumnSum replaces the dataset's sum. Fields are matched in
        // lowercase, and a failing provider leaves 0. A summed column with neither a provider nor
        // a field stays 0.
        if (const auto provider = m_sumProviders.value(cols[c].field.toLower())) {
            try {
                m_sums[c] = provider();
            } catch (const Error& e) {
                qWarning("%s", e.what()); // the footer shows 0 rather than failing the paint
            }
        } else if (m_model->fieldIndex(c) >= 0) {
            summed << c;
            fields << m_model->fieldIndex(c);
        }
    }
    if (!ds || !ds->isOpen() || summed.isEmpty()) {
        return;
    }
    // The dataset knows how to add up what the list shows (in the database while rows are unread).
    try {
        // The dataset returns the sums in the order of fields, so summed[i] maps each one back to
        // its column.
        const QVector<double> sums = ds->sums(fields);
        for (int i = 0; i < summed.size(); ++i) {
            m_sums[summed[i]] = sums.value(i);
        }
    } catch (const Error& e) {
        // Asked while painting the footer: report after the paint.
        m_sumsDirty = true;
        // The error box is shown from the event loop rather than during the paint. const_cast is
        // needed only to give the timer a context object.
        QTimer::singleShot(0, const_cast<DataGrid*>(this),
                           [this, message = e.message()] { m_prompter.error(message); });
    }
}

void DataGrid::setColumnSum(const QString& field, std::function<double()> sum) {
    if (sum) {
        // Passing an empty function removes the provider and brings back the dataset's own sum.
        m_sumProviders.insert(field.toLower(), std::move(sum));
    } else {
        m_sumProviders.remove(field.toLower());
    }
    refreshFooter();
}

double DataGrid::columnSum(int column) const {
    // The sums are also recomputed when the number of columns has changed since they were last
    // worked out.
    if (m_sumsDirty || m_sums.size() != columns().size()) {
        recomputeSums();
    }
    return m_sums.value(column, 0.0);
}

QString DataGrid::footerText(int column) const {
    if (column < 0 || column >= columns().size()) {
        return {};
    }
    const GridColumn& c = columns()[column];
    QString sum;
    if (c.summed) {
        const DisplayFormat& f = m_model->format(column);
        const double v = columnSum(column);
        // Number and currency columns show their sum in their own format; any other summed column
        // uses two grouped decimals.
        sum = f.kind() == DisplayFormat::Kind::Number || f.kind() == DisplayFormat::Kind::Currency
                  ? f.format(v)
                  : DisplayFormat(u"#,##0.00"_s).format(v);
    }
    if (c.summaryText.isEmpty()) {
        return sum;
    }
    // The summary text comes before the sum, separated by a space. Either one alone is shown as it
    // is.
    return sum.isEmpty() ? c.summaryText : c.summaryText + u' ' + sum;
}

// ---------------------------------------------------------------------------------------------
// Behaviour

void DataGrid::applyEditTriggers() {
    // AnyKeyPressed lets typing on a cell open its editor. A read-only grid opens no editors at
    // all.
    setEditTriggers(m_editable ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                     QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked
                               : QAbstractItemView::NoEditTriggers);
}

void DataGrid::setEditable(bool editable) {
    m_editable = editable;
    // The model is told as well, since it decides which cells report themselves as editable.
    m_model->setEditable(editable);
    applyEditTriggers();
    viewport()->update();
}

void DataGrid::setInsertAllowed(bool allowed) {
    m_insertAllowed = allowed;
}

void DataGrid::setDeleteAllowed(bool allowed) {
    m_deleteAllowed = allowed;
}

void DataGrid::setDeleteConfirmation(std::function<bool()> confirm) {
    m_confirmDelete = std::move(confirm);
}

void DataGrid::setMultiSelect(bool multi) {
    setSelectionMode(multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

QList<int> DataGrid::selectedRows() const {
    QList<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedRows()) {
        rows << i.row();
    }
    // The rows come back sorted ascending, whatever order they were selected in. With nothing
    // selected the current row stands in, and with no current cell the list is empty.
    std::sort(rows.begin(), rows.end());
    if (rows.isEmpty() && currentIndex().isValid()) {
        rows << currentIndex().row();
    }
    return rows;
}

void DataGrid::setSearchColumn(const QString& field) {
    m_searchField = field;
    m_searchText.clear();
}

int DataGrid::searchColumn() const {
    // A fixed search field wins. columnOf gives -1 for a field the grid does not show, and the
    // search then does nothing.
    if (!m_searchField.isEmpty()) {
        return columnOf(m_searchField);
    }
    const int c = currentIndex().column();
    // Without a current cell the search uses the first column, and -1 when there are no columns.
    return c >= 0 ? c : (columns().isEmpty() ? -1 : 0);
}

void DataGrid::keyPressEvent(QKeyEvent* event) {
    db::Dataset* ds = dataset();
    // The keypad flag is dropped so that keypad Enter and Delete count as plain keys.
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (state() == QAbstractItemView::EditingState) {
            return; // passed on by the cell editor: its delegate commits and closeEditor moves on
        }
        // In an editable grid, Enter on a cell that is not being edited moves on like Enter in an
        // editor.
        if (m_editable && mods == Qt::NoModifier) {
            moveToNextCell();
            return;
        }
        break;
    case Qt::Key_Insert:
        if (m_editable && m_insertAllowed && mods == Qt::NoModifier) {
            insertRow();
            return;
        }
        break;
    case Qt::Key_Delete:
        // Deleting a row needs Ctrl+Delete, so a bare Delete cannot remove one by accident.
        if (m_deleteAllowed && mods == Qt::ControlModifier) {
            deleteRow();
            return;
        }
        break;
    case Qt::Key_Escape:
        // Escape first ends an incremental search, and only a second Escape cancels the row's
        // edit.
        if (!m_searchText.isEmpty()) {
            m_searchText.clear();
            return;
        }
        if (m_editable && ds && ds->isEditing()) {
            guarded([&] { ds->cancel(); });
            return;
        }
        break;
    case Qt::Key_Backspace:
        if (!m_editable && !m_searchText.isEmpty()) {
            // Backspace searches again from the current row with one character fewer. If the
            // shorter text matches nothing, or is empty, the search text stays cleared.
            const QString shorter = m_searchText.chopped(1);
            m_searchText.clear();
            if (!shorter.isEmpty()) {
                incrementalSearch(shorter);
            }
            return;
        }
        break;
    default:
        break;
    }
    // A key with no text, such as an arrow, or one pressed with Ctrl or Alt, ends the incremental
    // search.
    if (event->text().isEmpty() || (mods & (Qt::ControlModifier | Qt::AltModifier))) {
        m_searchText.clear(); // a move ends the search
    } else if (m_editable && state() != EditingState && event->text().at(0).isPrint() &&
               currentIndex().isValid() && !(m_model->flags(currentIndex()) & Qt::ItemIsEditable)) {
        // Typing on a cell that cannot be typed into (the Id) goes to the row's first one that can.
        if (const int first = firstEditableColumn(currentIndex().row()); first >= 0) {
            setCurrentIndex(m_model->index(currentIndex().row(), first));
        }
    }
    QTableView::keyPressEvent(event);
}

void DataGrid::keyboardSearch(const QString& search) {
    // Incremental search works only in read-only grids, where typed letters do not open an editor.
    if (m_editable || search.isEmpty() || !search.at(0).isPrint()) {
        return;
    }
    // A key that matches nothing is dropped, so the text typed so far still stands.
    incrementalSearch(m_searchText + search);
}

bool DataGrid::incrementalSearch(const QString& prefix) {
    const int column = searchColumn();
    const db::Dataset* ds = dataset();
    // An empty prefix, a closed dataset or no search column finds nothing, and the search text is
    // left as it was.
    if (column < 0 || !ds || !ds->isOpen() || prefix.isEmpty()) {
        return false;
    }
    // The search starts at the current row, or at row 0 when there is none.
    const int from = std::max(0, currentIndex().row());
    const int row = findRow(column, prefix, from);
    if (row < 0) {
        return false;
    }
    // The text is set before the move because currentChanged reads it, and set again after the
    // move because currentChanged clears it.
    m_searchText = prefix;
    const QModelIndex target = m_model->index(row, column);
    selectionModel()->setCurrentIndex(target,
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(target);
    m_searchText = prefix; // currentChanged clears it when the row moves
    return true;
}

int DataGrid::findRow(int column, const QString& prefix, int from) {
    db::Dataset* ds = dataset();
    const int f = m_model->fieldIndex(column);
    // guarded turns a failing database search into -1 after reporting the error.
    if (!ds || f < 0 || m_model->rowCount() == 0) {
        return -1;
    }
    int row = -1;
    guarded([&] {
        // A text shown as stored is searched by the database; anything shown through a format (a
        // number, a date) is compared as shown.
        if (m_model->valueKind(column) == DatasetTableModel::ValueKind::Text &&
            columns()[column].format.isEmpty()) {
            // The database searches by field name and is given the prefix as typed.
            row = ds->findRow(ds->fieldName(f), prefix, from);
        } else {
            // The predicate formats each value the way the column shows it and tests the prefix
            // with tr::startsWith.
            const DisplayFormat format = m_model->format(column);
            row = ds->findRow(
                f, [&](const QVariant& v) { return tr::startsWith(format.format(v, m_dates), prefix); },
                from);
        }
    });
    return row;
}

bool DataGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    if (trigger == SelectedClicked && m_editable && state() != EditingState &&
        (m_model->flags(index) & Qt::ItemIsEditable)) {
        // A click on the current row's cell opens its editor now: Qt would wait for a double
        // click first and drop what is typed meanwhile.
        trigger = AllEditTriggers;
        // mouseReleaseEvent uses this flag to put the view back into the editing state the click
        // handling leaves.
        m_openedOnClick = true;
    }
    if (!QTableView::edit(index, trigger, event)) {
        return false;
    }
    // Typing into a cell puts its row in edit at once, as the row indicator then shows.
    db::Dataset* ds = dataset();
    // The dataset is put into edit only when an editor really opened on the dataset's current row.
    if (ds && ds->isOpen() && !ds->isEditing() && ds->currentRow() == index.row() &&
        state() == EditingState) {
        guarded([&] { ds->edit(); });
    }
    return true;
}

void DataGrid::commitData(QWidget* editor) {
    // Storing the value may store the row, which asks for the open editor's text again.
    const bool was = m_committing;
    // The previous value is restored rather than cleared, so nested commits keep the guard set
    // until the outer one ends.
    m_committing = true;
    QTableView::commitData(editor);
    m_committing = was;
}

void DataGrid::takeOpenEditor() {
    QWidget* editor = m_delegate->openEditor();
    // No editor is taken during a commit already in progress, which is the recursion that
    // m_committing guards against.
    if (m_committing || !editor || editor->isHidden()) {
        return;
    }
    commitData(editor);
    // The commit may already have closed or replaced the editor. NoHint closes it without moving
    // to another cell.
    if (m_delegate->openEditor() == editor && !editor->isHidden()) {
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

// Columns are walked in visual order and hidden ones are skipped. The result is a logical column,
// or -1 when the row has no editable cell.
int DataGrid::firstEditableColumn(int row) const {
    for (int visual = 0; visual < m_header->count(); ++visual) {
        const int logical = m_header->logicalIndex(visual);
        if (!m_header->isSectionHidden(logical) &&
            (m_model->flags(m_model->index(row, logical)) & Qt::ItemIsEditable)) {
            return logical;
        }
    }
    return -1;
}

void DataGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // Enter in an editor comes as SubmitModelCache: the value is in, go on to the next cell. The
    // view closes the editor with the same hint when the user moves to another row: no move then.
    const bool next = hint == QAbstractItemDelegate::SubmitModelCache && m_editable && !m_changingCurrent;
    // Enter's hint is replaced by NoHint before the base class sees it, and this grid then moves
    // on itself.
    QTableView::closeEditor(editor, next ? QAbstractItemDelegate::NoHint : hint);
    if (next) {
        moveToNextCell();
    }
}

void DataGrid::moveToNextCell() {
    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        return;
    }
    // Check box cells count as stops too, though they take no typed text.
    auto editable = [this](int row, int column) {
        return (m_model->flags(m_model->index(row, column)) &
                (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)) != 0;
    };
    const int count = m_header->count();
    const int row = current.row();
    // First the editable cells to the right on the same row, in visual order.
    for (int visual = m_header->visualIndex(current.column()) + 1; visual < count; ++visual) {
        const int logical = m_header->logicalIndex(visual);
        if (!m_header->isSectionHidden(logical) && editable(row, logical)) {
            setCurrentIndex(m_model->index(row, logical));
            return;
        }
    }
    // Then the first editable cell of the next row; if it has none, the same column of the next
    // row.
    if (row + 1 < m_model->rowCount()) {
        for (int visual = 0; visual < count; ++visual) {
            const int logical = m_header->logicalIndex(visual);
            if (!m_header->isSectionHidden(logical) && editable(row + 1, logical)) {
                setCurrentIndex(m_model->index(row + 1, logical));
                return;
            }
        }
        setCurrentIndex(m_model->index(row + 1, current.column()));
        return;
    }
    // The last cell of the last row: the row is done, store it.
    if (db::Dataset* ds = dataset(); ds && ds->isEditing()) {
        // On the last row, with no editable cell to its right, a row in edit is posted. A failed
        // post is reported and the row stays in edit.
        guarded([&] { ds->post(); });
    }
}

void DataGrid::insertRow() {
    db::Dataset* ds = dataset();
    if (!ds || !ds->isOpen()) {
        return;
    }
    // The current column is kept as the start for a new row that has no editable cell.
    const int column = std::max(0, currentIndex().column());
    if (!guarded([&] { ds->insert(); })) {
        return;
    }
    // Start in the first column that can be typed into (datasetScrolled moved there already).
    const int first = firstEditableColumn(ds->currentRow());
    setCurrentIndex(m_model->index(ds->currentRow(), first >= 0 ? first : column));
}

void DataGrid::deleteRow() {
    db::Dataset* ds = dataset();
    if (!ds || !ds->isOpen() || ds->currentRow() < 0) {
        return;
    }
    // With no confirmation set, Ctrl+Delete removes the row at once.
    if (m_confirmDelete && !m_confirmDelete()) {
        return;
    }
    guarded([&] { ds->remove(); });
}

void DataGrid::mouseReleaseEvent(QMouseEvent* event) {
    // The flag is cleared before the base handler because the edit() call for this click happens
    // inside it. std::exchange then reads and clears it in one step.
    m_openedOnClick = false;
    QTableView::mouseReleaseEvent(event);
    // The view ends its click handling by leaving the editing state; the editor opened by the
    // click is still open.
    if (std::exchange(m_openedOnClick, false) && m_delegate->openEditor() &&
        !m_delegate->openEditor()->isHidden()) {
        setState(EditingState);
    }
}

void DataGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    const QModelIndex index = currentIndex();
    // A double click on an editable cell opens its editor; only other cells report the row as
    // double-clicked.
    if (index.isValid() && !(m_model->flags(index) & Qt::ItemIsEditable)) {
        Q_EMIT rowDoubleClicked(index.row());
    }
}

// ---------------------------------------------------------------------------------------------
// Filter row

void DataGrid::setFilterRowEnabled(bool enabled) {
    m_filterEnabled = enabled;
    // Disabling the filter row also hides it, which clears its filters.
    if (!enabled && m_filterVisible) {
        setFilterRowVisible(false);
    }
}

QLineEdit* DataGrid::filterEditor(int column) const {
    return m_header->editor(column);
}

void DataGrid::setFilterRowVisible(bool visible) {
    // Showing a row that is already shown, or showing a disabled one, does nothing.
    if (visible == m_filterVisible || (visible && !m_filterEnabled)) {
        return;
    }
    db::Dataset* ds = dataset();
    // A pending delayed filter is dropped, so it cannot run after the row is hidden.
    m_filterTimer->stop();
    if (visible) {
        // A list over one table is filtered by the database and keeps reading page by page;
        // any other list is read whole, so that the filter sees every row.
        const bool ok = guarded([&] {
            if (ds && !ds->canFilterInSql()) {
                WaitCursor wait;
                // The whole list is read here, under the wait cursor. If the read fails, the
                // filter row stays hidden.
                ds->setGridMode(false);
            }
        });
        if (!ok) {
            return;
        }
    } else {
        m_header->clearFilters();
        guarded([&] {
            if (ds) {
                if (ds->hasSqlFilter()) {
                    // Back to every row, on the row the user stood on.
                    WaitCursor wait;
                    // The current row's key is read before the SQL filter is cleared, so the same
                    // record can be found again among all rows.
                    const QVariant key = ds->currentRow() >= 0 && !ds->keyField().isEmpty()
                                             ? ds->field(ds->keyField())
                                             : QVariant();
                    ds->clearSqlFilter();
                    if (!key.isNull()) {
                        ds->locate(ds->keyField(), key);
                    }
                }
                if (ds->isFiltered()) {
                    WaitCursor wait;
                    ds->clearRowFilter();
                }
                ds->setGridMode(true); // the next requery reads page by page again
            }
        });
    }
    m_filterVisible = visible;
    // The editor of the current column, or of the first when there is none, gets the focus so the
    // user can type a filter at once.
    m_header->setFilterRowVisible(visible);
    updateGeometries();
    if (visible) {
        const int c = std::max(0, currentIndex().column());
        if (QLineEdit* e = m_header->editor(c)) {
            e->setFocus();
        }
    } else {
        setFocus();
    }
    Q_EMIT filterRowToggled(visible);
}

void DataGrid::setFilterText(int column, const QString& text) {
    if (QLineEdit* e = m_header->editor(column)) {
        // The signal blocker keeps the edit from starting the delay timer; the filter is applied
        // at once instead.
        const QSignalBlocker block(e);
        e->setText(text);
    }
    applyFilter();
}

void DataGrid::applyFilter() {
    m_filterTimer->stop();
    db::Dataset* ds = dataset();
    if (!ds || !ds->isOpen()) {
        return;
    }
    // Each term is a column's field, its display format and its filter text in lowercase.
    struct Term {
        QString field;
        DisplayFormat format;
        QString needle;
    };
    std::vector<Term> terms;
    for (int c = 0; c < columns().size(); ++c) {
        const QString t = m_header->filterText(c);
        // Columns without a dataset field cannot be filtered and are skipped.
        if (!t.isEmpty() && m_model->fieldIndex(c) >= 0) {
            terms.push_back({ds->fieldName(m_model->fieldIndex(c)), m_model->format(c), tr::lower(t)});
        }
    }
    guarded([&] {
        WaitCursor wait;
        // With every filter editor empty, both kinds of filter are removed and all rows come back.
        if (terms.empty()) {
            if (ds->isFiltered()) {
                ds->clearRowFilter();
            }
            if (ds->hasSqlFilter()) {
                ds->clearSqlFilter();
            }
            return;
        }
        // In the database when every filtered column's shown text can be written there: a list
        // of a million rows is then neither read whole nor held in memory.
        if (ds->canFilterInSql()) {
            const db::Dialect& dialect = ds->connection().dialect();
            QStringList conditions;
            db::Params params;
            for (const Term& t : terms) {
                const int f = ds->fieldIndex(t.field);
                const auto type = ds->fieldType(f);
                // Each term adds exactly one condition before the next one starts, so the
                // condition count gives every term its own parameter names.
                const QString marker = u"pKalvoFilter%1"_s.arg(conditions.size());
                // Text shown as stored is matched with LIKE against the raw column. The database's
                // own comparison decides how case is treated.
                if (type && (*type == db::ColumnType::Text || *type == db::ColumnType::WideFixedText) &&
                    t.format.kind() == DisplayFormat::Kind::General) {
                    const QString pattern = containsPattern(t.needle);
                    QString condition = u"%1 LIKE :%2 ESCAPE '\\'"_s.arg(t.field, marker);
                    // The search index may add a condition that narrows the candidate rows; it
                    // returns empty when it has none.
                    const QString narrowed = db::SearchIndex::candidates(
                        ds->connection(), ds->tableName(), t.field, pattern, u'\\', marker, params);
                    if (!narrowed.isEmpty()) {
                        condition = u"(%1 AND %2)"_s.arg(condition, narrowed);
                    }
                    conditions << condition;
                    params.append({marker, pattern});
                    continue;
                }
                // A calculated field has no column to write a condition on. Any term that cannot
                // become SQL clears the conditions, and the whole filter then runs in memory.
                const auto form = ds->isCalculated(f) ? std::nullopt : shownForm(type, t.format, m_dates);
                if (!form) {
                    conditions.clear();
                    break;
                }
                // A typed amount finds the amounts shown as it, by value (the column's index).
                if (form->kind == db::Dialect::ShownForm::Kind::Amount) {
                    // A typed amount is looked up as a range of stored values rather than as text.
                    // With "12,5" the band is 12.49495 to 12.50495.
                    if (const auto band =
                            amountBand(t.needle, t.format.kind() == DisplayFormat::Kind::Currency)) {
                        conditions << u"(%1 >= :%2lo AND %1 <= :%2hi)"_s.arg(t.field, marker);
                        params.append({marker + u"lo"_s, band->first});
                        params.append({marker + u"hi"_s, band->second});
                        continue;
                    }
                }
                // The dialect writes an expression for the text as the grid shows it. For currency
                // columns the suffix is appended too, so typing it still matches.
                QString shown = dialect.shownText(t.field, *form, marker, params);
                if (t.format.kind() == DisplayFormat::Kind::Currency) {
                    shown = u"(%1 || :%2c)"_s.arg(shown, marker);
                    params.append({marker + u'c', DisplayFormat::currencySuffix()});
                }
                conditions << u"lower(%1) LIKE :%2 ESCAPE '\\'"_s.arg(shown, marker);
                params.append({marker, containsPattern(t.needle)});
            }
            // The counts match only when no term broke off. The SQL filter then replaces any row
            // filter.
            if (conditions.size() == static_cast<int>(terms.size())) {
                if (ds->isFiltered()) {
                    ds->clearRowFilter();
                }
                ds->setSqlFilter(conditions.join(u" AND "_s), params);
                return;
            }
            if (ds->hasSqlFilter()) {
                ds->clearSqlFilter();
            }
        }
        // What is compared is the text as shown, so "000012" is found by "12" and dates by "07.03".
        const DateForm dates = m_dates;
        // The row filter compares each term against the shown text in lowercase. It uses a copy of
        // the date settings, so it keeps working without reading the grid's member.
        ds->setRowFilter([terms = std::move(terms), dates](const db::RowRef& row) {
            for (const Term& t : terms) {
                // All terms must match: a row is kept only when every filter text appears in its
                // column's shown text.
                if (!tr::lower(t.format.format(row.value(t.field), dates)).contains(t.needle)) {
                    return false;
                }
            }
            return true;
        });
    });
}

} // namespace kalvo::ui
