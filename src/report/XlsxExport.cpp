#include "base/Error.h"
#include "report/ExportFile.h"
#include "report/Exporters.h"
#include "report/Formatter.h"
#include "report/TableGrid.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <memory>
#include <utility>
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

// One sheet written a row at a time. With constant memory each row goes to the file as it is
// written (texts inline rather than in a shared table), so a sheet of any length takes the
// memory of a row.
class Sheet {
public:
    Sheet(ExportFile& file, bool constantMemory) : m_file(file) {
        const QByteArray path = QFile::encodeName(file.stagingPath());
        lxw_workbook_options options{};
        options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
        m_book = workbook_new_opt(path.constData(), &options);
        if (!m_book) {
            file.fail();
        }
        m_sheet = workbook_add_worksheet(m_book, nullptr);
        m_formats = std::make_unique<Formats>(m_book);
    }
    ~Sheet() {
        if (m_book) {
            workbook_close(m_book);
        }
    }
    Sheet(const Sheet&) = delete;
    Sheet& operator=(const Sheet&) = delete;

    void setColumns(const std::vector<int>& widths) {
        for (size_t c = 0; c < widths.size(); ++c) {
            worksheet_set_column(m_sheet, lxw_col_t(c), lxw_col_t(c), std::max(6.0, widths[c] / 19.0),
                                 nullptr);
        }
    }
    void write(const std::vector<GridCell>& row) {
        const auto r = lxw_row_t(m_row++);
        for (size_t c = 0; c < row.size(); ++c) {
            const GridCell& cell = row[c];
            if (cell.text.isEmpty()) {
                continue;
            }
            lxw_format* f = m_formats->get(excelFormat(cell), cell.bold, cell.align);
            if (Formatter::isNumber(cell.value)) {
                worksheet_write_number(m_sheet, r, lxw_col_t(c), cell.value.toDouble(), f);
            } else if (Formatter::isDate(cell.value)) {
                const QDateTime dt = cell.value.toDateTime();
                lxw_datetime when{dt.date().year(), dt.date().month(),  dt.date().day(),
                                  dt.time().hour(), dt.time().minute(), double(dt.time().second())};
                worksheet_write_datetime(m_sheet, r, lxw_col_t(c), &when, f);
            } else {
                worksheet_write_string(m_sheet, r, lxw_col_t(c), cell.text.toUtf8().constData(), f);
            }
        }
    }
    void commit() {
        lxw_workbook* book = std::exchange(m_book, nullptr);
        if (workbook_close(book) != LXW_NO_ERROR) {
            m_file.fail();
        }
        m_file.commit();
    }

private:
    ExportFile& m_file;
    lxw_workbook* m_book = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    std::unique_ptr<Formats> m_formats;
    size_t m_row = 0;
};

} // namespace

void exportXlsx(const Document& doc, const QString& fileName) {
    const TableGrid grid = TableGrid::build(doc);
    ExportFile file(fileName);
    Sheet sheet(file, false);
    sheet.setColumns(grid.columnWidth);
    for (const auto& row : grid.rows) {
        sheet.write(row);
    }
    sheet.commit();
}

void exportXlsx(const RecordStream& records, const TableColumns& columns, const QString& fileName) {
    TableColumns assumed = columns;
    for (;;) {
        ExportFile file(fileName);
        Sheet sheet(file, true);
        sheet.setColumns(assumed.width);
        TableRows rows(assumed, [&](const std::vector<GridCell>& row) { sheet.write(row); });
        records(rows);
        if (rows.asAssumed()) {
            sheet.commit();
            return;
        }
        assumed = rows.columns(); // a band never printed: again with the columns the rows used
    }
}

} // namespace kalvo::report
