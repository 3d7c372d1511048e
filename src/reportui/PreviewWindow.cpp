/*
 * Shows a laid-out report Document in a modal dialog whose toolbar drives zoom, page navigation,
 * text search, printing and export. The PageView keeps a reference to m_doc, so the document is
 * only ever assigned in place. A window built from a finished Document is ready at once. The other
 * constructor starts empty, takes pages one by one through addPage while layout runs, and then
 * finish installs the final Document and turns on printing and export. Error exceptions from
 * printing or exporting are shown through the Prompter.
 */
#include "reportui/PreviewWindow.h"

#include "base/Error.h"
#include "report/Exporters.h"
#include "report/Formatter.h"
#include "reportui/FallbackPrompter.h"
#include "reportui/PageView.h"
#include "reportui/Printing.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kalvo::report {

namespace {
// The fixed zooms behind combo entries 2 to 6, in the same order as their labels.
const double zoomSteps[] = {0.5, 0.75, 1.0, 1.5, 2.0};

// Shows the busy cursor for as long as it exists and restores it even when the work throws.
struct WaitCursor {
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};
} // namespace

namespace {
QString titleOf(const Document& doc) {
    // Uses the title first, then the name after a fixed prefix, then the prefix alone.
    return !doc.title.isEmpty()  ? doc.title
           : !doc.name.isEmpty() ? u"Önizleme - "_s + doc.name
                                 : u"Önizleme"_s;
}
} // namespace

PreviewWindow::PreviewWindow(Document doc, Prompter* prompter, QWidget* parent)
    : QDialog(parent), m_doc(std::move(doc)), m_prompter(FallbackPrompter::choose(prompter, m_ownPrompter)) {
    setUp();
}

PreviewWindow::PreviewWindow(Prompter* prompter, QWidget* parent)
    : QDialog(parent), m_prompter(FallbackPrompter::choose(prompter, m_ownPrompter)), m_complete(false) {
    setUp();
    // Printing and export stay off until finish delivers the whole Document.
    m_print->setEnabled(false);
    m_export->setEnabled(false);
    m_pageCount->setText(u" / … "_s);
    m_status->setText(u"Hazırlanıyor…"_s);
}

void PreviewWindow::addPage(const Document& laidOut, const PageContent& page) {
    // Runs only on the first page. Pages and records are emptied after the copy, so the list holds
    // just what addPage appends.
    if (m_doc.pages.empty()) {
        m_doc = laidOut; // its size, margins, names and images, and as yet few pages
        m_doc.pages.clear();
        m_doc.records.clear();
        setWindowTitle(titleOf(m_doc));
    }
    // The font list is recopied whenever laidOut has gained fonts since the last copy.
    if (m_doc.fonts.size() != laidOut.fonts.size()) {
        m_doc.fonts = laidOut.fonts;
    }
    m_doc.pages.push_back(page);
    // The spin box range only grows here, and finish sets the final range.
    m_page->setMaximum(m_doc.pageCount());
    m_pageCount->setText(u" / %1… "_s.arg(m_doc.pageCount())); // so far; more to come
    m_view->documentChanged();
}

void PreviewWindow::finish(Document doc) {
    // Saved before the document is replaced so the reader stays on the same page; goToPage clamps
    // it if there are now fewer pages.
    const int page = m_view->currentPage();
    m_doc = std::move(doc);
    m_complete = true;
    setWindowTitle(titleOf(m_doc));
    m_page->setRange(1, std::max(1, m_doc.pageCount()));
    m_pageCount->setText(u" / %1 "_s.arg(m_doc.pageCount()));
    m_status->clear();
    m_print->setEnabled(true);
    m_export->setEnabled(true);
    m_view->documentChanged();
    goToPage(page);
}

void PreviewWindow::setUp() {
    setObjectName(u"Onizleme"_s);
    setWindowTitle(titleOf(m_doc));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_view = new PageView(m_doc, this);
    buildToolBar(layout);
    // buildToolBar adds the bar to the layout itself, so adding the view afterwards puts the pages
    // below the toolbar.
    layout->addWidget(m_view, 1);
    connect(m_view, &PageView::currentPageChanged, this, [this](int page) {
        // Blocked so that following the scroll position does not feed back through valueChanged
        // into goToPage and snap the view to a page top.
        const QSignalBlocker block(m_page);
        m_page->setValue(page + 1);
    });
    const QRect screen = QGuiApplication::primaryScreen()
                             ? QGuiApplication::primaryScreen()->availableGeometry()
                             : QRect(0, 0, 1280, 900);
    // The window is at most 1000 × 900 and 40 px smaller than the available screen area; a 1280 ×
    // 900 area is assumed when there is no primary screen.
    resize(std::min(1000, screen.width() - 40), std::min(900, screen.height() - 40));
}

