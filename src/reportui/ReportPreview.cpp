#include "reportui/ReportPreview.h"

#include "report/Report.h"
#include "reportui/PreviewWindow.h"

#include <QGuiApplication>

namespace kalvo::report {

namespace {
void preview(Report& report, QWidget* parent, Prompter* prompter) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    Document doc;
    try {
        doc = report.prepare();
    } catch (...) {
        QGuiApplication::restoreOverrideCursor();
        throw;
    }
    QGuiApplication::restoreOverrideCursor();
    PreviewWindow window(std::move(doc), prompter, parent);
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
