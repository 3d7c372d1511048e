/*
 * Validates each row on its way into a table before it is written. The constructor resolves the
 * row's column names against the table's schema, in order, and remembers where the identity column
 * sits. check walks the values beside those columns and applies the rules for each column type,
 * some only when the target is PostgreSQL. refuse throws the message, naming the table, the row's
 * key and the column. checkLastIdentity applies the key limit to a table's sequence.
 */
#include "backup/RowChecks.h"

#include "base/Error.h"
#include "db/KeyLimit.h"

#include <QLocale>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace kalvo::backup {
namespace {

// numeric(19,4): fifteen digits before the point.
constexpr double kMoneyLimit = 1e15;

// The Turkish locale groups digits with dots, so 1234567 is shown as "1.234.567".
QString number(qint64 v) {
    return QLocale(QLocale::Turkish).toString(v);
}

QString shown(const Value& v) {
    switch (v.kind) {
    case Value::Kind::Null:
        return u"boş"_s;
    case Value::Kind::Int:
        return QString::number(v.i);
    case Value::Kind::Real:
        // Seventeen significant digits print a double precisely enough to tell it from its
        // neighbours.
        return QString::number(v.d, 'g', 17);
    case Value::Kind::Text:
        // Only the first 40 bytes of a text are shown, with an ellipsis when more follow.
        return u'"' + QString::fromUtf8(v.bytes.left(40)) + (v.bytes.size() > 40 ? u"…\""_s : u"\""_s);
    case Value::Kind::Blob:
        return u"ikili veri"_s;
    }
    return {};
}

bool isWhole32(const Value& v) {
    constexpr qint64 lo = std::numeric_limits<qint32>::min();
    constexpr qint64 hi = std::numeric_limits<qint32>::max();
    if (v.kind == Value::Kind::Int) {
        return v.i >= lo && v.i <= hi;
    }
    // A real counts only when it is whole and in range: 3.0 passes, while 3.5 and 2147483648.0
    // fail. Text and blobs always fail.
    return v.kind == Value::Kind::Real && std::trunc(v.d) == v.d && v.d >= lo && v.d <= hi;
}

} // namespace

RowChecks::RowChecks(const db::Table& table, const QStringList& columns, db::Backend target)
    : m_table(table), m_server(target == db::Backend::Postgres) {
    for (const QString& name : columns) {
        const db::Column* c = table.column(name);
        if (c && c->type == db::ColumnType::Identity) {
            m_key = static_cast<int>(m_columns.size());
        }
        m_columns.push_back(c);
    }
}

void RowChecks::check(const std::vector<Value>& row) const {
    using db::ColumnType;
    // Only as many values are checked as both the row and the column list have.
    for (size_t i = 0; i < row.size() && i < m_columns.size(); ++i) {
        const db::Column* c = m_columns[i];
        const Value& v = row[i];
        if (!c || v.kind == Value::Kind::Null) {
            continue;
        }
        switch (c->type) {
        case ColumnType::Identity:
            // The key is checked for both targets and must be a stored integer, so a real is
            // refused even when it is whole.
            if (v.kind != Value::Kind::Int || v.i < 1 || v.i > db::kMaxKey) {
                refuse(row, i, u"kayıt numarası 1 ile %1 arasında olmalı"_s.arg(number(db::kMaxKey)));
            }
            break;
        case ColumnType::Int:
            if (m_server && !isWhole32(v)) {
                refuse(row, i, u"tam sayı sütununa sığmıyor"_s);
            }
            break;
        case ColumnType::Money: {
            const bool numeric = v.kind == Value::Kind::Int || v.kind == Value::Kind::Real;
            const double d = v.kind == Value::Kind::Int ? static_cast<double>(v.i) : v.d;
            // Written as !(a < b) so that NaN is refused as well: 999999999999999.5 passes, while
            // 1e15 and infinity are refused.
            if (numeric && !(std::fabs(d) < kMoneyLimit)) {
                refuse(row, i, u"tutar sütununa sığmıyor (en çok 15 basamak)"_s);
            }
            // SQLite keeps text in a money column; only PostgreSQL refuses it.
            if (!numeric && m_server) {
                refuse(row, i, u"tutar değil"_s);
            }
            break;
        }
        case ColumnType::Float:
            if (m_server && v.kind != Value::Kind::Int && v.kind != Value::Kind::Real) {
                refuse(row, i, u"sayı değil"_s);
            }
            break;
        case ColumnType::Text:
        case ColumnType::WideFixedText:
            // Bytes first: a text no longer in bytes than its width fits in characters too.
            if (m_server && c->width > 0 && v.kind == Value::Kind::Text && v.bytes.size() > c->width &&
                QString::fromUtf8(v.bytes).toUcs4().size() > c->width) {
                refuse(row, i, u"%1 karakterden uzun"_s.arg(c->width));
            }
            break;
        case ColumnType::DateTime:
        case ColumnType::Bit:
        case ColumnType::Binary:
            break;
        }
    }
}

void RowChecks::refuse(const std::vector<Value>& row, size_t column, const QString& why) const {
    // Without an identity column, or when the row is too short to reach it, the row is named only
    // in general terms. The key's column pointer is never null, since it was found through the
    // schema.
    const QString key = m_key >= 0 && static_cast<size_t>(m_key) < row.size()
                            ? u"%1 %2"_s.arg(m_columns[static_cast<size_t>(m_key)]->name,
                                             shown(row[static_cast<size_t>(m_key)]))
                            : u"bir"_s;
    throw Error(u"Kopyalanmadı: %1 tablosunun %2 satırında %3 değeri (%4) %5."_s.arg(
        m_table.name, key, m_columns[column]->name, shown(row[column]), why));
}

void checkLastIdentity(const db::Table& table, qint64 value) {
    // A counter equal to kMaxKey still passes; only values above it are refused.
    if (value > db::kMaxKey) {
        throw Error(
            u"Kopyalanmadı: %1 tablosunun numara sayacı %2; program en çok %3 numarayı kullanır."_s.arg(
                table.name, number(value), number(db::kMaxKey)));
    }
}

} // namespace kalvo::backup
