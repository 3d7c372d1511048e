#pragma once
// The pages of a Document one below the other, zoomable, for the preview window.
#include "report/Document.h"
#include "report/PagePainter.h"

#include <QAbstractScrollArea>

namespace kalvo::report {

class PageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class Fit { None, Width, Page };

    explicit PageView(const Document& doc, QWidget* parent = nullptr);

    void setZoom(double factor); // 1.0 = real size on the screen
    void setFit(Fit fit);
    double zoom() const { return m_zoom; }
    int currentPage() const;
    void showPage(int page);
    void highlight(int page, const QRect& rect); // page coordinates; scrolls it into view
    void clearHighlight();
    // The document gained pages or was replaced (a preview filled as it is laid out).
    void documentChanged();

Q_SIGNALS:
    void currentPageChanged(int page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    double scale() const; // device pixels per 0.1 mm
    int pageTop(int page) const;
    int pageHeightPx() const;
    int pageWidthPx() const;
    void updateScrollBars();
    void applyFit();

    const Document& m_doc;
    PagePainter m_painter;
    double m_zoom = 1.0;
    Fit m_fit = Fit::Width;
    int m_highlightPage = -1;
    QRect m_highlight;
    int m_lastReportedPage = -1;
};

} // namespace kalvo::report
