#include "db/Dataset.h"

#include "app/Error.h"
#include "base/Money.h"
#include "db/Schema.h"
#include "db/TurkishText.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace kalvo::db {

QVariant RowRef::value(const QString& field) const {
    const int i = m_ds.fieldIndex(field);
    return i >= 0 && i < m_values.size() ? m_values[i] : QVariant();
}

void RowRef::setValue(const QString& field, const QVariant& v) {
    const int i = m_ds.fieldIndex(field);
    if (i >= 0 && i < m_values.size()) {
        m_values[i] = v;
    }
}

Dataset::Dataset(Connection& connection, const QString& name, QObject* parent)
    : QObject(parent), m_conn(connection), m_name(name) {
    setObjectName(name);
}

Dataset::~Dataset() = default;

// ---------------------------------------------------------------------------------------------
// Definition

void Dataset::setSql(const QString& sql, const Params& params) {
    if (isOpen()) {
        close();
    }
    m_sql = sql;
    m_params = params;
    analyseSql();
}

void Dataset::setTable(const QString& table, const QString& orderBy) {
    setSql(orderBy.isEmpty() ? u"Select * From %1"_s.arg(table)
                             : u"Select * From %1 Order By %2"_s.arg(table, orderBy));
}

void Dataset::setParam(const QString& name, const QVariant& value) {
    const QString n = name.startsWith(u':') ? name.mid(1) : name;
    for (auto& p : m_params) {
        if (p.first.compare(n, Qt::CaseInsensitive) == 0) {
            p.second = value;
            return;
        }
    }
    m_params.append({n, value});
}

void Dataset::setCalculatedFields(const QStringList& names, std::function<void(RowRef&)> fill) {
    m_calcNames = names;
    m_calcFill = std::move(fill);
}

