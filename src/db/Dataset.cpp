/*
 * Keeps the rows a statement reads as sorted runs of rows (m_segments), each at known places
 * within the full count m_count, and shows them as a list with a current row, an edit buffer and
 * an optional row filter. analyseSql decides whether the statement is a plain "Select * From T
 * [Where] [Order By]" over one keyed table. If it is, the statement is read in pages through
 * keyset conditions (orderCondition) and can be edited, and each save or move is placed again by
 * counting in SQL (positionOf, placeByKey). Any other statement is read whole and stays read-only.
 * edit/insert fill m_buffer, post writes it through the Connection, and m_foreign keeps rows that
 * left the Where visible until the next read. m_filterIndex maps list rows to unfiltered places,
 * and the pending insert row always stands at unfiltered place m_count.
 */
#include "db/Dataset.h"

#include "base/Error.h"
#include "base/Money.h"
#include "db/Schema.h"
#include "db/SearchIndex.h"
#include "db/SqlNames.h"
#include "db/SqliteFunctions.h"
#include "db/TurkishText.h"

#include <QDateTime>
#include <QMetaObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace kalvo::db {

// Thrown as an Error by guardList and placeFound, and by value() after it queues a reload,
// whenever a read returns fewer rows than the list expected at that place.
const QString Dataset::kRowsDeletedElsewhere =
    u"Kayıt başka bir kullanıcı tarafından silinmiş. Liste yeniden okundu."_s;
// Thrown by changedElsewhere when the UPDATE's same-as-read test matched no row but the row still
// exists. The buffer then holds the fresh row with the user's typed values laid over it, and the
// state stays Edit.
const QString Dataset::kChangedElsewhere =
    u"Kayıt siz düzenlerken başka bir kullanıcı tarafından değiştirilmiş. Kaydın son hali okundu, "
    u"yazdıklarınız duruyor: yeniden kaydedebilir ya da vazgeçebilirsiniz."_s;
// Thrown by changedElsewhere when the row no longer exists. The typed values are turned into a
// pending Insert row, so posting inserts them again and cancelling drops them.
const QString Dataset::kDeletedElsewhere =
    u"Kayıt siz düzenlerken başka bir kullanıcı tarafından silinmiş. Yazdıklarınız yeni kayıt olarak "
    u"duruyor: kaydederseniz yeniden eklenir, vazgeçerseniz silinmiş kalır."_s;

namespace {

// The column of an Order By item without quotes or table name: "T"."Tarih" → Tarih.
QString bareColumn(const QString& item) {
    // section(-1) takes the text after the last dot, or the whole item when there is none.
    // Removing the quotes then gives the name that fieldIndex knows.
    QString c = item.section(u'.', -1);
    c.remove(u'"');
    return c;
}

// LIKE pattern for "starts with", the wildcard characters of the text itself escaped with '\'.
QString prefixPattern(const QString& prefix) {
    // Builds the pattern for LIKE … ESCAPE '\' as used by locate and findRow. For example, 50%_A
    // becomes 50\%\_A%, so the prefix's own % and _ match only themselves.
    QString p;
    for (QChar c : prefix) {
        if (c == u'%' || c == u'_' || c == u'\\') {
            p += u'\\';
        }
        p += c;
    }
    return p + u'%';
}

// Counts characters as code points: a surrogate pair counts once because only its high half is
// counted. So a letter followed by one emoji gives 2 here while QString::size gives 3, which keeps
// the width check from counting an emoji as two characters.
int textLength(const QString& s) {
    int n = 0;
    for (auto it = s.cbegin(); it != s.cend(); ++it) {
        if (!it->isLowSurrogate()) {
            ++n;
        }
    }
    return n;
}

// Equality as the lists need it. Two nulls are equal whatever their types (a null int equals an
// invalid QVariant), a null never equals a value, and two values are compared with QVariant's ==.
bool sameValue(const QVariant& a, const QVariant& b) {
    return a.isNull() == b.isNull() && (a.isNull() || a == b);
}

} // namespace

// Resolves the name through the dataset's field index. An unknown field, or a row shorter than the
// field list, gives an invalid QVariant.
QVariant RowRef::value(const QString& field) const {
    const int i = m_ds.fieldIndex(field);
    return i >= 0 && i < m_values.size() ? m_values[i] : QVariant();
}

// Unknown names and indexes past the row's end are ignored. This is how the calculated-fields
// callback writes its columns into a row.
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
    // A new statement invalidates every row read, so an open list is closed first. Parameters are
    // replaced as a whole, not merged.
    if (isOpen()) {
        close();
    }
    m_sql = sql;
    m_params = params;
    m_sqlFilter.clear(); // it was written for the statement before
    m_sqlFilterParams.clear();
    // Table mode, key, Where and order are derived now, so the next open() reads in the right way.
    analyseSql();
}

void Dataset::setTable(const QString& table, const QString& orderBy) {
    // Produces exactly the form analyseSql recognises, so a table with an identity key becomes
    // pageable and editable. orderBy is pasted in unchanged.
    setSql(orderBy.isEmpty() ? u"Select * From %1"_s.arg(table)
                             : u"Select * From %1 Order By %2"_s.arg(table, orderBy));
}

void Dataset::setParam(const QString& name, const QVariant& value) {
    // A leading ':' is dropped and names match case-insensitively. An existing parameter is
    // overwritten, otherwise one is appended. The list is not read again; the value counts from
    // the next open, requery or reload.
    const QString n = name.startsWith(u':') ? name.mid(1) : name;
    for (auto& p : m_params) {
        if (p.first.compare(n, Qt::CaseInsensitive) == 0) {
            p.second = value;
            return;
        }
    }
    m_params.append({n, value});
}

// The names are appended after the database columns when the fields are next read (readFields), so
// they must be set before open() to be part of the field list. fill runs for every row read and
// again on the edit buffer whenever a database column of it changes.
void Dataset::setCalculatedFields(const QStringList& names, std::function<void(RowRef&)> fill) {
    m_calcNames = names;
    m_calcFill = std::move(fill);
}

