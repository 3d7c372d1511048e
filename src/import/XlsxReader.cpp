// Reading one sheet of an XLSX workbook: libzip opens the zip, Qt's XML reader reads the parts
// as they unpack, counting what they unpack to. (QuaZip would do as well, but it exports its own
// copy of minizip's zipOpen3, which libxlsxwriter, writing the reports' XLSX exports in the same
// program, would then call instead of minizip's.)
#include "base/Error.h"
#include "import/TableFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>
#include <memory>
#include <zip.h>

using namespace Qt::StringLiterals;

namespace kalvo::import {
namespace {

// Every failure in reading a workbook is thrown as a File error. Being [[noreturn]] lets callers
// use it without a return after it.
[[noreturn]] void fail(const QString& message) {
    throw Error(message, Error::Category::File);
}

// The bounds of one workbook's unpacking, over all the parts read.
class UnpackBudget {
public:
    // The limit is the smaller of kMaxUnpackedBytes and kMaxUnpackRatio times the packed size,
    // with a 0-byte size counted as 1. For example, a 2 MB file may unpack to 200 MB, and a 50 MB
    // file only to kMaxUnpackedBytes.
    explicit UnpackBudget(qint64 packedSize)
        : m_limit(std::min(kMaxUnpackedBytes, std::max<qint64>(packedSize, 1) * kMaxUnpackRatio)) {}
    // The bytes of every part read are summed into one total: relationships, workbook, shared
    // strings and the sheet. The limit therefore bounds the whole workbook, not each part.
    void add(qint64 bytes) {
        m_used += bytes;
        if (m_used > m_limit) {
            fail(FileMessages::kZipBomb);
        }
    }
    // The sizes the zip directory declares are summed before anything is unpacked, so a declared
    // bomb fails early. Each size is capped at 2^62 so the sum cannot overflow. Entries whose stat
    // fails are skipped; add() still bounds what they really unpack to.
    void checkDeclared(zip_t* zip) const {
        qint64 declared = 0;
        const zip_int64_t n = zip_get_num_entries(zip, 0);
        for (zip_int64_t i = 0; i < n; ++i) {
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st) == 0 &&
                (st.valid & ZIP_STAT_SIZE)) {
                declared += static_cast<qint64>(std::min<zip_uint64_t>(st.size, zip_uint64_t(1) << 62));
            }
            if (declared > m_limit) {
                fail(FileMessages::kZipBomb);
            }
        }
    }

private:
    qint64 m_limit;
    qint64 m_used = 0;
};

class Workbook {
public:
    // The budget is sized from the file's size, and the declared sizes are checked right after
    // opening, before any part is read. A missing file or one that is not a zip fails as kBadXlsx.
    Workbook(const QString& path, const ReadOptions& options)
        : m_options(options), m_budget(QFileInfo(path).size()) {
        int error = 0;
        m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
        if (!m_zip) {
            fail(FileMessages::kBadXlsx);
        }
        m_budget.checkDeclared(m_zip);
        m_total = QFileInfo(path).size();
    }
    // The constructor throws whenever zip_open fails, so m_zip is never null here. zip_discard
    // closes the archive without writing anything back.
    ~Workbook() { zip_discard(m_zip); }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    // Sheet names and their parts, in workbook order.
    QList<std::pair<QString, QString>> sheets() {
        // A relative target is taken from xl/ and an absolute one loses its slash.
        // "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", and
        // "/xl/worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml".
        QHash<QString, QString> targets; // relationship Id → part
        readPart(u"xl/_rels/workbook.xml.rels"_s, true, [&](QXmlStreamReader& x) {
            if (x.isStartElement() && x.name() == u"Relationship"_s) {
                QString target = x.attributes().value(u"Target"_s).toString();
                if (target.startsWith(u'/')) {
                    target = target.mid(1);
                } else {
                    target = u"xl/"_s + target;
                }
                targets.insert(x.attributes().value(u"Id"_s).toString(), target);
            }
        });
        QList<std::pair<QString, QString>> list;
        readPart(u"xl/workbook.xml"_s, true, [&](QXmlStreamReader& x) {
            if (x.isStartElement() && x.name() == u"sheet"_s) {
                QString rid;
                // The sheet's relationship attribute is matched by its local name "id", whatever
                // its namespace prefix. An id with no relationship leaves the part name empty.
                for (const QXmlStreamAttribute& a : x.attributes()) {
                    if (a.name() == u"id"_s) {
                        rid = a.value().toString();
                    }
                }
                list.append({x.attributes().value(u"name"_s).toString(), targets.value(rid)});
            }
        });
        return list;
    }

