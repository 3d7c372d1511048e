#pragma once
// The parts the four report statements share: the Where a dialog's fields make, each value
// bound, and the texts the fields use for "no condition".
#include "db/Connection.h"

#include <QDate>
#include <QString>

namespace kalvo::reports {

inline const QString kAll = QStringLiteral("Tümü");

// True when a picker's text means "no condition": empty, or "Tümü".
bool isAll(const QString& text);

// Conditions joined with AND, their values bound under the names given.
class Where {
public:
    void add(const QString& condition, const db::Params& params = {});
    bool isEmpty() const { return m_parts.isEmpty(); }
    // "a AND b", or a condition always true when there is none.
    QString text() const;
    const db::Params& params() const { return m_params; }

    // `column LIKE :name` with the typed text and "%" after it: the text is the title's
    // beginning, a leading "%" searches inside titles, and "%" and "_" stay wildcards, as the
    // dialogs' notes tell the user. Nothing when the text is empty (every title matches).
    void addTitle(const QString& column, const QString& typed,
                  const QString& name = QStringLiteral("pTitle"));
    // `column = :name` unless the text means no condition.
    void addEquals(const QString& column, const QString& value, const QString& name);
    // The period: from the start of `start` to the end of `end` (a date with a time of day
    // still counts on its day); a null date leaves that side open. A typed end date is never
    // dropped: without a start the period is everything up to it.
    void addPeriod(const QString& column, const QDate& start, const QDate& end);

private:
    QStringList m_parts;
    db::Params m_params;
};

// Gives computed columns the spelling the templates use (PostgreSQL folds unquoted names).
void spellColumns(db::ResultSet& rows, const QStringList& names);

// Makes equal texts of the rows share one copy: a long statement repeats the same titles,
// kinds and notes on every row, and the printed report shares them too.
void shareTexts(db::ResultSet& rows);

// A date as the statements bind it: the day's first moment.
QVariant dayStart(const QDate& d);

} // namespace kalvo::reports
