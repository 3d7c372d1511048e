/*
 * Writes a Document as an OpenDocument text file: an optional bold 14 pt title, then one table
 * built from the document's TableGrid, with 9 pt cells aligned right, centred or left. The
 * document is packed in memory first, then written through ExportFile, which either fails or
 * commits.
 */
#include "base/Error.h"
#include "report/ExportFile.h"
#include "report/Exporters.h"
#include "report/TableGrid.h"

#include <QBuffer>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <QTextTable>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace kalvo::report {

void exportOdt(const Document& doc, const QString& fileName) {
    const TableGrid grid = TableGrid::build(doc);
    QTextDocument text;
    QTextCursor cursor(&text);
    if (!doc.title.isEmpty()) {
        QTextCharFormat heading;
        heading.setFontPointSize(14);
        heading.setFontWeight(QFont::Bold);
        cursor.insertText(doc.title, heading);
        cursor.insertBlock();
    }
    // With no rows or no columns no table is inserted, so the file holds only the title, if any.
    if (!grid.rows.empty() && grid.columnCount() > 0) {
        QTextTableFormat tableFormat;
        tableFormat.setBorder(0.5);
        tableFormat.setCellPadding(2);
        tableFormat.setCellSpacing(0);
        QList<QTextLength> widths;
        for (int w : grid.columnWidth) {
            // Tenths of a millimetre become points: 250 is 25 mm, about 70.9 pt; no column is
            // narrower than 10 points.
            widths.append(QTextLength(QTextLength::FixedLength, std::max(10.0, w / 10.0 * 72 / 25.4)));
        }
        tableFormat.setColumnWidthConstraints(widths);
        QTextTable* table = cursor.insertTable(int(grid.rows.size()), grid.columnCount(), tableFormat);
        for (int r = 0; r < int(grid.rows.size()); ++r) {
            for (int c = 0; c < grid.columnCount(); ++c) {
                const GridCell& cell = grid.rows[r][c];
                // Empty cells are left as the table made them, with no block or character format
                // set.
                if (cell.text.isEmpty()) {
                    continue;
                }
                QTextCursor at = table->cellAt(r, c).firstCursorPosition();
                QTextBlockFormat block;
                block.setAlignment(cell.align == HAlign::Right    ? Qt::AlignRight
                                   : cell.align == HAlign::Center ? Qt::AlignHCenter
                                                                  : Qt::AlignLeft);
                at.setBlockFormat(block);
                QTextCharFormat chars;
                chars.setFontPointSize(9);
                if (cell.bold) {
                    chars.setFontWeight(QFont::Bold);
                }
                at.insertText(cell.text, chars);
            }
        }
    }
    // Qt's writer neither reports a failed write nor leaves its device open: the document is
    // put together in memory and written, checked, by us.
    QBuffer packed;
    QTextDocumentWriter writer(&packed, "ODF");
    if (!writer.write(&text)) {
        throw Error(u"'%1' yazılamadı: belge hazırlanamadı."_s.arg(fileName), Error::Category::File);
    }
    ExportFile file(fileName);
    // A write shorter than the packed data counts as a failure, reported with the errno the write
    // left.
    if (file.device().write(packed.data()) != packed.data().size()) {
        file.fail(errno);
    }
    file.commit();
}

} // namespace kalvo::report
