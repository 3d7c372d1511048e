/*
 * Reads a CSV or XLSX table into rows for import. fileFormatOf() checks the size and the first
 * bytes to choose a format or refuse the file. CSV is read in 1 MB chunks: unless an encoding is
 * given, a first pass detects it; then each chunk is decoded, and the first chunk's text sets the
 * separator. CsvParser turns the text into rows and hands them to a RowSink, which drops blank
 * rows, cuts long cells and keeps the first row as the header. readTableHeader() stops at the
 * first data row by throwing from the callback, and readTableFile() keeps every row. TableSource
 * replays a file or rows held in memory. Failures throw Error in the File category, and a refused
 * progress callback throws one in the Cancelled category.
 */
#include "import/TableFile.h"

#include "base/Error.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace kalvo::import {

// These are the user messages; kNoSheet takes the sheet name and kUnreadable the system's error
// text through arg().
const QString FileMessages::kTooBig = u"Dosya çok büyük (en fazla 200 MB)."_s;
const QString FileMessages::kEmpty = u"Dosya boş; okunacak başlık satırı yok."_s;
const QString FileMessages::kNotTable =
    u"Dosya bir CSV ya da Excel (XLSX) dosyası değil; aktarılacak dosyayı bu iki biçimden birinde kaydediniz."_s;
const QString FileMessages::kOldExcel =
    u"Eski Excel (XLS) dosyaları okunmuyor; dosyayı Excel'de XLSX ya da CSV olarak kaydediniz."_s;
const QString FileMessages::kBadXlsx = u"Dosya okunabilir bir Excel (XLSX) çalışma kitabı değil."_s;
const QString FileMessages::kZipBomb =
    u"Excel dosyasının içi açıldığında çok büyüyor (1 GB'tan ya da dosyanın 100 katından fazla); dosya okunmadı."_s;
const QString FileMessages::kNoSheet = u"Excel dosyasında \"%1\" adlı sayfa yok."_s;
const QString FileMessages::kUnreadable = u"Dosya okunamadı: %1"_s;

namespace {

[[noreturn]] void fail(const QString& message) {
    throw Error(message, Error::Category::File);
}

QChar findSeparator(const QString& text) {
    // The first line outside quotes: the candidate it holds most often (";" wins a tie, as the
    // Turkish spreadsheet programs write it; "," only where nothing else stands).
    int semicolons = 0;
    int tabs = 0;
    int commas = 0;
    // A doubled quote toggles twice and leaves the state as it was, and a line break inside quotes
    // does not end the first line.
    bool quoted = false;
    for (const QChar c : text) {
        if (c == u'"') {
            quoted = !quoted;
        } else if (!quoted && (c == u'\n' || c == u'\r')) {
            break;
        } else if (!quoted) {
            semicolons += c == u';';
            tabs += c == u'\t';
            commas += c == u',';
        }
    }
    // For example, "Kod;Ad,Soyad" counts one of each and ';' wins. "Kod\tAd,X" gives tab over
    // comma. A line with none of the three gives ','.
    if (semicolons >= tabs && semicolons >= commas && semicolons > 0) {
        return u';';
    }
    if (tabs >= commas && tabs > 0) {
        return u'\t';
    }
    return u',';
}

// A row with no cells, or only whitespace, counts as blank.
bool isBlank(const QStringList& cells) {
    for (const QString& c : cells) {
        if (!c.trimmed().isEmpty()) {
            return false;
        }
    }
    return true;
}

// Moves a finished cell into its row at its own size (a growing text keeps spare room), ready for
// the next one.
void takeCell(TableRow& row, QString& cell) {
    cell.squeeze();
    row.cells << std::exchange(cell, QString());
}

// CSV text read into rows as it comes, piece by piece: a quoted cell, a "" or a \r\n may run
// across the end of a piece.
class CsvParser {
public:
    // Row numbers are file line numbers starting at 1. m_line also counts line breaks inside
    // quoted cells, so each row is numbered by the line it starts on.
    CsvParser(QChar separator, RowSink& sink) : m_separator(separator), m_sink(sink) { m_row.number = 1; }

