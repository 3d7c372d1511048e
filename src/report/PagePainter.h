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
