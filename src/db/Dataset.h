#pragma once
// Dataset: the buffered rows of a query or table that windows, grids and reports bind to.
//
// - Definition: setSql("Select * From TBLStok Order By StkKodu") or any SELECT; a plain
//   "Select * From <table> [Where …] [Order By …]" over a table with a key (a schema table, or a
//   working table copied from one) is updatable and is read in pages of 100 rows ("grid mode"):
//   the row count comes from COUNT(*), a page is read when a row of it is first asked for. A page
//   next to rows already read is read by key ("the rows after this one in the list's order"), so
//   the user's own inserts, deletes and edits never shift what is read; a page far from any is read
//   by position, from whichever end is nearer, so a table of a million rows opens at once and jumps
//   to its last row. fetchAll() reads everything.
// - The list is the table's rows in the list's order: a posted insert or an edit of an ordering
//   column moves the row to where the database sorts it (the current row follows it); a posted
//   row that no longer matches the list's Where stays in the list until it is read again.
// - Rows that another workstation deleted (or added) under a page being read are noticed: the
//   list is read again, keeping its current row, and the reader gets an Error saying so.
// - Current row with first/next/prior/last, states Browse / Insert / Edit, setField, post, cancel,
//   remove; after posting an insert the key column holds the generated value. An inserted row
//   that nothing was typed into is cancelled, not stored, when the list moves off it.
// - post() of an edit updates the row only if it still holds what was read; when another
//   workstation changed or deleted it meanwhile, the row is read again, what the user typed is
//   kept, and an Error says what happened (post again to store it over the other change).
// - Finding rows: locate() and findRow() ask the database for the first matching row and its
//   place in the list (one or two statements), whatever column is searched; sums() adds up
//   columns in the database while rows are unread.
// - Hooks: afterScroll (signal), calculated fields filled for every row read, a row filter that
//   hides rows without querying again.
// All statements go through the Connection; values are bound, never pasted.
#include "base/Money.h"
#include "db/Connection.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QVector>
#include <functional>
#include <optional>
#include <vector>

