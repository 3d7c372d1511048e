/*
 * Evaluates the leaf nodes by handing each one to the EvalContext, and holds the value helpers
 * that the operator nodes and the engine share. These helpers coerce values to numbers and truth
 * values, order numbers, dates and texts against each other, and test equality so that a null
 * matches an empty text.
 */
#include "report/Expression.h"

#include "report/Formatter.h"

#include <QDateTime>
#include <algorithm>

namespace kalvo::report {

QVariant FieldNode::eval(EvalContext& ctx) const {
    return ctx.field(*this);
}
QVariant VariableNode::eval(EvalContext& ctx) const {
    return ctx.variable(*this);
}
QVariant AggregateNode::eval(EvalContext& ctx) const {
    return ctx.aggregate(*this);
}

bool Expression::uses(Variable v) const {
    return std::find(m_variables.begin(), m_variables.end(), v) != m_variables.end();
}

// Null counts as 0, and so does text that does not parse as a number after trimming: " 12.5 "
// gives 12.5, "abc" gives 0, and true gives 1.
double toNumber(const QVariant& v) {
    if (v.isNull()) {
        return 0;
    }
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok ? d : 0;
    }
    if (v.typeId() == QMetaType::Bool) {
        return v.toBool() ? 1 : 0;
    }
    return v.toDouble();
}

// Numbers are true when non-zero; any other non-null value is true when its text is not empty.
bool toBool(const QVariant& v) {
    if (v.isNull()) {
        return false;
    }
    if (v.typeId() == QMetaType::Bool) {
        return v.toBool();
    }
    if (Formatter::isNumber(v)) {
        return v.toDouble() != 0;
    }
    return !v.toString().isEmpty();
}

// A null beside a number counts as 0, so null < 5 holds. Two nulls skip the numeric branch and
// fall to the text comparison. Mixed kinds, such as a date against text, are compared as texts.
int compareValues(const QVariant& a, const QVariant& b) {
    if ((Formatter::isNumber(a) || a.isNull()) && (Formatter::isNumber(b) || b.isNull()) &&
        !(a.isNull() && b.isNull())) {
        const double x = toNumber(a), y = toNumber(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (Formatter::isDate(a) && Formatter::isDate(b)) {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    return QString::compare(a.toString(), b.toString());
}

QString shortened(const QString& text, int max) {
    if (text.size() <= max) {
        return text;
    }
    // Keeps max - 1 characters and adds the one-character ellipsis, so the result is exactly max
    // long: 100 characters with max 80 give 79 plus the ellipsis.
    return text.left(max - 1) + QChar(0x2026);
}

bool sameValue(const QVariant& a, const QVariant& b) {
    if (a.isNull() || b.isNull()) {
        // With one side null, the two are equal when both are null or when the other's text is
        // empty as well, so a null field equals ''.
        return a.isNull() == b.isNull() || a.toString().isEmpty() == b.toString().isEmpty();
    }
    return compareValues(a, b) == 0;
}

} // namespace kalvo::report