    // This part is optional (false): a workbook with only numbers or inline strings has none, and
    // then every "s" cell reads as empty.
    QStringList sharedStrings() {
        QStringList strings;
        QString current;
        bool inText = false;
        int depthInRuby = 0; // phonetic runs (rPh) repeat the text: skipped
        readPart(u"xl/sharedStrings.xml"_s, false, [&](QXmlStreamReader& x) {
            if (x.isStartElement()) {
                if (x.name() == u"si"_s) {
                    current.clear();
                } else if (x.name() == u"rPh"_s) {
                    ++depthInRuby;
                } else if (x.name() == u"t"_s && depthInRuby == 0) {
                    inText = true;
                }
            } else if (x.isEndElement()) {
                if (x.name() == u"si"_s) {
                    // Text is appended only while current is at most kMaxCellChars long, so one
                    // chunk may run past the bound. left() trims it to kMaxCellChars + 1, which
                    // still lets RowSink see the string as too long and mark the row cut.
                    strings.append(current.left(kMaxCellChars + 1));
                } else if (x.name() == u"rPh"_s) {
                    --depthInRuby;
                } else if (x.name() == u"t"_s) {
                    inText = false;
                }
            } else if (x.isCharacters() && inText && current.size() <= kMaxCellChars) {
                current += x.text();
            }
        });
        return strings;
    }

    // The element and character events drive a small state machine. Each <c> clears the cell's
    // type, value and inline text, so nothing carries over to the next cell. Each </c> stores the
    // cell, and each </row> hands the row to the sink.
    void readSheet(const QString& part, const QStringList& strings, RowSink& sink) {
        TableRow row;
        QString type;
        int column = 0;
        QString value;
        QString inlineText;
        bool inValue = false;
        bool inInline = false;
        int nextRow = 1;
        readPart(part, true, [&](QXmlStreamReader& x) {
            if (x.isStartElement()) {
                const auto name = x.name();
                if (name == u"row"_s) {
                    row = TableRow();
                    // A row with no usable r attribute takes the number after the previous row:
                    // rows 1 and 2, then one without r, give 3.
                    const int r = x.attributes().value(u"r"_s).toInt();
                    row.number = r > 0 ? r : nextRow;
                    nextRow = row.number + 1;
                    column = 0;
                } else if (name == u"c"_s) {
                    const QString ref = x.attributes().value(u"r"_s).toString();
                    const int fromRef = columnOf(ref);
                    // A cell with no usable reference takes the running column, which each </c>
                    // moves one step on.
                    column = fromRef >= 0 ? fromRef : column;
                    type = x.attributes().value(u"t"_s).toString();
                    value.clear();
                    inlineText.clear();
                } else if (name == u"v"_s) {
                    inValue = true;
                } else if (name == u"is"_s) {
                    inInline = true;
                }
            } else if (x.isEndElement()) {
                const auto name = x.name();
                if (name == u"v"_s) {
                    inValue = false;
                } else if (name == u"is"_s) {
                    inInline = false;
                } else if (name == u"c"_s) {
                    setCell(row, column, cellText(type, value, inlineText, strings));
                    ++column;
                } else if (name == u"row"_s) {
                    // Empty rows are passed on as well, and RowSink skips them. The row is reset
                    // after the move so it is in a known state again.
                    sink.add(std::move(row));
                    row = TableRow();
                }
            } else if (x.isCharacters()) {
                // A formula's text (<f>) is never read: its cached value (<v>) is the cell.
                if (inValue && value.size() <= kMaxCellChars) {
                    value += x.text();
                } else if (inInline && inlineText.size() <= kMaxCellChars) {
                    inlineText += x.text();
                }
            }
        });
    }

private:
    // Only the leading upper-case letters count: "C5" gives 3 - 1 = 2, and "AA1" gives 27 - 1 =
    // 26. No letters, lower case or more than three letters give -1. "ZZZ" gives 18277, which
    // setCell drops.
    static int columnOf(const QString& ref) {
        int col = 0;
        int letters = 0;
        for (const QChar c : ref) {
            if (c >= u'A' && c <= u'Z') {
                col = col * 26 + (c.unicode() - u'A' + 1);
                ++letters;
            } else {
                break;
            }
        }
        return letters == 0 || letters > 3 ? -1 : col - 1;
    }

    // An empty cell past the row's end does not lengthen the row, so trailing blanks add nothing.
    // A filled cell after a gap pads with empty texts: a cell at column 3 in an empty row gives
    // four cells.
    static void setCell(TableRow& row, int column, const QString& text) {
        if (column >= 16384) {
            return; // past Excel's last column
        }
        if (text.isEmpty() && column >= row.cells.size()) {
            return;
        }
        while (row.cells.size() <= column) {
            row.cells.append(QString());
        }
        row.cells[column] = text;
    }

