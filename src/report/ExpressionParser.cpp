// Tokeniser, recursive-descent parser and the operator and function nodes of expressions.
#include "base/Error.h"
#include "report/Expression.h"
#include "report/Formatter.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <initializer_list>

using namespace Qt::StringLiterals;

namespace kalvo::report {

namespace {

// Holds a number or text fixed at parse time. Its height stays 1.
struct LiteralNode final : Node {
    QVariant value;
    explicit LiteralNode(QVariant v) : value(std::move(v)) {}
    QVariant eval(EvalContext&) const override { return value; }
};

enum class Op { Add, Sub, Mul, Div, Concat, Eq, Ne, Lt, Gt, Le, Ge, And, Or };

// Null and booleans join arithmetic as numbers, as toNumber converts them: null is 0 and true is
// 1.
bool numeric(const QVariant& v) {
    return v.isNull() || Formatter::isNumber(v) || v.typeId() == QMetaType::Bool;
}

// The fraction is dropped by the qint64 cast, so adding 1.9 adds one day. A date stays a date and
// anything else is treated as a date-time.
QVariant addDays(const QVariant& date, double days) {
    if (date.typeId() == QMetaType::QDate) {
        return date.toDate().addDays(qint64(days));
    }
    return date.toDateTime().addDays(qint64(days));
}

struct BinaryNode final : Node {
    Op op;
    NodePtr left, right;
    BinaryNode(Op o, NodePtr l, NodePtr r) : op(o), left(std::move(l)), right(std::move(r)) {}

    // Operands are evaluated left before right, and both are evaluated for every operator except a
    // short-circuited AND or OR.
    QVariant eval(EvalContext& ctx) const override {
        // While recording, both sides are evaluated, so every field and aggregate below is seen
        // even when the first side already decides the result.
        if ((op == Op::And || op == Op::Or) && ctx.recording()) {
            const bool a = toBool(left->eval(ctx));
            const bool b = toBool(right->eval(ctx));
            return op == Op::And ? a && b : a || b;
        }
        // Outside recording, AND and OR stop at the first side that decides, so the right side may
        // never be evaluated.
        if (op == Op::And) {
            return toBool(left->eval(ctx)) && toBool(right->eval(ctx));
        }
        if (op == Op::Or) {
            return toBool(left->eval(ctx)) || toBool(right->eval(ctx));
        }
        const QVariant a = left->eval(ctx);
        const QVariant b = right->eval(ctx);
        switch (op) {
        case Op::Add:
            // Numbers add. A date plus a number moves the date by that many days. Anything else
            // joins the displayed texts, so 'a' + 1 gives "a1".
            if (numeric(a) && numeric(b)) {
                return toNumber(a) + toNumber(b);
            }
            if (Formatter::isDate(a) && numeric(b)) {
                return addDays(a, toNumber(b));
            }
            return Formatter::display(a) + Formatter::display(b);
        case Op::Sub:
            // Two dates give the days from b to a: 10 March minus 1 March is 9. Date-times are cut
            // to their dates first.
            if (Formatter::isDate(a) && Formatter::isDate(b)) {
                return double(a.toDate().daysTo(b.toDate()) * -1);
            }
            // A date minus a non-date subtracts days. Anything else subtracts as numbers, with
            // text that does not parse counting as 0.
            if (Formatter::isDate(a)) {
                return addDays(a, -toNumber(b));
            }
            return toNumber(a) - toNumber(b);
        case Op::Mul:
            return toNumber(a) * toNumber(b);
        case Op::Div: {
            const double d = toNumber(b);
            // Division by zero, including a null or non-numeric divisor, yields 0 rather than an
            // infinity.
            return d == 0 ? 0.0 : toNumber(a) / d;
        }
        case Op::Concat:
            return Formatter::display(a) + Formatter::display(b);
        case Op::Eq:
            return sameValue(a, b);
        case Op::Ne:
            return !sameValue(a, b);
        case Op::Lt:
            return compareValues(a, b) < 0;
        case Op::Gt:
            return compareValues(a, b) > 0;
        case Op::Le:
            return compareValues(a, b) <= 0;
        case Op::Ge:
            return compareValues(a, b) >= 0;
        // AND and OR have already returned above, so no Op reaches this.
        default:
            return {};
        }
    }
};

struct NegateNode final : Node {
    NodePtr operand;
    bool logical;
    NegateNode(NodePtr o, bool l) : operand(std::move(o)), logical(l) {}
    QVariant eval(EvalContext& ctx) const override {
        const QVariant v = operand->eval(ctx);
        // NOT always yields a bool and unary minus a double; -'abc' gives -0.
        return logical ? QVariant(!toBool(v)) : QVariant(-toNumber(v));
    }
};

enum class Function { Iif, Round, Abs, Upper, Lower, Trim, Len, Format };

struct CallNode final : Node {
    Function function;
    std::vector<NodePtr> args;

