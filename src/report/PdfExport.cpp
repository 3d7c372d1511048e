// PDF and page images: the exports that paint pages.
#include "base/Error.h"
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
} // namespace

void exportPdf(const Document& doc, const QString& fileName) {
    {
        ExportFile file(fileName);
        bool drawn = false;
        try {
            drawn = writeDirectPdf(doc, file.device());
        } catch (const Error&) {
            file.fail();
        }
        if (drawn) {
            file.commit();
            return;
        }
    }
    keepPageBuffersInHeap();
    ExportFile file(fileName);
    QPdfWriter writer(&file.device());
    writer.setResolution(600);
    writer.setPageSize(pageSize(doc));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setTitle(doc.title);
    writer.setCreator(u"Kalvo"_s);
    QPainter painter;
    if (!painter.begin(&writer)) {
        file.fail();
    }
    PagePainter pages(doc);
    const double scale = writer.resolution() / 254.0;
    for (int i = 0; i < doc.pageCount(); ++i) {
        if (i > 0) {
            writer.newPage();
        }
        pages.paint(painter, i, scale);
    }
    if (!painter.end()) {
        file.fail();
    }
    file.commit();
}

QStringList exportImages(const Document& doc, const QString& fileName, int dpi) {
    QStringList written;
    const QFileInfo info(fileName);
    const double scale = dpi / 254.0;
    const double width = doc.pageWidth * scale + 0.5, height = doc.pageHeight * scale + 0.5;
    // Each page is drawn whole in memory: refuse before anything is allocated or written.
    if (width * height > MaxPageImagePixels) {
        throw Error(u"'%1' yazılamadı: sayfa görüntüsü çok büyük (%2 × %3 nokta; en çok %4 milyon nokta). "
                    "Daha düşük bir çözünürlük seçin."_s.arg(info.fileName())
                        .arg(qint64(width))
                        .arg(qint64(height))
                        .arg(MaxPageImagePixels / 1000000),
                    Error::Category::File);
    }
    const QSize size{int(width), int(height)};
    const QByteArray format = info.suffix().toLower() == u"png"_s ? "PNG" : "JPG";
    PagePainter pages(doc);
    // Every page is written under a hidden name first; the pages are named only when all are.
    std::vector<std::unique_ptr<ExportFile>> files;
    for (int i = 0; i < doc.pageCount(); ++i) {
        QImage image(size, QImage::Format_RGB32);
        const int dotsPerMeter = int(dpi / 0.0254 + 0.5);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        image.fill(Qt::white);
        QPainter painter(&image);
        pages.paint(painter, i, scale);
        painter.end();
        const QString name = doc.pageCount() == 1 ? fileName
                                                  : info.path() + u'/' + info.completeBaseName() + u'-' +
                                                        QString::number(i + 1) + u'.' + info.suffix();
        files.push_back(std::make_unique<ExportFile>(name));
        if (!image.save(&files.back()->device(), format.constData(), 92)) {
            files.back()->fail();
        }
        written.append(name);
    }
    ExportFile::commitAll(files);
    return written;
}

} // namespace kalvo::report
