#pragma once
// Dataset: the buffered rows of a query or table that windows, grids and reports bind to.
//
// - Definition: setSql("Select * From TBLStok Order By StkKodu") or any SELECT; a plain
//   "Select * From <table> [Where …] [Order By …]" over a table with a key is updatable and is
//   read in pages of 100 rows ("grid mode"): the row count comes from COUNT(*), a page is read
//   when a row of it is first asked for, and the last page is read from the end, so a table of
//   a million rows opens at once and jumps to its last row. fetchAll() reads everything.
// - Current row with first/next/prior/last, states Browse / Insert / Edit, setField, post,
//   cancel, remove; after posting an insert the key column holds the generated value.
// - Hooks: afterScroll (signal), calculated fields filled for every row read, a row filter that
//   hides rows without querying again.
// All statements go through the Connection; values are bound, never pasted.
#include "base/Money.h"
#include "db/Connection.h"

#include <QHash>
#include <QObject>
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

    // --- rows -------------------------------------------------------------------------
    int rowCount() const;
    bool isEmpty() const { return rowCount() == 0; }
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
    // Moves to the first row whose field equals value (texts: Turkish, case-insensitive; with
    // prefix, rows whose text starts with value). Returns false and stays put when none does.
    bool locate(const QString& field, const QVariant& value, bool prefix = false);

    State state() const { return m_state; }
    bool isEditing() const { return m_state == State::Insert || m_state == State::Edit; }
    void insert(); // a new row at the end of the list, in Insert state
    void append() { insert(); }
    void edit();
    void post();
    void cancel();
    void remove(); // deletes the current row from the table and the list

    // --- filter -----------------------------------------------------------------------
    void setRowFilter(std::function<bool(const RowRef&)> accept);
    void clearRowFilter() { setRowFilter({}); }
    bool isFiltered() const { return static_cast<bool>(m_filter); }

Q_SIGNALS:
    void opened();
    void closed();
    void reset();              // all rows may have changed (open, requery, filter)
    void rowInserted(int row); // a row appeared at this position
    void rowRemoved(int row);
    void rowChanged(int row);  // values of this row changed
    void afterScroll(int row); // the current row moved
    void stateChanged(kalvo::db::Dataset::State state);

private:
    using Row = QVector<QVariant>;
    struct Definition;

    void analyseSql();
    void readFields(const QStringList& names);
    QString baseSelect(bool reverse) const;
    QString whereClause() const;
    QStringList orderItems() const;
    void fetchPage(int page) const;
    void fetchRange(qint64 offset, qint64 count, bool fromEnd, QVector<Row>& into) const;
    void loadAllRows(); // generic statements: read everything at open
    const Row* rowAt(int row) const;
    Row* mutableRowAt(int row);
    int unfilteredCount() const;
    int virtualIndex(int row) const; // row in the list → row before filtering
    int baseIndex(int virtualRow) const;
    void fillCalculated(Row& r) const;
    Row readRowByKey(const QVariant& key);
    void setState(State s);
    void scrolled();
    void rebuildFilter();
    void requireOpen() const;
    Params keyParams(const QVariant& key) const;
    QVariant bindable(int field, const QVariant& v) const;
    // Where a text would stand in a paged list sorted by that column: the row, -1 when every row
    // sorts before it, nothing when SQL cannot tell.
    std::optional<int> sortedPosition(int field, const QString& needle) const;

    Connection& m_conn;
    QString m_name;
    QString m_sql;
    Params m_params;
    QString m_table;
    QString m_key;
    QString m_where;
    QString m_orderBy;
    bool m_tableMode = false;
    bool m_readOnly = false;
    bool m_gridMode = true;
    bool m_paged = false;

    QStringList m_fields;
    QHash<QString, int> m_fieldIndex;
    std::vector<std::optional<ColumnType>> m_types;
    int m_dbFieldCount = 0;
    QStringList m_calcNames;
    std::function<void(RowRef&)> m_calcFill;

    int m_baseCount = 0;
    mutable QHash<int, QVector<Row>> m_pages;
    std::vector<int> m_deleted; // base rows deleted since reading, sorted
    QVector<Row> m_appended;    // rows inserted since reading
    std::function<bool(const RowRef&)> m_filter;
    QVector<int> m_filterIndex;

    int m_current = -1;
    bool m_eof = true;
    bool m_bof = true;
    State m_state = State::Inactive;
    Row m_buffer;
    QVector<bool> m_modified;
    int m_insertedFrom = -1; // current row before insert(), restored by cancel()

    mutable int m_pagesFetched = 0;
    mutable int m_rowsFetched = 0;
};

} // namespace kalvo::db