    // Parses the next piece; last: no more follows.
    void feed(QStringView piece, bool last) {
        // A carried tail goes in front of the new piece; a new string is built only when something
        // was carried.
        if (!m_carry.isEmpty()) {
            QString joined = std::exchange(m_carry, QString());
            joined.append(piece);
            parse(joined, last);
        } else {
            parse(piece, last);
        }
    }

private:
    void parse(QStringView text, bool last) {
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = text[i];
            // A quote in a quoted cell and a carriage return are read with the character after
            // them, which the next piece may hold.
            if (i + 1 == n && !last && ((m_quoted && c == u'"') || (!m_quoted && c == u'\r'))) {
                // The carry is the last character alone. When last is set nothing is carried, so a
                // final quote or carriage return is read as it stands.
                m_carry = text.mid(i).toString();
                return;
            }
            if (m_quoted) {
                if (c == u'"') {
                    // Inside quotes, "" is one literal quote and any other quote closes the cell.
                    // Characters after the close are added unquoted, so "ab"c gives abc.
                    if (i + 1 < n && text[i + 1] == u'"') {
                        m_cell += u'"';
                        ++i;
                    } else {
                        m_quoted = false;
                    }
                } else {
                    if (c == u'\n') {
                        ++m_line;
                    }
                    m_cell += c;
                }
                continue;
            }
            // Only a quote that opens an empty cell not yet quoted starts quoting. A quote in the
            // middle of a cell, or after a quoted part that has closed, stays text, so ab"c stays
            // ab"c.
            if (c == u'"' && m_cell.isEmpty() && !m_wasQuoted) {
                m_quoted = true;
                m_wasQuoted = true;
            } else if (c == m_separator) {
                takeCell(m_row, m_cell);
                m_wasQuoted = false;
            } else if (c == u'\r' || c == u'\n') {
                // "\r\n" is one line end, and a lone '\r' or '\n' also ends a row. Empty rows are
                // emitted too, and the sink drops them.
                if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') {
                    ++i;
                }
                takeCell(m_row, m_cell);
                m_wasQuoted = false;
                m_sink.add(std::exchange(m_row, TableRow()));
                m_row.number = ++m_line;
            } else {
                m_cell += c;
            }
        }
        // At the end, the last row is emitted only if it holds something: cell text, earlier cells
        // or a quoted cell, even an empty one. A file ending in a line break adds no extra row.
        if (last && (!m_cell.isEmpty() || !m_row.cells.isEmpty() || m_wasQuoted)) {
            m_row.cells << m_cell;
            m_sink.add(std::move(m_row));
        }
    }

    QChar m_separator;
    RowSink& m_sink;
    QString m_carry;
    TableRow m_row;
    QString m_cell;
    int m_line = 1;
    bool m_quoted = false;
    // This is set once the current cell opens with a quote, so a later quote in it is text and an
    // empty quoted last cell still counts.
    bool m_wasQuoted = false;
};

// Each read takes 1 MiB at most.
constexpr qint64 kChunkBytes = 1024 * 1024;

void checkProgress(const ReadOptions& options, qint64 done, qint64 total) {
    // The callback gets bytes done and the total; returning false cancels.
    if (options.progress && !options.progress(done, total)) {
        throw Error(u"Aktarma iptal edildi."_s, Error::Category::Cancelled);
    }
}

// Reads the next chunk of the file; empty at its end.
QByteArray readChunk(QFile& f, qint64& read) {
    const QByteArray chunk = f.read(kChunkBytes);
    // An empty read with no error is the end of the file; an empty read with an error fails the
    // read.
    if (chunk.isEmpty() && f.error() != QFile::NoError) {
        fail(FileMessages::kUnreadable.arg(f.errorString()));
    }
    read += chunk.size();
    if (read > kMaxFileBytes) {
        fail(FileMessages::kTooBig); // grew while being read
    }
    return chunk;
}

