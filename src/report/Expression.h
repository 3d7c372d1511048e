#pragma once
// Compiled expressions. An expression is parsed once into a tree; evaluating it asks an
// EvalContext for fields, variables and aggregate values, so the same tree serves the live
// layout and the late fill of values known only at the end (page count, totals).
//
// Syntax: numbers (1.5), texts ('a' or "a"), fields Ds.Field, Ds."Field" or
// Window.Ds."Field", variables Page, TotalPages, Line, Date, Time, Title, operators
// + - * / (arithmetic), & (text), = <> < > <= >=, AND OR NOT, functions IIF, ROUND, ABS,
// UPPER, LOWER, TRIM, LEN, FORMAT and the aggregates SUM, COUNT, AVG, MIN, MAX
// (expr, DataBand[, group|page|report|running]); COUNT(DataBand[, scope]) counts rows.
#include "base/Error.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

namespace kalvo::report {

class EvalContext;

// Trees are evaluated and destroyed recursively, and templates come from other people's
// files: the parser refuses anything deeper than these, so no expression can exhaust the stack.
inline constexpr int MaxExpressionNesting = 100; // brackets, signs and calls inside each other
inline constexpr int MaxExpressionHeight = 250;  // operations chained one on another

// Thrown (instead of a plain Error) when an expression is beyond those limits, so that a file
// holding one can be refused as a whole while an ordinary typing mistake is left to the designer.
class ExpressionLimitError : public Error {
public:
    using Error::Error;
};

class Node {
public:
    virtual ~Node() = default;
    virtual QVariant eval(EvalContext& ctx) const = 0;
    int height = 1; // nodes on the longest path down from this one, itself included
};
using NodePtr = std::unique_ptr<Node>;

struct FieldNode final : Node {
    QString dataset; // as written: plain or qualified
    QString field;
    QVariant eval(EvalContext& ctx) const override;
    // The first context that reads this field for every row keeps what it looked up here
    // (LiveContext): which of its slots, and that it is its own.
    mutable const void* slotOwner = nullptr;
    mutable int slot = -1;
};

enum class Variable { Page, TotalPages, Line, Date, Time, Title };

struct VariableNode final : Node {
    Variable variable = Variable::Page;
    QVariant eval(EvalContext& ctx) const override;
};

enum class AggregateFunction { Sum, Count, Avg, Min, Max };
enum class AggregateScope { Default, Group, Page, Report, Running };

struct AggregateNode final : Node {
    AggregateFunction function = AggregateFunction::Sum;
    NodePtr argument; // null for COUNT(band)
    QString band;     // the data band whose rows feed it
    AggregateScope scope = AggregateScope::Default;
    int slot = -1; // assigned by the engine
    QVariant eval(EvalContext& ctx) const override;
};

class EvalContext {
public:
    virtual ~EvalContext() = default;
    virtual QVariant field(const FieldNode& node) = 0;
    virtual QVariant variable(const VariableNode& node) = 0;
    virtual QVariant aggregate(const AggregateNode& node) = 0;
    // True while values are recorded for a later replay: IIF, AND and OR then evaluate every
    // branch, since the replay may take one that the first evaluation skipped.
    virtual bool recording() const { return false; }
};

class Expression {
public:
    // Throws kalvo::Error with a Turkish message naming the position of the fault, and
    // ExpressionLimitError for an expression nested or chained beyond the limits above.
    static Expression parse(const QString& text);

    QVariant eval(EvalContext& ctx) const { return m_root->eval(ctx); }
    const std::vector<AggregateNode*>& aggregates() const { return m_aggregates; }
    const std::vector<FieldNode*>& fields() const { return m_fields; }
    bool uses(Variable v) const;

private:
    NodePtr m_root;
    std::vector<AggregateNode*> m_aggregates;
    std::vector<FieldNode*> m_fields;
    std::vector<Variable> m_variables;
    friend class ExpressionParser;
};

// Helpers shared by the evaluator and the engine.
double toNumber(const QVariant& v);
bool toBool(const QVariant& v);
bool sameValue(const QVariant& a, const QVariant& b);
int compareValues(const QVariant& a, const QVariant& b);
// `text` cut to `max` characters with an ellipsis, for messages that quote what the user wrote.
QString shortened(const QString& text, int max = 80);

} // namespace kalvo::report
