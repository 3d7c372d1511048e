// The table as RTF for word processors: written by hand as 7-bit text, every character
// outside ASCII as a \uN escape so Turkish letters survive whatever code page the reader uses.
#include "base/Error.h"
#include "report/ExportFile.h"
#include "report/Exporters.h"
#include "report/TableGrid.h"

#include <cerrno>
#include <cmath>

using namespace Qt::StringLiterals;

namespace kalvo::report {

namespace {

constexpr double TwipsPerUnit = 1440.0 / 254.0; // layout units are 0.1 mm
constexpr int CellPadding = 57;                 // 1 mm either side of a cell's text
constexpr int MergeTolerance = 20;              // a text ending 2 mm into the next column stays in its own

int twips(double units) {
    return int(std::lround(units * TwipsPerUnit));
}

QByteArray escaped(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == u'\\' || c == u'{' || c == u'}') {
            out += '\\';
            out += char(c);
        } else if (c == u'\n') {
            out += "\\line ";
        } else if (c == u'\t') {
            out += "\\tab ";
        } else if (c < 0x20) {
            continue;
        } else if (c < 0x80) {
            out += char(c);
        } else { // RTF takes a signed 16-bit number; a surrogate pair is two escapes
            out += "\\u" + QByteArray::number(int(c) > 0x7fff ? int(c) - 0x10000 : int(c)) + '?';
        }
    }
    return out;
}

const char* alignment(HAlign align) {
    switch (align) {
    case HAlign::Right:
        return "\\qr";
    case HAlign::Center:
        return "\\qc";
    default:
        return "\\ql";
    }
}

} // namespace

void exportRtf(const Document& doc, const QString& fileName, double horizontalScale) {
    const TableGrid grid = TableGrid::build(doc);
    const QString family = doc.fonts.empty() ? FontSpec().family : doc.fonts.front().family;

    QByteArray out = "{\\rtf1\\ansi\\ansicpg1254\\deff0\\uc1\n";
    out += "{\\fonttbl{\\f0\\fswiss\\fcharset162 " + escaped(family) + ";}}\n";
    if (!doc.title.isEmpty()) {
        out += "{\\info{\\title " + escaped(doc.title) + "}}\n";
    }
    out += "\\paperw" + QByteArray::number(twips(doc.pageWidth)) + "\\paperh" +
           QByteArray::number(twips(doc.pageHeight)) + "\\margl" + QByteArray::number(twips(doc.marginLeft)) +
           "\\margr" + QByteArray::number(twips(doc.marginRight)) + "\\margt" +
           QByteArray::number(twips(doc.marginTop)) + "\\margb" +
           QByteArray::number(twips(doc.marginBottom)) + "\n";
    if (!doc.title.isEmpty()) {
        out += "\\pard\\plain\\f0\\fs28\\b " + escaped(doc.title) + "\\par\n";
    }

    if (!grid.rows.empty() && grid.columnCount() > 0) {
        // A column reaches to where the next one starts; the last one is as wide as its widest text.
        const int columns = grid.columnCount();
        std::vector<QByteArray> cellx(columns);
        for (int c = 0; c < columns; ++c) {
            const int right =
                c + 1 < columns ? grid.columnX[c + 1] : grid.columnX[c] + std::max(grid.columnWidth[c], 10);
            cellx[c] = "\\cellx" + QByteArray::number(twips(right * horizontalScale));
        }
        const QByteArray rowStart = "\\trowd\\trgaph" + QByteArray::number(CellPadding) + "\\trleft" +
                                    QByteArray::number(twips(grid.columnX.front() * horizontalScale));
        for (const auto& row : grid.rows) {
            // A text wider than its column (a title) is merged with the empty cells it lies over.
            std::vector<bool> merged(columns, false);
            QByteArray definition = rowStart;
            for (int c = 0; c < columns; ++c) {
                if (merged[c]) {
                    definition += "\\clmrg" + cellx[c];
                    continue;
                }
                const int end = grid.columnX[c] + row[c].width - MergeTolerance;
                int k = c + 1;
                while (k < columns && grid.columnX[k] < end && row[k].text.isEmpty()) {
                    merged[k++] = true;
                }
                definition += (k > c + 1 ? "\\clmgf" : "") + cellx[c];
            }
            out += definition + '\n';
            for (int c = 0; c < columns; ++c) {
                const GridCell& cell = row[c];
                out += "\\pard\\plain\\intbl";
                out += alignment(cell.align);
                out += "\\f0\\fs18";
                if (cell.bold) {
                    out += "\\b";
                }
                out += ' ' + escaped(cell.text) + "\\cell\n";
            }
            out += "\\row\n";
        }
        out += "\\pard\n";
    }
    out += "}\n";

    ExportFile file(fileName);
    if (file.device().write(out) != out.size()) {
        file.fail(errno);
    }
    file.commit();
}

} // namespace kalvo::report
