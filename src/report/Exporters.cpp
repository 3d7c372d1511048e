/*
 * Picks the export format from a file name's extension and proposes a default export name for a
 * prepared document.
 */
#include "report/Exporters.h"

#include "base/Error.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace kalvo::report {

QStringList exportExtensions() {
    return {u"pdf"_s, u"xlsx"_s, u"csv"_s, u"txt"_s, u"png"_s, u"jpg"_s, u"jpeg"_s, u"odt"_s, u"rtf"_s};
}

// Uses the name, else the title, else "Rapor". Path separators, characters reserved in file names
// and control characters become '-', then the preparation date in yyyy-MM-dd form is appended. For
// example, " Hesap/Özet " with extension pdf gives "Hesap-Özet <date>.pdf".
QString proposedExportName(const Document& doc, const QString& extension) {
    QString base = !doc.name.trimmed().isEmpty()    ? doc.name.trimmed()
                   : !doc.title.trimmed().isEmpty() ? doc.title.trimmed()
                                                    : u"Rapor"_s;
    for (QChar& c : base) {
        if (QStringView(u"/\\:*?\"<>|").contains(c) || c.unicode() < 0x20) {
            c = u'-';
        }
    }
    if (doc.preparedAt.isValid()) {
        base += u' ' + doc.preparedAt.date().toString(u"yyyy-MM-dd"_s);
    }
    return base + u'.' + extension;
}

// The suffix is lowercased, so "RAPOR.PDF" matches.
bool isExportExtension(const QString& fileName) {
    return exportExtensions().contains(QFileInfo(fileName).suffix().toLower());
}

// Dispatches on the lowercased suffix; png, jpg and jpeg share the image exporter. Any other
// suffix throws a File error.
void exportDocument(const Document& doc, const QString& fileName) {
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == u"pdf"_s) {
        exportPdf(doc, fileName);
    } else if (ext == u"xlsx"_s) {
        exportXlsx(doc, fileName);
    } else if (ext == u"csv"_s) {
        exportCsv(doc, fileName);
    } else if (ext == u"txt"_s) {
        exportText(doc, fileName);
    } else if (ext == u"png"_s || ext == u"jpg"_s || ext == u"jpeg"_s) {
        exportImages(doc, fileName);
    } else if (ext == u"odt"_s) {
        exportOdt(doc, fileName);
    } else if (ext == u"rtf"_s) {
        exportRtf(doc, fileName);
    } else {
        throw Error(
            u"Bu dosya türüne aktarılamıyor: %1 (pdf, xlsx, csv, txt, png, jpg, odt, rtf)"_s.arg(fileName),
            Error::Category::File);
    }
}

} // namespace kalvo::report
