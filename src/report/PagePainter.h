#pragma once
// Draws one page of a Document. Preview, printer, PDF and images all come through here, so
// they show the same thing.
#include "report/Document.h"

#include <QFont>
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

    const Document& m_doc;
    std::vector<QFont> m_fonts;
    double m_fontDpi = 0;
};

} // namespace kalvo::report