    // parseCall has checked each function's argument count, so the indexes used below exist for
    // the function chosen.
    QVariant eval(EvalContext& ctx) const override {
        switch (function) {
        case Function::Iif: {
            const bool condition = toBool(args[0]->eval(ctx));
            // While recording, both branches are evaluated so that a later replay can take either
            // one; the condition still picks the result.
            if (ctx.recording()) {
                QVariant yes = args[1]->eval(ctx);
                QVariant no = args[2]->eval(ctx);
                return condition ? yes : no;
            }
            return condition ? args[1]->eval(ctx) : args[2]->eval(ctx);
        }
        case Function::Round: {
            // The places come from the optional second argument, cut to an integer, so ROUND(x,
            // 1.7) rounds to 1 place.
            const int places = args.size() > 1 ? int(toNumber(args[1]->eval(ctx))) : 0;
            return Formatter::roundHalfUp(toNumber(args[0]->eval(ctx)), places);
        }
        case Function::Abs:
            return std::fabs(toNumber(args[0]->eval(ctx)));
        case Function::Upper:
            return Formatter::toUpper(Formatter::display(args[0]->eval(ctx)));
        case Function::Lower:
            return Formatter::toLower(Formatter::display(args[0]->eval(ctx)));
        case Function::Trim:
            return Formatter::display(args[0]->eval(ctx)).trimmed();
        case Function::Len:
            // Counts the characters of the displayed text and returns the count as a double, like
            // every other number here.
            return double(Formatter::display(args[0]->eval(ctx)).size());
        case Function::Format:
            return Formatter::format(args[0]->eval(ctx), Formatter::display(args[1]->eval(ctx)));
        }
        return {};
    }
};

// A single-quoted text is a String. A double-quoted one is a QuotedName: a field name after a dot,
// a text literal elsewhere.
enum class Tok { End, Number, String, QuotedName, Ident, Op, LParen, RParen, Comma, Dot };

struct Token {
    Tok type = Tok::End;
    QString text;
    int pos = 0;
};

} // namespace

// Reads one token ahead: m_tok always holds the next unconsumed token, and m_pos is just past it.
// The constructor reads the first token.
class ExpressionParser {
public:
    explicit ExpressionParser(const QString& text) : m_text(text) { advance(); }

    // m_out points at the Expression under construction so that parseName, variable and
    // parseAggregate can register their nodes while they build them. Input left after a complete
    // expression is an error.
    Expression run() {
        Expression e;
        m_out = &e;
        e.m_root = parseOr();
        if (m_tok.type != Tok::End) {
            fail(u"beklenmeyen '%1'"_s.arg(m_tok.text));
        }
        return e;
    }

private:
    // A reference: the text must outlive the parser, which Expression::parse ensures by parsing
    // within the call.
    const QString& m_text;
    int m_pos = 0;
    Token m_tok;
    Expression* m_out = nullptr;

    // Current depth of Nested guards, checked against MaxExpressionNesting.
    int m_nesting = 0;

    QString message(const QString& what) const {
        // The position is the current token's, shown 1-based, and the whole text is quoted,
        // shortened to 80 characters.
        return u"İfade hatası (%1. karakter): %2 — %3"_s.arg(m_tok.pos + 1).arg(what, shortened(m_text));
    }
    [[noreturn]] void fail(const QString& what) const { throw Error(message(what)); }
    [[noreturn]] void failLimit(const QString& what) const { throw ExpressionLimitError(message(what)); }

