#pragma once
// Draws one page of a Document. Preview, printer, PDF and images all come through here, so
// they show the same thing.
#include "report/Document.h"
#include "report/TextMeasurer.h"

#include <QFont>
#include <QRawFont>
#include <vector>

class QPainter;

namespace kalvo::report {

class PagePainter {
public:
    explicit PagePainter(const Document& doc) : m_doc(doc) {}

    // Paints page `page` with its top-left corner at the painter's origin, `scale` device
    // pixels for each 0.1 mm. `highlight` (page coordinates) is drawn marked, for find.
    void paint(QPainter& painter, int page, double scale, const QRect& highlight = {});
    // The same for a page that is not (or no longer) in the document: a streamed page.
    void paint(QPainter& painter, const PageContent& page, double scale, const QRect& highlight = {});

    // Calls f(x, baseline, line) for each line of a text primitive, where every device draws it:
    // aligned in its box by the layout's reference widths.
    template <typename F>
    static void forEachLine(const Primitive& p, const FontSpec& font, TextMeasurer& measurer, F&& f) {
        int count = 1;
        for (QChar c : p.text) {
            count += c == u'\n';
        }
        const int total = count * p.lineHeight;
        int y = p.rect.top();
        if (p.vAlign() == VAlign::Middle) {
            y += (p.rect.height() - total) / 2;
        } else if (p.vAlign() == VAlign::Bottom) {
            y += p.rect.height() - total;
        }
        const int measured = measurer.font(font);
        const double ascent = measurer.ascent(measured);
        const double halfLeading = (p.lineHeight - measurer.lineHeight(measured)) / 2;
        qsizetype start = 0;
        while (start <= p.text.size()) {
            qsizetype end = p.text.indexOf(u'\n', start);
            if (end < 0) {
                end = p.text.size();
            }
            const QStringView line = QStringView(p.text).mid(start, end - start);
            double x = p.rect.left();
            if (p.hAlign() != HAlign::Left) {
                const double free = p.rect.width() - measurer.width(line, measured);
                x += p.hAlign() == HAlign::Right ? free : free / 2;
            }
            f(x, y + halfLeading + ascent, line);
            y += p.lineHeight;
            start = end + 1;
        }
    }
    static const FontSpec& fontOf(const Document& doc, const Primitive& p) {
        static const FontSpec fallback;
        return p.style < doc.fonts.size() ? doc.fonts[p.style] : fallback;
    }

private:
    const QFont& font(int index, double deviceDpi);
    void drawLine(QPainter& painter, int fontIndex, const QPointF& baseline, const QString& text);

    const Document& m_doc;
    TextMeasurer m_measurer; // alignment uses the layout's reference widths on every device
    std::vector<QFont> m_fonts;
    std::vector<QRawFont> m_rawFonts; // glyphs drawn directly: no shaping for each line
    double m_fontDpi = 0;
};

} // namespace kalvo::report
