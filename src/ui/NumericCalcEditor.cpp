/*
 * A numeric cell editor, made of a line edit and a popup keypad, that accepts arithmetic
 * expressions and reads them with the Calc parser. A validator limits what can be typed. Enter, a
 * trailing "=" or the keypad's "=" call calculate, which replaces the text with the formatted
 * result and emits calculated. value evaluates the current text on every call without changing it,
 * and numberText formats numbers with a comma as the decimal separator.
 */
#include "ui/NumericCalcEditor.h"

#include "ui/DisplayFormat.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <cmath>

using namespace Qt::StringLiterals;

namespace kalvo::ui {

namespace {

// A small recursive-descent reader: sum := term (("+"|"-") term)*, term := factor (("*"|"/")
// factor)*, factor := ("+"|"-") factor | number | "(" sum ")".
class Calc {
public:
    // m_pos only moves forward, so each Calc is meant for a single run.
    explicit Calc(const QString& text) : m_s(text) {}

    std::optional<double> run() {
        auto v = sum();
        skipBlanks();
        // The whole text must be consumed and the result finite: "2 3" reads 2 and leaves "3", so
        // it fails.
        if (!v || m_pos != m_s.size() || !std::isfinite(*v)) {
            return std::nullopt;
        }
        return v;
    }

private:
    void skipBlanks() {
        while (m_pos < m_s.size() && m_s.at(m_pos).isSpace()) {
            ++m_pos;
        }
    }
    bool take(QChar c) {
        skipBlanks();
        if (m_pos < m_s.size() && m_s.at(m_pos) == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    std::optional<double> sum() {
        auto v = term();
        while (v) {
            if (take(u'+')) {
                const auto r = term();
                // A failed operand makes the whole sum nullopt, which also ends the loop.
                v = r ? std::optional(*v + *r) : std::nullopt;
            } else if (take(u'-')) {
                const auto r = term();
                v = r ? std::optional(*v - *r) : std::nullopt;
            } else {
                break;
            }
        }
        return v;
    }
    std::optional<double> term() {
        auto v = factor();
        while (v) {
            // "x" and "X" multiply as well, matching what the validator lets through.
            if (take(u'*') || take(u'x') || take(u'X')) {
                const auto r = factor();
                v = r ? std::optional(*v * *r) : std::nullopt;
            } else if (take(u'/')) {
                const auto r = factor();
                // Division by zero fails instead of giving infinity.
                v = r && *r != 0.0 ? std::optional(*v / *r) : std::nullopt;
            } else {
                break;
            }
        }
        return v;
    }
    std::optional<double> factor() {
        // A unary sign recurses, so "--3" reads as 3.
        if (take(u'-')) {
            const auto v = factor();
            return v ? std::optional(-*v) : std::nullopt;
        }
        if (take(u'+')) {
            return factor();
        }
        if (take(u'(')) {
            const auto v = sum();
            // A missing closing parenthesis fails the factor.
            return v && take(u')') ? v : std::nullopt;
        }
        skipBlanks();
        const qsizetype start = m_pos;
        // Digits, commas and dots are taken as one token and handed whole to
        // DisplayFormat::parseNumber, which decides what the separators mean.
        while (m_pos < m_s.size() &&
               (m_s.at(m_pos).isDigit() || m_s.at(m_pos) == u',' || m_s.at(m_pos) == u'.')) {
            ++m_pos;
        }
        if (m_pos == start) {
            return std::nullopt;
        }
        return DisplayFormat::parseNumber(m_s.mid(start, m_pos - start));
    }

    QString m_s;
    qsizetype m_pos = 0;
};

} // namespace

NumericCalcEditor::NumericCalcEditor(QWidget* parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_button(new QToolButton(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_button);
    m_edit->setObjectName(u"calcEdit"_s);
    m_edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(uR"([0-9.,+\-*/xX() =]*)"_s), m_edit));
    m_button->setObjectName(u"calcButton"_s);
    m_button->setArrowType(Qt::DownArrow);
    // NoFocus keeps a click on the button from taking focus away from the edit.
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setAutoRaise(true);
    // Focusing the widget focuses the line edit.
    setFocusProxy(m_edit);
    setFocusPolicy(Qt::StrongFocus);
    connect(m_button, &QToolButton::clicked, this, &NumericCalcEditor::showKeypad);
    // Enter works the sum out; QLineEdit then passes Enter on to whoever holds the editor.
    connect(m_edit, &QLineEdit::returnPressed, this, [this] { calculate(); });
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& t) {
        // A typed "=" at the end is removed and the sum worked out, so "2+3=" becomes "5";
        // textEdited does not fire for setText, so this does not loop.
        if (t.endsWith(u'=')) {
            m_edit->setText(t.chopped(1));
            calculate();
        }
    });
}

