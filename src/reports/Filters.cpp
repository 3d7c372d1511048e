/*
 * Shared filter helpers for the reports. Where gathers SQL conditions with their bound parameters
 * and joins them with AND, skipping filters left blank or set to kAll. spellColumns, shareTexts
 * and dayStart adjust result sets and dates.
 */
#include "reports/Filters.h"

#include "db/TurkishText.h"

#include <QDateTime>
#include <QHash>

using namespace Qt::StringLiterals;

namespace kalvo::reports {

bool isAll(const QString& text) {
    const QString t = text.trimmed();
    // Surrounding spaces are ignored, so a blank entry counts as every value.
    return t.isEmpty() || t == kAll;
}

void Where::add(const QString& condition, const db::Params& params) {
    m_parts << condition;
    m_params << params;
}

QString Where::text() const {
    // With no conditions the text is 1=1, so a "WHERE %1" query stays valid.
    return m_parts.isEmpty() ? u"1=1"_s : m_parts.join(u" AND "_s);
}

void Where::addTitle(const QString& column, const QString& typed, const QString& name) {
    if (typed.isEmpty()) {
        return;
    }
    add(u"%1 LIKE :%2 ESCAPE '\\'"_s.arg(column, name), {{name, tr::typedPrefixPattern(typed)}});
}

void Where::addEquals(const QString& column, const QString& value, const QString& name) {
    if (isAll(value)) {
        return;
    }
    add(u"%1 = :%2"_s.arg(column, name), {{name, value}});
}

void Where::addPeriod(const QString& column, const QDate& start, const QDate& end) {
    if (start.isValid()) {
        add(u"%1 >= :pStart"_s.arg(column), {{u"pStart"_s, dayStart(start)}});
    }
    if (end.isValid()) {
        // The end bound is exclusive at midnight of the following day, so every time on the end
        // day is included.
        add(u"%1 < :pEnd"_s.arg(column), {{u"pEnd"_s, dayStart(end.addDays(1))}});
    }
}

void spellColumns(db::ResultSet& rows, const QStringList& names) {
    for (QString& column : rows.columns) {
        for (const QString& name : names) {
            // A case-insensitive match rewrites the name to the given spelling, for example
            // tbakiye becomes TBakiye, so later lookups by that spelling find it.
            if (column.compare(name, Qt::CaseInsensitive) == 0) {
                column = name;
            }
        }
    }
}

void shareTexts(db::ResultSet& rows) {
    QHash<QString, QVariant> seen;
    for (auto& row : rows.rows) {
        for (QVariant& v : row) {
            if (v.typeId() != QMetaType::QString) {
                continue;
            }
            auto it = seen.constFind(v.toString());
            if (it == seen.constEnd()) {
                seen.insert(v.toString(), v);
            } else {
                // Each repeated text is replaced by the first QVariant seen with it, so equal
                // strings share one stored copy.
                v = it.value();
            }
        }
    }
}

QVariant dayStart(const QDate& d) {
    return QDateTime(d, QTime(0, 0));
}

} // namespace kalvo::reports