    // Counts the parser's own recursion: brackets, signs and calls inside each other.
    class Nested {
    public:
        // Counts on construction and uncounts on destruction, so the depth is restored however a
        // parse level returns. The destructor also runs when a throw unwinds.
        explicit Nested(ExpressionParser& parser) : m_parser(parser) {
            if (++m_parser.m_nesting > MaxExpressionNesting) {
                m_parser.failLimit(u"ifade çok derin iç içe (en çok %1 düzey)"_s.arg(MaxExpressionNesting));
            }
        }
        ~Nested() { --m_parser.m_nesting; }
        Nested(const Nested&) = delete;
        Nested& operator=(const Nested&) = delete;

    private:
        ExpressionParser& m_parser;
    };

    // Gives a new node its height from its children and refuses chains that evaluation would
    // have to recurse through too deeply.
    template <typename N>
    std::unique_ptr<N> sized(std::unique_ptr<N> node, std::initializer_list<const Node*> children) {
        // Null children are skipped, so an aggregate without an argument gets height 1.
        int below = 0;
        for (const Node* child : children) {
            if (child) {
                below = std::max(below, child->height);
            }
        }
        setHeight(*node, below);
        return node;
    }
    // The limit is checked at each node as it is built, so an over-long chain is refused before it
    // grows further.
    void setHeight(Node& node, int below) {
        node.height = below + 1;
        if (node.height > MaxExpressionHeight) {
            failLimit(u"ifadede çok fazla ardışık işlem var (en çok %1)"_s.arg(MaxExpressionHeight));
        }
    }

    void advance() {
        // Skips leading whitespace. At the end of the text an End token is left carrying the end
        // position, for "ifade eksik" messages.
        while (m_pos < m_text.size() && m_text[m_pos].isSpace()) {
            ++m_pos;
        }
        m_tok = Token{Tok::End, {}, m_pos};
        if (m_pos >= m_text.size()) {
            return;
        }
        const QChar c = m_text[m_pos];
        // Takes digits and dots greedily; a malformed run such as 1.2.3 is refused later by
        // parsePrimary. A leading dot, as in .5, is read as a Dot token.
        if (c.isDigit()) {
            int end = m_pos;
            while (end < m_text.size() && (m_text[end].isDigit() || m_text[end] == u'.')) {
                ++end;
            }
            m_tok = {Tok::Number, m_text.mid(m_pos, end - m_pos), m_pos};
            m_pos = end;
        } else if (c == u'\'' || c == u'"') {
            QString s;
            int i = m_pos + 1;
            for (;; ++i) {
                if (i >= m_text.size()) {
                    // Points the message at the opening quote rather than at the previous token.
                    m_tok.pos = m_pos;
                    fail(u"kapanmamış tırnak"_s);
                }
                if (m_text[i] == c) {
                    if (i + 1 < m_text.size() && m_text[i + 1] == c) {
                        s += c;
                        ++i;
                        continue;
                    }
                    break;
                }
                s += m_text[i];
            }
            m_tok = {c == u'"' ? Tok::QuotedName : Tok::String, s, m_pos};
            m_pos = i + 1;
        } else if (c.isLetter() || c == u'_' || c == u'#') {
            int end = m_pos;
            while (end < m_text.size() &&
                   (m_text[end].isLetterOrNumber() || m_text[end] == u'_' || m_text[end] == u'#')) {
                ++end;
            }
            m_tok = {Tok::Ident, m_text.mid(m_pos, end - m_pos), m_pos};
            m_pos = end;
            const QString upper = m_tok.text.toUpper();
            if (upper == u"AND"_s || upper == u"OR"_s || upper == u"NOT"_s || upper == u"MOD"_s) {
                m_tok = {Tok::Op, upper, m_tok.pos};
            }
        } else {
            // Two-character operators are tried first, so "<=" is not read as "<" followed by "=".
            static const QString twoChar[] = {u"<="_s, u">="_s, u"<>"_s};
            for (const QString& op : twoChar) {
                if (QStringView(m_text).mid(m_pos, 2) == op) {
                    m_tok = {Tok::Op, op, m_pos};
                    m_pos += 2;
                    return;
                }
            }
            const Tok type = c == u'('   ? Tok::LParen
                             : c == u')' ? Tok::RParen
                             : c == u',' ? Tok::Comma
                             : c == u'.' ? Tok::Dot
                                         : Tok::Op;
            // Any character not listed here is refused at once, with the position of the token
            // before it.
            if (type == Tok::Op && !QStringView(u"+-*/&=<>").contains(c)) {
                fail(u"geçersiz karakter '%1'"_s.arg(c));
            }
            m_tok = {type, QString(c), m_pos};
            ++m_pos;
        }
    }

