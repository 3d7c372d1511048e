#include "base/Error.h"
#include "report/ExportFile.h"
#include "report/Exporters.h"
#include "report/Formatter.h"
#include "report/TableGrid.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <xlsxwriter.h>

using namespace Qt::StringLiterals;

namespace kalvo::report {

namespace {

// Our number pictures are Excel's own; dates are written with Excel's letters.
QByteArray excelFormat(const GridCell& cell) {
    if (Formatter::isDate(cell.value)) {
        QString f = cell.format.isEmpty() ? u"dd.mm.yyyy"_s : cell.format.toLower();
        if (cell.format.isEmpty() && cell.value.typeId() == QMetaType::QDateTime &&
            cell.value.toDateTime().time() != QTime(0, 0)) {
            f = u"dd.mm.yyyy hh:mm"_s;
        }
        return f.toUtf8();
    }
    if (cell.format.compare(u"C"_s, Qt::CaseInsensitive) == 0 || cell.format == u"currency"_s) {
        return QByteArray("\"\u20BA\"#,##0.00");
    }
    return cell.format.toUtf8();
}

class Formats {
public:
    explicit Formats(lxw_workbook* book) : m_book(book) {}
    lxw_format* get(const QByteArray& number, bool bold, HAlign align) {
        const QByteArray key = number + '|' + char('0' + bold) + char('0' + int(align));
        if (lxw_format* f = m_cache.value(key)) {
            return f;
        }
        lxw_format* f = workbook_add_format(m_book);
        if (!number.isEmpty()) {
            format_set_num_format(f, number.constData());
        }
        if (bold) {
            format_set_bold(f);
        }
        if (align == HAlign::Right) {
            format_set_align(f, LXW_ALIGN_RIGHT);
        } else if (align == HAlign::Center) {
            format_set_align(f, LXW_ALIGN_CENTER);
        }
        m_cache.insert(key, f);
        return f;
    }

private:
    lxw_workbook* m_book;
    QHash<QByteArray, lxw_format*> m_cache;
};

} // namespace

void exportXlsx(const Document& doc, const QString& fileName) {
    const TableGrid grid = TableGrid::build(doc);
    ExportFile file(fileName);
    const QByteArray path = QFile::encodeName(file.stagingPath());
    lxw_workbook* book = workbook_new(path.constData());
    if (!book) {
        file.fail();
    }
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    Formats formats(book);
    for (int c = 0; c < grid.columnCount(); ++c) {
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), std::max(6.0, grid.columnWidth[c] / 19.0),
                             nullptr);
    }
    for (size_t r = 0; r < grid.rows.size(); ++r) {
        const auto& row = grid.rows[r];
        for (size_t c = 0; c < row.size(); ++c) {
            const GridCell& cell = row[c];
            if (cell.text.isEmpty()) {
                continue;
            }
            lxw_format* f = formats.get(excelFormat(cell), cell.bold, cell.align);
            if (Formatter::isNumber(cell.value)) {
                worksheet_write_number(sheet, lxw_row_t(r), lxw_col_t(c), cell.value.toDouble(), f);
            } else if (Formatter::isDate(cell.value)) {
                const QDateTime dt = cell.value.toDateTime();
                lxw_datetime when{dt.date().year(), dt.date().month(),  dt.date().day(),
                                  dt.time().hour(), dt.time().minute(), double(dt.time().second())};
                worksheet_write_datetime(sheet, lxw_row_t(r), lxw_col_t(c), &when, f);
            } else {
                worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), cell.text.toUtf8().constData(), f);
            }
        }
    }
    if (workbook_close(book) != LXW_NO_ERROR) {
        file.fail();
    }
    file.commit();
}

} // namespace kalvo::report
