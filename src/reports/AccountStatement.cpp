#include "reports/AccountStatement.h"

#include "db/Dialect.h"
#include "db/Schema.h"

using namespace Qt::StringLiterals;

namespace kalvo::reports {

namespace {

// Every choice but the period.
Where choices(const StatementOptions& o) {
    Where w;
    w.addTitle(u"CariUnv"_s, o.title);
    w.addEquals(u"Grup"_s, o.group, u"pGroup"_s);
    // The type list holds transaction-type names, which only IslemTuru carries.
    w.addEquals(u"IslemTuru"_s, o.kind, u"pKind"_s);
    w.addEquals(u"AsgAdiSoyadi"_s, o.asg, u"pAsg"_s);
    w.addEquals(u"CariTipi"_s, o.type, u"pType"_s);
    return w;
}

} // namespace

Rows AccountStatement::run(db::Connection& connection, const StatementOptions& o) {
    Where entries = choices(o);
    entries.addPeriod(u"Tarih"_s, o.start, o.end);
    auto result = std::make_shared<db::ResultSet>(connection.select(
        u"SELECT * FROM TBLHesap WHERE %1 ORDER BY Tarih, Id"_s.arg(entries.text()), entries.params()));

    shareTexts(*result);
    QVector<QVector<QVariant>> rows = carried(connection, o, *result);
    if (!rows.isEmpty()) {
        rows.append(std::move(result->rows));
        result->rows = std::move(rows);
    }
    return result;
}

QVector<QVector<QVariant>> AccountStatement::carried(db::Connection& connection, const StatementOptions& o,
                                                     const db::ResultSet& columns) {
    QVector<QVector<QVariant>> carried;
    // Without a start date there is nothing before the period to carry forward.
    if (!o.carryForward || !o.start.isValid()) {
        return carried;
    }
    Where before = choices(o);
    before.add(u"Tarih < :pStart"_s, {{u"pStart"_s, dayStart(o.start)}});
    // One row per YaziIle, which is never written: one row, or none when nothing came before.
    // What came before a period is most of the ledger as a rule. The embedded store would go
    // through the date index and fetch every row on its own; reading the table straight through
    // is three times quicker then (0.4 s against 1.2 s for 300,000 rows of a million) and costs
    // little more when few rows come before. The server's planner makes that choice itself.
    const bool embedded = connection.dialect().backend() == db::Backend::Sqlite;
    const db::ResultSet sums = connection.select(
        u"SELECT SUM(Borc) AS Borc, SUM(Alacak) AS Alacak, SUM(KdvTutar) AS KdvTutar, YaziIle "
        u"FROM TBLHesap%1 WHERE %2 GROUP BY YaziIle"_s.arg(embedded ? u" NOT INDEXED"_s : QString(),
                                                           before.text()),
        before.params());
    const QString dash = u"-"_s;
    for (const auto& s : sums.rows) {
        QVector<QVariant> row(columns.columns.size());
        auto set = [&](const QString& column, const QVariant& v) {
            const int i = columns.columnIndex(column);
            if (i >= 0) {
                row[i] = v;
            }
        };
        set(u"Id"_s, 0);
        set(u"Tarih"_s, dayStart(o.start.addDays(-1)));
        set(u"IslemTuru"_s, u"Devir"_s);
        set(u"Tipi"_s, u"Devir"_s);
        for (const char* c : {"CariKod", "CariUnv", "CariTipi", "Aciklama", "KaynakAdi", "Arac", "BelgeNo"}) {
            set(QString::fromLatin1(c), dash);
        }
        set(u"Borc"_s, s.value(0));
        set(u"Alacak"_s, s.value(1));
        set(u"KdvTutar"_s, s.value(2));
        set(u"KdvOran"_s, 0);
        set(u"KaynakId"_s, 0);
        set(u"YaziIle"_s, s.value(3));
        for (const char* c : {"Miktar", "Grup", "AsgId", "AsgAdiSoyadi"}) {
            set(QString::fromLatin1(c), QString());
        }
        carried << row;
    }
    return carried;
}

StatementCursor::StatementCursor(db::Connection& connection, StatementOptions options, int chunk,
                                 qint64 maxKeptBytes)
    : m_connection(connection), m_options(std::move(options)), m_size(std::max(1, chunk)),
      m_maxKept(maxKeptBytes) {
    if (const db::Table* table = db::Schema::table(u"TBLHesap"_s)) {
        for (const db::Column& c : table->columns) {
            m_columns << c.name;
        }
    }
    select();
}

int StatementCursor::fieldIndex(const QString& name) const {
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].compare(name, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

void StatementCursor::setWantedFields(const std::optional<QStringList>& fields) {
    m_wanted = fields;
    select();
}

void StatementCursor::setReadAgain(const std::optional<QStringList>& fields) {
    m_again = fields;
    m_kept.reset();
    m_keptAt.clear();
    m_keptComplete = false;
    m_keepTried = false;
    if (m_replaying) {
        m_replaying = false;
        m_chunk.rows.clear();
        m_pos = 0;
        m_more = false;
    }
    select();
}

// The columns read: every one, or the wanted ones and those a second reading needs, the key
// always. Only the table's own names reach the statement, in their own spelling.
void StatementCursor::select() {
    m_at.assign(m_columns.size(), -1);
    if (!m_wanted) {
        m_selected = u"*"_s;
        for (size_t i = 0; i < m_at.size(); ++i) {
            m_at[i] = int(i);
        }
        return;
    }
    QStringList read;
    for (int i = 0; i < m_columns.size(); ++i) {
        const QString& column = m_columns[i];
        if (column == u"Tarih"_s || column == u"Id"_s || m_wanted->contains(column, Qt::CaseInsensitive) ||
            (m_again && m_again->contains(column, Qt::CaseInsensitive))) {
            m_at[i] = int(read.size());
            read << column;
        }
    }
    m_selected = read.join(u", "_s);
}

// Whether the kept rows hold every column now read.
bool StatementCursor::keptCovers() const {
    for (size_t i = 0; i < m_at.size(); ++i) {
        if (m_at[i] >= 0 && (i >= m_keptAt.size() || m_keptAt[i] < 0)) {
            return false;
        }
    }
    return true;
}

void StatementCursor::first() {
    if (m_kept && m_keptComplete && keptCovers()) {
        m_replaying = true;
        m_pos = 0;
        m_chunk.rows.clear();
        if (m_kept->rowCount() > 0) {
            m_kept->read(0, m_row);
        }
        return;
    }
    m_replaying = false;
    read(true);
    if (!m_carriedKnown) {
        db::ResultSet columns;
        columns.columns = m_columns;
        m_carried = AccountStatement::carried(m_connection, m_options, columns);
        m_carriedKnown = true;
    }
    // The carry-forward rows in the columns read.
    QVector<QVector<QVariant>> carried;
    for (const QVector<QVariant>& full : m_carried) {
        QVector<QVariant> row(m_chunk.columns.size());
        for (size_t i = 0; i < m_at.size(); ++i) {
            if (m_at[i] >= 0 && m_at[i] < row.size()) {
                row[m_at[i]] = full.value(qsizetype(i));
            }
        }
        carried << row;
    }
    if (!carried.isEmpty()) {
        m_chunk.rows = carried + m_chunk.rows;
    }
    m_kept.reset();
    m_keptComplete = false;
    if (m_again && !m_keepTried) {
        m_keepTried = true;
        m_kept = std::make_unique<KeptRows>(int(m_chunk.columns.size()), m_maxKept);
        m_keptAt = m_at;
        keep();
    }
}

// The rows just read to the kept ones, while they fit.
void StatementCursor::keep() {
    if (!m_kept || m_keptComplete) {
        return;
    }
    for (const QVector<QVariant>& row : std::as_const(m_chunk.rows)) {
        if (!m_kept->add(row)) {
            m_kept.reset();
            return;
        }
    }
    m_keptComplete = !m_more;
}

bool StatementCursor::eof() const {
    return m_replaying ? m_pos >= m_kept->rowCount() : m_pos >= m_chunk.rows.size();
}

void StatementCursor::next() {
    if (eof()) {
        return;
    }
    if (m_replaying) {
        if (++m_pos < m_kept->rowCount()) {
            m_kept->read(m_pos, m_row);
        }
        return;
    }
    if (++m_pos >= m_chunk.rows.size() && m_more) {
        read(false);
        keep();
    }
}

QVariant StatementCursor::value(int field) const {
    if (eof() || field < 0) {
        return {};
    }
    if (m_replaying) {
        const int at = field < int(m_keptAt.size()) ? m_keptAt[field] : -1;
        return at >= 0 && at < m_row.size() ? m_row[at] : QVariant();
    }
    const int at = field < int(m_at.size()) ? m_at[field] : -1;
    const auto& row = m_chunk.rows[m_pos];
    return at >= 0 && at < row.size() ? row[at] : QVariant();
}

// The next rows after the last one read, in the order of the date index (Tarih, Id).
void StatementCursor::read(bool fromStart) {
    // The key's bound first: the embedded store ranges over the date index from the first lower
    // bound it is given, and the period's start would have it pass every row read before again.
    Where w;
    if (!fromStart) {
        w.add(u"Tarih >= :kDate AND (Tarih > :kDate OR Id > :kId)"_s,
              {{u"kDate"_s, m_lastDate}, {u"kId"_s, m_lastId}});
    }
    Where chosen = choices(m_options);
    chosen.addPeriod(u"Tarih"_s, m_options.start, m_options.end);
    w.add(u"("_s + chosen.text() + u")"_s, chosen.params());
    m_chunk = m_connection.select(
        u"SELECT TOP %1 %2 FROM TBLHesap WHERE %3 ORDER BY Tarih, Id"_s.arg(m_size).arg(m_selected, w.text()),
        w.params());
    // A chunk is small and soon gone; the rows kept share their texts (KeptRows).
    m_pos = 0;
    m_more = m_chunk.rows.size() >= m_size;
    if (!m_chunk.rows.isEmpty()) {
        const auto& last = m_chunk.rows.back();
        m_lastDate = last.value(m_chunk.columnIndex(u"Tarih"_s));
        m_lastId = last.value(m_chunk.columnIndex(u"Id"_s));
    }
}

// One account when the lowest and highest code and title of the rows (carry-forward rows
// aside, as singleAccount leaves them) are the same.
QString StatementCursor::singleAccount() {
    Where w = choices(m_options);
    w.addPeriod(u"Tarih"_s, m_options.start, m_options.end);
    w.add(u"(IslemTuru IS NULL OR IslemTuru <> 'Devir')"_s);
    const db::ResultSet r = m_connection.select(
        u"SELECT MIN(ISNULL(CariKod,'')), MAX(ISNULL(CariKod,'')), MIN(ISNULL(CariUnv,'')), "
        u"MAX(ISNULL(CariUnv,'')), COUNT(*) FROM TBLHesap WHERE %1"_s.arg(w.text()),
        w.params());
    if (r.rows.isEmpty() || r.rows[0].value(4).toLongLong() == 0 || r.rows[0][0] != r.rows[0][1] ||
        r.rows[0][2] != r.rows[0][3]) {
        return {};
    }
    return (r.rows[0][0].toString() + u' ' + r.rows[0][2].toString()).trimmed();
}

} // namespace kalvo::reports
