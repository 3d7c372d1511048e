/*
 * Builds, fills and reads back the cell editors of a table view, choosing the editor per column
 * from the model's column settings and the field's value kind. createEditor records the widget it
 * makes so openEditor can report it. setEditorData and setModelData tell editors apart with
 * qobject_cast, and split a plain line edit into number and text by the column's kind. Text that
 * does not parse leaves the cell unchanged, while an empty box stores a typed null. The event
 * filter handles unmodified Enter itself: the editor sees the key first, then the value is
 * committed and the editor closed.
 */
#include "ui/GridDelegate.h"

#include "ui/DatasetTableModel.h"
#include "ui/DateEdit.h"
#include "ui/NumericCalcEditor.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <memory>

using namespace Qt::StringLiterals;

namespace kalvo::ui {

namespace {

// None means no editor widget is made, which is the case for check columns and bit fields.
enum class Kind { Text, Number, Calculator, Date, None };

// An explicit GridColumn::Editor wins; only Auto falls through to the field's value kind, and a
// text kind ends as Text. For example, a number field with Editor::Auto gets Number (a
// right-aligned line edit), but the same field with Editor::Calculator gets the calculator.
Kind editorKind(const DatasetTableModel* model, int column) {
    using E = GridColumn::Editor;
    using V = DatasetTableModel::ValueKind;
    switch (model->column(column).editor) {
    case E::Text:
        return Kind::Text;
    case E::Calculator:
        return Kind::Calculator;
    case E::Date:
        return Kind::Date;
    case E::Check:
        return Kind::None;
    case E::Auto:
        break;
    }
    switch (model->valueKind(column)) {
    case V::Number:
        return Kind::Number;
    case V::Date:
        return Kind::Date;
    case V::Bit:
        return Kind::None;
    case V::Text:
        break;
    }
    return Kind::Text;
}

} // namespace

GridDelegate::GridDelegate(DatasetTableModel* model, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model) {}

QWidget* GridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    QWidget* editor = makeEditor(parent, option, index);
    // Held in a QPointer so openEditor turns null once the view destroys the editor; a None cell
    // records null here too.
    m_editor = editor;
    return editor;
}

QWidget* GridDelegate::makeEditor(QWidget* parent, const QStyleOptionViewItem&,
                                  const QModelIndex& index) const {
    switch (editorKind(m_model, index.column())) {
    case Kind::Calculator: {
        auto* e = new NumericCalcEditor(parent);
        // The calculator is a plain QWidget, so it must paint its own background or the cell's
        // text shows through.
        e->setAutoFillBackground(true);
        return e;
    }
    case Kind::Date: {
        auto* e = new DateEdit(parent);
        e->setFrame(false);
        return e;
    }
    case Kind::Number: {
        auto* e = new QLineEdit(parent);
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        e->setFrame(false);
        return e;
    }
    case Kind::Text: {
        auto* e = new QLineEdit(parent);
        e->setFrame(false);
        // Only a positive length limits the box; zero or less keeps QLineEdit's default.
        if (const int w = m_model->maxLength(index.column()); w > 0) {
            e->setMaxLength(w);
        }
        return e;
    }
    case Kind::None:
        // A null editor means the view opens nothing for this cell.
        return nullptr;
    }
    return nullptr;
}

void GridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const QVariant v = index.data(Qt::EditRole);
    // A null or non-numeric value opens the calculator empty rather than at 0.
    if (auto* calc = qobject_cast<NumericCalcEditor*>(editor)) {
        bool ok = false;
        const double d = v.toDouble(&ok);
        calc->setValue(v.isNull() || !ok ? std::nullopt : std::optional(d));
    } else if (auto* date = qobject_cast<DateEdit*>(editor)) {
        // A null value gives an invalid QDateTime and so an invalid QDate.
        date->setDate(v.toDateTime().date());
    } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        if (editorKind(m_model, index.column()) == Kind::Number) {
            bool ok = false;
            const double d = v.toDouble(&ok);
            // Numbers go through numberText, so 1234.5 is shown as "1234,5".
            line->setText(v.isNull() || !ok ? QString() : NumericCalcEditor::numberText(d));
        } else {
            line->setText(v.toString());
        }
    }
}

void GridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    QVariant v;
    if (auto* calc = qobject_cast<NumericCalcEditor*>(editor)) {
        // An empty box stores a null of type Double, which clears the field instead of setting it
        // to 0.
        if (calc->lineEdit()->text().trimmed().isEmpty()) {
            v = QVariant(QMetaType(QMetaType::Double));
        } else if (const auto d = calc->value()) {
            v = *d;
        } else {
            return; // not a number: the cell keeps its value
        }
    } else if (auto* date = qobject_cast<DateEdit*>(editor)) {
        // parse gives nullopt for text that is not a day, and an engaged date otherwise.
        const std::optional<QDate> typed = DateEdit::parse(date->text(), date->today());
        if (!typed) {
            return; // not a day: the cell keeps its value
        }
        // An engaged but invalid date counts as a cleared box and stores a null QDateTime; a valid
        // one is stored at midnight.
        v = typed->isValid() ? QVariant(QDateTime(*typed, QTime(0, 0)))
                             : QVariant(QMetaType(QMetaType::QDateTime));
    } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        if (editorKind(m_model, index.column()) == Kind::Number) {
            if (line->text().trimmed().isEmpty()) {
                v = QVariant(QMetaType(QMetaType::Double));
            } else if (const auto d = DisplayFormat::parseNumber(line->text())) {
                v = *d;
            } else {
                // Unreadable text leaves the cell as it was.
                return;
            }
        } else {
            v = line->text();
        }
    } else {
        // A widget of any other type stores nothing.
        return;
    }
    model->setData(index, v, Qt::EditRole);
}

void GridDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                        const QModelIndex&) const {
    editor->setGeometry(option.rect);
}

bool GridDelegate::eventFilter(QObject* object, QEvent* event) {
    auto* editor = qobject_cast<QWidget*>(object);
    // The copy of Enter sent below comes through this filter again; returning false lets it reach
    // the editor instead of being caught a second time.
    if (m_passingOn) {
        return false;
    }
    if (editor && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const auto mods = key->modifiers() & ~Qt::KeypadModifier;
        // The keypad modifier is masked so keypad Enter counts as plain Enter; Enter with Shift or
        // Ctrl goes to the base class.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            // The editor sees Enter first (a calculator works its sum out, a date box reads its
            // text), then the value is stored and the editor closed before the next key arrives.
            const std::unique_ptr<QEvent> copy(event->clone());
            m_passingOn = true;
            QCoreApplication::sendEvent(editor, copy.get());
            m_passingOn = false;
            const QPointer<QWidget> alive(editor);
            if (alive) {
                Q_EMIT commitData(editor);
            }
            // alive is checked again because handlers of commitData may destroy the editor.
            if (alive) {
                Q_EMIT closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
            }
            // Consumes the original event so the base class does not act on Enter a second time.
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

void GridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // In a read-only model no cell draws a focus frame.
    if (!m_model->isEditable()) {
        option->state &= ~QStyle::State_HasFocus;
    }
}

} // namespace kalvo::ui
