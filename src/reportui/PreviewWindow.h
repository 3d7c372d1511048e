#pragma once
// The modal preview of a prepared report: zoom, page navigation, find, print and export. It may
// also be shown while the report is laid out: pages are added as they come, and printing and
// export wait for the whole document.
#include "base/Prompter.h"
#include "report/Document.h"

#include <QDialog>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QVBoxLayout;

namespace kalvo::report {

class PageView;

class PreviewWindow : public QDialog {
    Q_OBJECT
public:
    // Messages go through `prompter` (which must outlive the window); without one the window
    // shows message boxes of its own.
    explicit PreviewWindow(Document doc, Prompter* prompter = nullptr, QWidget* parent = nullptr);
    // A window without pages yet, for a report still being laid out.
    PreviewWindow(Prompter* prompter, QWidget* parent);

    // A page laid out (texts that need the whole report not yet filled in), with the document
    // so far; the page count reads as the pages so far and "…" until finish().
    void addPage(const Document& laidOut, const PageContent& page);
    // The whole document, which replaces the pages added.
    void finish(Document doc);
    bool isComplete() const { return m_complete; }

    const Document& document() const { return m_doc; }
    PageView* pageView() const { return m_view; }
    // Finds the next occurrence of `text` (Turkish case rules ignored) after the last one found;
    // returns false when there is none.
    bool findNext(const QString& text);

private:
    void setUp();
    void buildToolBar(QVBoxLayout* layout);
    void applyZoom(int index);
    void goToPage(int page);
    void print();
    // Asks for a file name and writes the document with `write`.
    void exportAs(const QString& extension, const QString& caption,
                  const std::function<void(const Document&, const QString&)>& write);

    Document m_doc;
    std::unique_ptr<Prompter> m_ownPrompter;
    Prompter& m_prompter;
    PageView* m_view = nullptr;
    QComboBox* m_zoom = nullptr;
    QSpinBox* m_page = nullptr;
    QLabel* m_pageCount = nullptr;
    QLineEdit* m_find = nullptr;
    QLabel* m_status = nullptr;
    QAction* m_print = nullptr;  // waits for the whole document
    QWidget* m_export = nullptr; // likewise
    bool m_complete = true;
    int m_foundPage = 0;
    int m_foundItem = -1;
};

} // namespace kalvo::report
