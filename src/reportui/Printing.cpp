/*
 * Prints a Document, or a 1-based page range of it, on a QPrinter at the document's exact sheet
 * size, with PagePainter drawing each page scaled to printer dots.
 */
#include "reportui/Printing.h"

#include "base/Error.h"
#include "report/PagePainter.h"

#include <QPageSize>
#include <QPainter>
#include <QPrinter>

using namespace Qt::StringLiterals;

namespace kalvo::report {

void printDocument(const Document& doc, QPrinter& printer, int fromPage, int toPage) {
    printer.setFullPage(true);
    printer.setPageSize(QPageSize(QSizeF(doc.pageWidth / 10.0, doc.pageHeight / 10.0), QPageSize::Millimeter,
                                  QString(), QPageSize::ExactMatch));
    printer.setDocName(doc.title);
    QPainter painter;
    if (!painter.begin(&printer)) {
        throw Error(u"Yazıcı açılamadı."_s, Error::Category::Other);
    }
    PagePainter pages(doc);
    // Document units are tenths of a millimetre and 254 of them make an inch, so at 600 dpi one
    // unit is 600/254 ≈ 2.36 dots.
    const double scale = printer.resolution() / 254.0;
    const int first = fromPage > 0 ? fromPage - 1 : 0;
    const int last = toPage > 0 ? std::min(toPage, doc.pageCount()) - 1 : doc.pageCount() - 1;
    for (int i = first; i <= last; ++i) {
        if (i > first) {
            printer.newPage();
        }
        pages.paint(painter, i, scale); // full page: the origin is the sheet's corner
    }
    painter.end();
}

} // namespace kalvo::report