void Dataset::analyseSql() {
    // Every derived value is reset first, so a statement that does not match leaves a read-whole,
    // read-only list.
    m_tableMode = false;
    m_table.clear();
    m_key.clear();
    m_where.clear();
    m_orderBy.clear();
    m_definition = nullptr;
    m_order.clear();
    // "Select * From T [Where …] [Order By a, b DESC]" over one table with a key can be read in
    // pages and updated; anything else is read whole and is read-only.
    static const QRegularExpression simple(
        uR"(^\s*select\s+\*\s+from\s+(#?\w+)(?:\s+where\s+(.+?))?(?:\s+order\s+by\s+((?:[\w."]+(?:\s+(?:asc|desc))?\s*,\s*)*[\w."]+(?:\s+(?:asc|desc))?))?\s*;?\s*$)"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // Rejects a Where that holds a subselect, a join, a union or grouping. For example "… Where
    // Kod In (Select …)" still matches the simple shape, but its Where contains select, so the
    // list is read whole.
    static const QRegularExpression complex(uR"(\b(group\s+by|union|join|having|select)\b)"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    // Capture 1 is the table (a temporary "#name" allowed), 2 the Where, taken lazily so that
    // Order By is not swallowed, and 3 the comma list of order items with optional ASC/DESC.
    // DotMatchesEverything lets the Where span lines.
    const auto m = simple.match(m_sql);
    if (!m.hasMatch() || complex.match(m.captured(2)).hasMatch()) {
        return;
    }
    // A table that is neither in the schema nor a temporary copy of one has no definition, hence
    // no key, and the list stays read-only.
    const Table* t = m_conn.tableDefinition(m.captured(1));
    const QString key = t ? t->identityColumn() : QString();
    m_definition = t;
    // A schema table is named as its definition spells it; a temporary table keeps the name as
    // written.
    m_table = m.captured(1).startsWith(u'#') || !t ? m.captured(1) : t->name;
    m_key = key;
    m_where = m.captured(2).trimmed();
    m_orderBy = m.captured(3).trimmed();
    // Paging and updating need the identity column to find a row again and to make the order
    // total.
    m_tableMode = !key.isEmpty();
    if (!m_tableMode) {
        return;
    }
    bool hasKey = false;
    // Each item is split on spaces. The first word is the column; the item is descending only when
    // its last word is "desc", so "Tarih ASC" and "Tarih" both sort up.
    for (const QString& part : m_orderBy.split(u',', Qt::SkipEmptyParts)) {
        const QStringList words = part.trimmed().split(u' ', Qt::SkipEmptyParts);
        OrderItem item;
        item.column = words.value(0);
        item.descending = words.size() > 1 && words.last().compare(u"desc"_s, Qt::CaseInsensitive) == 0;
        hasKey = hasKey || bareColumn(item.column).compare(m_key, Qt::CaseInsensitive) == 0;
        m_order.push_back(item);
    }
    // For example, "Order By Tarih" over a table keyed by ID becomes Tarih, ID. Rows sharing a
    // Tarih still have a strict order, so a keyset condition never skips or repeats one.
    if (!hasKey) {
        m_order.push_back({m_key, -1, false}); // a unique last item keeps the order total
    }
}

// Must run after the fields are read, because it maps each order column to its field index. If any
// order column is not among the selected fields, every item gets -1. Keyset reads, placeByKey and
// the in-SQL searches are then not used, and rows are read by position only.
void Dataset::resolveOrder() {
    m_keyIndex = fieldIndex(m_key);
    for (OrderItem& o : m_order) {
        o.field = fieldIndex(bareColumn(o.column));
        if (o.field < 0) {
            // An order the rows cannot be compared by: read by position only.
            for (OrderItem& x : m_order) {
                x.field = -1;
            }
            return;
        }
    }
}

// What a view shows as the sort. In table mode it is the order items, with field names where they
// were resolved. Otherwise it is parsed from the statement's own Order By, and skipped entirely
// when that holds '(' (an expression that cannot be split on commas).
QVector<Dataset::SortItem> Dataset::sortOrder() const {
    QVector<SortItem> items;
    for (const OrderItem& o : m_order) {
        items.append({o.field >= 0 ? m_fields.value(o.field) : bareColumn(o.column), o.descending});
    }
    if (items.isEmpty()) {
        // A statement read whole: its own Order By, as far as it can be read.
        static const QRegularExpression re(uR"re(\border\s+by\s+(.+?)\s*;?\s*$)re"_s,
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
        const auto m = re.match(m_sql);
        if (m.hasMatch() && !m.captured(1).contains(u'(')) {
            for (const QString& part : m.captured(1).split(u',', Qt::SkipEmptyParts)) {
                const QStringList words = part.trimmed().split(u' ', Qt::SkipEmptyParts);
                items.append({bareColumn(words.value(0)),
                              words.size() > 1 && words.last().compare(u"desc"_s, Qt::CaseInsensitive) == 0});
            }
        }
    }
    return items;
}

// reverse flips every item, which reads backwards from the end or from before a row. For example,
// "Tarih DESC, ID" reversed is "Tarih, ID DESC".
QString Dataset::orderByClause(bool reverse) const {
    QStringList items;
    for (const OrderItem& o : m_order) {
        items << (o.descending != reverse ? o.column + u" DESC"_s : o.column);
    }
    return items.join(u", "_s);
}

// The statement's Where and the SQL filter are each wrapped in parentheses, so an OR inside one
// cannot leak into the AND that joins them. The extra condition comes last. With nothing at all
// the result is empty, so no bare WHERE is written.
QString Dataset::whereWith(const QString& condition) const {
    QStringList parts;
    for (const QString& c : {m_where, m_sqlFilter}) {
        if (!c.isEmpty()) {
            parts << u'(' + c + u')';
        }
    }
    if (!condition.isEmpty()) {
        parts << condition;
    }
    return parts.isEmpty() ? QString() : u" WHERE "_s + parts.join(u" AND "_s);
}

// The filter's parameters are sent only while a filter is set. Their names must differ from the
// statement's, since both go to one statement.
Params Dataset::queryParams() const {
    return m_sqlFilter.isEmpty() ? m_params : m_params + m_sqlFilterParams;
}

// Used in table mode only, where m_order holds at least the key, so the ORDER BY is never empty.
QString Dataset::selectSql(const QString& condition, bool reverse) const {
    return u"SELECT * FROM %1%2 ORDER BY %3"_s.arg(m_table, whereWith(condition), orderByClause(reverse));
}

// Builds the keyset condition for rows strictly after (or before) row in the list's order,
// optionally including row itself. It is expanded item by item. For order Tarih, ID after a row
// (t, 7), ascending, on PostgreSQL (nulls last) it gives ((Tarih > :p0 OR Tarih IS NULL) OR (Tarih
// = :p0 AND (ID > :p1 OR ID IS NULL))). On SQLite, where nulls come first, it gives Tarih >= :p0
// AND ((Tarih > :p0) OR (Tarih = :p0 AND ID > :p1)).
QString Dataset::orderCondition(const Row& row, bool after, bool inclusive, const QString& prefix,
                                Params& params) const {
    // SQLite sorts empty values first, PostgreSQL last; where they stand decides how "after" reads.
    const bool nullsLow = m_conn.backend() == Backend::Sqlite;
    QStringList terms;
    QStringList equal;
    QString range;
    for (size_t i = 0; i < m_order.size(); ++i) {
        const OrderItem& o = m_order[i];
        const QVariant v = row.value(o.field);
        const QString& c = o.column;
        // Parameter names are prefix plus item number. Two conditions in one statement therefore
        // need different prefixes, as pKalvoA/pKalvoB and pKalvoE<i>x do.
        const QString p = u"%1%2"_s.arg(prefix).arg(i);
        const bool isNull = v.isNull();
        // A null is never bound: it is compared with IS NULL and IS NOT NULL, since = NULL matches
        // nothing.
        if (!isNull) {
            params.append({p, v});
        }
        // nullsFirst says whether nulls of this item sort before its values: ascending SQLite yes,
        // ascending PostgreSQL no, and DESC flips either. nullsWanted says whether the nulls lie
        // on the side being asked for.
        const bool nullsFirst = nullsLow != o.descending;
        const bool nullsWanted = after ? !nullsFirst : nullsFirst;
        QString strict;
        // When row's own value is null there is no ordering among nulls. Either nothing lies
        // strictly beyond it on this item (nulls wanted) or every non-null value does.
        if (isNull) {
            if (!nullsWanted) {
                strict = c + u" IS NOT NULL"_s;
            }
        } else {
            // Looking after on an ascending item, or before on a descending one, means larger
            // values.
            const bool greater = after != o.descending;
            const QString cmp = u"%1 %2 :%3"_s.arg(c, greater ? u">"_s : u"<"_s, p);
            strict = nullsWanted ? u"(%1 OR %2 IS NULL)"_s.arg(cmp, c) : cmp;
            if (i == 0 && !nullsWanted) {
                // Lets the database walk its index from the row on instead of from the top.
                range = u"%1 %2 :%3"_s.arg(c, greater ? u">="_s : u"<="_s, p);
            }
        }
        if (!strict.isEmpty()) {
            // Each strict term is preceded by equality on all earlier items. That makes the terms
            // disjoint, in the lexicographic way the ORDER BY sorts.
            terms << (equal.isEmpty() ? strict : equal.join(u" AND "_s) + u" AND "_s + strict);
        }
        equal << (isNull ? c + u" IS NULL"_s : u"%1 = :%2"_s.arg(c, p));
    }
    // The row's own equality tuple; with a unique key it selects row itself.
    if (inclusive) {
        terms << equal.join(u" AND "_s);
    }
    // "1 = 0" when no strict term could be formed and the row itself is not asked for: nothing
    // lies beyond.
    const QString cond = terms.isEmpty() ? u"1 = 0"_s : u"(("_s + terms.join(u") OR ("_s) + u"))"_s;
    // The range is added only on the first item and only when nulls are not wanted, because with
    // nulls wanted it would exclude the null rows that the terms accept.
    return range.isEmpty() ? cond : u"%1 AND %2"_s.arg(range, cond);
}

// ---------------------------------------------------------------------------------------------
// Reading

QVector<Dataset::Row> Dataset::readRows(const QString& sql, const Params& params) const {
    // m_fields is empty only right after open or a reload cleared it. Only the first read of a
    // list therefore sets the field list from the statement's columns, and page reads keep it.
    QVector<Row> rows;
    const bool withFields = m_fields.isEmpty();
    m_conn.forEachRow(
        sql, params,
        [&rows](const Row& r) {
            rows.append(r);
            return true;
        },
        [this, withFields](const QStringList& names, const QVector<std::optional<ColumnType>>& types) {
            // readRows is const because loadAround calls it, but setting the fields changes the
            // dataset.
            if (withFields) {
                const_cast<Dataset*>(this)->readFields(names, types);
            }
        });
    // The counters record how many statements and rows were read.
    ++m_pagesFetched;
    m_rowsFetched += static_cast<int>(rows.size());
    // Calculated values are filled once the whole page is read, outside the row callback.
    for (Row& r : rows) {
        fillCalculated(r);
    }
    return rows;
}

// Database columns come first and calculated names after them; m_dbFieldCount is the boundary that
// post, bindable and sameAsRead rely on. Names are indexed in lower case, so lookups ignore case.
// With a duplicate name QHash::insert keeps the later column.
void Dataset::readFields(const QStringList& names, const QVector<std::optional<ColumnType>>& types) {
    m_fields = names;
    m_dbFieldCount = static_cast<int>(names.size());
    m_fields += m_calcNames;
    m_fieldIndex.clear();
    m_types.clear();
    for (int i = 0; i < m_fields.size(); ++i) {
        m_fieldIndex.insert(m_fields[i].toLower(), i);
        m_types.push_back(i < m_dbFieldCount ? types.value(i) : std::nullopt);
    }
}

void Dataset::loadFirstPage() {
    // Counted under the same Where and SQL filter as the page.
    const int counted =
        m_conn.scalar(u"SELECT COUNT(*) FROM %1%2"_s.arg(m_table, whereWith({})), queryParams()).toInt();
    // Cleared so that readRows takes this statement's columns as the field list.
    m_fields.clear();
    QVector<Row> rows = readRows(selectSql({}, false) + Dialect::limitClause(kPageSize), queryParams());
    resolveOrder();
    // The count and the page are two statements: believe the page where they disagree.
    const int n = static_cast<int>(rows.size());
    // A page shorter than kPageSize is the whole list, so its size is the count. Otherwise the
    // count is at least the page: a count of 0 with a full page (rows added between the two
    // statements) still gives the page's size.
    m_count = n < kPageSize ? n : std::max(counted, n);
    m_segments.clear();
    if (n > 0) {
        m_segments.push_back({0, std::move(rows)});
    }
}

void Dataset::loadAll() {
    m_fields.clear();
    // In table mode the read goes through selectSql, so the key joins the order and the SQL filter
    // applies. Otherwise m_sql runs as written; queryParams is then just m_params, because
    // setSqlFilter refuses a filter outside table mode.
    QVector<Row> rows = readRows(m_tableMode ? selectSql({}, false) : m_sql, queryParams());
    if (m_tableMode) {
        resolveOrder();
    }
    m_count = static_cast<int>(rows.size());
    m_segments.clear();
    if (m_count > 0) {
        m_segments.push_back({0, std::move(rows)});
    }
}

// ---------------------------------------------------------------------------------------------
// Opening

void Dataset::open() {
    // Opening an open list does nothing. requery and setSqlFilter set the state to Inactive first
    // to force a new read.
    if (isOpen()) {
        return;
    }
    m_segments.clear();
    m_foreign.clear();
    m_filterIndex.clear();
    m_count = 0;
    // Paging is decided here only: table mode with grid mode on.
    m_paged = m_tableMode && m_gridMode;
    if (m_paged) {
        loadFirstPage();
    } else {
        loadAll();
    }
    m_state = State::Browse;
    // A row filter needs every row, which rebuildFilter reads.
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

void Dataset::close() {
    // An edit under way is discarded, not saved.
    if (!isOpen()) {
        return;
    }
    m_state = State::Inactive;
    m_segments.clear();
    m_foreign.clear();
    m_filterIndex.clear();
    m_buffer.clear();
    m_modified.clear();
    m_touched = false;
    m_count = 0;
    m_current = -1;
    m_eof = m_bof = true;
    Q_EMIT closed();
    Q_EMIT reset();
    Q_EMIT stateChanged(m_state);
}

void Dataset::requery() {
    // A pending edit is stored first, or a new row nobody typed into is dropped, before everything
    // is read again from the first row.
    if (isEditing()) {
        leaveRow();
    }
    if (isOpen()) {
        m_state = State::Inactive;
    }
    open();
}

void Dataset::refresh() {
    // Reads the list again and stands on the same stored row when it is still in the list.
    requireOpen();
    reloadKeepingPlace();
}

bool Dataset::refreshAt(const QString& fieldName, const QVariant& value) {
    requireOpen();
    // Reads again from the first page and then moves to the first row whose field equals value.
    // Returns whether one was found.
    reloadKeepingPlace(false);
    return locate(fieldName, value);
}

// Puts one row that a save just stored into its place, without reading the list again: the row is
// taken out of its old place (if read) and put where the database now sorts it. Anything that
// would not stay exact falls back to refreshAt: a list not paged, a filter, no resolved key, an
// edit, rows kept after leaving the Where, or a row outside the Where. Returns whether the row was
// found.
bool Dataset::showStored(const QVariant& key, bool added) {
    requireOpen();
    if (!m_paged || m_filter || m_order.empty() || m_keyIndex < 0 || isEditing() || !m_foreign.isEmpty()) {
        return refreshAt(m_key, key);
    }
    const Row fresh = readRowByKey(key);
    if (fresh.isEmpty() || !matchesWhere(key)) {
        return refreshAt(m_key, key);
    }
    // Only the runs read are searched. A row not read is not found here, and is then treated as
    // new (added) or left to a full reload.
    int old = -1;
    for (const Segment& seg : m_segments) {
        for (int i = 0; i < seg.rows.size() && old < 0; ++i) {
            if (sameValue(keyOf(seg.rows[i]), key)) {
                old = seg.start + i;
            }
        }
    }
    if (old < 0 && !added) {
        return refreshAt(m_key, key); // stored before, somewhere the list has not read
    }
    if (old >= 0) {
        removeStored(old);
        Q_EMIT rowRemoved(old);
    }
    // placeByKey answers from the ends of the runs read. When it cannot decide, positionOf counts
    // the rows before the row. The result is clamped to [0, m_count], a place where a row can be
    // inserted.
    const std::optional<int> place = placeByKey(fresh);
    const int pos = std::clamp(place ? *place : positionOf(fresh), 0, m_count);
    insertStored(pos, fresh);
    m_current = pos;
    m_bof = false;
    m_eof = false;
    Q_EMIT rowInserted(pos);
    scrolled();
    return true;
}

// Finds where row sorts relative to the rows read, with one statement that tests it against the
// first and last row of every run. Counting is then limited to inside one run or one gap, at most
// kMostCounted rows. nullopt means undecided, and the caller counts the whole prefix instead.
std::optional<int> Dataset::placeByKey(const Row& row) {
    constexpr int kMostCounted = 1000;
    // With nothing read, only an empty list has a known place, 0.
    if (m_segments.empty()) {
        return m_count == 0 ? std::optional(0) : std::nullopt;
    }
    // Which of the rows at the ends of the runs read it comes after, asked of its own row.
    std::vector<std::pair<int, const Row*>> ends; // place, row: in the list's order
    // Two entries per run, so a run of one row contributes its row twice.
    for (const Segment& seg : m_segments) {
        ends.emplace_back(seg.start, &seg.rows.first());
        ends.emplace_back(seg.end() - 1, &seg.rows.last());
    }
    // The row is selected by its own key, and each CASE tests whether it sorts strictly after that
    // end row.
    Params params{{u"pKalvoKey"_s, keyOf(row)}};
    QStringList tests;
    for (size_t i = 0; i < ends.size(); ++i) {
        tests << u"CASE WHEN %1 THEN 1 ELSE 0 END"_s.arg(
            orderCondition(*ends[i].second, true, false, u"pKalvoE%1x"_s.arg(i), params));
    }
    const ResultSet rs = m_conn.select(
        u"SELECT %1 FROM %2 WHERE %3 = :pKalvoKey"_s.arg(tests.join(u", "_s), m_table, m_key), params);
    // No row means the key is not in the table any more.
    if (rs.rows.isEmpty()) {
        return std::nullopt;
    }
    size_t after = 0; // the ends it comes after
    // Since the ends are in list order, the row comes after a prefix of them. For runs [0,100) and
    // [500,600) the ends are 0, 99, 500, 599; a result of 1, 1, 0, 0 gives after = 2, the gap
    // between 99 and 500.
    while (after < ends.size() && rs.rows[0].value(static_cast<int>(after)).toInt() == 1) {
        ++after;
    }
    // An odd count means the row comes after a run's first row but not after its last. Its place
    // is one past the first plus the rows between them, capped at the last row's place.
    if (after % 2 == 1) {
        // Within a run read: after its first row and not after its last.
        const auto [start, first] = ends[after - 1];
        const int last = ends[after].first;
        return std::min(start + 1 + countBetween(first, &row, last - start), last);
    }
    // In the gap between two runs, or before the first, or after the last.
    const int lo = after == 0 ? -1 : ends[after - 1].first;
    const int hi = after == ends.size() ? m_count : ends[after].first;
    // No place lies between the two ends: the row goes right after lo. For lo 99 and hi 100 that
    // is 100.
    if (hi - lo <= 1) {
        return lo + 1;
    }
    const Row* loRow = after == 0 ? nullptr : ends[after - 1].second;
    const Row* hiRow = after == ends.size() ? nullptr : ends[after].second;
    // Counting stops at the gap's size or kMostCounted, plus one. Reaching the limit therefore
    // means "too many to know". A gap from 99 to 500 gives 400 + 1 = 401.
    const int limit = std::min(hi - lo - 1, kMostCounted) + 1;
    // Counted from the high side first: n rows between the row and the next end put it at hi - n
    // (3 rows before 500 gives 497), never below lo + 1.
    if (const int n = countBetween(&row, hiRow, limit); n < limit) {
        return std::max(lo + 1, hi - n);
    }
    if (const int n = countBetween(loRow, &row, limit); n < limit) {
        return std::min(lo + 1 + n, hi);
    }
    // Both sides hold more than kMostCounted rows, so the caller counts from the start.
    return std::nullopt;
}

// Counts rows strictly between two rows in the list's order, under the Where and the SQL filter. A
// null pointer leaves that side open. The LIMIT sits inside the subselect, so the database stops
// at limit rows instead of counting them all.
int Dataset::countBetween(const Row* after, const Row* before, int limit) {
    Params params = queryParams();
    QStringList conditions;
    if (after) {
        conditions << orderCondition(*after, true, false, u"pKalvoA"_s, params);
    }
    if (before) {
        conditions << orderCondition(*before, false, false, u"pKalvoB"_s, params);
        // Rows before a row sort no higher on the first column, once nulls cannot come first: a
        // bound the database walks its index to, instead of on to the table's end.
        const OrderItem& o = m_order.front();
        // The bound is valid when nulls cannot be among the rows before "before": nulls sort last,
        // or "after" has a non-null first value and every row counted comes after it, so none is
        // null.
        const bool nullsFirst = (m_conn.backend() == Backend::Sqlite) != o.descending;
        const QVariant v = before->value(o.field);
        if (!v.isNull() && (!nullsFirst || (after && !after->value(o.field).isNull()))) {
            params.append({u"pKalvoBound"_s, v});
            conditions << u"%1 %2 :pKalvoBound"_s.arg(o.column, o.descending ? u">="_s : u"<="_s);
        }
    }
    return m_conn
        .scalar(u"SELECT COUNT(*) FROM (SELECT 1 AS One FROM %1%2%3) kalvo_between"_s.arg(
                    m_table, whereWith(conditions.join(u" AND "_s)), Dialect::limitClause(limit)),
                params)
        .toInt();
}

// Thrown with the dataset's name by every call that needs rows.
void Dataset::requireOpen() const {
    if (!isOpen()) {
        throw Error(u"Veri kümesi kapalı: %1"_s.arg(m_name));
    }
}

// Reads the list again and stands on the row that was current, found by its key. Clearing
// m_reloadQueued first makes a reload already queued by scheduleReload do nothing.
void Dataset::reloadKeepingPlace(bool keepPlace) {
    m_reloadQueued = false;
    if (!isOpen()) {
        return;
    }
    // The current stored row, to stand on again once the rows are read.
    Row current;
    const int u = m_current >= 0 ? unfilteredRow(m_current) : -1;
    // The pending insert row is not stored, so it cannot be found by key. When keepPlace is false,
    // no row is looked for.
    if (keepPlace && u >= 0 && !isPendingRow(u)) {
        // A current row that was never read cannot be taken over, and its place is kept by index
        // only.
        const int s = segmentAt(u);
        if (s >= 0) {
            current = m_segments[static_cast<size_t>(s)].rows[u - m_segments[static_cast<size_t>(s)].start];
        }
    }
    const int old = m_current;
    m_segments.clear();
    m_foreign.clear();
    m_filterIndex.clear();
    // A paged list reads its first page again; a filtered one reads every row.
    if (m_paged && !m_filter) {
        loadFirstPage();
    } else {
        loadAll(); // a filter sees every row
    }
    int target = -1;
    // The row is read by its key rather than searched for in the pages. placeFound then reads its
    // place if needed, so the row is found however far down it sorts.
    if (!current.isEmpty() && m_keyIndex >= 0) {
        const QVariant key = keyOf(current);
        const Row fresh = readRowByKey(key);
        if (!fresh.isEmpty() && matchesWhere(key)) {
            target = placeFound(fresh);
            if (m_state == State::Edit) {
                // What the user typed stays over the values read now.
                Row buffer = fresh;
                for (int i = 0; i < m_dbFieldCount; ++i) {
                    if (m_modified.value(i)) {
                        buffer[i] = m_buffer[i];
                    }
                }
                fillCalculated(buffer);
                m_buffer = buffer;
            }
        } else if (m_state == State::Edit) {
            m_buffer.clear();
            m_modified.clear();
            m_state = State::Browse;
            Q_EMIT stateChanged(m_state);
        }
    }
    if (m_filter) {
        computeFilterIndex();
    }
    // The pending row is the unfiltered place m_count, after every stored row.
    if (m_state == State::Insert) {
        target = m_count; // the row being inserted stays current
    }
    const int n = rowCount();
    // listRow gives -1 when a row filter hides the row.
    m_current = target >= 0 ? listRow(target) : -1;
    if (m_current < 0) {
        // Otherwise the same list index, clamped: old 57 with 40 rows gives 39. Without keepPlace
        // the list starts at row 0.
        m_current = n == 0 ? -1 : std::clamp(keepPlace ? old : 0, 0, n - 1);
    }
    m_bof = false;
    m_eof = n == 0;
    Q_EMIT reset();
    scrolled();
}

// Const because painting readers (value, loadAround) call it. At most one reload is queued at a
// time. It runs from the event loop, after the caller has returned, and a failure there is only
// logged, since nobody is left to catch it.
void Dataset::scheduleReload() const {
    if (m_reloadQueued) {
        return;
    }
    m_reloadQueued = true;
    auto* self = const_cast<Dataset*>(this);
    QMetaObject::invokeMethod(
        self,
        [self] {
            // reloadKeepingPlace clears the flag, so a reload done in between makes this one
            // return at once.
            if (!self->m_reloadQueued) {
                return; // read again meanwhile
            }
            try {
                self->reloadKeepingPlace();
            } catch (const Error& e) {
                qWarning("%s: %s", qPrintable(self->m_name), e.what());
            }
        },
        Qt::QueuedConnection);
}

// Runs f. When a page read comes back short (ListChanged from loadAround), it reads the list again
// at the same place and throws the message for rows deleted elsewhere. Returns whatever f returns,
// a Row by value or a reference into the rows read.
template <typename F> auto Dataset::guardList(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const ListChanged&) {
        reloadKeepingPlace();
        throw Error(kRowsDeletedElsewhere);
    }
}

// ---------------------------------------------------------------------------------------------
// Grid mode

void Dataset::setGridMode(bool paged) {
    // m_paged itself changes only at open(). Turning grid mode off reads every row now; once all
    // rows are read, every paged branch (each tests allFetched) works in memory.
    m_gridMode = paged;
    if (!paged && isOpen() && !allFetched()) {
        fetchAll();
    }
}

// True when one run starts at 0 and reaches m_count. A closed or empty list counts as fully read.
bool Dataset::allFetched() const {
    if (!isOpen() || m_count == 0) {
        return true;
    }
    return m_segments.size() == 1 && m_segments.front().start == 0 && m_segments.front().end() == m_count;
}

void Dataset::fetchAll() {
    requireOpen();
    if (allFetched()) {
        return;
    }
    // One statement reads every row as the database holds them now. Rows kept after they left
    // the Where go back where they sort.
    std::vector<Row> kept;
    QVector<std::pair<int, QVariant>> loadedKeys;
    for (const Segment& s : m_segments) {
        for (int i = 0; i < s.rows.size(); ++i) {
            if (isForeign(s.rows[i])) {
                kept.push_back(s.rows[i]);
            } else {
                loadedKeys.append({s.start + i, keyOf(s.rows[i])});
            }
        }
    }
    Row current;
    const int u = m_current >= 0 ? unfilteredRow(m_current) : -1;
    if (u >= 0 && !isPendingRow(u) && segmentAt(u) >= 0) {
        current = storedRow(u);
    }
    // The full read replaces every run. Reading everything costs one statement however many pages
    // were read before.
    QVector<Row> rows = readRows(selectSql({}, false), queryParams());
    const int oldCount = m_count;
    const int oldCurrent = m_current;
    m_count = static_cast<int>(rows.size());
    m_segments.clear();
    if (m_count > 0) {
        m_segments.push_back({0, std::move(rows)});
    }
    for (Row& r : kept) {
        // positionOf places each kept row among the fresh rows. m_foreign still names these keys,
        // so positionOf also counts the kept rows already put back.
        insertStored(positionOf(r), std::move(r));
    }
    // Unchanged means the same count and every key read before at the same place. Then the views
    // need no reset and the current row stands as it was.
    bool changed = m_count != oldCount;
    for (const auto& [pos, key] : loadedKeys) {
        if (changed) {
            break;
        }
        // The bound check keeps storedRow from being asked for a place past the new end.
        changed = pos >= m_count || !sameValue(keyOf(storedRow(pos)), key);
    }
    if (!changed) {
        return;
    }
    // Other workstations changed the rows since they were counted: stand on the same row again.
    int target = -1;
    if (!current.isEmpty()) {
        const QVariant key = keyOf(current);
        // After the full read there is one run, so the current row's key is searched there
        // directly.
        const Segment& all = m_segments.front();
        for (int i = 0; i < all.rows.size(); ++i) {
            if (sameValue(keyOf(all.rows[i]), key)) {
                target = i;
                break;
            }
        }
        if (target < 0 && m_state == State::Edit) {
            m_buffer.clear();
            m_modified.clear();
            m_state = State::Browse;
            Q_EMIT stateChanged(m_state);
        }
    }
    // The pending insert row stays current, at m_count.
    if (m_state == State::Insert) {
        target = m_count;
    }
    if (m_filter) {
        computeFilterIndex();
    }
    const int n = rowCount();
    m_current = target >= 0 ? listRow(target) : -1;
    if (m_current < 0) {
        // A row not found keeps the current index, clamped to the new size.
        m_current = n == 0 ? -1 : std::clamp(oldCurrent, 0, n - 1);
    }
    m_eof = n == 0;
    Q_EMIT reset();
    scrolled();
}

// ---------------------------------------------------------------------------------------------
// The rows read, by place

int Dataset::segmentAt(int pos) const {
    auto it = std::upper_bound(m_segments.begin(), m_segments.end(), pos,
                               [](int p, const Segment& s) { return p < s.start; });
    if (it == m_segments.begin()) {
        return -1;
    }
    --it;
    return pos < it->end() ? static_cast<int>(it - m_segments.begin()) : -1;
}

// A place not read yet is read first, with its page. Later loads can join runs and move their
// rows, so callers copy a row they keep across reads.
const Dataset::Row& Dataset::storedRow(int pos) const {
    int s = segmentAt(pos);
    if (s < 0) {
        loadAround(pos);
        s = segmentAt(pos);
    }
    const Segment& seg = m_segments[static_cast<size_t>(s)];
    return seg.rows[pos - seg.start];
}

// Reads the part of pos's page that is not read yet: the page aligned to kPageSize, cut short by
// the runs around it. Were kPageSize 100, pos 250 between runs [0,100) and [280,400) reads places
// 200 to 279, 80 rows.
void Dataset::loadAround(int pos) const {
    const int pageStart = pos - pos % kPageSize;
    int lo = pageStart;
    int hi = std::min(pageStart + kPageSize, m_count);
    auto it = std::upper_bound(m_segments.begin(), m_segments.end(), pos,
                               [](int p, const Segment& s) { return p < s.start; });
    const Segment* next = it != m_segments.end() ? &*it : nullptr;
    const Segment* prev = it != m_segments.begin() ? &*(it - 1) : nullptr;
    if (prev) {
        lo = std::max(lo, prev->end());
    }
    if (next) {
        hi = std::min(hi, next->start);
    }
    const int need = hi - lo;
    // Keyset reads need every order column resolved to a field.
    const bool byKey = !m_order.empty() && m_order.front().field >= 0;
    const bool afterPrev = byKey && prev && prev->end() == lo;
    const bool beforeNext = byKey && next && next->start == hi;
    Params params = queryParams();
    QVector<Row> rows;
    if (afterPrev) {
        // The rows after the last one read: whatever was inserted or deleted elsewhere in the list
        // cannot shift them. Bounded by the next rows read too, one more than needed tells whether
        // rows were added in between.
        QString cond = orderCondition(prev->rows.last(), true, false, u"pKalvoA"_s, params);
        if (beforeNext) {
            cond += u" AND "_s + orderCondition(next->rows.first(), false, false, u"pKalvoB"_s, params);
        }
        // Bounded on both sides, one row beyond the gap's size means rows were added to the gap
        // elsewhere.
        rows = readRows(selectSql(cond, false) + Dialect::limitClause(need + (beforeNext ? 1 : 0)), params);
    } else if (beforeNext) {
        const QString cond = orderCondition(next->rows.first(), false, false, u"pKalvoB"_s, params);
        rows = readRows(selectSql(cond, true) + Dialect::limitClause(need), params);
        std::reverse(rows.begin(), rows.end());
    } else if (lo > m_count / 2) {
        // Far from anything read: by position, from the nearer end (the last page costs no more
        // than the first). Rows kept after they left the Where are not in the database's count.
        const QVector<int> foreign = foreignPositions();
        const int after =
            static_cast<int>(std::count_if(foreign.begin(), foreign.end(), [hi](int f) { return f >= hi; }));
        rows = readRows(selectSql({}, true) + Dialect::limitClause(need, m_count - hi - after), params);
        std::reverse(rows.begin(), rows.end());
    } else {
        // From the top: the offset is lo less the kept rows before lo, which the database does not
        // count either.
        rows = readRows(selectSql({}, false) + Dialect::limitClause(need, lo - foreignBefore(lo)), params);
    }
    // Fewer rows than the gap holds: rows were deleted elsewhere, or places shifted. guardList or
    // value() catch this and read the list again.
    if (rows.size() < need) {
        throw ListChanged{true};
    }
    // Only the read bounded on both sides can return more than need.
    const bool extra = rows.size() > need;
    rows.resize(need);
    placeRows(lo, std::move(rows));
    if (extra) {
        scheduleReload(); // rows were added elsewhere: nothing is lost, read the list again quietly
    }
}

// Callers pass a range that no run holds yet. The new run is inserted in start order and joined to
// a neighbour it touches, so runs stay sorted and separate.
void Dataset::placeRows(int start, QVector<Row> rows) const {
    if (rows.isEmpty()) {
        return;
    }
    auto it = std::upper_bound(m_segments.begin(), m_segments.end(), start,
                               [](int p, const Segment& s) { return p < s.start; });
    it = m_segments.insert(it, Segment{start, std::move(rows)});
    // Join runs that now touch.
    auto idx = it - m_segments.begin();
    if (idx + 1 < static_cast<long>(m_segments.size()) &&
        m_segments[idx].end() == m_segments[idx + 1].start) {
        m_segments[idx].rows += std::move(m_segments[idx + 1].rows);
        m_segments.erase(m_segments.begin() + idx + 1);
    }
    if (idx > 0 && m_segments[idx - 1].end() == m_segments[idx].start) {
        m_segments[idx - 1].rows += std::move(m_segments[idx].rows);
        m_segments.erase(m_segments.begin() + idx);
    }
}

// Removes a stored row. Every later run starts one place earlier and m_count shrinks. A place that
// was never read returns at once. An emptied run is erased, and runs that now touch are joined.
void Dataset::removeStored(int pos) {
    const int s = segmentAt(pos);
    if (s < 0) {
        return;
    }
    auto& seg = m_segments[static_cast<size_t>(s)];
    seg.rows.removeAt(pos - seg.start);
    for (size_t i = static_cast<size_t>(s) + 1; i < m_segments.size(); ++i) {
        --m_segments[i].start;
    }
    if (seg.rows.isEmpty()) {
        m_segments.erase(m_segments.begin() + s);
    }
    --m_count;
    for (size_t i = 0; i + 1 < m_segments.size();) {
        if (m_segments[i].end() == m_segments[i + 1].start) {
            m_segments[i].rows += std::move(m_segments[i + 1].rows);
            m_segments.erase(m_segments.begin() + static_cast<long>(i) + 1);
        } else {
            ++i;
        }
    }
}

// The row joins the run that covers pos or ends exactly at pos, or else becomes a run of its own.
// Later runs shift by one. With runs [0,100) and [300,400), inserting at 100 gives [0,101) and
// [301,401).
void Dataset::insertStored(int pos, Row row) {
    auto it = std::upper_bound(m_segments.begin(), m_segments.end(), pos,
                               [](int p, const Segment& s) { return p < s.start; });
    if (it != m_segments.begin() && pos <= (it - 1)->end()) {
        auto& seg = *(it - 1);
        seg.rows.insert(pos - seg.start, std::move(row));
    } else {
        it = m_segments.insert(it, Segment{pos, {std::move(row)}});
    }
    for (; it != m_segments.end(); ++it) {
        if (it->start > pos) {
            ++it->start;
        }
    }
    ++m_count;
    for (size_t i = 0; i + 1 < m_segments.size();) {
        if (m_segments[i].end() == m_segments[i + 1].start) {
            m_segments[i].rows += std::move(m_segments[i + 1].rows);
            m_segments.erase(m_segments.begin() + static_cast<long>(i) + 1);
        } else {
            ++i;
        }
    }
}

// Only rows read can be in m_foreign, since they enter the list by insertStored. Without any, no
// run is scanned.
QVector<int> Dataset::foreignPositions() const {
    QVector<int> out;
    if (m_foreign.isEmpty()) {
        return out;
    }
    for (const Segment& s : m_segments) {
        for (int i = 0; i < s.rows.size(); ++i) {
            if (isForeign(s.rows[i])) {
                out.append(s.start + i);
            }
        }
    }
    return out;
}

// Turns a list place into the database's offset by leaving out the kept rows before it.
int Dataset::foreignBefore(int pos) const {
    const QVector<int> f = foreignPositions();
    return static_cast<int>(std::count_if(f.begin(), f.end(), [pos](int p) { return p < pos; }));
}

bool Dataset::isForeign(const Row& r) const {
    // Keys are compared as text, so the same key held as int or as long long matches.
    return !m_foreign.isEmpty() && m_foreign.contains(keyOf(r).toString());
}

QVariant Dataset::keyOf(const Row& r) const {
    return m_keyIndex >= 0 ? r.value(m_keyIndex) : QVariant();
}

// Adds one COUNT per disjoint part. For order Tarih, ID with a row (t, 7) on PostgreSQL the parts
// are Tarih < t and Tarih = t AND ID < 7. On SQLite, Tarih IS NULL is counted as well, since nulls
// sort first.
int Dataset::positionOf(const Row& row) {
    // The rows before it, counted as disjoint parts (equal on the items before, earlier on this
    // one), each of which the database answers from an index range rather than row by row.
    const bool nullsLow = m_conn.backend() == Backend::Sqlite;
    Params params = queryParams();
    QStringList counts;
    QStringList equal;
    for (size_t i = 0; i < m_order.size(); ++i) {
        const OrderItem& o = m_order[i];
        const QVariant v = row.value(o.field);
        const QString& c = o.column;
        const QString p = u"pKalvoP%1"_s.arg(i);
        const bool nullsFirst = nullsLow != o.descending;
        QStringList earlier;
        if (v.isNull()) {
            if (!nullsFirst) {
                earlier << c + u" IS NOT NULL"_s;
            }
        } else {
            params.append({p, v});
            earlier << u"%1 %2 :%3"_s.arg(c, o.descending ? u">"_s : u"<"_s, p);
            if (nullsFirst) {
                earlier << c + u" IS NULL"_s;
            }
        }
        for (const QString& e : earlier) {
            const QStringList parts = equal + QStringList{e};
            counts << u"(SELECT COUNT(*) FROM %1%2)"_s.arg(m_table, whereWith(parts.join(u" AND "_s)));
        }
        equal << (v.isNull() ? c + u" IS NULL"_s : u"%1 = :%2"_s.arg(c, p));
    }
    // No parts happens when every item is null and nulls come first: nothing sorts before the row.
    int pos = counts.isEmpty() ? 0 : m_conn.scalar(u"SELECT "_s + counts.join(u" + "_s), params).toInt();
    // Rows kept after they left the Where are not counted by the database but stand in the list.
    for (int f : foreignPositions()) {
        if (f <= pos) {
            ++pos;
        }
    }
    // Clamped so the result is always a valid place to insert at.
    return std::min(pos, m_count);
}

// Reads by key only, without the Where: a row that left the Where still comes back, and
// matchesWhere tests that separately. An empty Row means the key is gone.
Dataset::Row Dataset::readRowByKey(const QVariant& key) {
    const ResultSet rs = m_conn.select(u"SELECT * FROM %1 WHERE %2 = :pKalvoKey"_s.arg(m_table, m_key),
                                       {{u"pKalvoKey"_s, key}});
    if (rs.rows.isEmpty()) {
        return {};
    }
    Row r = rs.rows.first();
    fillCalculated(r);
    return r;
}

bool Dataset::matchesWhere(const QVariant& key) {
    // Without a Where or a SQL filter, every row matches, and no statement is sent.
    if (m_where.isEmpty() && m_sqlFilter.isEmpty()) {
        return true;
    }
    Params params = queryParams();
    params.append({u"pKalvoKey"_s, key});
    return m_conn
               .scalar(u"SELECT COUNT(*) FROM %1%2"_s.arg(m_table, whereWith(m_key + u" = :pKalvoKey"_s)),
                       params)
               .toInt() > 0;
}

// Finds and reads the place of a row known to exist. If its counted place is unread, the row
// itself becomes a run of one there. If the row read at that place has its key, the place is
// confirmed. Otherwise the list is out of step with the database: it reads the first page again
// and tries once more, then gives up with an Error.
int Dataset::placeFound(const Row& row) {
    const QVariant key = keyOf(row);
    for (int attempt = 0;; ++attempt) {
        const int pos = positionOf(row);
        const int s = pos < m_count ? segmentAt(pos) : -1;
        if (pos < m_count && s < 0) {
            placeRows(pos, {row});
            return pos;
        }
        if (s >= 0) {
            const Segment& seg = m_segments[static_cast<size_t>(s)];
            if (sameValue(keyOf(seg.rows[pos - seg.start]), key)) {
                return pos;
            }
        }
        // The list no longer matches the database here: read it again, once.
        if (attempt > 0) {
            throw Error(kRowsDeletedElsewhere);
        }
        m_segments.clear();
        m_foreign.clear();
        loadFirstPage();
    }
}

// ---------------------------------------------------------------------------------------------
// Rows

int Dataset::fieldIndex(const QString& name) const {
    // -1 for an unknown name, and for every name before the fields are read.
    return m_fieldIndex.value(name.toLower(), -1);
}

std::optional<ColumnType> Dataset::fieldType(int i) const {
    return i >= 0 && i < static_cast<int>(m_types.size()) ? m_types[static_cast<size_t>(i)] : std::nullopt;
}

bool Dataset::isPendingRow(int unfiltered) const {
    // Only while inserting, at the place just after the last stored row.
    return m_state == State::Insert && unfiltered == m_count;
}

int Dataset::rowCount() const {
    if (!isOpen()) {
        return 0;
    }
    // With a row filter, the index already holds the pending row (insert() appends it), so it is
    // not added again.
    return m_filter ? static_cast<int>(m_filterIndex.size()) : m_count + (m_state == State::Insert ? 1 : 0);
}

int Dataset::unfilteredRow(int row) const {
    // -1 for a list row outside the filter index.
    return m_filter ? m_filterIndex.value(row, -1) : row;
}

int Dataset::listRow(int unfiltered) const {
    if (!m_filter) {
        return unfiltered;
    }
    const auto it = std::lower_bound(m_filterIndex.begin(), m_filterIndex.end(), unfiltered);
    return it != m_filterIndex.end() && *it == unfiltered ? static_cast<int>(it - m_filterIndex.begin()) : -1;
}

// nullptr outside the list. The pending row is the edit buffer; any other row may first be read
// with its page, which can throw ListChanged.
const Dataset::Row* Dataset::rowAt(int row) const {
    if (row < 0 || row >= rowCount()) {
        return nullptr;
    }
    const int u = unfilteredRow(row);
    if (u < 0) {
        return nullptr;
    }
    if (isPendingRow(u)) {
        return &m_buffer;
    }
    return &storedRow(u);
}

QVariant Dataset::value(int row, int field) const {
    // The current row being edited is read from the buffer, so views show what was typed before it
    // is saved.
    if (row == m_current && isEditing()) {
        return m_buffer.value(field);
    }
    try {
        const Row* r = rowAt(row);
        return r ? r->value(field) : QVariant();
    } catch (const ListChanged&) {
        // Views ask while painting: read the list again once they are done.
        scheduleReload();
        throw Error(kRowsDeletedElsewhere);
    }
}

QVariant Dataset::value(int row, const QString& field) const {
    return value(row, fieldIndex(field));
}

// The row is widened to the full field list, so calculated columns have slots. The callback then
// fills them by name.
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

// Leaving a row under edit: listeners of updatingRecord get the first word. Then a new row nobody
// typed into is dropped, the implicit save runs if one is set, or post() stores the row.
void Dataset::leaveRow() {
    if (!isEditing()) {
        return;
    }
    Q_EMIT updatingRecord(); // may write a typed cell, which touches a new row
    if (m_state == State::Insert && !m_touched) {
        cancel(); // nothing was typed: the new row is dropped, not stored blank
    } else if (isEditing() && m_implicitSave && !m_inImplicitSave) {
        m_inImplicitSave = true;
        const auto done = qScopeGuard([this] { m_inImplicitSave = false; });
        const auto save = m_implicitSave; // the save may replace it
        save();
    } else if (isEditing()) {
        post();
    }
}

void Dataset::setCurrentRow(int row) {
    requireOpen();
    int n = rowCount();
    // bof and eof follow the row asked for, before clamping: with 10 rows, asking for 12 sets eof
    // and lands on 9.
    m_bof = row < 0;
    m_eof = row >= n || n == 0;
    int target = n == 0 ? -1 : std::clamp(row, 0, n - 1);
    if (target == m_current) {
        return;
    }
    if (isEditing()) {
        // Leaving the row stores it, which may move it (or drop an untouched new row): follow the
        // row that was aimed at.
        int u = unfilteredRow(target);
        // Cleared so that only a move made by this leaveRow is seen.
        m_lastMove = {-1, -1};
        leaveRow();
        // The row is still being edited (the save did not end the edit), so the move is not made.
        if (isEditing()) {
            return;
        }
        const auto [from, to] = m_lastMove;
        if (from >= 0 && from != to) {
            // The saved row moved from unfiltered place from to to, so the target shifts with the
            // rows between. From 3 to 8, a target of 5 becomes 4; from 8 to 3, 5 becomes 6.
            if (from < u && u <= to) {
                --u;
            } else if (to <= u && u < from) {
                ++u;
            }
        }
        n = rowCount();
        const int r = listRow(u);
        // A target the filter now hides falls back to the row index asked for, clamped.
        target = n == 0 ? -1 : std::clamp(r < 0 ? row : r, 0, n - 1);
        m_eof = n == 0;
        if (target == m_current) {
            scrolled();
            return;
        }
    }
    m_current = target;
    scrolled();
}

void Dataset::next() {
    requireOpen();
    // At the last row only eof is set; the current row stays.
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
    // No current row, or an unknown field, gives an invalid QVariant.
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
    // A null field gives a default-constructed Money.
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

// Starts an edit when none is under way, so edit()'s refusals apply: read-only, or no current row.
// An index past the buffer is then ignored.
void Dataset::setField(int index, const QVariant& v) {
    requireOpen();
    if (!isEditing()) {
        edit();
    }
    if (index < 0 || index >= m_buffer.size()) {
        return;
    }
    // Touched even when the value is unchanged, so a new row in which the user typed only what was
    // already there is still stored, not dropped.
    m_touched = true;
    if (sameValue(m_buffer[index], v)) {
        return;
    }
    m_buffer[index] = v;
    m_modified[index] = true;
    // Only a change to a database column recalculates; writing a calculated column does not start
    // a new round of filling.
    if (m_calcFill && index < m_dbFieldCount) {
        fillCalculated(m_buffer);
    }
    Q_EMIT rowChanged(m_current);
}

// During an insert it writes without setting m_touched, so a new row holding only defaults is
// still dropped when the user leaves it untouched. Outside an insert it acts as setField.
void Dataset::setDefault(const QString& name, const QVariant& v) {
    if (m_state != State::Insert) {
        setField(name, v);
        return;
    }
    const int index = fieldIndex(name);
    if (index < 0) {
        throw Error(u"%1: alan bulunamadı: %2"_s.arg(m_name, name));
    }
    m_buffer[index] = v;
    m_modified[index] = true;
    if (m_calcFill && index < m_dbFieldCount) {
        fillCalculated(m_buffer);
    }
    Q_EMIT rowChanged(m_current);
}

// The first row matching condition from unfiltered place from on, in the list's order. The first
// pass includes the start row; the second, when wrap allows it, takes the rows before it. Without
// a start row (from 0 or out of range) only one pass runs, from the top. found is its unfiltered
// place.
bool Dataset::findInSql(const QString& condition, const Params& params, int from, bool wrap, int& found) {
    // The first matching row from `from` on in the list's order, then (wrapping) before it; its
    // place is counted in SQL. One statement to find it and one to count what comes before.
    const Row* start = nullptr;
    Row startRow;
    if (from > 0 && from < m_count) {
        // Copied, because placeFound below may read pages and move the runs.
        startRow = guardList([&]() -> Row { return storedRow(from); });
        start = &startRow;
    }
    for (int pass = 0; pass < 2; ++pass) {
        Params p = params;
        QString cond = condition;
        if (start) {
            cond += u" AND "_s + orderCondition(*start, pass == 0, pass == 0, u"pKalvoF"_s, p);
        } else if (pass == 1) {
            break;
        }
        if (pass == 1 && !wrap) {
            break;
        }
        const QVector<Row> rows = readRows(selectSql(cond, false) + Dialect::limitClause(1), p);
        if (!rows.isEmpty()) {
            found = placeFound(rows.first());
            return true;
        }
    }
    return false;
}

// Uses the last parameter's text as the pattern, so it must be called right after the LIKE pattern
// is appended. When the search index yields a condition, it is ANDed on, so the database tests
// fewer rows.
void Dataset::narrowBySearchIndex(QString& likeCondition, const QString& field, Params& params) const {
    const QString narrowed = SearchIndex::candidates(
        m_conn, m_table, field, params.constLast().second.toString(), u'\\', u"pKalvoN"_s, params);
    if (!narrowed.isEmpty()) {
        likeCondition += u" AND "_s + narrowed;
    }
}

bool Dataset::locate(const QString& fieldName, const QVariant& v, bool prefix) {
    requireOpen();
    const int f = fieldIndex(fieldName);
    if (f < 0) {
        return false;
    }
    if (isEditing()) {
        leaveRow();
    }
    // Whether to compare as text follows the value's type, not the field's.
    const bool isText = v.typeId() == QMetaType::QString;
    const QString needle = v.toString();
    // In memory, text is compared with the tr:: Turkish functions; a text search never matches a
    // null cell.
    auto matches = [&](const QVariant& cell) {
        return isText ? (prefix ? tr::startsWith(cell.toString(), needle)
                                : !cell.isNull() && tr::compare(cell.toString(), needle) == 0)
                      : sameValue(cell, v);
    };
    // SQL is used only when a paged list has unread rows, no row filter and a fully resolved
    // order. Otherwise every list row is tested in turn, which may read pages.
    const bool inSql =
        m_paged && !allFetched() && !m_filter && !m_order.empty() && m_order.front().field >= 0;
    if (!inSql) {
        for (int r = 0; r < rowCount(); ++r) {
            if (matches(value(r, f))) {
                setCurrentRow(r);
                return true;
            }
        }
        return false;
    }
    // A calculated field is not in the table, so its rows are streamed and tested in code.
    if (isCalculated(f)) {
        const int r = findRow(f, matches, 0);
        if (r >= 0) {
            setCurrentRow(r);
        }
        return r >= 0;
    }
    const QString column = quotedName(m_conn.backend(), m_fields[f]);
    Params params = queryParams();
    QString cond;
    if (v.isNull()) {
        cond = column + u" IS NULL"_s;
    } else if (isText && prefix) {
        cond = u"%1 LIKE :pKalvoL ESCAPE '\\'"_s.arg(column);
        params.append({u"pKalvoL"_s, prefixPattern(needle)});
        narrowBySearchIndex(cond, m_fields[f], params);
    } else {
        cond = u"%1 = :pKalvoL"_s.arg(column);
        params.append({u"pKalvoL"_s, v});
    }
    int found = -1;
    // Searched from the top without wrapping, so the first match in the list's order wins.
    if (!findInSql(cond, params, 0, false, found)) {
        return false;
    }
    setCurrentRow(listRow(found));
    return true;
}

// Finds the next row whose text starts with prefix, from list row from and wrapping to the top. An
// empty prefix or an unknown field gives -1. Text columns, including columns of unknown type, are
// searched in SQL; anything else is tested in code.
int Dataset::findRow(const QString& fieldName, const QString& prefix, int from) {
    requireOpen();
    const int f = fieldIndex(fieldName);
    if (f < 0 || prefix.isEmpty()) {
        return -1;
    }
    const auto type = fieldType(f);
    const bool text =
        !isCalculated(f) && (!type || *type == ColumnType::Text || *type == ColumnType::WideFixedText);
    const bool inSql =
        text && m_paged && !allFetched() && !m_filter && !m_order.empty() && m_order.front().field >= 0;
    if (!inSql) {
        return findRow(
            f, [&prefix](const QVariant& v) { return tr::startsWith(v.toString(), prefix); }, from);
    }
    const QString column = quotedName(m_conn.backend(), m_fields[f]);
    Params params = queryParams();
    params.append({u"pKalvoL"_s, prefixPattern(prefix)});
    QString cond = u"%1 LIKE :pKalvoL ESCAPE '\\'"_s.arg(column);
    narrowBySearchIndex(cond, m_fields[f], params);
    const OrderItem& lead = m_order.front();
    // Only when the field leads the order ascending does "at or after the prefix" hold for the
    // first rows in list order.
    if (lead.field == f && !lead.descending) {
        // Every text that starts with the prefix sorts at or after it: the index finds the first.
        cond += u" AND %1 >= :pKalvoLo"_s.arg(column);
        params.append({u"pKalvoLo"_s, prefix});
    }
    int found = -1;
    // The list row is clamped into the list, mapped to its unfiltered place, then clamped into the
    // stored rows, so the pending insert row is never a start.
    const int start = std::clamp(unfilteredRow(std::clamp(from, 0, std::max(0, rowCount() - 1))), 0,
                                 std::max(0, m_count - 1));
    if (!findInSql(cond, params, start, true, found)) {
        return -1;
    }
    return listRow(found);
}

// Returns the first list row from from on, wrapping to the top, whose field satisfies match. In
// memory it tests list rows in turn. Otherwise it streams rows from the database, in two passes
// split at the start row, and stops at the first hit.
int Dataset::findRow(int f, const std::function<bool(const QVariant&)>& match, int from) {
    requireOpen();
    const int n = rowCount();
    if (f < 0 || n == 0) {
        return -1;
    }
    from = std::clamp(from, 0, n - 1);
    const bool inMemory =
        !m_paged || allFetched() || m_filter || m_order.empty() || m_order.front().field < 0;
    if (inMemory) {
        for (int i = 0; i < n; ++i) {
            const int r = (from + i) % n;
            if (match(value(r, f))) {
                return r;
            }
        }
        return -1;
    }
    // Streams the rows in the list's order from `from` on, then from the top, testing each as read.
    const int start = std::min(unfilteredRow(from), m_count - 1);
    const Row startRow = guardList([&]() -> Row { return storedRow(start); });
    for (int pass = 0; pass < 2; ++pass) {
        Params params = queryParams();
        // Pass 0 takes the start row and the rows after it; pass 1 takes the rows before it, read
        // from the top, which is the wrap.
        const QString cond = orderCondition(startRow, pass == 0, pass == 0, u"pKalvoF"_s, params);
        Row hit;
        // Rows are tested as they arrive and not kept, and the read stops at the first match.
        m_conn.forEachRow(selectSql(cond, false), params, [&](const Row& r) {
            Row row = r;
            fillCalculated(row);
            if (match(row.value(f))) {
                hit = row;
                return false;
            }
            return true;
        });
        ++m_pagesFetched;
        if (!hit.isEmpty()) {
            return listRow(placeFound(hit));
        }
    }
    return -1;
}

void Dataset::setState(State s) {
    // Emits only on an actual change.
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
    // An edit under way is left first. If it stays under way (the save did not end it), no new row
    // is started.
    if (isEditing()) {
        leaveRow();
        if (isEditing()) {
            return;
        }
    }
    // Where cancel() returns to when the new row is dropped.
    m_insertedFrom = m_current;
    m_buffer = Row(m_fields.size());
    m_modified = QVector<bool>(m_fields.size(), false);
    m_touched = false;
    fillCalculated(m_buffer);
    m_state = State::Insert; // the new row counts from here on
    // The pending row is put into the filter index whatever the filter says, so the new row is
    // always visible.
    if (m_filter) {
        m_filterIndex.append(m_count);
    }
    // The new row is always the last list row.
    const int row = rowCount() - 1;
    Q_EMIT rowInserted(row);
    m_current = row;
    m_bof = m_eof = false;
    Q_EMIT stateChanged(m_state);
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
    const int u = unfilteredRow(m_current);
    // Copy of the stored row; nothing is modified yet. guardList turns a short page read into the
    // deleted-elsewhere message.
    m_buffer = guardList([&]() -> Row { return storedRow(u); });
    m_modified = QVector<bool>(m_fields.size(), false);
    setState(State::Edit);
}

// Converts a buffer value to its column's type for binding. Null values and columns of unknown
// type pass as they are. A money value becomes the double of its Money amount. A blank text in an
// int column becomes a null int rather than failing. A QDate becomes midnight of that day. A value
// that does not convert is passed on unchanged, except for dates.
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
        // Any value of a bit column is bound as toBool().
        return QVariant(v.toBool());
    case ColumnType::DateTime: {
        if (v.typeId() == QMetaType::QDate) {
            return QDateTime(v.toDate(), QTime(0, 0));
        }
        if (v.typeId() == QMetaType::QDateTime) {
            return v;
        }
        // A date given as text is stored in the one form dates have, or refused.
        const QString text = v.toString().trimmed();
        if (text.isEmpty()) {
            return QVariant(QMetaType(QMetaType::QDateTime));
        }
        // Formats are tried in order and the first one that parses wins; the ISO forms come before
        // the dotted day-first ones.
        for (const char* format :
             {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm",
              "yyyy-MM-dd", "dd.MM.yyyy HH:mm:ss", "dd.MM.yyyy HH:mm", "dd.MM.yyyy", "d.M.yyyy"}) {
            const QDateTime dt = QDateTime::fromString(text, QString::fromLatin1(format));
            if (dt.isValid()) {
                return dt;
            }
        }
        throw Error(u"\"%1\" alanına yazılan \"%2\" bir tarih değil."_s.arg(m_fields.value(field), text));
    }
    default:
        return v;
    }
}

// Checked only when the table's definition is known (a schema table or a temporary copy of one).
// Only text columns with a positive width are checked, counted in code points by textLength.
void Dataset::checkWidths(const QStringList& columns, const QVariantList& values) const {
    if (!m_definition) {
        return;
    }
    // Never cut a value to fit: say which field it is and how much it may hold.
    for (int i = 0; i < columns.size(); ++i) {
        const Column* c = m_definition->column(columns[i]);
        if (!c || c->width <= 0 || (c->type != ColumnType::Text && c->type != ColumnType::WideFixedText) ||
            values[i].isNull()) {
            continue;
        }
        const int length = textLength(values[i].toString());
        if (length > c->width) {
            throw Error(u"\"%1\" alanı en fazla %2 karakter alabilir; yazılan %3 karakter."_s.arg(c->name)
                            .arg(c->width)
                            .arg(length));
        }
    }
}

void Dataset::post() {
    requireOpen();
    if (!isEditing()) {
        return;
    }
    // Listeners may still write fields, or end the row themselves.
    Q_EMIT updatingRecord();
    if (!isEditing()) {
        return; // a listener ended the row
    }
    QStringList columns;
    QVariantList values;
    for (int i = 0; i < m_dbFieldCount; ++i) {
        // The identity key is never written, and untouched columns are left to the database. An
        // INSERT with no columns then gets defaults only.
        if (i == m_keyIndex || !m_modified.value(i)) {
            continue;
        }
        columns << m_fields[i];
        values << bindable(i, m_buffer[i]);
    }
    // Widths are checked before any statement is sent, so a refused value writes nothing.
    checkWidths(columns, values);
    if (m_state == State::Insert) {
        const QVariant id = m_conn.insert(m_table, columns, values, m_key);
        // Read back so that defaults and values the database computes appear. Without a key, or
        // when it cannot be read, the buffer stands in, converted as it was bound.
        Row fresh = id.isValid() ? readRowByKey(id) : Row();
        if (fresh.isEmpty()) {
            fresh = m_buffer;
            for (int i = 0; i < m_dbFieldCount; ++i) {
                fresh[i] = bindable(i, fresh[i]);
            }
            if (m_keyIndex >= 0) {
                fresh[m_keyIndex] = id;
            }
        }
        // A new row outside the Where is kept in the list until the list is read again, so the
        // user sees what was saved.
        if (!matchesWhere(id)) {
            m_foreign.insert(id.toString()); // stays in the list until it is read again
        }
        // The new row leaves the end of the list for its place in the list's order.
        const int place = m_order.empty() || m_order.front().field < 0 ? m_count : positionOf(fresh);
        const int oldRow = m_current;
        m_buffer.clear();
        m_modified.clear();
        m_touched = false;
        m_state = State::Browse;
        if (m_filter) {
            // The pending row's entry is the last in the filter index.
            m_filterIndex.removeLast();
        }
        // Views see the pending row removed and the stored row inserted at its place, in that
        // order.
        Q_EMIT rowRemoved(oldRow);
        insertStored(place, std::move(fresh));
        if (m_filter) {
            for (int& i : m_filterIndex) {
                if (i >= place) {
                    ++i;
                }
            }
            m_filterIndex.insert(std::lower_bound(m_filterIndex.begin(), m_filterIndex.end(), place), place);
        }
        m_current = listRow(place);
        // m_count has grown by one, so m_count - 1 is where the pending row stood; setCurrentRow
        // uses this to follow the move.
        m_lastMove = {m_count - 1, place};
        Q_EMIT rowInserted(m_current);
        Q_EMIT stateChanged(m_state);
        scrolled();
        return;
    }
    const int u = unfilteredRow(m_current);
    const Row stored = storedRow(u);
    const QVariant key = keyOf(stored);
    Row fresh = stored;
    // With nothing modified no UPDATE is sent, and the stored row stays as read.
    if (!columns.isEmpty()) {
        QStringList sets;
        Params params;
        for (int i = 0; i < columns.size(); ++i) {
            sets << u"%1 = :pKalvoS%2"_s.arg(quotedName(m_conn.backend(), columns[i])).arg(i);
            params.append({u"pKalvoS%1"_s.arg(i), values[i]});
        }
        params.append({u"pKalvoKey"_s, key});
        // Only while the row still holds what was read: a change made meanwhile by another
        // workstation is reported, never overwritten.
        const QString same = sameAsRead(stored, params);
        const int affected =
            m_conn.exec(u"UPDATE %1 SET %2 WHERE %3 = :pKalvoKey AND %4"_s.arg(
                            m_table, sets.join(u", "_s), quotedName(m_conn.backend(), m_key), same),
                        params);
        // Zero rows means another workstation changed or deleted the row. changedElsewhere throws
        // in both cases, so the code below does not run.
        if (affected != 1) {
            changedElsewhere(u, key);
        }
        // Read back for values the database may have changed while writing.
        fresh = readRowByKey(key);
        if (fresh.isEmpty()) {
            fresh = m_buffer;
        }
    }
    if (!columns.isEmpty() && !matchesWhere(key)) {
        m_foreign.insert(key.toString());
    }
    bool moved = false;
    // The row changes place when any resolved order column changed.
    for (const OrderItem& o : m_order) {
        moved = moved || (o.field >= 0 && !sameValue(stored.value(o.field), fresh.value(o.field)));
    }
    m_buffer.clear();
    m_modified.clear();
    m_state = State::Browse;
    if (moved) {
        moveStored(u, std::move(fresh));
    } else {
        const int s = segmentAt(u);
        // u was read by storedRow above, so its run exists.
        m_segments[static_cast<size_t>(s)].rows[u - m_segments[static_cast<size_t>(s)].start] =
            std::move(fresh);
    }
    Q_EMIT stateChanged(m_state);
    Q_EMIT rowChanged(m_current);
    if (moved) {
        scrolled();
    }
}

// The condition "every column still holds what was read", ANDed to the UPDATE. The key is already
// in the WHERE and skipped. Null columns must still be null. Each value is bound as bindable
// converts it, so it compares in the column's type. With only a key the result is "1 = 1".
QString Dataset::sameAsRead(const Row& stored, Params& params) const {
    const bool sqlite = m_conn.backend() == Backend::Sqlite;
    QStringList conditions;
    for (int i = 0; i < m_dbFieldCount; ++i) {
        if (i == m_keyIndex) {
            continue;
        }
        const QString c = quotedName(m_conn.backend(), m_fields[i]);
        const QVariant v = stored.value(i);
        if (v.isNull()) {
            conditions << c + u" IS NULL"_s;
            continue;
        }
        const QString p = u"pKalvoW%1"_s.arg(i);
        params.append({p, bindable(i, v)});
        const auto type = fieldType(i);
        if (type == ColumnType::Text || type == ColumnType::WideFixedText) {
            // Exactly as read: a change of case made elsewhere is a change too.
            conditions << (sqlite ? u"%1 = :%2 COLLATE BINARY"_s : u"%1 COLLATE \"C\" = :%2"_s).arg(c, p);
        } else if (type == ColumnType::Money && sqlite) {
            // The embedded store may hold more decimals than an amount read back has.
            conditions << u"ROUND(%1, 4) = ROUND(:%2, 4)"_s.arg(c, p);
        } else {
            conditions << u"%1 = :%2"_s.arg(c, p);
        }
    }
    return conditions.isEmpty() ? u"1 = 1"_s : conditions.join(u" AND "_s);
}

// Throws in every case. If the row still exists, the stored row is replaced by the fresh one
// (moved if its order columns changed) and the edit goes on with the typed values over it. If the
// row is gone, it leaves the list and the typed values become a pending insert.
void Dataset::changedElsewhere(int u, const QVariant& key) {
    const Row fresh = readRowByKey(key);
    if (!fresh.isEmpty()) {
        // Changed meanwhile: the row as it is now, with what this user typed over it, so that
        // posting again stores it knowingly.
        Row buffer = fresh;
        for (int i = 0; i < m_dbFieldCount; ++i) {
            if (m_modified.value(i)) {
                buffer[i] = m_buffer[i];
            }
        }
        fillCalculated(buffer);
        if (!matchesWhere(key)) {
            m_foreign.insert(key.toString());
        }
        const int s = segmentAt(u);
        const Row& stored =
            m_segments[static_cast<size_t>(s)].rows[u - m_segments[static_cast<size_t>(s)].start];
        bool moved = false;
        for (const OrderItem& o : m_order) {
            moved = moved || (o.field >= 0 && !sameValue(stored.value(o.field), fresh.value(o.field)));
        }
        if (moved) {
            moveStored(u, fresh); // the current row follows it; the edit goes on
        } else {
            m_segments[static_cast<size_t>(s)].rows[u - m_segments[static_cast<size_t>(s)].start] = fresh;
        }
        m_buffer = buffer;
        Q_EMIT rowChanged(m_current);
        throw Error(kChangedElsewhere);
    }
    // Deleted meanwhile: the row leaves the list and what this user typed waits as a new row.
    Row typed = m_buffer;
    // Every typed non-null value counts as modified, so posting the new row writes them all. The
    // key is cleared for the database to generate.
    QVector<bool> modified(m_fields.size(), false);
    for (int i = 0; i < m_dbFieldCount; ++i) {
        if (i == m_keyIndex) {
            typed[i] = QVariant();
        } else {
            modified[i] = !typed[i].isNull();
        }
    }
    const int row = m_current;
    m_buffer.clear();
    m_modified.clear();
    m_state = State::Browse;
    removeStored(u);
    m_foreign.remove(key.toString());
    if (m_filter) {
        m_filterIndex.removeAt(row);
        for (int& i : m_filterIndex) {
            if (i > u) {
                --i;
            }
        }
    }
    Q_EMIT rowRemoved(row);
    // Cancelling returns to the row that took the deleted row's place, or to the last row.
    m_insertedFrom = std::min(row, rowCount() - 1);
    fillCalculated(typed);
    m_buffer = typed;
    m_modified = modified;
    // Touched, so leaving the row stores it instead of dropping it as blank.
    m_touched = true;
    m_state = State::Insert;
    if (m_filter) {
        m_filterIndex.append(m_count);
    }
    m_current = rowCount() - 1;
    Q_EMIT rowInserted(m_current);
    Q_EMIT stateChanged(m_state);
    scrolled();
    throw Error(kDeletedElsewhere);
}

// Takes the row out, counts its new place with positionOf, inserts it there and keeps the filter
// index in step. The row stays in the filter index even if the filter would now refuse it, until
// the filter is computed again.
void Dataset::moveStored(int from, Row fresh) {
    // Out of its old place, into the one the database sorts it to; the current row follows it.
    const int oldRow = listRow(from);
    removeStored(from);
    if (m_filter) {
        m_filterIndex.removeAt(oldRow);
        for (int& i : m_filterIndex) {
            // Places after the removed row move up by one.
            if (i > from) {
                --i;
            }
        }
    }
    Q_EMIT rowRemoved(oldRow);
    const int place = positionOf(fresh);
    insertStored(place, std::move(fresh));
    if (m_filter) {
        // Places at or after the new one move down by one, and the row's own place is inserted in
        // sorted order, keeping listRow's binary search valid.
        for (int& i : m_filterIndex) {
            if (i >= place) {
                ++i;
            }
        }
        m_filterIndex.insert(std::lower_bound(m_filterIndex.begin(), m_filterIndex.end(), place), place);
    }
    m_current = listRow(place);
    // Read by setCurrentRow to follow a move made while leaving a row.
    m_lastMove = {from, place};
    Q_EMIT rowInserted(m_current);
}

// Dropping a new row goes back to the row insert() started from, clamped to the list. Dropping an
// edit discards the buffer; the stored row is unchanged, so views repaint it from there.
void Dataset::cancel() {
    if (!isEditing()) {
        return;
    }
    const bool wasInsert = m_state == State::Insert;
    m_buffer.clear();
    m_modified.clear();
    m_touched = false;
    if (wasInsert) {
        const int row = m_current;
        m_state = State::Browse;
        if (m_filter) {
            m_filterIndex.removeLast();
        }
        Q_EMIT rowRemoved(row);
        m_current = rowCount() == 0 ? -1 : std::clamp(m_insertedFrom, 0, rowCount() - 1);
        Q_EMIT stateChanged(m_state);
        scrolled();
    } else {
        setState(State::Browse);
        Q_EMIT rowChanged(m_current);
    }
}

void Dataset::remove() {
    requireOpen();
    if (m_current < 0) {
        return;
    }
    // The pending new row was never stored, so removing it only cancels it.
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (isReadOnly()) {
        throw Error(u"%1 salt okunur."_s.arg(m_name));
    }
    // An edit is discarded first, so the row is deleted as stored and the typed values are not
    // saved.
    if (m_state == State::Edit) {
        cancel();
    }
    const int row = m_current;
    const int u = unfilteredRow(row);
    const QVariant key = guardList([&]() { return keyOf(storedRow(u)); });
    // Deleted by key alone, with no same-as-read check.
    m_conn.exec(u"DELETE FROM %1 WHERE %2 = :pKalvoKey"_s.arg(m_table, quotedName(m_conn.backend(), m_key)),
                {{u"pKalvoKey"_s, key}});
    removeStored(u);
    m_foreign.remove(key.toString());
    if (m_filter) {
        m_filterIndex.removeAt(row);
        for (int& i : m_filterIndex) {
            if (i > u) {
                --i;
            }
        }
    }
    Q_EMIT rowRemoved(row);
    const int n = rowCount();
    // The current index stays, so the next row takes the deleted one's place; removing the last
    // row moves to the row before it.
    m_current = n == 0 ? -1 : std::min(row, n - 1);
    m_eof = n == 0;
    scrolled();
}

// ---------------------------------------------------------------------------------------------
// Sums

QVector<double> Dataset::sums(const QVector<int>& fields) {
    QVector<double> out(fields.size(), 0.0);
    if (!isOpen() || fields.isEmpty() || rowCount() == 0) {
        return out;
    }
    const bool calculated =
        std::any_of(fields.begin(), fields.end(), [this](int f) { return f < 0 || isCalculated(f); });
    if (m_paged && !allFetched() && !m_filter && !calculated) {
        // Unread rows are summed where they are; rows kept after leaving the Where are added.
        QStringList items;
        for (int f : fields) {
            items << u"SUM(%1)"_s.arg(quotedName(m_conn.backend(), m_fields[f]));
        }
        const ResultSet rs = m_conn.select(
            u"SELECT %1 FROM %2%3"_s.arg(items.join(u", "_s), m_table, whereWith({})), queryParams());
        std::vector<ExactSum> total(static_cast<size_t>(fields.size()));
        for (int i = 0; i < fields.size(); ++i) {
            // No result row, or a SUM over no rows, stays 0.
            const QVariant v = rs.rows.isEmpty() ? QVariant() : rs.rows.first().value(i);
            if (!v.isNull()) {
                total[static_cast<size_t>(i)].add(v.toDouble());
            }
        }
        for (int p : foreignPositions()) {
            const Row& r = storedRow(p);
            for (int i = 0; i < fields.size(); ++i) {
                if (!r.value(fields[i]).isNull()) {
                    total[static_cast<size_t>(i)].add(r.value(fields[i]).toDouble());
                }
            }
        }
        for (int i = 0; i < fields.size(); ++i) {
            out[i] = total[static_cast<size_t>(i)].result();
        }
        return out;
    }
    // Amounts add exactly in ten-thousandths while they have at most four decimals.
    std::vector<ExactSum> total(static_cast<size_t>(fields.size()));
    const int n = rowCount();
    for (int row = 0; row < n; ++row) {
        const int u = unfilteredRow(row);
        if (u < 0 || isPendingRow(u)) {
            continue;
        }
        const Row& r = guardList([&]() -> const Row& { return storedRow(u); });
        for (int i = 0; i < fields.size(); ++i) {
            const QVariant v = r.value(fields[i]);
            if (!v.isNull()) {
                total[static_cast<size_t>(i)].add(v.toDouble());
            }
        }
    }
    for (int i = 0; i < fields.size(); ++i) {
        out[i] = total[static_cast<size_t>(i)].result();
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Filter

void Dataset::setRowFilter(std::function<bool(const RowRef&)> accept) {
    // A pending edit is stored first. A null function removes the filter, and the list then goes
    // back to its first row.
    if (isEditing()) {
        leaveRow();
    }
    m_filter = std::move(accept);
    if (!isOpen()) {
        return;
    }
    // The filter needs every row, so rebuildFilter reads them all.
    rebuildFilter();
    m_current = rowCount() > 0 ? 0 : -1;
    m_bof = true;
    m_eof = rowCount() == 0;
    Q_EMIT reset();
    scrolled();
}

void Dataset::setSqlFilter(const QString& condition, const Params& params) {
    // Only table mode can add a condition to its own statement. Clearing the filter is allowed on
    // any list.
    if (!condition.isEmpty() && !m_tableMode) {
        throw Error(u"%1: bu liste veritabanında süzülemez."_s.arg(m_name));
    }
    // The same condition and values cause no new read.
    if (condition == m_sqlFilter && params == m_sqlFilterParams) {
        return;
    }
    if (isEditing()) {
        leaveRow();
    }
    m_sqlFilter = condition;
    m_sqlFilterParams = condition.isEmpty() ? Params() : params;
    if (isOpen()) {
        // Inactive makes open() read again from the first row with the new condition.
        m_state = State::Inactive;
        open();
    }
}

void Dataset::rebuildFilter() {
    m_filterIndex.clear();
    if (!m_filter) {
        return;
    }
    auto keep = std::move(m_filter); // fetchAll reads the rows unfiltered
    m_filter = nullptr;
    try {
        // The filter is put back when reading fails, so a failure does not silently remove it.
        fetchAll();
    } catch (...) {
        m_filter = std::move(keep);
        throw;
    }
    m_filter = std::move(keep);
    computeFilterIndex();
}

// Unfiltered places accepted by the filter, in increasing order, as listRow's binary search needs.
// Every row must be read by now (rebuildFilter does that); otherwise storedRow reads pages here.
void Dataset::computeFilterIndex() {
    m_filterIndex.clear();
    const int n = m_count + (m_state == State::Insert ? 1 : 0);
    for (int v = 0; v < n; ++v) {
        Row& r = isPendingRow(v) ? m_buffer : const_cast<Row&>(storedRow(v));
        RowRef ref(*this, r);
        if (m_filter(ref)) {
            m_filterIndex.append(v);
        }
    }
}

} // namespace kalvo::db
