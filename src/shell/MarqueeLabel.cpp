#include "shell/MarqueeLabel.h"

#include <QFontMetrics>
#include <QPainter>

namespace kalvo::shell {

MarqueeLabel::MarqueeLabel(QString text, QWidget* parent) : QWidget(parent), m_text(std::move(text)) {
    connect(&m_timer, &QTimer::timeout, this, &MarqueeLabel::step);
    m_timer.setInterval(50);
}

// The timer runs only while the text can be seen: the login window hides for the rest of the run.
void MarqueeLabel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_timer.start();
}

void MarqueeLabel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer.stop();
}

QSize MarqueeLabel::sizeHint() const {
    return {200, fontMetrics().height() + 6};
}

void MarqueeLabel::step() {
    m_offset += 2;
    if (m_offset > width() + fontMetrics().horizontalAdvance(m_text)) {
        m_offset = 0;
    }
    update();
}

void MarqueeLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.setPen(palette().color(QPalette::WindowText));
    const int y = (height() + fontMetrics().ascent() - fontMetrics().descent()) / 2;
    p.drawText(width() - m_offset, y, m_text);
}

} // namespace kalvo::shell
