// PDF and page images: the exports that paint pages.
#include "base/Error.h"
#include "report/Engine.h"
#include "report/ExportFile.h"
#include "report/Exporters.h"
#include "report/PagePainter.h"
#include "report/PdfDirect.h"

#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;

namespace kalvo::report {

namespace {
QPageSize pageSize(const Document& doc) {
    return QPageSize(QSizeF(doc.pageWidth / 10.0, doc.pageHeight / 10.0), QPageSize::Millimeter, QString(),
                     QPageSize::ExactMatch);
}

// Qt's PDF writer compresses every page through two fresh 10 MB buffers. With glibc's default
// limits those come from mmap, or are trimmed back to the system on free, so each page pays for
// mapping and faulting in the memory anew: about half the export time of a long statement.
// Keeping buffers of that size in the heap lets each page reuse the last page's memory.
void keepPageBuffersInHeap() {
#ifdef __GLIBC__
    static const bool done = [] {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
        return true;
    }();
    Q_UNUSED(done);
#endif
}

// A prepared document's pages, handed over as a streamed report's are.
PageStream pagesOf(const Document& doc) {
    return [&doc](PageSink& sink) {
        sink.begin(doc, doc.pageCount());
        for (int i = 0; i < doc.pageCount(); ++i) {
            if (!sink.page(doc, i, doc.pages[i])) {
                return false;
            }
        }
        return true;
    };
}

// Pages drawn by Qt's PDF writer, which falls back to other fonts for characters a font lacks.
class QtPdfSink final : public PageSink {
public:
    explicit QtPdfSink(ExportFile& file) : m_file(file), m_writer(&file.device()) {}

    void begin(const Document& doc, int) override {
        m_writer.setResolution(600);
        m_writer.setPageSize(pageSize(doc));
        m_writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        m_writer.setTitle(doc.title);
        m_writer.setCreator(u"Kalvo"_s);
        if (!m_painter.begin(&m_writer)) {
            m_file.fail();
        }
        m_pages = std::make_unique<PagePainter>(doc);
    }
    bool page(const Document&, int index, const PageContent& page) override {
        if (index > 0) {
            m_writer.newPage();
        }
        m_pages->paint(m_painter, page, m_writer.resolution() / 254.0);
        return true;
    }
    void finish() {
        if (!m_painter.isActive() || !m_painter.end()) {
            m_file.fail();
        }
        m_file.commit();
    }

private:
    ExportFile& m_file;
    QPdfWriter m_writer;
    QPainter m_painter;
    std::unique_ptr<PagePainter> m_pages;
};

// One image file a page, each written under a hidden name as its page comes; the pages are
// named only when all are.
class ImageSink final : public PageSink {
public:
    ImageSink(const QString& fileName, int dpi) : m_fileName(fileName), m_info(fileName), m_dpi(dpi) {}

    void begin(const Document& doc, int pageCount) override {
        const double scale = m_dpi / 254.0;
        const double width = doc.pageWidth * scale + 0.5, height = doc.pageHeight * scale + 0.5;
        // Each page is drawn whole in memory: refuse before anything is allocated or written.
        if (width * height > MaxPageImagePixels) {
            throw Error(
                u"'%1' yazılamadı: sayfa görüntüsü çok büyük (%2 × %3 nokta; en çok %4 milyon nokta). "
                "Daha düşük bir çözünürlük seçin."_s.arg(m_info.fileName())
                    .arg(qint64(width))
                    .arg(qint64(height))
                    .arg(MaxPageImagePixels / 1000000),
                Error::Category::File);
        }
        m_size = QSize(int(width), int(height));
        m_pageCount = pageCount;
        m_pages = std::make_unique<PagePainter>(doc);
    }
    bool page(const Document&, int index, const PageContent& page) override {
        QImage image(m_size, QImage::Format_RGB32);
        const int dotsPerMeter = int(m_dpi / 0.0254 + 0.5);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        image.fill(Qt::white);
        QPainter painter(&image);
        m_pages->paint(painter, page, m_dpi / 254.0);
        painter.end();
        const QString name = m_pageCount == 1 ? m_fileName
                                              : m_info.path() + u'/' + m_info.completeBaseName() + u'-' +
                                                    QString::number(index + 1) + u'.' + m_info.suffix();
        m_files.push_back(std::make_unique<ExportFile>(name));
        const QByteArray format = m_info.suffix().toLower() == u"png"_s ? "PNG" : "JPG";
        if (!image.save(&m_files.back()->device(), format.constData(), 92)) {
            m_files.back()->fail();
        }
        m_written.append(name);
        return true;
    }
    QStringList finish() {
        ExportFile::commitAll(m_files);
        return m_written;
    }

private:
    QString m_fileName;
    QFileInfo m_info;
    int m_dpi;
    QSize m_size;
    int m_pageCount = 0;
    std::unique_ptr<PagePainter> m_pages;
    std::vector<std::unique_ptr<ExportFile>> m_files;
    QStringList m_written;
};
} // namespace

void exportPdf(const Document& doc, const QString& fileName) {
    exportPdf(pagesOf(doc), fileName);
}

void exportPdf(const PageStream& pages, const QString& fileName) {
    {
        ExportFile file(fileName);
        DirectPdfSink sink(file.device());
        const bool drawn = pages(sink) && sink.finish();
        if (sink.writeFailed()) {
            file.fail();
        }
        if (drawn) {
            file.commit();
            return;
        }
    }
    keepPageBuffersInHeap();
    ExportFile file(fileName);
    QtPdfSink sink(file);
    pages(sink);
    sink.finish();
}

QStringList exportImages(const Document& doc, const QString& fileName, int dpi) {
    return exportImages(pagesOf(doc), fileName, dpi);
}

QStringList exportImages(const PageStream& pages, const QString& fileName, int dpi) {
    ImageSink sink(fileName, dpi);
    pages(sink);
    return sink.finish();
}

} // namespace kalvo::report