// The encoding of the whole file, as detectEncoding() tells it, read through once in chunks.
Encoding detectFileEncoding(QFile& f) {
    // A single decoder runs across all chunks, so a sequence split at a chunk edge is not an error
    // until the file ends.
    QStringDecoder utf8(QStringDecoder::Utf8);
    qint64 read = 0;
    for (QByteArray chunk = readChunk(f, read); !chunk.isEmpty(); chunk = readChunk(f, read)) {
        // Only the first chunk is tested for the marker bytes that readCsvRows() later drops; with
        // them, the file counts as UTF-8 at once. Each return seeks back to the start for the real
        // read.
        if (read == chunk.size() && chunk.startsWith("\xEF\xBB\xBF")) {
            f.seek(0);
            return Encoding::Utf8;
        }
        const QString ignored = utf8.decode(chunk); // decoded here: the result is lazy
        if (utf8.hasError()) {
            f.seek(0);
            return Encoding::Windows1254;
        }
    }
    f.seek(0);
    return utf8.hasError() ? Encoding::Windows1254 : Encoding::Utf8; // a sequence cut at the end
}

void readCsvRows(const QString& path, const ReadOptions& options, TableData& info, RowSink& sink) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        fail(FileMessages::kUnreadable.arg(f.errorString()));
    }
    const qint64 total = f.size();
    info.format = u"CSV"_s;
    // Auto costs an extra full pass over the file.
    info.encoding = options.encoding == Encoding::Auto ? detectFileEncoding(f) : options.encoding;
    QStringDecoder utf8(QStringDecoder::Utf8);
    std::optional<CsvParser> parser;
    qint64 read = 0;
    for (;;) {
        QByteArray chunk = readChunk(f, read);
        // An empty chunk or a reached end marks the last piece, so the parser emits its final row
        // and its carry.
        const bool last = chunk.isEmpty() || f.atEnd();
        QString text;
        if (info.encoding == Encoding::Utf8) {
            // The marker bytes are stripped from the first chunk only.
            if (read == chunk.size() && chunk.startsWith("\xEF\xBB\xBF")) {
                chunk.remove(0, 3);
            }
            text = utf8.decode(chunk); // a sequence cut between chunks is kept for the next one
        } else {
            text = decodeText(chunk, info.encoding);
        }
        chunk = QByteArray();
        if (!parser) {
            // Only the first chunk's text is scanned, so a first line longer than that chunk is
            // judged on the part of it the chunk holds.
            info.separator = findSeparator(text);
            parser.emplace(info.separator, sink);
        }
        parser->feed(text, last);
        // Progress is checked once per chunk, as bytes read against the size at open.
        checkProgress(options, read, total);
        if (last) {
            break;
        }
    }
}

// Stops a reading once the header is in (readTableHeader).
struct HeaderRead {};

} // namespace

void RowSink::add(TableRow&& row) {
    // Blank rows are dropped first, so they never become the header or reach m_onRow.
    if (isBlank(row.cells)) {
        return;
    }
    for (QString& c : row.cells) {
        if (c.size() > kMaxCellChars) {
            c.truncate(kMaxCellChars);
            row.cut = true;
        }
    }
    // The first row that is not blank becomes the trimmed header and is not passed on; every later
    // row goes to the callback.
    if (m_info.header.isEmpty()) {
        m_info.header = row.cells;
        for (QString& h : m_info.header) {
            h = h.trimmed();
        }
        return;
    }
    row.cells.squeeze();
    m_onRow(row);
}

TableData parseCsv(const QString& text, QChar separator) {
    TableData t;
    t.format = u"CSV"_s;
    t.encoding = Encoding::Utf8;
    // A null separator means it is detected. The text is parsed in one piece, with last set.
    t.separator = separator.isNull() ? findSeparator(text) : separator;
    const std::function<void(const TableRow&)> keep = [&t](const TableRow& row) { t.rows.append(row); };
    RowSink sink(t, keep);
    CsvParser(t.separator, sink).feed(text, true);
    return t;
}