void Dataset::analyseSql() {
    m_tableMode = false;
    m_table.clear();
    m_key.clear();
    m_where.clear();
    m_orderBy.clear();
    // "Select * From T [Where …] [Order By a, b DESC]" over one table with a key can be read in
    // pages and updated; anything else is read whole and is read-only.
    static const QRegularExpression simple(
        uR"(^\s*select\s+\*\s+from\s+(#?\w+)(?:\s+where\s+(.+?))?(?:\s+order\s+by\s+((?:[\w."]+(?:\s+(?:asc|desc))?\s*,\s*)*[\w."]+(?:\s+(?:asc|desc))?))?\s*;?\s*$)"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression complex(uR"(\b(group\s+by|union|join|having|select)\b)"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    const auto m = simple.match(m_sql);
    if (!m.hasMatch() || complex.match(m.captured(2)).hasMatch()) {
        return;
    }
    const Table* t = Schema::table(m.captured(1));
    const QString key = t ? t->identityColumn() : QString();
    m_table = t ? t->name : m.captured(1);
    m_key = key;
    m_where = m.captured(2).trimmed();
    m_orderBy = m.captured(3).trimmed();
    m_tableMode = !key.isEmpty();
}

QStringList Dataset::orderItems() const {
    QStringList items;
    for (const QString& part : m_orderBy.split(u',', Qt::SkipEmptyParts)) {
        items << part.trimmed();
    }
    const bool hasKey = std::any_of(items.begin(), items.end(), [this](const QString& i) {
        return i.section(u' ', 0, 0).compare(m_key, Qt::CaseInsensitive) == 0;
    });
    if (!hasKey) {
        items << m_key; // a unique last key keeps pages stable
    }
    return items;
}

QString Dataset::whereClause() const {
    return m_where.isEmpty() ? QString() : u" WHERE "_s + m_where;
}

QString Dataset::baseSelect(bool reverse) const {
    QStringList items = orderItems();
    if (reverse) {
        for (QString& i : items) {
            const QString col = i.section(u' ', 0, 0);
            const bool desc =
                i.section(u' ', -1).compare(u"desc"_s, Qt::CaseInsensitive) == 0 && i.contains(u' ');
            i = col + (desc ? u" ASC"_s : u" DESC"_s);
        }
    }
    return u"SELECT * FROM %1%2 ORDER BY %3"_s.arg(m_table, whereClause(), items.join(u", "_s));
}

// ---------------------------------------------------------------------------------------------
// Opening

void Dataset::open() {
    if (isOpen()) {
        return;
    }
    m_pages.clear();
    m_deleted.clear();
    m_appended.clear();
    m_filterIndex.clear();
    m_baseCount = 0;
    m_paged = m_tableMode && m_gridMode;
    if (m_paged) {
        m_baseCount =
            m_conn.scalar(u"SELECT COUNT(*) FROM %1%2"_s.arg(m_table, whereClause()), m_params).toInt();
        QVector<Row> rows;
        m_conn.forEachRow(
            baseSelect(false) + Dialect::limitClause(kPageSize), m_params,
            [&rows](const Row& r) {
                rows.append(r);
                return true;
            },
            [this](const QStringList& names) { readFields(names); });
        ++m_pagesFetched;
        m_rowsFetched += static_cast<int>(rows.size());
        for (Row& r : rows) {
            fillCalculated(r);
        }
        m_pages.insert(0, rows);
    } else {
        loadAllRows();
    }
    m_state = State::Browse;
    if (m_filter) {
        rebuildFilter();
    }
    m_current = rowCount() > 0 ? 0 : -1;
    m_bof = true;
    m_eof = rowCount() == 0;
    Q_EMIT opened();
    Q_EMIT reset();
    Q_EMIT stateChanged(m_state);
    Q_EMIT afterScroll(m_current);
}

void Dataset::loadAllRows() {
    QVector<Row> all;
    const QString sql = m_tableMode ? baseSelect(false) : m_sql;
    m_conn.forEachRow(
        sql, m_params,
        [&all](const Row& r) {
            all.append(r);
            return true;
        },
        [this](const QStringList& names) { readFields(names); });
    ++m_pagesFetched;
    m_rowsFetched += static_cast<int>(all.size());
    m_baseCount = static_cast<int>(all.size());
    m_pages.clear();
    for (int p = 0; p * kPageSize < m_baseCount; ++p) {
        QVector<Row> page = all.mid(p * kPageSize, kPageSize);
        for (Row& r : page) {
            fillCalculated(r);
        }
        m_pages.insert(p, std::move(page));
    }
}

void Dataset::readFields(const QStringList& names) {
    m_fields = names;
    m_dbFieldCount = static_cast<int>(names.size());
    m_fields += m_calcNames;
    m_fieldIndex.clear();
    m_types.clear();
    for (int i = 0; i < m_fields.size(); ++i) {
        m_fieldIndex.insert(m_fields[i].toLower(), i);
        m_types.push_back(i < m_dbFieldCount ? Schema::typeOfColumn(m_fields[i]) : std::nullopt);
    }
}

void Dataset::close() {
    if (!isOpen()) {
        return;
    }
    m_state = State::Inactive;
    m_pages.clear();
    m_deleted.clear();
    m_appended.clear();
    m_filterIndex.clear();
    m_baseCount = 0;
    m_current = -1;
    m_eof = m_bof = true;
    Q_EMIT closed();
    Q_EMIT reset();
    Q_EMIT stateChanged(m_state);
}

void Dataset::requery() {
    if (isEditing()) {
        post();
    }
    if (isOpen()) {
        m_state = State::Inactive;
    }
    open();
}

void Dataset::requireOpen() const {
    if (!isOpen()) {
        throw Error(u"Veri kümesi kapalı: %1"_s.arg(m_name));
    }
}

// ---------------------------------------------------------------------------------------------
// Grid mode

void Dataset::setGridMode(bool paged) {
    m_gridMode = paged;
    if (!paged && isOpen() && !allFetched()) {
        fetchAll();
    }
}

bool Dataset::allFetched() const {
    return !isOpen() || m_pages.size() >= (m_baseCount + kPageSize - 1) / kPageSize;
}

void Dataset::fetchAll() {
    requireOpen();
    if (allFetched()) {
        return;
    }
    // Read every row in one statement, keeping rows already read (they may carry edits).
    QVector<Row> all;
    m_conn.forEachRow(m_tableMode ? baseSelect(false) : m_sql, m_params, [&all](const Row& r) {
        all.append(r);
        return true;
    });
    ++m_pagesFetched;
    m_rowsFetched += static_cast<int>(all.size());
    const int pages = (static_cast<int>(all.size()) + kPageSize - 1) / kPageSize;
    for (int p = 0; p < pages; ++p) {
        if (m_pages.contains(p)) {
            continue;
        }
        QVector<Row> page = all.mid(p * kPageSize, kPageSize);
        for (Row& r : page) {
            fillCalculated(r);
        }
        m_pages.insert(p, std::move(page));
    }
    if (all.size() != m_baseCount) {
        // Another workstation added or removed rows since the count: take the fresh reading.
        m_baseCount = static_cast<int>(all.size());
        Q_EMIT reset();
    }
}

void Dataset::fetchRange(qint64 offset, qint64 count, bool fromEnd, QVector<Row>& into) const {
    m_conn.forEachRow(baseSelect(fromEnd) + Dialect::limitClause(count, offset), m_params,
                      [&into](const Row& r) {
                          into.append(r);
                          return true;
                      });
    ++m_pagesFetched;
    m_rowsFetched += static_cast<int>(into.size());
    if (fromEnd) {
        std::reverse(into.begin(), into.end());
    }
}

void Dataset::fetchPage(int page) const {
    if (m_pages.contains(page)) {
        return;
    }
    const qint64 start = static_cast<qint64>(page) * kPageSize;
    const qint64 end = std::min<qint64>(start + kPageSize, m_baseCount);
    QVector<Row> rows;
    if (end > start) {
        // Pages in the second half are read from the end, so the last page costs no more than the first.
        if (start > m_baseCount / 2) {
            fetchRange(m_baseCount - end, end - start, true, rows);
        } else {
            fetchRange(start, end - start, false, rows);
        }
    }
    for (Row& r : rows) {
        r.resize(m_fields.size());
        fillCalculated(r);
    }
    while (rows.size() < end - start) {
        rows.append(Row(m_fields.size())); // rows deleted elsewhere since the count read empty
    }
    m_pages.insert(page, std::move(rows));
}

// ---------------------------------------------------------------------------------------------
// Rows

int Dataset::fieldIndex(const QString& name) const {
    return m_fieldIndex.value(name.toLower(), -1);
}

std::optional<ColumnType> Dataset::fieldType(int i) const {
    return i >= 0 && i < static_cast<int>(m_types.size()) ? m_types[static_cast<size_t>(i)] : std::nullopt;
}

int Dataset::unfilteredCount() const {
    return m_baseCount - static_cast<int>(m_deleted.size()) + static_cast<int>(m_appended.size());
}

int Dataset::rowCount() const {
    if (!isOpen()) {
        return 0;
    }
    return m_filter ? static_cast<int>(m_filterIndex.size()) : unfilteredCount();
}

int Dataset::virtualIndex(int row) const {
    return m_filter ? m_filterIndex.value(row, -1) : row;
}

int Dataset::baseIndex(int v) const {
    int b = v;
    for (int d : m_deleted) {
        if (d <= b) {
            ++b;
        } else {
            break;
        }
    }
    return b;
}

const Dataset::Row* Dataset::rowAt(int row) const {
    return const_cast<Dataset*>(this)->mutableRowAt(row);
}

Dataset::Row* Dataset::mutableRowAt(int row) {
    if (row < 0 || row >= rowCount()) {
        return nullptr;
    }
    const int v = virtualIndex(row);
    const int baseVisible = m_baseCount - static_cast<int>(m_deleted.size());
    if (v >= baseVisible) {
        return &m_appended[v - baseVisible];
    }
    const int b = baseIndex(v);
    const int page = b / kPageSize;
    fetchPage(page);
    auto it = m_pages.find(page);
    const int offset = b % kPageSize;
    return offset < it->size() ? &(*it)[offset] : nullptr;
}

QVariant Dataset::value(int row, int field) const {
    if (row == m_current && isEditing()) {
        return m_buffer.value(field);
    }
    const Row* r = rowAt(row);
    return r ? r->value(field) : QVariant();
}

QVariant Dataset::value(int row, const QString& field) const {
    return value(row, fieldIndex(field));
}

void Dataset::fillCalculated(Row& r) const {
    if (r.size() < m_fields.size()) {
        r.resize(m_fields.size());
    }
    if (m_calcFill) {
        RowRef ref(*this, r);
        m_calcFill(ref);
    }
}

// ---------------------------------------------------------------------------------------------
// Current row

void Dataset::scrolled() {
    Q_EMIT afterScroll(m_current);
}

void Dataset::setCurrentRow(int row) {
    requireOpen();
    const int n = rowCount();
    m_bof = row < 0;
    m_eof = row >= n || n == 0;
    const int target = n == 0 ? -1 : std::clamp(row, 0, n - 1);
    if (target == m_current) {
        return;
    }
    if (isEditing()) {
        post();
    }
    m_current = target;
    scrolled();
}

void Dataset::next() {
    requireOpen();
    if (m_current + 1 >= rowCount()) {
        m_eof = true;
        return;
    }
    setCurrentRow(m_current + 1);
}

void Dataset::prior() {
    requireOpen();
    if (m_current <= 0) {
        m_bof = true;
        return;
    }
    setCurrentRow(m_current - 1);
}

QVariant Dataset::field(const QString& name) const {
    return field(fieldIndex(name));
}

QVariant Dataset::field(int index) const {
    if (m_current < 0 || index < 0) {
        return {};
    }
    return value(m_current, index);
}

Money Dataset::money(const QString& name) const {
    const int i = fieldIndex(name);
    if (i < 0) {
        throw Error(u"%1: alan bulunamadı: %2"_s.arg(m_name, name));
    }
    const QVariant v = field(i);
    if (v.isNull()) {
        return {};
    }
    const auto m = Money::fromVariant(v);
    if (!m) {
        throw Error(u"%1: %2 alanındaki değer bir tutar değil: %3"_s.arg(m_name, name, v.toString()));
    }
    return *m;
}

void Dataset::setField(const QString& name, const QVariant& v) {
    const int i = fieldIndex(name);
    if (i < 0) {
        throw Error(u"%1: alan bulunamadı: %2"_s.arg(m_name, name));
    }
    setField(i, v);
}

void Dataset::setField(int index, const QVariant& v) {
    requireOpen();
    if (!isEditing()) {
        edit();
    }
    if (index < 0 || index >= m_buffer.size()) {
        return;
    }
    if (m_buffer[index] == v && m_buffer[index].isNull() == v.isNull()) {
        return;
    }
    m_buffer[index] = v;
    m_modified[index] = true;
    if (m_calcFill && index < m_dbFieldCount) {
        fillCalculated(m_buffer);
    }
    Q_EMIT rowChanged(m_current);
}

bool Dataset::locate(const QString& fieldName, const QVariant& v, bool prefix) {
    requireOpen();
    const int f = fieldIndex(fieldName);
    if (f < 0) {
        return false;
    }
    const bool isText = v.typeId() == QMetaType::QString;
    const QString needle = v.toString();
    auto matches = [&](int r) {
        const QVariant cell = value(r, f);
        return isText ? (prefix ? tr::startsWith(cell.toString(), needle)
                                : tr::compare(cell.toString(), needle) == 0)
                      : cell == v;
    };
    // A paged list sorted by the searched text column finds its row by counting in SQL, so
    // that a search in a large list reads one page instead of all of them.
    if (isText) {
        if (const auto r = sortedPosition(f, needle)) {
            if (*r < 0) {
                return false; // every row sorts before it
            }
            if (matches(*r)) {
                setCurrentRow(*r);
                return true;
            }
        }
    }
    for (int r = 0; r < rowCount(); ++r) {
        if (matches(r)) {
            setCurrentRow(r);
            return true;
        }
    }
    return false;
}

std::optional<int> Dataset::sortedPosition(int field, const QString& needle) const {
    if (!m_paged || allFetched() || m_filter || !m_appended.isEmpty() || field >= m_dbFieldCount ||
        m_types[static_cast<size_t>(field)] != ColumnType::Text) {
        return std::nullopt;
    }
    const QString first = orderItems().value(0);
    const QString column = first.section(u' ', 0, 0);
    if (column.compare(m_fields[field], Qt::CaseInsensitive) != 0 ||
        first.section(u' ', 1).trimmed().compare(u"desc"_s, Qt::CaseInsensitive) == 0) {
        return std::nullopt;
    }
    // Rows before the first one at or after the needle, in the column's own (Turkish) order;
    // SQLite puts empty values first, PostgreSQL last. With no filter and no rows added since
    // reading, that count is the row's place in the list (deleted rows are gone from both).
    const QString nulls = m_conn.backend() == Backend::Sqlite ? u" OR %1 IS NULL"_s.arg(column) : QString();
    const QString where = m_where.isEmpty() ? QString() : u"(%1) AND "_s.arg(m_where);
    Params params = m_params;
    params.append({u"pKalvoLocate"_s, needle});
    const int before = m_conn
                           .scalar(u"SELECT COUNT(*) FROM %1 WHERE %2(%3 < :pKalvoLocate%4)"_s.arg(
                                       m_table, where, column, nulls),
                                   params)
                           .toInt();
    return before < rowCount() ? before : -1;
}

void Dataset::setState(State s) {
    if (m_state != s) {
        m_state = s;
        Q_EMIT stateChanged(s);
    }
}

void Dataset::insert() {
    requireOpen();
    if (isReadOnly()) {
        throw Error(u"%1 salt okunur."_s.arg(m_name));
    }
    if (isEditing()) {
        post();
    }
    m_insertedFrom = m_current;
    m_appended.append(Row(m_fields.size()));
    const int virtualRow = unfilteredCount() - 1;
    if (m_filter) {
        m_filterIndex.append(virtualRow);
    }
    const int row = rowCount() - 1;
    m_buffer = Row(m_fields.size());
    m_modified = QVector<bool>(m_fields.size(), false);
    fillCalculated(m_buffer);
    Q_EMIT rowInserted(row);
    m_current = row;
    m_bof = m_eof = false;
    setState(State::Insert);
    scrolled();
}

void Dataset::edit() {
    requireOpen();
    if (isEditing()) {
        return;
    }
    if (isReadOnly()) {
        throw Error(u"%1 salt okunur."_s.arg(m_name));
    }
    if (m_current < 0) {
        throw Error(u"%1: düzenlenecek kayıt yok."_s.arg(m_name));
    }
    m_buffer = *rowAt(m_current);
    m_modified = QVector<bool>(m_fields.size(), false);
    setState(State::Edit);
}

QVariant Dataset::bindable(int field, const QVariant& v) const {
    const auto type = fieldType(field);
    if (!type || v.isNull()) {
        return v;
    }
    bool ok = false;
    switch (*type) {
    case ColumnType::Money: {
        const auto m = Money::fromVariant(v); // an amount out of range is refused here
        return m ? QVariant(m->toDouble()) : v;
    }
    case ColumnType::Float: {
        const double d = v.toDouble(&ok);
        return ok ? QVariant(d) : v;
    }
    case ColumnType::Int:
    case ColumnType::Identity: {
        if (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty()) {
            return QVariant(QMetaType(QMetaType::Int));
        }
        const qlonglong i = v.toLongLong(&ok);
        return ok ? QVariant(i) : v;
    }
    case ColumnType::Bit:
        return QVariant(v.toBool());
    case ColumnType::DateTime:
        if (v.typeId() == QMetaType::QDate) {
            return QDateTime(v.toDate(), QTime(0, 0));
        }
        return v;
    default:
        return v;
    }
}

Params Dataset::keyParams(const QVariant& key) const {
    return {{u"pKey"_s, key}};
}

Dataset::Row Dataset::readRowByKey(const QVariant& key) {
    const ResultSet rs =
        m_conn.select(u"SELECT * FROM %1 WHERE %2 = :pKey"_s.arg(m_table, m_key), keyParams(key));
    if (rs.rows.isEmpty()) {
        return {};
    }
    Row r = rs.rows.first();
    fillCalculated(r);
    return r;
}

void Dataset::post() {
    requireOpen();
    if (!isEditing()) {
        return;
    }
    const int keyIndex = fieldIndex(m_key);
    QStringList columns;
    QVariantList values;
    for (int i = 0; i < m_dbFieldCount; ++i) {
        if (i == keyIndex || !m_modified.value(i)) {
            continue;
        }
        columns << m_fields[i];
        values << bindable(i, m_buffer[i]);
    }
    if (m_state == State::Insert) {
        const QVariant id = m_conn.insert(m_table, columns, values, m_key);
        Row fresh = id.isValid() ? readRowByKey(id) : Row();
        if (fresh.isEmpty()) {
            fresh = m_buffer;
            if (keyIndex >= 0) {
                fresh[keyIndex] = id;
            }
        }
        *mutableRowAt(m_current) = fresh;
    } else {
        const QVariant key = m_buffer.value(keyIndex);
        if (!columns.isEmpty()) {
            QStringList sets;
            Params params;
            for (int i = 0; i < columns.size(); ++i) {
                sets << u"%1 = :p%2"_s.arg(columns[i]).arg(i);
                params.append({u"p%1"_s.arg(i), values[i]});
            }
            params.append({u"pKey"_s, key});
            m_conn.exec(u"UPDATE %1 SET %2 WHERE %3 = :pKey"_s.arg(m_table, sets.join(u", "_s), m_key),
                        params);
        }
        Row stored = m_buffer;
        for (int i = 0; i < m_dbFieldCount; ++i) {
            if (m_modified.value(i)) {
                stored[i] = bindable(i, stored[i]);
                if (m_types[static_cast<size_t>(i)] == ColumnType::Int && stored[i].isValid() &&
                    !stored[i].isNull()) {
                    stored[i] = QVariant(stored[i].toInt());
                }
            }
        }
        fillCalculated(stored);
        *mutableRowAt(m_current) = stored;
    }
    m_buffer.clear();
    m_modified.clear();
    setState(State::Browse);
    Q_EMIT rowChanged(m_current);
}

void Dataset::cancel() {
    if (!isEditing()) {
        return;
    }
    const bool wasInsert = m_state == State::Insert;
    m_buffer.clear();
    m_modified.clear();
    setState(State::Browse);
    if (wasInsert) {
        const int row = m_current;
        m_appended.removeLast();
        if (m_filter) {
            m_filterIndex.removeLast();
        }
        Q_EMIT rowRemoved(row);
        m_current = rowCount() == 0 ? -1 : std::clamp(m_insertedFrom, 0, rowCount() - 1);
        scrolled();
    } else {
        Q_EMIT rowChanged(m_current);
    }
}

void Dataset::remove() {
    requireOpen();
    if (m_current < 0) {
        return;
    }
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (isReadOnly()) {
        throw Error(u"%1 salt okunur."_s.arg(m_name));
    }
    if (m_state == State::Edit) {
        cancel();
    }
    const int row = m_current;
    const QVariant key = value(row, m_key);
    m_conn.exec(u"DELETE FROM %1 WHERE %2 = :pKey"_s.arg(m_table, m_key), keyParams(key));
    const int v = virtualIndex(row);
    const int baseVisible = m_baseCount - static_cast<int>(m_deleted.size());
    if (v >= baseVisible) {
        m_appended.removeAt(v - baseVisible);
    } else {
        const int b = baseIndex(v);
        m_deleted.insert(std::upper_bound(m_deleted.begin(), m_deleted.end(), b), b);
    }
    if (m_filter) {
        m_filterIndex.removeAt(row);
        for (int& i : m_filterIndex) {
            if (i > v) {
                --i;
            }
        }
    }
    Q_EMIT rowRemoved(row);
    const int n = rowCount();
    m_current = n == 0 ? -1 : std::min(row, n - 1);
    m_eof = n == 0;
    scrolled();
}

// ---------------------------------------------------------------------------------------------
// Filter

void Dataset::setRowFilter(std::function<bool(const RowRef&)> accept) {
    if (isEditing()) {
        post();
    }
    m_filter = std::move(accept);
    if (!isOpen()) {
        return;
    }
    rebuildFilter();
    m_current = rowCount() > 0 ? 0 : -1;
    m_bof = true;
    m_eof = rowCount() == 0;
    Q_EMIT reset();
    scrolled();
}

void Dataset::rebuildFilter() {
    m_filterIndex.clear();
    if (!m_filter) {
        return;
    }
    fetchAll();
    auto keep = std::move(m_filter); // rowAt() below must see the unfiltered list
    m_filter = nullptr;
    const int n = unfilteredCount();
    for (int v = 0; v < n; ++v) {
        Row* r = mutableRowAt(v);
        if (r) {
            RowRef ref(*this, *r);
            if (keep(ref)) {
                m_filterIndex.append(v);
            }
        }
    }
    m_filter = std::move(keep);
}

} // namespace kalvo::db
