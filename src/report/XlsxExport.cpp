#include "base/Error.h"
#include "report/ExportFile.h"
#include "report/Exporters.h"
#include "report/Formatter.h"
#include "report/JobThread.h"
#include "report/TableGrid.h"
#include "report/ZipStream.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <exception>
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

// The lengths Excel takes: rows of a sheet, characters of a cell.
constexpr size_t kMaxRows = 1048576;
constexpr qsizetype kMaxCellText = 32767;

// A cell's text as Excel can hold it: cut at its limit, never in the middle of a letter.
QByteArray excelText(const QString& text) {
    if (text.size() <= kMaxCellText) {
        return text.toUtf8();
    }
    qsizetype n = kMaxCellText;
    if (text.at(n - 1).isHighSurrogate()) {
        --n;
    }
    return text.left(n).toUtf8();
}

lxw_datetime excelDateTime(const QVariant& value) {
    const QDateTime dt = value.toDateTime();
    return {dt.date().year(), dt.date().month(),  dt.date().day(),
            dt.time().hour(), dt.time().minute(), double(dt.time().second())};
}

class Formats {
public:
    explicit Formats(lxw_workbook* book) : m_book(book) {}
    lxw_format* get(const QByteArray& number, bool bold, HAlign align) {
        if (number.isEmpty() && !bold && align == HAlign::Left) {
            // The sheet's default. A format of ours alike would be looked up in the workbook's
            // table of formats on every cell written with it.
            return nullptr;
        }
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

// A prepared document's sheet, through the library: its rows are all at hand, and it keeps the
// texts in the workbook's shared table.
class Sheet {
public:
    explicit Sheet(ExportFile& file) : m_file(file) {
        const QByteArray path = QFile::encodeName(file.stagingPath());
        m_book = workbook_new(path.constData());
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
                lxw_datetime when = excelDateTime(cell.value);
                worksheet_write_datetime(m_sheet, r, lxw_col_t(c), &when, f);
            } else {
                worksheet_write_string(m_sheet, r, lxw_col_t(c), excelText(cell.text).constData(), f);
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

// A sheet written as its rows come, straight into the deflated part of the file: the program's
// own writer for long reports, in the format the library writes a sheet in (the same cells,
// styles, numbers and column widths), with no copy of the rows on disk or in memory and no
// second pass to pack them.
class StreamedSheet {
public:
    explicit StreamedSheet(ExportFile& file) : m_file(file), m_zip(file.device()) {
        m_zip.begin("xl/worksheets/sheet1.xml");
        m_out.reserve(kFlushAt + 4096);
        m_out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                 "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                 "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                 "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
                 "<sheetFormatPr defaultRowHeight=\"15\"/>";
    }
    StreamedSheet(const StreamedSheet&) = delete;
    StreamedSheet& operator=(const StreamedSheet&) = delete;

    // Widths in 0.1 mm, as the report's columns have them; written as the library converts a
    // width in characters (Calibri 11: a digit 7 pixels wide, 5 pixels of padding).
    void setColumns(const std::vector<int>& widths) {
        if (widths.empty()) {
            return;
        }
        m_out += "<cols>";
        for (size_t c = 0; c < widths.size(); ++c) {
            const double characters = std::max(6.0, widths[c] / 19.0);
            const double stored =
                double(uint16_t(double(uint16_t(characters * 7 + 0.5) + 5) / 7 * 256)) / 256;
            m_out += "<col min=\"";
            number(double(c + 1));
            m_out += "\" max=\"";
            number(double(c + 1));
            m_out += "\" width=\"";
            number(stored);
            m_out += "\" customWidth=\"1\"/>";
        }
        m_out += "</cols>";
    }

    void write(const std::vector<GridCell>& row) {
        if (m_row == 0) {
            m_out += "<sheetData>";
        }
        if (m_row >= kMaxRows) {
            throw Error(u"Rapor bir Excel sayfasına sığmıyor: bir sayfa en çok %1 satır alır. CSV olarak "
                        u"dışa aktarabilirsiniz."_s.arg(Formatter::locale().toString(qlonglong(kMaxRows))),
                        Error::Category::File);
        }
        ++m_row;
        QByteArray rowNumber;
        bool open = false;
        for (size_t c = 0; c < row.size(); ++c) {
            const GridCell& cell = row[c];
            if (cell.text.isEmpty()) {
                continue;
            }
            if (!open) {
                rowNumber = QByteArray::number(qulonglong(m_row));
                m_out += "<row r=\"" + rowNumber + "\">";
                open = true;
            }
            m_out += "<c r=\"" + columnName(c) + rowNumber + '"';
            const int style = styleOf(cell);
            if (style != 0) {
                m_out += " s=\"" + QByteArray::number(style) + '"';
            }
            if (Formatter::isNumber(cell.value)) {
                m_out += "><v>";
                number(cell.value.toDouble());
                m_out += "</v></c>";
            } else if (Formatter::isDate(cell.value)) {
                lxw_datetime when = excelDateTime(cell.value);
                m_out += "><v>";
                number(lxw_datetime_to_excel_datetime(&when));
                m_out += "</v></c>";
            } else {
                const QByteArray text = excelText(cell.text);
                const auto blank = [](char ch) { return std::isspace(static_cast<unsigned char>(ch)) != 0; };
                m_out += (blank(text.front()) || blank(text.back()))
                             ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                             : " t=\"inlineStr\"><is><t>";
                escaped(text);
                m_out += "</t></is></c>";
            }
        }
        if (open) {
            m_out += "</row>";
        }
        if (m_out.size() > kFlushAt) {
            flush();
        }
    }

    // The sheet's end and the workbook's other parts; then the file is checked and moved into
    // place. Throws Error (File) when writing failed.
    void commit() {
        m_out += m_row == 0 ? "<sheetData/>" : "</sheetData>";
        m_out += "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
                 "footer=\"0.3\"/></worksheet>";
        flush();
        m_zip.end();
        m_zip.add("[Content_Types].xml", kContentTypes);
        m_zip.add("_rels/.rels", kPackageRelations);
        m_zip.add("xl/_rels/workbook.xml.rels", kWorkbookRelations);
        m_zip.add("xl/workbook.xml", kWorkbook);
        m_zip.add("xl/styles.xml", styles());
        if (!m_zip.finish()) {
            m_file.fail(m_zip.writeError());
        }
        m_file.commit();
    }

private:
    static constexpr qsizetype kFlushAt = 1 << 16;

    void flush() {
        m_zip.write(m_out);
        m_out.clear();
    }

    // As the library writes a number: printf's "%.16G".
    void number(double v) {
        char buffer[32];
        const auto [end, ec] =
            std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 16);
        for (char* p = buffer; p != end; ++p) {
            if (*p == 'e') {
                *p = 'E';
            } else if (*p == 'n' || *p == 'i') {
                m_out += '0'; // a value that is no number (never a figure of the books)
                return;
            }
        }
        m_out.append(buffer, end - buffer);
    }

    // Text as element content: the markup's letters escaped, control characters as Excel's
    // "_xHHHH_".
    void escaped(const QByteArray& text) {
        for (const char ch : text) {
            const auto u = static_cast<unsigned char>(ch);
            switch (ch) {
            case '&':
                m_out += "&amp;";
                break;
            case '<':
                m_out += "&lt;";
                break;
            case '>':
                m_out += "&gt;";
                break;
            default:
                if (u < 0x20 && ch != '\t' && ch != '\n') {
                    char code[8];
                    std::snprintf(code, sizeof code, "_x%04X_", unsigned(u));
                    m_out += code;
                } else {
                    m_out += ch;
                }
            }
        }
    }

    const QByteArray& columnName(size_t c) {
        while (m_columnNames.size() <= c) {
            size_t n = m_columnNames.size() + 1;
            QByteArray name;
            while (n > 0) {
                name.prepend(char('A' + (n - 1) % 26));
                n = (n - 1) / 26;
            }
            m_columnNames.push_back(name);
        }
        return m_columnNames[c];
    }

    // Styles numbered as the library numbers them: 0 the default, then each new one (number
    // format, boldness, alignment) as a cell first uses it.
    int styleOf(const GridCell& cell) {
        const QByteArray number = excelFormat(cell);
        if (number.isEmpty() && !cell.bold && cell.align == HAlign::Left) {
            return 0;
        }
        const QByteArray key = number + '|' + char('0' + cell.bold) + char('0' + int(cell.align));
        const auto found = m_styleIndex.constFind(key);
        if (found != m_styleIndex.cend()) {
            return *found;
        }
        int numberId = 0;
        if (!number.isEmpty()) {
            numberId = m_numberIds.value(number, 0);
            if (numberId == 0) {
                numberId = 164 + int(m_numberIds.size());
                m_numberIds.insert(number, numberId);
                m_numberOrder.push_back(number);
            }
        }
        m_styles.push_back({numberId, cell.bold, cell.align});
        const int index = int(m_styles.size());
        m_styleIndex.insert(key, index);
        return index;
    }

    QByteArray styles() const {
        const auto attribute = [](const QByteArray& v) {
            return QByteArray(v)
                .replace('&', "&amp;")
                .replace('"', "&quot;")
                .replace('<', "&lt;")
                .replace('>', "&gt;");
        };
        QByteArray x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                       "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
        if (!m_numberOrder.empty()) {
            x += "<numFmts count=\"" + QByteArray::number(qsizetype(m_numberOrder.size())) + "\">";
            for (const QByteArray& f : m_numberOrder) {
                x += "<numFmt numFmtId=\"" + QByteArray::number(m_numberIds.value(f)) + "\" formatCode=\"" +
                     attribute(f) + "\"/>";
            }
            x += "</numFmts>";
        }
        x += "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
             "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
             "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
             "patternType=\"gray125\"/></fill></fills>"
             "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
             "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
             "borderId=\"0\"/></cellStyleXfs>";
        x += "<cellXfs count=\"" + QByteArray::number(qsizetype(m_styles.size() + 1)) +
             "\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
        for (const Style& s : m_styles) {
            x += "<xf numFmtId=\"" + QByteArray::number(s.numberId) + "\" fontId=\"" + (s.bold ? "1" : "0") +
                 "\" fillId=\"0\" borderId=\"0\" xfId=\"0\"";
            if (s.numberId != 0) {
                x += " applyNumberFormat=\"1\"";
            }
            if (s.bold) {
                x += " applyFont=\"1\"";
            }
            if (s.align == HAlign::Left) {
                x += "/>";
            } else {
                x += QByteArray(" applyAlignment=\"1\"><alignment horizontal=\"") +
                     (s.align == HAlign::Right ? "right" : "center") + "\"/></xf>";
            }
        }
        x += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
             "</cellStyles></styleSheet>";
        return x;
    }

    static constexpr const char* kContentTypes =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
        "<Override PartName=\"/xl/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
        "</Types>";
    static constexpr const char* kPackageRelations =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"xl/workbook.xml\"/></Relationships>";
    static constexpr const char* kWorkbookRelations =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
        "Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
        "Target=\"styles.xml\"/></Relationships>";
    static constexpr const char* kWorkbook =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<bookViews><workbookView/></bookViews><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>"
        "</sheets></workbook>";

    struct Style {
        int numberId;
        bool bold;
        HAlign align;
    };

    ExportFile& m_file;
    ZipStream m_zip;
    QByteArray m_out;
    size_t m_row = 0;
    std::vector<QByteArray> m_columnNames;
    QHash<QByteArray, int> m_styleIndex;
    QHash<QByteArray, int> m_numberIds;
    std::vector<QByteArray> m_numberOrder;
    std::vector<Style> m_styles;
};

// Rows handed to the sheet's writer on a thread of its own, a batch at a time: the report lays
// out the next rows while the sheet writes the last ones, so the memory is that of two batches
// whatever the sheet's length. The rows are written in the order given; a failure of the writer
// reaches the caller at the next batch or at finish().
class RowWriterThread {
public:
    using Write = std::function<void(const std::vector<GridCell>&)>;
    explicit RowWriterThread(Write write) : m_write(std::move(write)) {}
    // Without finish() (the report failed or was cancelled) the batch being filled is dropped;
    // the one being written is finished first.
    RowWriterThread(const RowWriterThread&) = delete;
    RowWriterThread& operator=(const RowWriterThread&) = delete;

    void add(const std::vector<GridCell>& row) {
        m_filling.push_back(row);
        if (m_filling.size() >= kBatchRows) {
            hand();
        }
    }
    // Returns once every row is written.
    void finish() {
        hand();
        m_thread.wait();
        if (m_failure) {
            std::rethrow_exception(m_failure);
        }
    }

private:
    static constexpr size_t kBatchRows = 256;
    using Batch = std::vector<std::vector<GridCell>>;

    void hand() {
        m_thread.wait();
        if (m_failure) {
            std::rethrow_exception(m_failure);
        }
        if (m_filling.empty()) {
            return;
        }
        std::swap(m_writing, m_filling);
        m_filling.clear();
        m_thread.start([this] {
            try {
                for (const auto& row : m_writing) {
                    m_write(row);
                }
            } catch (...) {
                m_failure = std::current_exception(); // read once the job is over (wait)
            }
        });
    }

    Write m_write;
    Batch m_filling;              // the caller's
    Batch m_writing;              // the job's while it runs
    std::exception_ptr m_failure; // set by the job
    JobThread m_thread;           // last: gone first, while what its job uses is still there
};

} // namespace

void exportXlsx(const Document& doc, const QString& fileName) {
    const TableGrid grid = TableGrid::build(doc);
    ExportFile file(fileName);
    Sheet sheet(file);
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
        StreamedSheet sheet(file);
        sheet.setColumns(assumed.width);
        RowWriterThread writer([&](const std::vector<GridCell>& row) { sheet.write(row); });
        TableRows rows(assumed, [&](const std::vector<GridCell>& row) { writer.add(row); });
        records(rows);
        writer.finish();
        if (rows.asAssumed()) {
            sheet.commit();
            return;
        }
        assumed = rows.columns(); // a band never printed: again with the columns the rows used
    }
}

} // namespace kalvo::report
