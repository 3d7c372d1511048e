#include "reportui/ReportPreview.h"

#include "base/Error.h"
#include "report/Engine.h"
#include "report/Report.h"
#include "reportui/PreviewWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>

namespace kalvo::report {

namespace {

// Shows the preview at the first page laid out and adds the pages behind it while the layout
// goes on, letting the window paint and scroll now and then. Closing the window stops the layout.
class GrowingPreview : public LayoutWatcher {
public:
    explicit GrowingPreview(PreviewWindow& window) : m_window(window) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~GrowingPreview() override { restoreCursor(); }

    bool pageLaid(const Document& doc, int, const PageContent& page) override {
        m_window.addPage(doc, page);
        if (!m_shown) {
            m_shown = true;
            restoreCursor();
            m_window.show();
            m_sinceEvents.start();
            QCoreApplication::processEvents();
        } else if (m_sinceEvents.elapsed() >= kEventsEveryMs) {
            QCoreApplication::processEvents();
            m_sinceEvents.restart();
        }
        return m_window.isVisible();
    }
    bool shown() const { return m_shown; }
    void restoreCursor() {
        if (m_busy) {
            QGuiApplication::restoreOverrideCursor();
            m_busy = false;
        }
    }

private:
    static constexpr int kEventsEveryMs = 40;
    PreviewWindow& m_window;
    QElapsedTimer m_sinceEvents;
    bool m_shown = false;
    bool m_busy = true; // the wait cursor, until the first page shows
};

void preview(Report& report, QWidget* parent, Prompter* prompter) {
    PreviewWindow window(prompter, parent);
    Document doc;
    {
        GrowingPreview growing(window);
        try {
            doc = report.prepare(&growing);
        } catch (const Error& e) {
            if (e.category() == Error::Category::Cancelled) {
                return; // the window was closed while the pages were laid out
            }
            throw;
        }
        if (growing.shown() && !window.isVisible()) {
            return; // closed as the last page was laid out
        }
    }
    window.finish(std::move(doc));
    window.exec();
}

} // namespace

void showPreview(Report& report, QWidget* parent, Prompter& prompter) {
    preview(report, parent, &prompter);
}

void showPreview(Report& report, QWidget* parent) {
    preview(report, parent, nullptr);
}

} // namespace kalvo::report
