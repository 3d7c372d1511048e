/*
 * Keeps rows as two parallel deques holding one 64-bit word and one tag per cell. Numbers and
 * bools are stored by their bits, a null by its type id, and anything else as an index into
 * m_values. Texts are stored once for all rows; other values are compared only with the same
 * column's previous one. Each add charges an estimate of the bytes used, and past maxBytes drop
 * empties everything.
 */
#include "reports/KeptRows.h"

#include <QDateTime>
#include <cstring>

namespace kalvo::reports {

namespace {

// What a cell costs: its bits and its tag in the deques.
constexpr qint64 kCellBytes = sizeof(quint64) + 1;
// What a value kept once costs besides its characters: the variant, its string's header and
// the text table's node.
constexpr qint64 kValueBytes = 80;

// Copies the value's bytes into a zeroed word; every type stored this way is 8 bytes.
template <typename T> quint64 bitsOf(T v) {
    quint64 bits = 0;
    std::memcpy(&bits, &v, sizeof v);
    return bits;
}

template <typename T> T fromBits(quint64 bits) {
    T v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The same value for a report: equal, and a date in the same time zone, so that it prints
// the same.
bool sameShared(const QVariant& a, const QVariant& b) {
    if (a.typeId() != b.typeId() || a.isNull() != b.isNull()) {
        return false;
    }
    if (a.typeId() == QMetaType::QString) {
        // QString's == treats a null text and an empty one as equal, so null-ness is compared as
        // well.
        return a.toString().isNull() == b.toString().isNull() && a.toString() == b.toString();
    }
    if (a.typeId() == QMetaType::QDateTime) {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        // QDateTime's == compares instants only, and the same instant in another zone prints
        // differently, so spec and offset must match too.
        return x == y && x.timeSpec() == y.timeSpec() && x.offsetFromUtc() == y.offsetFromUtc();
    }
    return a == b;
}

} // namespace

KeptRows::KeptRows(int columns, qint64 maxBytes)
    : m_columns(std::max(0, columns)), m_maxBytes(maxBytes), m_lastShared(size_t(m_columns), -1) {}

// m_dropped stays set, so add refuses every later row.
void KeptRows::drop() {
    m_dropped = true;
    m_rows = 0;
    m_cells = {};
    m_tags = {};
    m_values = {};
    m_texts = {};
}

quint64 KeptRows::share(int column, const QVariant& value) {
    // A text is looked up among all texts kept. Its first occurrence costs kValueBytes plus two
    // bytes per UTF-16 unit, so "Satış" costs 90.
    if (value.typeId() == QMetaType::QString && !value.toString().isNull()) {
        const QString text = value.toString();
        auto it = m_texts.constFind(text);
        if (it == m_texts.constEnd()) {
            it = m_texts.insert(text, quint32(m_values.size()));
            m_values.push_back(value);
            m_bytes += kValueBytes + 2 * text.size();
        }
        return *it;
    }
    // Other values reuse an index only when equal to the same column's last shared value, so dates
    // A, A, B, A keep three values.
    qint64& last = m_lastShared[size_t(column)];
    if (last < 0 || !sameShared(m_values[size_t(last)], value)) {
        last = qint64(m_values.size());
        m_values.push_back(value);
        m_bytes += kValueBytes;
    }
    return quint64(last);
}

bool KeptRows::add(const QVector<QVariant>& row) {
    if (m_dropped) {
        return false;
    }
    for (int c = 0; c < m_columns; ++c) {
        // A missing cell becomes an invalid variant, stored as a null of type 0; other nulls keep
        // their type id for read.
        const QVariant v = c < row.size() ? row[c] : QVariant();
        Tag tag = Tag::Shared;
        quint64 bits = 0;
        if (v.isNull()) {
            tag = Tag::Null;
            bits = quint64(v.typeId() == QMetaType::UnknownType ? 0 : v.typeId());
        } else {
            switch (v.typeId()) {
            case QMetaType::Int:
                tag = Tag::Int;
                bits = bitsOf(qint64(v.toInt()));
                break;
            case QMetaType::LongLong:
                tag = Tag::LongLong;
                bits = bitsOf(v.toLongLong());
                break;
            case QMetaType::Double:
                tag = Tag::Double;
                bits = bitsOf(v.toDouble());
                break;
            case QMetaType::Bool:
                tag = Tag::Bool;
                bits = v.toBool() ? 1 : 0;
                break;
            default:
                bits = share(c, v);
                break;
            }
        }
        m_cells.push_back(bits);
        m_tags.push_back(tag);
    }
    ++m_rows;
    // The bound is checked after the row is stored, so the row that crosses it is the one that
    // drops everything.
    m_bytes += kCellBytes * m_columns;
    if (m_bytes > m_maxBytes) {
        drop();
        return false;
    }
    return true;
}

void KeptRows::read(qsizetype row, QVector<QVariant>& into) const {
    // `row` must be below rowCount(); row r's cells start at r × columns.
    into.resize(m_columns);
    const size_t from = size_t(row) * size_t(m_columns);
    for (int c = 0; c < m_columns; ++c) {
        const quint64 bits = m_cells[from + size_t(c)];
        switch (m_tags[from + size_t(c)]) {
        case Tag::Null:
            // Type 0 gives back an invalid variant, and any other id gives a null of that type.
            into[c] = bits ? QVariant(QMetaType(int(bits))) : QVariant();
            break;
        case Tag::Int:
            into[c] = QVariant(int(fromBits<qint64>(bits)));
            break;
        case Tag::LongLong:
            into[c] = QVariant(fromBits<qlonglong>(bits));
            break;
        case Tag::Double:
            into[c] = QVariant(fromBits<double>(bits));
            break;
        case Tag::Bool:
            into[c] = QVariant(bits != 0);
            break;
        case Tag::Shared:
            into[c] = m_values[size_t(bits)];
            break;
        }
    }
}

} // namespace kalvo::reports
