// The plain-text table formats: CSV for spreadsheets and aligned text for reading.
#include "base/Error.h"
#include "report/ExportFile.h"
#include "report/Exporters.h"
#include "report/Formatter.h"
#include "report/TableGrid.h"

#include <QRegularExpression>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace kalvo::report {

namespace {

void write(const QString& fileName, const QString& text, bool bom) {
    QByteArray bytes = text.toUtf8();
    if (bom) {
        bytes.prepend("\xEF\xBB\xBF");
    }
    ExportFile file(fileName);
    if (file.device().write(bytes) != bytes.size()) {
        file.fail(errno);
    }
    file.commit();
}

// A number as the report prints it: 1.234,56, -12, 0,5 or 1234.56.
bool looksLikeNumber(const QString& s) {
    static const QRegularExpression number(
        u"^[-+]?(\\d{1,3}(\\.\\d{3})+|\\d+)(,\\d+)?$|^[-+]?\\d+\\.\\d+$"_s);
    return number.match(s).hasMatch();
}

// A spreadsheet runs a cell that starts with one of these as a formula, and it skips blanks
// before them to find out; a text from the data (a customer's name, a description) could then
// fetch or run anything. Such a text gets a leading apostrophe so it is shown as text; numbers,
// negative ones included, stay numbers.
QString defused(const GridCell& cell) {
    const QString& s = cell.text;
    if (s.isEmpty() || Formatter::isNumber(cell.value) || looksLikeNumber(s)) {
        return s;
    }
    if (s.front() == u'\t' || s.front() == u'\r') {
        return u'\'' + s;
    }
    qsizetype i = 0;
    while (i < s.size() && s[i].isSpace()) {
        ++i;
    }
    const QChar first = i < s.size() ? s[i] : QChar();
    if (first == u'=' || first == u'+' || first == u'-' || first == u'@') {
        return u'\'' + s;
    }
    return s;
}

QString csvField(const QString& s) {
    if (!s.contains(u';') && !s.contains(u'"') && !s.contains(u'\n') && !s.contains(u'\r')) {
        return s;
    }
    QString quoted = s;
    quoted.replace(u"\""_s, u"\"\""_s);
    return u'"' + quoted + u'"';
}

QString csvLine(const std::vector<GridCell>& row) {
    QStringList fields;
    for (const GridCell& cell : row) {
        fields.append(csvField(defused(cell)));
    }
    return fields.join(u';') + u"\r\n"_s;
}

} // namespace

// Semicolons and a byte-order mark, as spreadsheets set to Turkish expect (the comma is the
// decimal separator there); the texts are as printed: 1.234,56.
void exportCsv(const Document& doc, const QString& fileName) {
    const TableGrid grid = TableGrid::build(doc);
    QString out;
    for (const auto& row : grid.rows) {
        out += csvLine(row);
    }
    write(fileName, out, true);
}

void exportCsv(const RecordStream& records, const TableColumns& columns, const QString& fileName) {
    TableColumns assumed = columns;
    for (;;) {
        ExportFile file(fileName);
        QByteArray buffer("\xEF\xBB\xBF");
        auto flush = [&] {
            if (file.device().write(buffer) != buffer.size()) {
                file.fail(errno);
            }
            buffer.clear();
        };
        TableRows rows(assumed, [&](const std::vector<GridCell>& row) {
            buffer += csvLine(row).toUtf8();
            if (buffer.size() > (1 << 16)) {
                flush();
            }
        });
        records(rows);
        if (rows.asAssumed()) {
            flush();
            file.commit();
            return;
        }
        assumed = rows.columns(); // a band never printed: again with the columns the rows used
    }
}

void exportText(const Document& doc, const QString& fileName) {
    const TableGrid grid = TableGrid::build(doc);
    std::vector<qsizetype> widths(grid.columnCount(), 0);
    for (const auto& row : grid.rows) {
        for (size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], row[c].text.size());
        }
    }
    QString out;
    for (const auto& row : grid.rows) {
        QString line;
        for (size_t c = 0; c < row.size(); ++c) {
            const GridCell& cell = row[c];
            const QString text = cell.text;
            const qsizetype pad = widths[c] - text.size();
            if (c > 0) {
                line += u"  "_s;
            }
            if (cell.align == HAlign::Right) {
                line += QString(pad, u' ') + text;
            } else if (cell.align == HAlign::Center) {
                line += QString(pad / 2, u' ') + text + QString(pad - pad / 2, u' ');
            } else {
                line += text + QString(pad, u' ');
            }
        }
        while (line.endsWith(u' ')) {
            line.chop(1);
        }
        out += line + u'\n';
    }
    write(fileName, out, false);
}

} // namespace kalvo::report
