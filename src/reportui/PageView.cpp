/*
 * Lays out a Document's pages in one column on a grey viewport, each drawn as a shadowed white
 * sheet by PagePainter at the current scale. The zoom is either fixed by setZoom or derived from
 * the viewport by a fit mode, and resizing or new pages recompute a fit. Every page position is
 * arithmetic on the scroll bars' values, so scrolling only repaints. When the page a third of the
 * way down changes, the view reports it.
 */
#include "reportui/PageView.h"

#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

namespace kalvo::report {

namespace {
constexpr int Gap = 16; // pixels between pages and around them
}

PageView::PageView(const Document& doc, QWidget* parent)
    : QAbstractScrollArea(parent), m_doc(doc), m_painter(doc) {
    viewport()->setAutoFillBackground(true);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, QColor(0x80, 0x86, 0x8c));
    viewport()->setPalette(pal);
    verticalScrollBar()->setSingleStep(40);
}

double PageView::scale() const {
    // Converts tenths of a millimetre to pixels. At 96 dpi and zoom 1 this is 96/254 ≈ 0.378, so a
    // page 2100 wide becomes int(793.7 + 0.5) = 794 px.
    return m_zoom * logicalDpiY() / 254.0;
}
int PageView::pageHeightPx() const {
    return int(m_doc.pageHeight * scale() + 0.5);
}
int PageView::pageWidthPx() const {
    return int(m_doc.pageWidth * scale() + 0.5);
}
int PageView::pageTop(int page) const {
    // Each page has a Gap above it and the last has one below: with 1123 px pages, page 2 starts
    // at 16 + 2 × 1139 = 2294.
    return Gap + page * (pageHeightPx() + Gap);
}

void PageView::setZoom(double factor) {
    m_fit = Fit::None;
    // Taken before the zoom changes, because currentPage depends on the page height; this keeps
    // the same page in view.
    const int page = currentPage();
    m_zoom = std::clamp(factor, 0.1, 8.0);
    updateScrollBars();
    showPage(page);
}

void PageView::setFit(Fit fit) {
    const int page = currentPage();
    m_fit = fit;
    applyFit();
    showPage(page);
}

void PageView::applyFit() {
    const double dpiScale = logicalDpiY() / 254.0;
    const int w = viewport()->width() - 2 * Gap;
    const int h = viewport()->height() - 2 * Gap;
    if (m_fit == Fit::Width && w > 0) {
        // Fills the viewport width less the gaps. A viewport 826 px wide leaves 794 px, giving a
        // zoom of about 1.0 for a 2100-wide page at 96 dpi.
        m_zoom = w / (m_doc.pageWidth * dpiScale);
    } else if (m_fit == Fit::Page && w > 0 && h > 0) {
        m_zoom = std::min(w / (m_doc.pageWidth * dpiScale), h / (m_doc.pageHeight * dpiScale));
    }
    m_zoom = std::clamp(m_zoom, 0.1, 8.0);
    updateScrollBars();
}

void PageView::updateScrollBars() {
    const int contentHeight = Gap + m_doc.pageCount() * (pageHeightPx() + Gap);
    const int contentWidth = pageWidthPx() + 2 * Gap;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, contentHeight - viewport()->height()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setRange(0, std::max(0, contentWidth - viewport()->width()));
    viewport()->update();
}

int PageView::currentPage() const {
    if (m_doc.pageCount() == 0) {
        return 0;
    }
    // The page a third of the way down counts as current, and the -Gap/2 matches showPage's
    // offset. After showPage(2) the value is 2286, and a 600 px viewport gives (2486 - 8) / 1139 =
    // 2.
    const int y = verticalScrollBar()->value() + viewport()->height() / 3;
    return std::clamp((y - Gap / 2) / (pageHeightPx() + Gap), 0, m_doc.pageCount() - 1);
}

void PageView::showPage(int page) {
    page = std::clamp(page, 0, std::max(0, m_doc.pageCount() - 1));
    verticalScrollBar()->setValue(pageTop(page) - Gap / 2);
    viewport()->update();
}

void PageView::highlight(int page, const QRect& rect) {
    m_highlightPage = page;
    m_highlight = rect;
    const int y = pageTop(page) + int(rect.top() * scale());
    // Scrolls only when the rect's top is above the view or within 40 px of its bottom, then
    // places it a third of the way down.
    if (y < verticalScrollBar()->value() || y > verticalScrollBar()->value() + viewport()->height() - 40) {
        verticalScrollBar()->setValue(y - viewport()->height() / 3);
    }
    viewport()->update();
}

void PageView::documentChanged() {
    if (m_fit != Fit::None) {
        applyFit(); // the first page brings the page's size
    } else {
        updateScrollBars();
    }
}

void PageView::clearHighlight() {
    m_highlightPage = -1;
    viewport()->update();
}

void PageView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    const int pw = pageWidthPx(), ph = pageHeightPx();
    // Centres the page in a wider viewport; otherwise it keeps a Gap on the left and follows the
    // horizontal scroll bar.
    const int x = std::max(Gap, (viewport()->width() - pw) / 2) - horizontalScrollBar()->value();
    for (int i = 0; i < m_doc.pageCount(); ++i) {
        const int y = pageTop(i);
        // Pages come in ascending y, so pages above the view are skipped and the loop stops at the
        // first one below it.
        if (y + ph < top) {
            continue;
        }
        if (y > bottom) {
            break;
        }
        const QRect page(x, y - top, pw, ph);
        painter.fillRect(page.translated(3, 3), QColor(0, 0, 0, 60));
        painter.fillRect(page, Qt::white);
        painter.save();
        painter.translate(page.topLeft());
        painter.setClipRect(QRect(0, 0, pw, ph));
        m_painter.paint(painter, i, scale(), i == m_highlightPage ? m_highlight : QRect());
        painter.restore();
    }
}

void PageView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (m_fit != Fit::None) {
        const int page = currentPage();
        applyFit();
        showPage(page);
    } else {
        updateScrollBars();
    }
}

void PageView::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        // Ctrl+wheel multiplies or divides the zoom by 1.15, and setZoom drops any fit mode.
        setZoom(m_zoom * (event->angleDelta().y() > 0 ? 1.15 : 1 / 1.15));
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void PageView::scrollContentsBy(int, int) {
    // There is no base call because paintEvent places the pages from the scroll values itself, so
    // a repaint is all that scrolling needs.
    viewport()->update();
    const int page = currentPage();
    if (page != m_lastReportedPage) {
        m_lastReportedPage = page;
        Q_EMIT currentPageChanged(page);
    }
}

} // namespace kalvo::report
