#include "report/PagePainter.h"

#include "report/TextMeasurer.h"

#include <QPaintDevice>
#include <QPainter>

namespace kalvo::report {

const QFont& PagePainter::font(int index, double deviceDpi) {
    if (deviceDpi != m_fontDpi) {
        m_fonts.clear();
        m_fontDpi = deviceDpi;
    }
    if (m_fonts.empty()) {
        // Text is drawn in a coordinate system of 0.1 mm, so a font of `size` points must
        // come out at size * 254 / 72 units whatever the device's resolution is.
        for (const FontSpec& spec : m_doc.fonts) {
            QFont f = TextMeasurer::qfont(spec);
            f.setPointSizeF(spec.size * 254.0 / deviceDpi);
            m_fonts.push_back(f);
        }
    }
    static const QFont fallback;
    return index >= 0 && index < int(m_fonts.size()) ? m_fonts[index] : fallback;
}

void PagePainter::paint(QPainter& painter, int page, double scale, const QRect& highlight) {
    if (page < 0 || page >= m_doc.pageCount())
        return;
    painter.save();
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const double dpi = painter.device() ? painter.device()->logicalDpiY() : 96;

    for (const Primitive& p : m_doc.pages[page].items) {
        switch (p.kind) {
        case PrimitiveKind::Text: {
            if (p.text.isEmpty())
                break;
            painter.setFont(font(p.style, dpi));
            painter.setPen(QColor::fromRgba(p.color));
            const QStringList lines = p.text.split(u'\n');
            const int total = int(lines.size()) * p.lineHeight;
            int y = p.rect.top();
            if (p.vAlign() == VAlign::Middle)
                y += (p.rect.height() - total) / 2;
            else if (p.vAlign() == VAlign::Bottom)
                y += p.rect.height() - total;
            const Qt::Alignment h = p.hAlign() == HAlign::Right    ? Qt::AlignRight
                                    : p.hAlign() == HAlign::Center ? Qt::AlignHCenter
                                                                   : Qt::AlignLeft;
            for (const QString& line : lines) {
                painter.drawText(QRectF(p.rect.left(), y, p.rect.width(), p.lineHeight),
                                 int(h | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip), line);
                y += p.lineHeight;
            }
            break;
        }
        case PrimitiveKind::Line:
            painter.setPen(
                QPen(QColor::fromRgba(p.color), std::max<int>(1, p.lineHeight), Qt::SolidLine, Qt::FlatCap));
            painter.drawLine(p.rect.left(), p.rect.top(), p.rect.left() + p.rect.width(),
                             p.rect.top() + p.rect.height());
            break;
        case PrimitiveKind::Rect: {
            const QRectF r(p.rect);
            if (qAlpha(p.fill) > 0)
                painter.fillRect(r, QColor::fromRgba(p.fill));
            if (p.sides) {
                painter.setPen(QPen(QColor::fromRgba(p.color), std::max<int>(1, p.lineHeight), Qt::SolidLine,
                                    Qt::SquareCap));
                if (p.sides & frame::Left)
                    painter.drawLine(r.topLeft(), r.bottomLeft());
                if (p.sides & frame::Top)
                    painter.drawLine(r.topLeft(), r.topRight());
                if (p.sides & frame::Right)
                    painter.drawLine(r.topRight(), r.bottomRight());
                if (p.sides & frame::Bottom)
                    painter.drawLine(r.bottomLeft(), r.bottomRight());
            }
            break;
        }
        case PrimitiveKind::Image:
            if (p.style < m_doc.images.size()) {
                const QImage& image = m_doc.images[p.style];
                QSizeF size = QSizeF(image.size()).scaled(QSizeF(p.rect.size()), Qt::KeepAspectRatio);
                painter.drawImage(QRectF(QPointF(p.rect.left(), p.rect.top()), size), image);
            }
            break;
        }
    }
    if (!highlight.isNull())
        painter.fillRect(highlight, QColor(255, 200, 0, 110));
    painter.restore();
}

} // namespace kalvo::report