FileFormat fileFormatOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        fail(FileMessages::kUnreadable.arg(f.errorString()));
    }
    if (f.size() > kMaxFileBytes) {
        fail(FileMessages::kTooBig);
    }
    if (f.size() == 0) {
        fail(FileMessages::kEmpty);
    }
    // Up to 64 KiB is sniffed. The first signature chooses XLSX, and the second is refused with
    // kOldExcel.
    const QByteArray head = f.read(64 * 1024);
    if (head.startsWith("PK\x03\x04")) {
        return FileFormat::Xlsx;
    }
    if (head.startsWith("\xD0\xCF\x11\xE0")) {
        fail(FileMessages::kOldExcel);
    }
    // A text file has next to no NUL bytes; pictures, PDFs and programs have many.
    if (head.count('\0') > head.size() / 100 || head.startsWith("%PDF") || head.startsWith("\x89PNG")) {
        fail(FileMessages::kNotTable);
    }
    return FileFormat::Csv;
}

QStringList sheetNames(const QString& path) {
    // CSV files have no sheets, so the list is empty.
    return fileFormatOf(path) == FileFormat::Xlsx ? xlsxSheetNames(path) : QStringList();
}

void forEachTableRow(const QString& path, const ReadOptions& options, TableData& info,
                     const std::function<void(const TableRow&)>& onRow) {
    info.fileName = QFileInfo(path).fileName();
    if (fileFormatOf(path) == FileFormat::Xlsx) {
        readXlsxRows(path, options, info, onRow);
    } else {
        RowSink sink(info, onRow);
        readCsvRows(path, options, info, sink);
    }
    // A file whose rows are all blank leaves no header and fails as empty once it has been read.
    if (info.header.isEmpty()) {
        fail(FileMessages::kEmpty);
    }
}

TableData readTableHeader(const QString& path, const ReadOptions& options) {
    TableData t;
    try {
        // The throw unwinds through the reader at the first data row and leaves the header, format
        // and separator filled in. A file holding only a header returns normally, and any Error
        // still propagates.
        forEachTableRow(path, options, t, [](const TableRow&) { throw HeaderRead(); });
    } catch (const HeaderRead&) {
    }
    return t;
}

TableData readTableFile(const QString& path, const ReadOptions& options) {
    TableData t;
    // Every row is kept in memory.
    forEachTableRow(path, options, t, [&t](const TableRow& row) { t.rows.append(row); });
    return t;
}

TableSource::TableSource(const QString& path, const ReadOptions& options)
    : m_path(path), m_options(options) {}

// The source keeps a pointer to rows it does not own, so those rows must outlive it.
TableSource::TableSource(const TableData& rows) : m_rows(&rows) {}

void TableSource::forEachRow(TableData& info, const std::function<void(const TableRow&)>& onRow,
                             const std::function<bool(qint64, qint64)>& progress) const {
    if (m_rows) {
        // The file data is copied, but its row list is emptied; the rows are replayed one by one.
        // Progress is asked at rows 0, 1000, 2000 and so on.
        info = *m_rows;
        info.rows.clear();
        const qsizetype total = m_rows->rows.size();
        for (qsizetype i = 0; i < total; ++i) {
            if (progress && i % 1000 == 0 && !progress(i, total)) {
                throw Error(u"Aktarma iptal edildi."_s, Error::Category::Cancelled);
            }
            onRow(m_rows->rows[i]);
        }
        return;
    }
    ReadOptions o = m_options;
    // A progress callback passed here replaces the one in the stored options; without one, the
    // stored callback stays.
    if (progress) {
        o.progress = progress;
    }
    forEachTableRow(m_path, o, info, onRow);
}

QString TableSource::fileName() const {
    return m_rows ? m_rows->fileName : QFileInfo(m_path).fileName();
}

QString TableSource::stamp() const {
    if (m_rows) {
        return {};
    }
    const QFileInfo f(m_path);
    // The stamp joins the file size and the modification time in milliseconds, so size 2048 and
    // time 123456 give "2048 123456". Rows in memory give an empty stamp.
    return u"%1 %2"_s.arg(f.size()).arg(f.lastModified().toMSecsSinceEpoch());
}

} // namespace kalvo::import