namespace {

// A printer, drawn: the style has no printer among its standard icons, and a disk would say
// "save" where the button prints.
QIcon printerIcon() {
    QPixmap pixmap(36, 36);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(70, 70, 70), 2));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(10, 3, 16, 12)); // the sheet going in
    p.setBrush(QColor(150, 155, 160));
    p.drawRoundedRect(QRectF(3, 13, 30, 13), 3, 3); // the body
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9, 21, 18, 12)); // the printed sheet
    p.setPen(QPen(QColor(120, 120, 120), 1.5));
    p.drawLine(QPointF(12, 26), QPointF(24, 26));
    p.drawLine(QPointF(12, 29.5), QPointF(21, 29.5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 170, 80));
    p.drawEllipse(QPointF(28, 17.5), 1.8, 1.8);
    p.end();
    return QIcon(pixmap);
}

} // namespace

void PreviewWindow::buildToolBar(QVBoxLayout* layout) {
    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->setIconSize(QSize(18, 18));
    layout->addWidget(bar);
    QStyle* st = style();

    m_zoom = new QComboBox(bar);
    m_zoom->setObjectName(u"zoom"_s);
    m_zoom->addItems(
        {u"Sayfa genişliği"_s, u"Tam sayfa"_s, u"%50"_s, u"%75"_s, u"%100"_s, u"%150"_s, u"%200"_s});
    m_zoom->setToolTip(u"Yakınlaştırma"_s);
    // Connected after the items are added, so the initial index 0 emits nothing; index 0 matches
    // PageView's default Width fit.
    connect(m_zoom, &QComboBox::currentIndexChanged, this, &PreviewWindow::applyZoom);
    bar->addWidget(m_zoom);
    bar->addSeparator();

    bar->addAction(st->standardIcon(QStyle::SP_MediaSkipBackward), u"İlk"_s, this, [this] { goToPage(0); });
    bar->addAction(st->standardIcon(QStyle::SP_MediaSeekBackward), u"Önceki"_s, this,
                   [this] { goToPage(m_view->currentPage() - 1); });
    m_page = new QSpinBox(bar);
    m_page->setObjectName(u"page"_s);
    m_page->setRange(1, std::max(1, m_doc.pageCount()));
    m_page->setToolTip(u"Sayfa"_s);
    // The spin box counts from 1 and pages count from 0.
    connect(m_page, &QSpinBox::valueChanged, this, [this](int page) { goToPage(page - 1); });
    bar->addWidget(m_page);
    m_pageCount = new QLabel(u" / %1 "_s.arg(m_doc.pageCount()), bar);
    m_pageCount->setObjectName(u"pageCount"_s);
    bar->addWidget(m_pageCount);
    bar->addAction(st->standardIcon(QStyle::SP_MediaSeekForward), u"Sonraki"_s, this,
                   [this] { goToPage(m_view->currentPage() + 1); });
    bar->addAction(st->standardIcon(QStyle::SP_MediaSkipForward), u"Son"_s, this,
                   [this] { goToPage(m_doc.pageCount() - 1); });
    bar->addSeparator();

    m_find = new QLineEdit(bar);
    m_find->setObjectName(u"find"_s);
    m_find->setPlaceholderText(u"Aranacak metin"_s);
    m_find->setClearButtonEnabled(true);
    m_find->setMaximumWidth(180);
    bar->addWidget(m_find);
    // Shared by Enter, the find action and FindNext. It shows nothing for empty text and a
    // not-found message otherwise.
    auto find = [this] {
        if (!findNext(m_find->text())) {
            m_status->setText(m_find->text().isEmpty() ? QString() : u"Bulunamadı"_s);
        } else {
            m_status->setText(QString());
        }
    };
    connect(m_find, &QLineEdit::returnPressed, this, find);
    // Any edit restarts the search at the first item of the first page and clears the old
    // highlight.
    connect(m_find, &QLineEdit::textChanged, this, [this] {
        m_foundPage = 0;
        m_foundItem = -1;
        m_view->clearHighlight();
    });
    bar->addAction(st->standardIcon(QStyle::SP_FileDialogContentsView), u"Bul"_s, this, find);
    m_status = new QLabel(bar);
    m_status->setMinimumWidth(70);
    bar->addWidget(m_status);
    bar->addSeparator();

    QAction* print = bar->addAction(printerIcon(), u"Yazdır"_s, this, &PreviewWindow::print);
    print->setObjectName(u"print"_s);
    m_print = print;
    auto* exportButton = new QToolButton(bar);
    exportButton->setText(u"Dışa Aktar"_s);
    exportButton->setIcon(st->standardIcon(QStyle::SP_DriveFDIcon));
    exportButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    exportButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(exportButton);
    using Writer = std::function<void(const Document&, const QString&)>;
    // Passes only the file name, so the format is whatever exportDocument makes of that name; the
    // dialog's filter proposes the matching extension.
    const auto byExtension = [](const Document& doc, const QString& fileName) {
        exportDocument(doc, fileName);
    };
    // Both RTF entries share the rtf extension, and their distinct names keep the action object
    // names apart.
    const struct {
        QString caption, ext, name;
        Writer write;
    } formats[] = {
        {u"PDF belgesi"_s, u"pdf"_s, u"pdf"_s, byExtension},
        {u"Excel çalışma kitabı (xlsx)"_s, u"xlsx"_s, u"xlsx"_s, byExtension},
        {u"CSV (noktalı virgülle ayrılmış)"_s, u"csv"_s, u"csv"_s, byExtension},
        {u"Düz metin"_s, u"txt"_s, u"txt"_s, byExtension},
        {u"PNG resim"_s, u"png"_s, u"png"_s, byExtension},
        {u"JPEG resim"_s, u"jpg"_s, u"jpg"_s, byExtension},
        {u"OpenDocument metin (odt)"_s, u"odt"_s, u"odt"_s, byExtension},
        {u"RTF dosyası"_s, u"rtf"_s, u"rtf"_s,
         [](const Document& doc, const QString& fileName) { exportRtf(doc, fileName); }},
        {u"RTF, yatay 1,3 ölçekli"_s, u"rtf"_s, u"rtf_wide"_s,
         [](const Document& doc, const QString& fileName) { exportRtf(doc, fileName, RtfWideScale); }},
    };
    for (const auto& f : formats) {
        QAction* a = menu->addAction(f.caption + u"..."_s);
        a->setObjectName(u"export_"_s + f.name);
        // f is captured by value because formats is a local array that no longer exists once this
        // method returns.
        connect(a, &QAction::triggered, this, [this, f] { exportAs(f.ext, f.caption, f.write); });
    }
    exportButton->setMenu(menu);
    bar->addWidget(exportButton);
    m_export = exportButton;
    bar->addSeparator();
    bar->addAction(st->standardIcon(QStyle::SP_DialogCloseButton), u"Kapat"_s, this, &QDialog::accept);

    auto* findShortcut = new QShortcut(QKeySequence::Find, this);
    connect(findShortcut, &QShortcut::activated, m_find, [this] { m_find->setFocus(); });
    auto* next = new QShortcut(QKeySequence::FindNext, this);
    connect(next, &QShortcut::activated, this, find);
}

