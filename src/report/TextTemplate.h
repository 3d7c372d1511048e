#pragma once
// The text of a text object: literal parts and [expression] holes, compiled once.
#include "report/Expression.h"

namespace kalvo::report {

class TextTemplate {
public:
    struct Segment {
        QString literal;
        std::unique_ptr<Expression> expression; // null for a literal part
    };

    // Throws kalvo::Error for an unclosed '[' or a faulty expression.
    static TextTemplate compile(const QString& text);

    // Each hole's value is formatted with `format` (numbers and dates) or displayed plainly.
    QString evaluate(EvalContext& ctx, const QString& format, QVariant* singleValue = nullptr) const;
    bool isConstant() const;
    bool isSingleHole() const { return m_segments.size() == 1 && m_segments[0].expression; }
    bool uses(Variable v) const;
    bool hasAggregates() const;
    const std::vector<Segment>& segments() const { return m_segments; }

private:
    std::vector<Segment> m_segments;
};

} // namespace kalvo::report