    static QString cellText(const QString& type, const QString& value, const QString& inlineText,
                            const QStringList& strings) {
        if (type == u"s"_s) {
            bool ok = false;
            // An index that does not parse, or one outside the shared strings, gives an empty
            // text.
            const int i = value.trimmed().toInt(&ok);
            return ok ? strings.value(i) : QString();
        }
        if (type == u"inlineStr"_s) {
            return inlineText;
        }
        if (type == u"b"_s) {
            // Any boolean value other than "1" reads as "0".
            return value.trimmed() == u"1"_s ? u"1"_s : u"0"_s;
        }
        return value; // "n", "str" (a formula's text result), "e" (an error such as #DIV/0!)
    }

    // Streams one part through the XML reader, chunk by chunk, within the unpacking budget.
    template <typename F> void readPart(const QString& name, bool required, F&& visit) {
        // A missing optional part returns without reading. A missing required part fails as
        // kBadXlsx.
        const zip_int64_t index = zip_name_locate(m_zip, name.toUtf8().constData(), 0);
        if (index < 0) {
            if (required) {
                fail(FileMessages::kBadXlsx);
            }
            return;
        }
        // The unique_ptr closes the part's stream both on return and on a throw.
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen_index(m_zip, zip_uint64_t(index), 0),
                                                               zip_fclose);
        if (!file) {
            fail(FileMessages::kBadXlsx);
        }
        QByteArray chunk;
        QXmlStreamReader x;
        // The reader starts with no data. A PrematureEndOfDocumentError here only means that the
        // next chunk is needed; any other error is a damaged part. A failed zip_fread gives an
        // empty chunk, which fails as kBadXlsx.
        for (;;) {
            const QXmlStreamReader::TokenType token = x.readNext();
            if (x.hasError()) {
                if (x.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
                    fail(FileMessages::kBadXlsx);
                }
                chunk.resize(256 * 1024);
                const zip_int64_t got = zip_fread(file.get(), chunk.data(), zip_uint64_t(chunk.size()));
                chunk.resize(got > 0 ? qsizetype(got) : 0);
                if (chunk.isEmpty()) {
                    fail(FileMessages::kBadXlsx); // the XML stops before its end
                }
                // Each chunk is charged to the budget before it is parsed, so a bomb stops within
                // one 256 KiB chunk past the limit.
                m_budget.add(chunk.size());
                m_read += chunk.size();
                // m_read counts unpacked bytes over all parts, while m_total is the packed size.
                // Dividing by four and capping keeps done at or below total: 12 MB unpacked from a
                // 10 MB file reports 3 of 10.
                if (m_options.progress && !m_options.progress(std::min(m_read / 4, m_total), m_total)) {
                    throw Error(u"Aktarma iptal edildi."_s, Error::Category::Cancelled);
                }
                x.addData(chunk);
                continue;
            }
            if (token == QXmlStreamReader::EndDocument) {
                break;
            }
            visit(x);
        }
    }

    zip_t* m_zip = nullptr;
    // The options are held by reference, so they must outlive the Workbook. Both callers keep
    // theirs for its whole life.
    const ReadOptions& m_options;
    UnpackBudget m_budget;
    qint64 m_total = 0;
    qint64 m_read = 0;
};

} // namespace

// Only the relationships and the workbook part are read; no progress is given.
QStringList xlsxSheetNames(const QString& path) {
    const ReadOptions none;
    Workbook book(path, none);
    QStringList names;
    for (const auto& [name, part] : book.sheets()) {
        names << name;
    }
    return names;
}

void readXlsxRows(const QString& path, const ReadOptions& options, TableData& info,
                  const std::function<void(const TableRow&)>& onRow) {
    Workbook book(path, options);
    // A workbook that lists no sheet counts as damaged.
    const auto sheets = book.sheets();
    if (sheets.isEmpty()) {
        fail(FileMessages::kBadXlsx);
    }
    // info is filled before any row is read, so onRow already sees the format and the sheet.
    info.format = u"XLSX"_s;
    info.encoding = Encoding::Utf8;
    QString part = sheets.first().second;
    info.sheet = sheets.first().first;
    if (!options.sheet.isEmpty()) {
        part.clear();
        // Names are compared exactly, and the loop does not stop at a match, so when two sheets
        // share a name the last one is read.
        for (const auto& [name, p] : sheets) {
            if (name == options.sheet) {
                part = p;
                info.sheet = name;
            }
        }
        if (part.isEmpty()) {
            fail(FileMessages::kNoSheet.arg(options.sheet));
        }
    }
    // The shared strings are the one part held in full. They are read before the sheet, whose "s"
    // cells refer to them by index.
    const QStringList strings = book.sharedStrings();
    RowSink sink(info, onRow);
    book.readSheet(part, strings, sink);
}

} // namespace kalvo::import
