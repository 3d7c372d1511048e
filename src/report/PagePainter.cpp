#include "report/PagePainter.h"

#include "report/TextMeasurer.h"

#include <QGlyphRun>
#include <QPaintDevice>
#include <QPainter>

namespace kalvo::report {

const QFont& PagePainter::font(int index, double deviceDpi) {
    if (deviceDpi != m_fontDpi) {
        m_fonts.clear();
        m_rawFonts.clear();
        m_fontDpi = deviceDpi;
    }
    if (m_fonts.size() != m_doc.fonts.size()) { // a streamed report may add fonts as it goes
        m_fonts.clear();
        m_rawFonts.clear();
        // Text is drawn in a coordinate system of 0.1 mm, so a font of `size` points must
        // come out at size * 254 / 72 units whatever the device's resolution is. The QFont
        // (for text drawn the ordinary way) is sized through the device's resolution; the
        // raw font is given its size in those units directly, since it is made without a
        // device and would otherwise take the screen's resolution, which a PDF writer of 600
        // dots per inch does not share.
        for (const FontSpec& fontSpec : m_doc.fonts) {
            QFont f = TextMeasurer::qfont(fontSpec);
            f.setPointSizeF(fontSpec.size * 254.0 / deviceDpi);
            m_fonts.push_back(f);
            QRawFont raw = QRawFont::fromFont(TextMeasurer::qfont(fontSpec));
            if (raw.isValid()) {
                raw.setPixelSize(fontSpec.size * 254.0 / 72.0);
            }
            m_rawFonts.push_back(raw);
        }
    }
    static const QFont fallback;
    return index >= 0 && index < int(m_fonts.size()) ? m_fonts[index] : fallback;
}

// Text of the reports is mostly plain Latin: its glyphs are looked up and placed directly,
// which is several times quicker than shaping every line. Anything the font lacks goes the
// ordinary way so that font fallback still applies.
void PagePainter::drawLine(QPainter& painter, int fontIndex, const QPointF& baseline, const QString& text) {
    if (fontIndex < 0 || fontIndex >= int(m_rawFonts.size()) || !m_rawFonts[fontIndex].isValid()) {
        painter.drawText(baseline, text);
        return;
    }
    const QRawFont& raw = m_rawFonts[fontIndex];
    const QList<quint32> glyphs = raw.glyphIndexesForString(text);
    if (glyphs.size() != text.size() || glyphs.contains(0u)) {
        painter.drawText(baseline, text);
        return;
    }
    const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
    QList<QPointF> positions;
    positions.reserve(glyphs.size());
    QPointF pen;
    for (const QPointF& a : advances) {
        positions.append(pen);
        pen += a;
    }
    QGlyphRun run;
    run.setRawFont(raw);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    run.setUnderline(m_fonts[fontIndex].underline());
    painter.drawGlyphRun(baseline, run);
}

void PagePainter::paint(QPainter& painter, int page, double scale, const QRect& highlight) {
    if (page < 0 || page >= m_doc.pageCount()) {
        return;
    }
    paint(painter, m_doc.pages[page], scale, highlight);
}

void PagePainter::paint(QPainter& painter, const PageContent& page, double scale, const QRect& highlight) {
    painter.save();
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const double dpi = painter.device() ? painter.device()->logicalDpiY() : 96;

    for (const Primitive& p : page.items) {
        switch (p.kind) {
        case PrimitiveKind::Text: {
            if (p.text.isEmpty()) {
                break;
            }
            painter.setFont(font(p.style, dpi));
            painter.setPen(QColor::fromRgba(p.color));
            forEachLine(p, fontOf(m_doc, p), m_measurer, [&](double x, double baseline, QStringView line) {
                drawLine(painter, p.style, QPointF(x, baseline), line.toString());
            });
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
            if (qAlpha(p.fill) > 0) {
                painter.fillRect(r, QColor::fromRgba(p.fill));
            }
            if (p.sides) {
                painter.setPen(QPen(QColor::fromRgba(p.color), std::max<int>(1, p.lineHeight), Qt::SolidLine,
                                    Qt::SquareCap));
                if (p.sides & frame::Left) {
                    painter.drawLine(r.topLeft(), r.bottomLeft());
                }
                if (p.sides & frame::Top) {
                    painter.drawLine(r.topLeft(), r.topRight());
                }
                if (p.sides & frame::Right) {
                    painter.drawLine(r.topRight(), r.bottomRight());
                }
                if (p.sides & frame::Bottom) {
                    painter.drawLine(r.bottomLeft(), r.bottomRight());
                }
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
    if (!highlight.isNull()) {
        painter.fillRect(highlight, QColor(255, 200, 0, 110));
    }
    painter.restore();
}

} // namespace kalvo::report