void PreviewWindow::applyZoom(int index) {
    if (index == 0) {
        m_view->setFit(PageView::Fit::Width);
    } else if (index == 1) {
        m_view->setFit(PageView::Fit::Page);
    } else {
        // Index 2 and above map to zoomSteps; for example, "%150" at index 5 gives zoomSteps[3] =
        // 1.5. The clamp keeps any other index inside the array.
        m_view->setZoom(zoomSteps[std::clamp(index - 2, 0, 4)]);
    }
}

void PreviewWindow::goToPage(int page) {
    // The clamp keeps Previous on the first page, or Last on an empty document, at page 0. With 7
    // pages, goToPage(9) shows page 6 and sets the spin box to 7.
    page = std::clamp(page, 0, std::max(0, m_doc.pageCount() - 1));
    m_view->showPage(page);
    const QSignalBlocker block(m_page);
    m_page->setValue(page + 1);
}

bool PreviewWindow::findNext(const QString& text) {
    if (text.isEmpty() || m_doc.pageCount() == 0) {
        return false;
    }
    const QString needle = Formatter::toLower(text);
    const int pages = m_doc.pageCount();
    // Search onwards from the last match, wrapping round once.
    for (int step = 0; step <= pages; ++step) {
        const int page = (m_foundPage + step) % pages;
        const auto& items = m_doc.pages[page].items;
        const int start = step == 0 ? m_foundItem + 1 : 0;
        for (int i = start; i < int(items.size()); ++i) {
            const Primitive& p = items[i];
            if (p.kind == PrimitiveKind::Text && Formatter::toLower(p.text).contains(needle)) {
                m_foundPage = page;
                m_foundItem = i;
                m_view->highlight(page, p.rect);
                // Blocked so the spin box shows the page without goToPage scrolling away from the
                // highlight.
                const QSignalBlocker block(m_page);
                m_page->setValue(page + 1);
                return true;
            }
        }
    }
    return false;
}

void PreviewWindow::print() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(m_doc.title);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(u"Yazdır"_s);
    // The dialog's page numbers run from 1 to the page count, with an upper limit of at least 1
    // even for an empty document.
    dialog.setMinMax(1, std::max(1, m_doc.pageCount()));
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    try {
        const bool range = printer.printRange() == QPrinter::PageRange;
        // Page numbers come from the dialog only when a range was chosen; otherwise both are
        // passed as 0.
        printDocument(m_doc, printer, range ? printer.fromPage() : 0, range ? printer.toPage() : 0);
    } catch (const Error& e) {
        m_prompter.error(e.message());
    }
}

void PreviewWindow::exportAs(const QString& extension, const QString& caption,
                             const std::function<void(const Document&, const QString&)>& write) {
    // Proposes proposedExportName's file in the working directory, with a filter listing only this
    // format's extension.
    const QString suggested = QDir::current().filePath(proposedExportName(m_doc, extension));
    const QString fileName = QFileDialog::getSaveFileName(this, u"Dışa Aktar"_s, suggested,
                                                          u"%1 (*.%2)"_s.arg(caption, extension));
    // An empty name means the dialog was cancelled.
    if (fileName.isEmpty()) {
        return;
    }
    try {
        // Kept inside the try so the cursor is restored before any error message appears.
        const WaitCursor busy;
        write(m_doc, fileName);
    } catch (const Error& e) {
        m_prompter.error(e.message());
    }
}

} // namespace kalvo::report
