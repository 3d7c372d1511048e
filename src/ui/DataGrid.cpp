#include "ui/DataGrid.h"

#include "app/Session.h"

#include <QTimer>

using namespace Qt::StringLiterals;

namespace kalvo::ui {

// First cut: the interface only; the behaviour follows.
DataGrid::DataGrid(Session& session, QWidget* parent)
    : QTableView(parent), m_session(session), m_model(nullptr), m_header(nullptr), m_indicator(nullptr),
      m_footer(nullptr), m_filterTimer(new QTimer(this)), m_emptyText(u"<Ulk Yazılım>"_s) {}
DataGrid::~DataGrid() = default;
void DataGrid::setDataset(db::Dataset*) {}
db::Dataset* DataGrid::dataset() const {
    return nullptr;
}
void DataGrid::setColumns(const QVector<GridColumn>&) {}
const QVector<GridColumn>& DataGrid::columns() const {
    static const QVector<GridColumn> none;
    return none;
}
int DataGrid::columnOf(const QString&) const {
    return -1;
}
void DataGrid::setEmptyText(const QString& text) {
    m_emptyText = text;
}
bool DataGrid::isShowingEmptyText() const {
    return false;
}
void DataGrid::setRowIndicatorVisible(bool) {}
void DataGrid::setGridLines(GridLines lines) {
    m_gridLines = lines;
}
void DataGrid::setOddRowColor(const QColor& c) {
    m_oddRowColor = c;
}
void DataGrid::setSelectionColor(const QColor& c) {
    m_selectionColor = c;
}
void DataGrid::setFooterVisible(bool) {}
bool DataGrid::isFooterVisible() const {
    return false;
}
QString DataGrid::footerText(int) const {
    return {};
}
double DataGrid::columnSum(int) const {
    return 0;
}
void DataGrid::setEditable(bool e) {
    m_editable = e;
}
void DataGrid::setInsertAllowed(bool a) {
    m_insertAllowed = a;
}
void DataGrid::setDeleteAllowed(bool a) {
    m_deleteAllowed = a;
}
void DataGrid::setDeleteConfirmation(std::function<bool()> confirm) {
    m_confirmDelete = std::move(confirm);
}
void DataGrid::setMultiSelect(bool) {}
QList<int> DataGrid::selectedRows() const {
    return {};
}
void DataGrid::setSearchColumn(const QString& field) {
    m_searchField = field;
}
bool DataGrid::incrementalSearch(const QString&) {
    return false;
}
void DataGrid::setFilterRowEnabled(bool e) {
    m_filterEnabled = e;
}
QLineEdit* DataGrid::filterEditor(int) const {
    return nullptr;
}
void DataGrid::setFilterText(int, const QString&) {}
void DataGrid::setFilterRowVisible(bool) {}
void DataGrid::applyFilter() {}
void DataGrid::refreshFooter() {}
void DataGrid::keyPressEvent(QKeyEvent* e) {
    QTableView::keyPressEvent(e);
}
void DataGrid::paintEvent(QPaintEvent* e) {
    QTableView::paintEvent(e);
}
void DataGrid::resizeEvent(QResizeEvent* e) {
    QTableView::resizeEvent(e);
}
void DataGrid::updateGeometries() {
    QTableView::updateGeometries();
}
void DataGrid::currentChanged(const QModelIndex& c, const QModelIndex& p) {
    QTableView::currentChanged(c, p);
}
void DataGrid::keyboardSearch(const QString& s) {
    QTableView::keyboardSearch(s);
}
bool DataGrid::edit(const QModelIndex& i, EditTrigger t, QEvent* e) {
    return QTableView::edit(i, t, e);
}
void DataGrid::closeEditor(QWidget* w, QAbstractItemDelegate::EndEditHint h) {
    QTableView::closeEditor(w, h);
}
void DataGrid::mouseDoubleClickEvent(QMouseEvent* e) {
    QTableView::mouseDoubleClickEvent(e);
}

} // namespace kalvo::ui