namespace kalvo::db {

class Dataset;

// One row as a hook sees it.
class RowRef {
public:
    RowRef(const Dataset& ds, QVector<QVariant>& values) : m_ds(ds), m_values(values) {}
    QVariant value(const QString& field) const;
    void setValue(const QString& field, const QVariant& v);
    const Dataset& dataset() const { return m_ds; }

private:
    const Dataset& m_ds;
    QVector<QVariant>& m_values;
};

class Dataset : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Insert, Edit };
    static constexpr int kPageSize = 100;

    // What the user is told when another workstation got there first.
    static const QString kRowsDeletedElsewhere; // rows vanished under a page being read
    static const QString kChangedElsewhere;     // post of an edit: the row was changed meanwhile
    static const QString kDeletedElsewhere;     // post of an edit: the row was deleted meanwhile

    Dataset(Connection& connection, const QString& name, QObject* parent = nullptr);
    ~Dataset() override;

    Connection& connection() const { return m_conn; }

    // --- definition -------------------------------------------------------------------
    void setSql(const QString& sql, const Params& params = {});
    void setTable(const QString& table, const QString& orderBy = {});
    void setParam(const QString& name, const QVariant& value);
    const QString& sql() const { return m_sql; }
    const Params& params() const { return m_params; }
    QString tableName() const { return m_table; } // empty when read-only
    QString keyField() const { return m_key; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool isReadOnly() const { return m_readOnly || m_table.isEmpty() || m_key.isEmpty(); }
    // Fields computed for every row read: names are added after the database fields.
    void setCalculatedFields(const QStringList& names, std::function<void(RowRef&)> fill);

    // --- opening ----------------------------------------------------------------------
    void open();
    void close();
    void requery(); // runs the statement again (posting a pending edit first); moves to the first row
    // Reads the rows again and stays on the current row (by key); a pending edit or insert stays.
    void refresh();
    // Reads the rows again and stands on the first row whose field holds the value (a row just
    // stored through another dataset), without first finding the old current row again.
    bool refreshAt(const QString& fieldName, const QVariant& value);
    // A row just stored by other statements (a saved slip or entry), by key: that row alone is
    // read and put where the list's order puts it (added: it was not in the list before), its
    // place found by key from the rows the list has read, counting at most a bounded number of
    // rows between it and the nearest of them, never the whole list; the list stands on it. The
    // other rows are not read again (refresh() does that). A list read whole, filtered, or one
    // whose rows the place cannot be found among is read again as refreshAt() does. False when
    // the row is gone or outside the list's Where.
    bool showStored(const QVariant& key, bool added);
    bool isOpen() const { return m_state != State::Inactive; }

    // --- grid mode ----------------------------------------------------------------------
    void setGridMode(bool paged);
    bool gridMode() const { return m_gridMode; }
    bool isPaged() const { return m_paged; }
    void fetchAll();
    bool allFetched() const;
    int pagesFetched() const { return m_pagesFetched; } // statements that read rows, for tests and benchmarks
    int rowsFetched() const { return m_rowsFetched; }

    // --- fields -----------------------------------------------------------------------
    int fieldCount() const { return static_cast<int>(m_fields.size()); }
    QString fieldName(int i) const { return m_fields.value(i); }
    QStringList fieldNames() const { return m_fields; }
    int fieldIndex(const QString& name) const; // case-insensitive, -1 when absent
    std::optional<ColumnType> fieldType(int i) const;
    bool isCalculated(int i) const { return i >= m_dbFieldCount; }

    // The list's order: its Order By fields (then the key), as field names.
    struct SortItem {
        QString field;
        bool descending = false;
    };
    QVector<SortItem> sortOrder() const;

    // --- rows -------------------------------------------------------------------------
    int rowCount() const;
    bool isEmpty() const { return rowCount() == 0; }
    // A row's value; reads its page when needed. Throws Error when the page cannot be read (the
    // list is then read again once control returns to the event loop).
    QVariant value(int row, int field) const;
    QVariant value(int row, const QString& field) const;

    // --- current row ------------------------------------------------------------------
    int currentRow() const { return m_current; }
    void setCurrentRow(int row); // posts a pending edit first, as moving in a grid does
    void first() { setCurrentRow(0); }
    void last() { setCurrentRow(rowCount() - 1); }
    void next();
    void prior();
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    QVariant field(const QString& name) const;
    QVariant field(int index) const;
    // A field of the current row as an amount; null reads as zero, as ISNULL(…, 0) does.
    // Throws Error when the value is not an amount.
    Money money(const QString& name) const;
    void setField(const QString& name, const QVariant& value);
    void setField(int index, const QVariant& value);
    // Gives a field of the row being inserted its starting value (a new card starts as "TL"):
    // the value is stored with the row, but a row that holds only such values still counts as
    // untouched and is cancelled when the list moves off it.
    void setDefault(const QString& name, const QVariant& value);
    // Moves to the first row whose field equals value (texts: Turkish, case-insensitive; with
    // prefix, rows whose text starts with value). Returns false and stays put when none does.
    bool locate(const QString& field, const QVariant& value, bool prefix = false);
    // The first row from `from` on (then from the top) whose text in field starts with prefix
    // (Turkish, case-insensitive); -1 when none does. Does not move.
    int findRow(const QString& field, const QString& prefix, int from = 0);
    // The same with a test of the value the caller makes (a number as it is shown, say).
    int findRow(int field, const std::function<bool(const QVariant&)>& match, int from = 0);

    State state() const { return m_state; }
    bool isEditing() const { return m_state == State::Insert || m_state == State::Edit; }
    void insert(); // a new row at the end of the list, in Insert state
    void append() { insert(); }
    void edit();
    void post();
    void cancel();
    void remove(); // deletes the current row from the table and the list
    // Ends a pending insert or edit as moving off the row does: stores it, or drops a new row
    // that nothing was typed into.
    void leaveRow();
    // What stores a pending row when the dataset does it by itself (leaveRow: moving off the row,
    // requery, locate, a filter, a new row): by default post(). A window whose save does more
    // than post (a price row, stamps) gives its save here, so the row is never stored behind
    // it. The save must store the row or throw Error.
    void setImplicitSave(std::function<void()> save) { m_implicitSave = std::move(save); }

    // --- sums -------------------------------------------------------------------------
    // The sums of these fields over the rows the list shows (the stored values: an edit counts
    // once posted). Amounts add exactly to four decimals. A paged list with unread rows is summed
    // by one statement in the database; a filtered or fully read one from its rows.
    QVector<double> sums(const QVector<int>& fields);

    // --- filter -----------------------------------------------------------------------
    void setRowFilter(std::function<bool(const RowRef&)> accept);
    void clearRowFilter() { setRowFilter({}); }
    bool isFiltered() const { return static_cast<bool>(m_filter); }

    // A condition the database applies on top of the statement's own Where, its values bound (a
    // grid's filter row over a paged list of a million rows): counting, reading, summing and
    // finding all honour it. Setting it reads the list again from its first row; an empty
    // condition removes it. Only for lists over one table (isReadOnly() false or a key known).
    void setSqlFilter(const QString& condition, const Params& params = {});
    void clearSqlFilter() { setSqlFilter({}); }
    bool hasSqlFilter() const { return !m_sqlFilter.isEmpty(); }
    bool canFilterInSql() const { return m_tableMode; }

Q_SIGNALS:
    void opened();
    void closed();
    void reset();              // all rows may have changed (open, requery, filter)
    void rowInserted(int row); // a row appeared at this position
    void rowRemoved(int row);
    void rowChanged(int row);  // values of this row changed
    void afterScroll(int row); // the current row moved
    void stateChanged(kalvo::db::Dataset::State state);
    // A pending row is about to be stored (post, or moving off the row): editors holding typed
    // text not yet written (an open grid cell) write it now, so it is stored with the row.
    void updatingRecord();

private:
    using Row = QVector<QVariant>;
    // Rows read, by their place in the list: runs of consecutive places.
    struct Segment {
        int start = 0;
        QVector<Row> rows;
        int end() const { return start + static_cast<int>(rows.size()); }
    };
    struct OrderItem {
        QString column; // as written in the statement
        int field = -1;
        bool descending = false;
    };
    // Thrown while reading when the database no longer holds the rows the list expects.
    struct ListChanged {
        bool rowsMissing;
    };

    void analyseSql();
    void resolveOrder();
    void readFields(const QStringList& names, const QVector<std::optional<ColumnType>>& types);
    QString orderByClause(bool reverse) const;
    QString selectSql(const QString& condition, bool reverse) const;
    QString whereWith(const QString& condition) const;
    Params queryParams() const; // the statement's parameters and the SQL filter's
    QVector<Row> readRows(const QString& sql, const Params& params) const;
    void loadFirstPage();
    void loadAll();

    // Rows before (or after) a row in the list's order, as a condition with its values bound.
    QString orderCondition(const Row& row, bool after, bool inclusive, const QString& prefix,
                           Params& params) const;
    bool hasKeyOrder() const { return !m_order.empty(); }

    int segmentAt(int pos) const; // the segment holding place pos, -1 when unread
    const Row& storedRow(int pos) const;
    void loadAround(int pos) const;
    void placeRows(int start, QVector<Row> rows) const;
    void removeStored(int pos);
    void insertStored(int pos, Row row);
    int foreignBefore(int pos) const; // rows kept that the database reading would not return
    QVector<int> foreignPositions() const;
    bool isForeign(const Row& r) const;
    QVariant keyOf(const Row& r) const;

    // Where a row stands in the list, counted in SQL; the row need not be read.
    int positionOf(const Row& row);
    // Where a row not in the list goes among the rows read, by key; none when that would mean
    // counting more than a bounded number of rows.
    std::optional<int> placeByKey(const Row& row);
    // The rows strictly after `after` (none: from the list's start) and before `before` (none: to
    // the list's end), counted up to limit.
    int countBetween(const Row* after, const Row* before, int limit);
    // The stored row with this key, read from the database; empty when there is none.
    Row readRowByKey(const QVariant& key);
    bool matchesWhere(const QVariant& key);
    // Puts a row found in SQL into the list (if it is not there yet) and returns its place.
    int placeFound(const Row& row);
    bool findInSql(const QString& condition, const Params& params, int from, bool wrap, int& found);
    // ANDs the search index's candidates to "field LIKE pattern ESCAPE '\'", the pattern being
    // the last of params (db/SearchIndex.h).
    void narrowBySearchIndex(QString& likeCondition, const QString& field, Params& params) const;

    int listRow(int unfiltered) const; // -1 when hidden by the filter
    int unfilteredRow(int row) const;
    const Row* rowAt(int row) const;
    bool isPendingRow(int unfiltered) const;
    void fillCalculated(Row& r) const;
    void setState(State s);
    void scrolled();
    void rebuildFilter();
    void computeFilterIndex(); // every row is read
    void requireOpen() const;
    QVariant bindable(int field, const QVariant& v) const;
    void checkWidths(const QStringList& columns, const QVariantList& values) const;
    void moveStored(int from, Row fresh);
    QString sameAsRead(const Row& stored, Params& params) const;
    [[noreturn]] void changedElsewhere(int u, const QVariant& key);
    void reloadKeepingPlace(bool keepPlace = true);
    void scheduleReload() const;
    template <typename F> auto guardList(F&& f) -> decltype(f());

    Connection& m_conn;
    QString m_name;
    QString m_sql;
    Params m_params;
    QString m_table;
    QString m_key;
    QString m_where;
    QString m_orderBy;
    QString m_sqlFilter;
    Params m_sqlFilterParams;
    const Table* m_definition = nullptr;
    bool m_tableMode = false;
    bool m_readOnly = false;
    bool m_gridMode = true;
    bool m_paged = false;

    QStringList m_fields;
    QHash<QString, int> m_fieldIndex;
    std::vector<std::optional<ColumnType>> m_types;
    int m_dbFieldCount = 0;
    int m_keyIndex = -1;
    QStringList m_calcNames;
    std::function<void(RowRef&)> m_calcFill;
    std::vector<OrderItem> m_order; // empty: rows are read by position only

    int m_count = 0; // stored rows in the list (the row being inserted comes after them)
    mutable std::vector<Segment> m_segments;
    QSet<QString> m_foreign; // keys of rows kept that no longer match the Where
    std::function<bool(const RowRef&)> m_filter;
    std::function<void()> m_implicitSave;
    bool m_inImplicitSave = false; // the window's save is running (its own post is a plain one)
    QVector<int> m_filterIndex;    // shown rows → places in the unfiltered list, ascending

    int m_current = -1;
    bool m_eof = true;
    bool m_bof = true;
    State m_state = State::Inactive;
    Row m_buffer;
    QVector<bool> m_modified;
    bool m_touched = false;                 // something was typed into the row being inserted
    int m_insertedFrom = -1;                // current row before insert(), restored by cancel()
    std::pair<int, int> m_lastMove{-1, -1}; // the last row posted moved from → to (unfiltered places)

    mutable bool m_reloadQueued = false;
    mutable int m_pagesFetched = 0;
    mutable int m_rowsFetched = 0;
};

} // namespace kalvo::db
