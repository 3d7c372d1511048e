/*
 * Converts between a field's value and the text of a line edit. showValue picks the plain edit
 * form while the editor has focus or no display format is set, and the formatted form otherwise.
 * The focus events call it again to swap between the two forms. typed parses every user edit
 * according to the column type and writes it through the FieldLink at once; text that does not
 * parse yet is left unwritten.
 */
#include "ui/BoundLineEdit.h"

#include "base/Money.h"
#include "ui/FieldLink.h"

#include <QRegularExpressionValidator>
#include <cmath>

using namespace Qt::StringLiterals;

namespace kalvo::ui {

BoundLineEdit::BoundLineEdit(DataSource& source, const QString& field, QWidget* parent)
    : QLineEdit(parent), m_link(new FieldLink(source, field, this)) {
    connect(m_link, &FieldLink::refresh, this, &BoundLineEdit::showValue);
    connect(this, &QLineEdit::textEdited, this, &BoundLineEdit::typed);
    const auto type = m_link->type();
    // Integer columns accept no comma, since they have no decimals; money and float columns also
    // accept the comma. The validators only limit the characters used, and parse decides whether
    // the text is a number.
    if (type == db::ColumnType::Int || type == db::ColumnType::Identity) {
        setValidator(new QRegularExpressionValidator(QRegularExpression(u"-?[0-9.]*"_s), this));
    } else if (isNumeric()) {
        setValidator(new QRegularExpressionValidator(QRegularExpression(u"-?[0-9.,]*"_s), this));
    } else if (const int width = m_link->maxLength(); width > 0) {
        setMaxLength(width);
    }
    if (isNumeric()) {
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    showValue();
}

void BoundLineEdit::setDisplayFormat(const QString& format) {
    m_format = DisplayFormat(format);
    showValue();
}

bool BoundLineEdit::isNumeric() const {
    const auto type = m_link->type();
    return type == db::ColumnType::Int || type == db::ColumnType::Identity || type == db::ColumnType::Money ||
           type == db::ColumnType::Float;
}

QString BoundLineEdit::editText(const QVariant& value) const {
    if (value.isNull()) {
        return {};
    }
    if (isNumeric()) {
        // The plain Turkish number, no grouping, to type over.
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
            return DisplayFormat::plainNumber(value.toDouble());
        }
        // A default DisplayFormat is used for non-floating values such as integers.
        return DisplayFormat().format(value);
    }
    if (m_link->type() == db::ColumnType::DateTime) {
        return DisplayFormat(u"date"_s).format(value);
    }
    return value.toString();
}

void BoundLineEdit::showValue() {
    const QVariant value = m_link->value();
    // The focused form is the one to type over; the display format, when set, is used only while
    // the user is not editing.
    const QString shown = hasFocus() || m_format.text().isEmpty() ? editText(value) : m_format.format(value);
    // setText moves the cursor to the end. Skipping it when the text already matches keeps the
    // cursor in place when a write from typed triggers a refresh with the same text.
    if (text() != shown) {
        setText(shown);
    }
    setReadOnly(!m_link->canModify());
}

std::optional<QVariant> BoundLineEdit::parse(const QString& text) const {
    const auto type = m_link->type();
    // Blank or whitespace-only text is stored as null in every column type.
    if (text.trimmed().isEmpty()) {
        return QVariant();
    }
    // A column of unknown type is treated as text.
    switch (type.value_or(db::ColumnType::Text)) {
    case db::ColumnType::Int:
    case db::ColumnType::Identity: {
        const auto number = DisplayFormat::parseNumber(text);
        if (!number) {
            return std::nullopt;
        }
        // A number with decimals is rounded to the nearest integer, halves away from zero, so 2.5
        // is stored as 3 and -2.5 as -3.
        return QVariant(static_cast<qlonglong>(std::llround(*number)));
    }
    case db::ColumnType::Money: {
        const auto amount = Money::parse(text);
        return amount ? std::optional<QVariant>(QVariant(amount->toDouble())) : std::nullopt;
    }
    case db::ColumnType::Float: {
        const auto number = DisplayFormat::parseNumber(text);
        return number ? std::optional<QVariant>(QVariant(*number)) : std::nullopt;
    }
    case db::ColumnType::DateTime: {
        // Only day.month.four-digit-year is accepted, and the time is set to midnight; any other
        // text leaves the field unchanged.
        const QDate d = QDate::fromString(text.trimmed(), u"dd.MM.yyyy"_s);
        return d.isValid() ? std::optional<QVariant>(QVariant(QDateTime(d, QTime(0, 0)))) : std::nullopt;
    }
    case db::ColumnType::Bit:
        // Any text other than "0" counts as true.
        return QVariant(text.trimmed() != u"0"_s);
    default:
        return QVariant(text);
    }
}

void BoundLineEdit::typed(const QString& text) {
    const auto value = parse(text);
    if (!value) {
        return; // not a number yet ("-"); the field keeps its value until the text is one
    }
    // A refused write shows the field's value again, discarding the typed text.
    if (!m_link->write(*value)) {
        showValue();
    }
}

void BoundLineEdit::focusInEvent(QFocusEvent* event) {
    // The base handler runs first so that hasFocus() already reports the new focus state when
    // showValue picks the form.
    QLineEdit::focusInEvent(event);
    showValue();
}

void BoundLineEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    showValue();
}

} // namespace kalvo::ui
