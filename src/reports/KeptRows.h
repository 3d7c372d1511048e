#pragma once
// Rows read from the database kept in little memory, for a report that reads them a second
// time: numbers as they are, each text once however many rows show it, a date repeated on the
// next rows once. Bounded: past `maxBytes` nothing is kept and the rows are read again.
#include <QHash>
#include <QVariant>
#include <QVector>
#include <deque>
#include <vector>

namespace kalvo::reports {

class KeptRows {
public:
    KeptRows(int columns, qint64 maxBytes);

    // Keeps a row of `columns` values (more are ignored, missing ones read null). False once the
    // rows are past the bound: what was kept is dropped then, and nothing is kept any more.
    bool add(const QVector<QVariant>& row);
    bool dropped() const { return m_dropped; }
    qsizetype rowCount() const { return m_rows; }
    // Row `row`'s values, each as it was added (its type, a null's type too).
    void read(qsizetype row, QVector<QVariant>& into) const;

private:
    enum class Tag : quint8 { Null, Int, LongLong, Double, Bool, Shared };
    void drop();
    quint64 share(int column, const QVariant& value);

    int m_columns;
    qint64 m_maxBytes;
    qint64 m_bytes = 0;
    bool m_dropped = false;
    qsizetype m_rows = 0;
    std::deque<quint64> m_cells; // a number's bits, a null's type, or an index into m_values
    std::deque<Tag> m_tags;
    std::vector<QVariant> m_values; // texts, dates and anything else, each once
    QHash<QString, quint32> m_texts;
    std::vector<qint64> m_lastShared; // per column: the last value shared that is not a text
};

} // namespace kalvo::reports
