/*
 * A label that either shows text set from outside or is bound to a field through a FieldLink. Each
 * refresh signal from the link rewrites the text as the caption followed by the formatted value.
 */
#include "ui/StatusPane.h"

#include "ui/FieldLink.h"

namespace kalvo::ui {

StatusPane::StatusPane(QWidget* parent) : QLabel(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setMargin(2);
    setTextFormat(Qt::PlainText);
}

void StatusPane::bind(DataSource& source, const QString& field, const QString& format) {
    // Rebinding deletes the previous link, and with it that link's connection.
    delete m_link;
    m_link = new FieldLink(source, field, this);
    m_format = DisplayFormat(format);
    connect(m_link, &FieldLink::refresh, this, &StatusPane::showValue);
    showValue();
}

void StatusPane::setCaption(const QString& caption) {
    m_caption = caption;
    showValue();
}

void StatusPane::showValue() {
    // While unbound, text set with setText is left untouched.
    if (m_link) {
        setText(m_caption + m_format.format(m_link->value()));
    }
}

} // namespace kalvo::ui
