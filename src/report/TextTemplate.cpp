/*
 * Compiles the text of a text object into segments: runs of literal text and the expressions
 * written between '[' and ']'. compile() scans the text once, and evaluate() joins the literals
 * and the formatted value of each expression in order. The other queries look only at the
 * expression segments. A ']' with no open '[' is kept as literal text.
 */
#include "report/TextTemplate.h"

#include "base/Error.h"
#include "report/Formatter.h"

using namespace Qt::StringLiterals;

namespace kalvo::report {

TextTemplate TextTemplate::compile(const QString& text) {
    TextTemplate t;
    QString literal;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c != u'[') {
            literal += c;
            ++i;
            continue;
        }
        // Find the matching ']' outside quotes and nested brackets.
        qsizetype j = i + 1;
        // Depth counts nested brackets, so "[a[1]]" gives the expression "a[1]". Brackets inside a
        // quoted part are not counted; a quote ends at the next same quote character, with no
        // escapes.
        int depth = 1;
        QChar quote;
        for (; j < text.size(); ++j) {
            const QChar d = text[j];
            if (!quote.isNull()) {
                if (d == quote) {
                    quote = QChar();
                }
            } else if (d == u'\'' || d == u'"') {
                quote = d;
            } else if (d == u'[') {
                ++depth;
            } else if (d == u']' && --depth == 0) {
                break;
            }
        }
        // Reached both for a '[' that is never closed and for a quote left open before the end.
        if (j >= text.size()) {
            throw Error(u"İfade hatası: '[' kapanmamış — %1"_s.arg(shortened(text)));
        }
        // Only non-empty literals are stored, so two holes side by side have no empty segment
        // between them.
        if (!literal.isEmpty()) {
            t.m_segments.push_back({std::move(literal), nullptr});
        }
        literal.clear();
        const QString source = text.mid(i + 1, j - i - 1);
        t.m_segments.push_back({{}, std::make_unique<Expression>(Expression::parse(source))});
        i = j + 1;
    }
    if (!literal.isEmpty()) {
        t.m_segments.push_back({std::move(literal), nullptr});
    }
    return t;
}

QString TextTemplate::evaluate(EvalContext& ctx, const QString& format, QVariant* singleValue) const {
    QString out;
    for (const Segment& s : m_segments) {
        if (!s.expression) {
            out += s.literal;
            continue;
        }
        const QVariant v = s.expression->eval(ctx);
        // Set only when the whole template is one hole, so the caller gets the raw value as well
        // as its text.
        if (singleValue && m_segments.size() == 1) {
            *singleValue = v;
        }
        out += format.isEmpty() ? Formatter::display(v) : Formatter::format(v, format);
    }
    return out;
}

// A template with no segments, the empty text, also counts as constant.
bool TextTemplate::isConstant() const {
    for (const Segment& s : m_segments) {
        if (s.expression) {
            return false;
        }
    }
    return true;
}

bool TextTemplate::uses(Variable v) const {
    for (const Segment& s : m_segments) {
        if (s.expression && s.expression->uses(v)) {
            return true;
        }
    }
    return false;
}

bool TextTemplate::hasAggregates() const {
    for (const Segment& s : m_segments) {
        if (s.expression && !s.expression->aggregates().empty()) {
            return true;
        }
    }
    return false;
}

} // namespace kalvo::report
