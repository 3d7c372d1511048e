#include "shell/MainPanel.h"

#include <QLayout>
#include <QLinearGradient>
#include <QPainter>

namespace kalvo::shell {

MainPanel::MainPanel(QString makerLine, QWidget* parent) : QWidget(parent), m_maker(std::move(makerLine)) {}

void MainPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0xf4, 0xf7, 0xfb));
    g.setColorAt(1, QColor(0xc9, 0xd8, 0xea));
    p.fillRect(rect(), g);
    // Before the login fills it with the day at a glance, the picture area is framed lightly.
    if (!layout()) {
        const QRect picture(width() / 2 - 160, height() / 2 - 110, 320, 220);
        p.setPen(QColor(0xb0, 0xc0, 0xd4));
        p.drawRoundedRect(picture, 8, 8);
    }
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 1.1);
    f.setItalic(true);
    p.setFont(f);
    p.setPen(QColor(0x40, 0x55, 0x70));
    p.drawText(rect().adjusted(0, 0, -16, -10), Qt::AlignRight | Qt::AlignBottom, m_maker);
}

} // namespace kalvo::shell