    bool isOp(const char* op) const { return m_tok.type == Tok::Op && m_tok.text == QLatin1String(op); }

    void expect(Tok type, const QString& what) {
        if (m_tok.type != type) {
            fail(u"%1 bekleniyordu"_s.arg(what));
        }
        advance();
    }

    // The raw child pointers are taken before the move so that sized can still read the children's
    // heights.
    NodePtr binary(Op op, NodePtr l, NodePtr r) {
        const Node* left = l.get();
        const Node* right = r.get();
        return sized(std::make_unique<BinaryNode>(op, std::move(l), std::move(r)), {left, right});
    }
    NodePtr negate(NodePtr operand, bool logical) {
        const Node* below = operand.get();
        return sized(std::make_unique<NegateNode>(std::move(operand), logical), {below});
    }

    // Lowest precedence. Brackets, function arguments and aggregate values all re-enter here, so
    // the guard counts each of those nestings.
    NodePtr parseOr() {
        const Nested nested(*this);
        NodePtr n = parseAnd();
        while (isOp("OR")) {
            advance();
            n = binary(Op::Or, std::move(n), parseAnd());
        }
        return n;
    }
    NodePtr parseAnd() {
        NodePtr n = parseNot();
        while (isOp("AND")) {
            advance();
            n = binary(Op::And, std::move(n), parseNot());
        }
        return n;
    }
    // Each NOT recurses, so each one is counted. NOT NOT x gives a two-level node chain.
    NodePtr parseNot() {
        if (isOp("NOT")) {
            const Nested nested(*this);
            advance();
            return negate(parseNot(), true);
        }
        return parseComparison();
    }
    // At most one comparison per level: in a < b < c the second '<' is left unconsumed, and the
    // enclosing level then fails on it.
    NodePtr parseComparison() {
        NodePtr n = parseConcat();
        static const std::pair<const char*, Op> ops[] = {{"=", Op::Eq}, {"<>", Op::Ne}, {"<", Op::Lt},
                                                         {">", Op::Gt}, {"<=", Op::Le}, {">=", Op::Ge}};
        for (const auto& [text, op] : ops) {
            if (isOp(text)) {
                advance();
                return binary(op, std::move(n), parseConcat());
            }
        }
        return n;
    }
    // Binds looser than + and -, so 'x' & 1 + 2 gives "x3".
    NodePtr parseConcat() {
        NodePtr n = parseAdditive();
        while (isOp("&")) {
            advance();
            n = binary(Op::Concat, std::move(n), parseAdditive());
        }
        return n;
    }
    // Left-associative: 10 - 3 - 2 is built as (10 - 3) - 2, which is 5. Each step adds one to the
    // height, which is what MaxExpressionHeight limits.
    NodePtr parseAdditive() {
        NodePtr n = parseTerm();
        while (isOp("+") || isOp("-")) {
            const Op op = isOp("+") ? Op::Add : Op::Sub;
            advance();
            n = binary(op, std::move(n), parseTerm());
        }
        return n;
    }
    NodePtr parseTerm() {
        NodePtr n = parseUnary();
        while (isOp("*") || isOp("/")) {
            const Op op = isOp("*") ? Op::Mul : Op::Div;
            advance();
            n = binary(op, std::move(n), parseUnary());
        }
        return n;
    }
    // A leading '-' wraps its operand in a NegateNode, so -5 is negation of the literal 5. A
    // leading '+' adds no node but still counts toward the nesting limit.
    NodePtr parseUnary() {
        if (isOp("-")) {
            const Nested nested(*this);
            advance();
            return negate(parseUnary(), false);
        }
        if (isOp("+")) {
            const Nested nested(*this);
            advance();
            return parseUnary();
        }
        return parsePrimary();
    }

