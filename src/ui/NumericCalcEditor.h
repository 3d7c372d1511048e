#pragma once
// NumericCalcEditor: a calculator-style box for quantities. It takes a number the Turkish way
// ("12,5", "1.250,75") or a sum such as "12,5*4-3" (+ - * / and brackets, the usual
// precedence), which Enter (or "=") replaces by its result before the value is read. The button
// at its right drops down a keypad for the mouse. Enter is passed on after working the sum out,
// so a grid or a dialog still sees it (the grid moves to the next cell).
//
//   auto* e = new NumericCalcEditor(this);
//   e->setValue(12.5);          // shows "12,5"
//   e->lineEdit()->setText(u"3*4"_s);
//   e->calculate();             // shows "12"; value() == 12
#include <QWidget>
#include <optional>

class QLineEdit;
class QToolButton;
class QFrame;

namespace kalvo::ui {

class NumericCalcEditor : public QWidget {
    Q_OBJECT
public:
    explicit NumericCalcEditor(QWidget* parent = nullptr);

    // The number shown, or the result of the sum typed; nullopt when empty or not a number.
    std::optional<double> value() const;
    void setValue(std::optional<double> value);
    QLineEdit* lineEdit() const { return m_edit; }
    // Replaces a typed sum by its result; false (text kept) when it cannot be worked out.
    bool calculate();
    void showKeypad();

    // The value of a sum written the Turkish way; nullopt for an empty or malformed text or a
    // division by zero.
    static std::optional<double> evaluate(const QString& expression);
    // A number in the form this editor shows it: up to ten decimals, no thousands separator.
    static QString numberText(double value);

Q_SIGNALS:
    void calculated(double value); // Enter or "=" worked a value out

private:
    void keypadPressed(const QString& key);

    QLineEdit* m_edit;
    QToolButton* m_button;
    QFrame* m_keypad = nullptr;
};

} // namespace kalvo::ui