QString NumericCalcEditor::numberText(double value) {
    // -0.0 compares equal to 0.0, so this turns negative zero into plain zero.
    if (value == 0.0) {
        value = 0.0;
    }
    // Ten decimals, then trailing zeros and the dot are dropped and the dot becomes a comma: 2.5
    // gives "2.5000000000", then "2.5", then "2,5", and 3.0 gives "3". No thousands separators are
    // added.
    QString s = QString::number(value, 'f', 10);
    if (s.contains(u'.')) {
        while (s.endsWith(u'0')) {
            s.chop(1);
        }
        if (s.endsWith(u'.')) {
            s.chop(1);
        }
    }
    s.replace(u'.', u',');
    // A tiny negative such as -1e-11 rounds to "-0.0000000000", is trimmed to "-0", and is shown
    // as "0".
    return s == u"-0"_s ? u"0"_s : s;
}

std::optional<double> NumericCalcEditor::evaluate(const QString& expression) {
    // A blank text gives nullopt just like invalid text; callers check the text to tell the two
    // apart.
    if (expression.trimmed().isEmpty()) {
        return std::nullopt;
    }
    return Calc(expression).run();
}

std::optional<double> NumericCalcEditor::value() const {
    return evaluate(m_edit->text());
}

void NumericCalcEditor::setValue(std::optional<double> value) {
    m_edit->setText(value ? numberText(*value) : QString());
}

bool NumericCalcEditor::calculate() {
    const auto v = value();
    if (!v) {
        // An empty box counts as success; invalid text returns false and stays as typed.
        return m_edit->text().trimmed().isEmpty();
    }
    const QString shown = numberText(*v);
    // The text is rewritten only when formatting changes it.
    if (shown != m_edit->text()) {
        m_edit->setText(shown);
    }
    Q_EMIT calculated(*v);
    return true;
}

void NumericCalcEditor::showKeypad() {
    if (!m_keypad) {
        // A child of the editor, so a grid holding the editor does not take the popup's focus
        // as the editor losing it.
        m_keypad = new QFrame(this, Qt::Popup);
        m_keypad->setObjectName(u"calcKeypad"_s);
        m_keypad->setFrameShape(QFrame::StyledPanel);
        auto* grid = new QGridLayout(m_keypad);
        grid->setContentsMargins(3, 3, 3, 3);
        grid->setSpacing(2);
        const QStringList keys = {u"7"_s, u"8"_s, u"9"_s, u"/"_s, u"C"_s, //
                                  u"4"_s, u"5"_s, u"6"_s, u"*"_s, u"←"_s, //
                                  u"1"_s, u"2"_s, u"3"_s, u"-"_s, u"("_s, //
                                  u"0"_s, u","_s, u"="_s, u"+"_s, u")"_s};
        for (int i = 0; i < keys.size(); ++i) {
            auto* b = new QPushButton(keys[i], m_keypad);
            b->setFocusPolicy(Qt::NoFocus);
            b->setFixedSize(30, 26);
            connect(b, &QPushButton::clicked, this, [this, k = keys[i]] { keypadPressed(k); });
            // The 20 keys fill 4 rows of 5, placed by i / 5 and i % 5.
            grid->addWidget(b, i / 5, i % 5);
        }
    }
    m_keypad->adjustSize();
    // The popup opens under the editor with its right edge aligned to the editor's.
    m_keypad->move(mapToGlobal(QPoint(width() - m_keypad->width(), height())));
    m_keypad->show();
}

void NumericCalcEditor::keypadPressed(const QString& key) {
    if (key == u"C"_s) {
        m_edit->clear();
    } else if (key == u"←"_s) {
        m_edit->backspace();
    } else if (key == u"="_s) {
        calculate();
    } else {
        // Digits, operators and parentheses are inserted at the cursor.
        m_edit->insert(key);
    }
}

} // namespace kalvo::ui
