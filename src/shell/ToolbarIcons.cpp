/*
 * Draws the five toolbar pictures into 48×48 transparent pixmaps with antialiasing. Each starts
 * from a gradient tile and adds its own shapes on top. The toolbar shows them at 32×32, so QIcon
 * scales them down. toolbarIcon draws a new pixmap on every call.
 */
#include "shell/ToolbarIcons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kalvo::shell {
namespace {

void tile(QPainter& p, const QColor& top, const QColor& bottom) {
    QLinearGradient g(0, 0, 0, 48);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(QPen(bottom.darker(130), 1.2));
    p.setBrush(g);
    // The tile sits half a pixel in from the edge, at 2.5 with a 43-pixel side, so its 1.2-pixel
    // border, drawn in the bottom colour made darker, stays inside the 48-pixel pixmap.
    p.drawRoundedRect(QRectF(2.5, 2.5, 43, 43), 9, 9);
}

void sheet(QPainter& p, const QRectF& r) {
    p.setPen(QPen(QColor(60, 60, 60), 1.2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(r, 2, 2);
    p.setPen(QPen(QColor(120, 120, 120), 1.4));
    // Ruled lines go every 5 pixels, starting 6 below the top and stopping 3 above the bottom. For
    // the sheet at (11, 9, 20, 27), the bottom is 36, giving lines at 15, 20, 25 and 30, each from
    // x 15 to 27.
    for (qreal y = r.top() + 6; y < r.bottom() - 3; y += 5) {
        p.drawLine(QPointF(r.left() + 4, y), QPointF(r.right() - 4, y));
    }
}

QPixmap draw(ToolbarPicture picture) {
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (picture) {
    case ToolbarPicture::Slips:
        tile(p, QColor(0x7f, 0xb8, 0xf0), QColor(0x2b, 0x6c, 0xb0));
        sheet(p, QRectF(11, 9, 20, 27));
        // The second sheet is drawn later, so it covers part of the first.
        sheet(p, QRectF(17, 14, 20, 27));
        break;
    case ToolbarPicture::Ledger: {
        tile(p, QColor(0x8f, 0xd6, 0x9a), QColor(0x2e, 0x8b, 0x45));
        p.setPen(QPen(QColor(40, 40, 40), 1.2));
        p.setBrush(QColor(0xfd, 0xf6, 0xe3));
        p.drawRect(QRectF(10, 11, 28, 26));
        p.setPen(QPen(QColor(0x2e, 0x8b, 0x45), 1.6));
        // Rows at 17, 22, 27 and 32, split by one vertical line at x 24.
        for (qreal y = 17; y < 36; y += 5) {
            p.drawLine(QPointF(13, y), QPointF(35, y));
        }
        p.drawLine(QPointF(24, 13), QPointF(24, 35));
        break;
    }
    case ToolbarPicture::Customer: {
        tile(p, QColor(0xf6, 0xc2, 0x7a), QColor(0xd0, 0x7a, 0x16));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(24, 18), 7, 7);
        QPainterPath body;
        body.moveTo(11, 38);
        body.cubicTo(11, 26, 37, 26, 37, 38);
        body.closeSubpath();
        p.drawPath(body);
        break;
    }
    case ToolbarPicture::Stock: {
        tile(p, QColor(0xc8, 0xa2, 0xe8), QColor(0x6f, 0x3f, 0xa8));
        p.setPen(QPen(QColor(50, 30, 70), 1.2));
        p.setBrush(QColor(0xf0, 0xd9, 0xa8));
        const QPointF top[] = {{24, 9}, {38, 16}, {24, 23}, {10, 16}};
        p.drawPolygon(top, 4);
        p.setBrush(QColor(0xd9, 0xb5, 0x78));
        const QPointF left[] = {{10, 16}, {24, 23}, {24, 39}, {10, 32}};
        p.drawPolygon(left, 4);
        p.setBrush(QColor(0xc4, 0x9a, 0x5a));
        const QPointF right[] = {{24, 23}, {38, 16}, {38, 32}, {24, 39}};
        p.drawPolygon(right, 4);
        break;
    }
    case ToolbarPicture::Exit: {
        tile(p, QColor(0xf2, 0x8b, 0x82), QColor(0xb3, 0x26, 0x1e));
        p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(16, 16), QPointF(32, 32));
        p.drawLine(QPointF(32, 16), QPointF(16, 32));
        break;
    }
    }
    return pm;
}

} // namespace

QIcon toolbarIcon(ToolbarPicture picture) {
    // Draws the picture again on every call; nothing is cached.
    return QIcon(draw(picture));
}

} // namespace kalvo::shell
