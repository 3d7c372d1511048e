#include "import/TableFile.h"

#include "base/Error.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

using namespace Qt::StringLiterals;

namespace kalvo::import {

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
    if (semicolons >= tabs && semicolons >= commas && semicolons > 0) {
        return u';';
    }
    if (tabs >= commas && tabs > 0) {
        return u'\t';
    }
    return u',';
}

bool isBlank(const QStringList& cells) {
    for (const QString& c : cells) {
        if (!c.trimmed().isEmpty()) {
            return false;
        }
    }
    return true;
}

// Adds a row read from the file: the first non-empty one is the header, empty ones are skipped.
void addRow(TableData& t, TableRow&& row) {
    if (isBlank(row.cells)) {
        return;
    }
    for (QString& c : row.cells) {
        if (c.size() > kMaxCellChars) {
            c.truncate(kMaxCellChars);
            row.cut = true;
        }
    }
    if (t.header.isEmpty()) {
        t.header = row.cells;
        for (QString& h : t.header) {
            h = h.trimmed();
        }
        return;
    }
    t.rows.append(std::move(row));
}

// Moves a finished cell into its row at its own size (a growing text keeps spare room), ready for
// the next one: a big file's rows are held whole, so their slack counts.
void takeCell(TableRow& row, QString& cell) {
    cell.squeeze();
    row.cells << std::exchange(cell, QString());
}

} // namespace

TableData parseCsv(const QString& text, QChar separator) {
    TableData t;
    t.format = u"CSV"_s;
    t.encoding = Encoding::Utf8;
    t.separator = separator.isNull() ? findSeparator(text) : separator;
    const QChar sep = t.separator;
    TableRow row;
    QString cell;
    int line = 1;
    row.number = 1;
    bool quoted = false;
    bool wasQuoted = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < n && text[i + 1] == u'"') {
                    cell += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == u'\n') {
                    ++line;
                }
                cell += c;
            }
            continue;
        }
        if (c == u'"' && cell.isEmpty() && !wasQuoted) {
            quoted = true;
            wasQuoted = true;
        } else if (c == sep) {
            takeCell(row, cell);
            wasQuoted = false;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') {
                ++i;
            }
            takeCell(row, cell);
            wasQuoted = false;
            row.cells.squeeze();
            addRow(t, std::move(row));
            row = TableRow();
            row.number = ++line;
        } else {
            cell += c;
        }
    }
    if (!cell.isEmpty() || !row.cells.isEmpty() || wasQuoted) {
        row.cells << cell;
        addRow(t, std::move(row));
    }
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
    return fileFormatOf(path) == FileFormat::Xlsx ? xlsxSheetNames(path) : QStringList();
}

TableData readTableFile(const QString& path, const ReadOptions& options) {
    if (fileFormatOf(path) == FileFormat::Xlsx) {
        TableData t = readXlsx(path, options);
        if (t.header.isEmpty()) {
            fail(FileMessages::kEmpty);
        }
        t.fileName = QFileInfo(path).fileName();
        return t;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        fail(FileMessages::kUnreadable.arg(f.errorString()));
    }
    const qint64 total = f.size();
    QByteArray bytes;
    bytes.reserve(total);
    while (!f.atEnd()) {
        const QByteArray chunk = f.read(4 * 1024 * 1024);
        if (chunk.isEmpty() && f.error() != QFile::NoError) {
            fail(FileMessages::kUnreadable.arg(f.errorString()));
        }
        bytes += chunk;
        if (bytes.size() > kMaxFileBytes) {
            fail(FileMessages::kTooBig); // grew while being read
        }
        if (options.progress && !options.progress(bytes.size(), total)) {
            throw Error(u"Aktarma iptal edildi."_s, Error::Category::Cancelled);
        }
    }
    const Encoding encoding = options.encoding == Encoding::Auto ? detectEncoding(bytes) : options.encoding;
    QString text = decodeText(bytes, encoding);
    bytes = QByteArray(); // the text holds it now
    TableData t = parseCsv(text);
    t.encoding = encoding;
    if (t.header.isEmpty()) {
        fail(FileMessages::kEmpty);
    }
    t.fileName = QFileInfo(path).fileName();
    return t;
}

} // namespace kalvo::import
