/*
 * Writes input files for the import tests: CSV text, XLSX workbooks through libxlsxwriter, and a
 * zip laid out like a workbook whose one sheet is a long run of blanks. Each function creates,
 * fills and closes its file in one call, so a test passes only a path and the cells.
 */
#include "import/ImportFiles.h"

#include "import/TextValues.h"

#include <QFile>
#include <xlsxwriter.h>
#include <zip.h>

namespace kalvo::test {

// A cell is quoted only if it holds the separator, a double quote or a newline, and inner quotes
// are doubled, so a"b becomes "a""b". Each row ends in CRLF.
void writeCsvFile(const QString& path, const Rows& rows, const QByteArray& encoding, char separator,
                  bool bom) {
    QByteArray bytes;
    // The three mark bytes go once at the very start, ahead of the first row, whatever encoding
    // the rows use.
    if (bom) {
        bytes = "\xEF\xBB\xBF";
    }
    for (const QStringList& row : rows) {
        QStringList cells;
        for (const QString& c : row) {
            const bool quote =
                c.contains(QChar::fromLatin1(separator)) || c.contains(u'"') || c.contains(u'\n');
            cells << (quote ? u'"' + QString(c).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"'
                            : c);
        }
        const QString line = cells.join(QChar::fromLatin1(separator)) + QStringLiteral("\r\n");
        // Only the exact name windows-1254 picks that encoder; any other encoding value writes
        // UTF-8.
        bytes += encoding == "windows-1254" ? import::encodeWindows1254(line) : line.toUtf8();
    }
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

void writeXlsxFile(const QString& path, const Rows& rows, bool inlineStrings, const QString& sheet) {
    lxw_workbook_options options = {};
    // In constant-memory mode libxlsxwriter writes strings inline in the sheet instead of into the
    // shared-string table, which gives the tests both layouts.
    options.constant_memory = inlineStrings ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(book, sheet.toUtf8().constData());
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows[r].size(); ++c) {
            const QString& cell = rows[r][c];
            // Empty cells are skipped, so they are missing from the sheet rather than stored as
            // blank strings.
            if (cell.isEmpty()) {
                continue;
            }
            // "=SUM(A1:A2)|42" becomes the formula =SUM(A1:A2) with 42 as its stored value;
            // section(1) keeps everything after the first bar.
            if (cell.startsWith(u'=') && cell.contains(u'|')) {
                worksheet_write_formula_num(ws, r, c, cell.section(u'|', 0, 0).toUtf8().constData(), nullptr,
                                            cell.section(u'|', 1).toDouble());
            } else {
                worksheet_write_string(ws, r, c, cell.toUtf8().constData(), nullptr);
            }
        }
    }
    workbook_close(book);
}

void writeZipBomb(const QString& path, qint64 bytes) {
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    static const QByteArray workbook =
        "<?xml version=\"1.0\"?><workbook><sheets><sheet name=\"S\" r:id=\"rId1\"/>"
        "</sheets></workbook>";
    static const QByteArray rels = "<?xml version=\"1.0\"?><Relationships><Relationship Id=\"rId1\" "
                                   "Target=\"worksheets/sheet1.xml\"/></Relationships>";
    // libzip gets these buffers without a copy and reads them only at zip_close, so each must
    // outlive that call; blanks is cleared afterwards to free its memory.
    static QByteArray blanks;
    blanks = QByteArray(bytes, ' ');
    const auto add = [&](const char* name, const QByteArray& data) {
        zip_source_t* s = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
        zip_file_add(z, name, s, ZIP_FL_OVERWRITE);
    };
    add("xl/workbook.xml", workbook);
    add("xl/_rels/workbook.xml.rels", rels);
    add("xl/worksheets/sheet1.xml", blanks);
    zip_close(z);
    blanks.clear();
}

} // namespace kalvo::test
