#pragma once
// The modal preview of a prepared report: zoom, page navigation, find, print and export.
#include "base/Prompter.h"
#include "report/Document.h"

#include <QDialog>
#include <functional>
#include <memory>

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

    const Document& document() const { return m_doc; }
    PageView* pageView() const { return m_view; }
    // Finds the next occurrence of `text` (Turkish case rules ignored) after the last one found;
    // returns false when there is none.
    bool findNext(const QString& text);

private:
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
    int m_foundPage = 0;
    int m_foundItem = -1;
};

} // namespace kalvo::report