    NodePtr parsePrimary() {
        switch (m_tok.type) {
        case Tok::Number: {
            bool ok = false;
            const double v = m_tok.text.toDouble(&ok);
            if (!ok) {
                fail(u"geçersiz sayı"_s);
            }
            advance();
            return std::make_unique<LiteralNode>(v);
        }
        case Tok::String:
        case Tok::QuotedName: {
            QString s = m_tok.text;
            advance();
            return std::make_unique<LiteralNode>(s);
        }
        // Brackets add no node of their own, so they leave the height unchanged. Their depth is
        // counted by parseOr.
        case Tok::LParen: {
            advance();
            NodePtr n = parseOr();
            expect(Tok::RParen, u"')'"_s);
            return n;
        }
        case Tok::Ident:
            return parseName();
        default:
            // An empty expression reports the end position; any other misplaced token is quoted.
            fail(m_tok.type == Tok::End ? u"ifade eksik"_s : u"beklenmeyen '%1'"_s.arg(m_tok.text));
        }
    }

    NodePtr parseName() {
        const int startPos = m_tok.pos;
        QStringList path{m_tok.text};
        advance();
        // A name directly followed by '(' is a call. Any dotted path turns it into a field, and a
        // single name must be a variable.
        if (m_tok.type == Tok::LParen) {
            return parseCall(path.front());
        }
        while (m_tok.type == Tok::Dot) {
            advance();
            if (m_tok.type != Tok::Ident && m_tok.type != Tok::QuotedName) {
                fail(u"alan adı bekleniyordu"_s);
            }
            // Parts after a dot may be plain or double-quoted names.
            path.append(m_tok.text);
            advance();
        }
        if (path.size() == 1) {
            return variable(path.front(), startPos);
        }
        auto node = std::make_unique<FieldNode>();
        // The last part is the field and the rest, joined with dots, is the dataset:
        // Window.Ds."Field" gives dataset "Window.Ds" and field "Field".
        node->field = path.takeLast();
        node->dataset = path.join(u'.');
        m_out->m_fields.push_back(node.get());
        return node;
    }

    NodePtr variable(const QString& name, int pos) {
        static const std::pair<const char*, Variable> names[] = {
            {"PAGE", Variable::Page}, {"TOTALPAGES", Variable::TotalPages},
            {"LINE", Variable::Line}, {"DATE", Variable::Date},
            {"TIME", Variable::Time}, {"TITLE", Variable::Title}};
        // Variable names are matched without regard to case. Each use is recorded in m_variables,
        // so one variable may appear there more than once.
        const QString upper = name.toUpper();
        for (const auto& [text, v] : names) {
            if (upper == QLatin1String(text)) {
                auto node = std::make_unique<VariableNode>();
                node->variable = v;
                m_out->m_variables.push_back(v);
                return node;
            }
        }
        // Moves the reported position back to the start of the unknown name instead of the token
        // after it.
        m_tok.pos = pos;
        fail(u"bilinmeyen ad '%1' (alanlar VeriKümesi.Alan biçiminde yazılır)"_s.arg(name));
    }

    // Called with '(' as the current token. Empty brackets give no arguments; a trailing comma
    // fails, since parseOr then meets ')'.
    std::vector<NodePtr> arguments() {
        std::vector<NodePtr> args;
        advance(); // '('
        if (m_tok.type == Tok::RParen) {
            advance();
            return args;
        }
        for (;;) {
            args.push_back(parseOr());
            if (m_tok.type == Tok::Comma) {
                advance();
                continue;
            }
            expect(Tok::RParen, u"')'"_s);
            return args;
        }
    }

    NodePtr parseCall(const QString& name) {
        const QString upper = name.toUpper();
        static const std::pair<const char*, AggregateFunction> aggregates[] = {
            {"SUM", AggregateFunction::Sum},
            {"COUNT", AggregateFunction::Count},
            {"AVG", AggregateFunction::Avg},
            {"MIN", AggregateFunction::Min},
            {"MAX", AggregateFunction::Max}};
        // Aggregate names are tried before function names. Both are matched without regard to
        // case.
        for (const auto& [text, fn] : aggregates) {
            if (upper == QLatin1String(text)) {
                return parseAggregate(fn);
            }
        }
        static const std::tuple<const char*, Function, int, int> functions[] = {
            {"IIF", Function::Iif, 3, 3},     {"ROUND", Function::Round, 1, 2},
            {"ABS", Function::Abs, 1, 1},     {"UPPER", Function::Upper, 1, 1},
            {"LOWER", Function::Lower, 1, 1}, {"TRIM", Function::Trim, 1, 1},
            {"LEN", Function::Len, 1, 1},     {"FORMAT", Function::Format, 2, 2}};
        for (const auto& [text, fn, minArgs, maxArgs] : functions) {
            if (upper == QLatin1String(text)) {
                auto node = std::make_unique<CallNode>();
                node->function = fn;
                node->args = arguments();
                // Counts are checked only after all the arguments are parsed, so an error inside
                // an argument is reported first.
                if (int(node->args.size()) < minArgs || int(node->args.size()) > maxArgs) {
                    fail(u"%1 için bağımsız değişken sayısı yanlış"_s.arg(upper));
                }
                // The height is computed here directly because the children are in a vector rather
                // than a list.
                int below = 0;
                for (const NodePtr& arg : node->args) {
                    below = std::max(below, arg->height);
                }
                setHeight(*node, below);
                return node;
            }
        }
        fail(u"bilinmeyen işlev '%1'"_s.arg(name));
    }

    QString bandName() {
        // The band must be a single plain identifier; a dotted or quoted name fails at the next
        // expect.
        if (m_tok.type != Tok::Ident) {
            fail(u"veri bandının adı bekleniyordu"_s);
        }
        QString name = m_tok.text;
        advance();
        return name;
    }

    NodePtr parseAggregate(AggregateFunction fn) {
        auto node = std::make_unique<AggregateNode>();
        node->function = fn;
        advance(); // '('
        // COUNT(Band[, scope]) needs no value expression.
        const bool bandOnly = fn == AggregateFunction::Count && m_tok.type == Tok::Ident &&
                              (peekAfterIdent() == u',' || peekAfterIdent() == u')');
        if (!bandOnly) {
            node->argument = parseOr();
            expect(Tok::Comma, u"',' ve veri bandının adı"_s);
        }
        node->band = bandName();
        if (m_tok.type == Tok::Comma) {
            advance();
            if (m_tok.type != Tok::Ident) {
                fail(u"kapsam bekleniyordu (group, page, report, running)"_s);
            }
            // The scope keyword is matched without regard to case. Without one the scope stays
            // Default.
            const QString scope = m_tok.text.toLower();
            if (scope == u"group"_s) {
                node->scope = AggregateScope::Group;
            } else if (scope == u"page"_s) {
                node->scope = AggregateScope::Page;
            } else if (scope == u"report"_s) {
                node->scope = AggregateScope::Report;
            } else if (scope == u"running"_s) {
                node->scope = AggregateScope::Running;
            } else {
                fail(u"bilinmeyen kapsam '%1'"_s.arg(m_tok.text));
            }
            advance();
        }
        expect(Tok::RParen, u"')'"_s);
        // The argument is null for a band-only COUNT.
        const Node* argument = node->argument.get();
        node = sized(std::move(node), {argument});
        // Registered only once it has parsed in full and passed the height check.
        m_out->m_aggregates.push_back(node.get());
        return node;
    }

    QChar peekAfterIdent() const {
        // Starts at m_pos, which is just past the current token, and returns a null QChar at the
        // end of the text.
        int i = m_pos;
        while (i < m_text.size() && m_text[i].isSpace()) {
            ++i;
        }
        return i < m_text.size() ? m_text[i] : QChar();
    }
};

Expression Expression::parse(const QString& text) {
    return ExpressionParser(text).run();
}

} // namespace kalvo::report
