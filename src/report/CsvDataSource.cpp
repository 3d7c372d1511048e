/*
 * Loads a CSV file whole into MemoryDataSource rows. It reads the file as UTF-8 and drops a
 * leading byte-order mark. It picks the separator from the first line and splits records with
 * parse. The first record gives the field names, trimmed, and every later cell goes through
 * typedValue. A file that is missing, unreadable or holds no records throws an Error of the File
 * category.
 */
#include "report/CsvDataSource.h"

#include "base/Error.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace kalvo::report {

CsvDataSource::CsvDataSource(const QString& fileName) {
    QFile file(fileName);
    if (!file.exists()) {
        throw Error(u"Veri dosyası bulunamadı: %1"_s.arg(fileName), Error::Category::File);
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error(u"Veri dosyası okunamadı: %1 (%2)"_s.arg(fileName, file.errorString()),
                    Error::Category::File);
    }
    QString text = QString::fromUtf8(file.readAll());
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    const QString firstLine = text.section(u'\n', 0, 0);
    // Semicolon wins when the first line has one and at least as many as commas: "a;b,c;d" has 2
    // against 1, so ';'. "a,b" gives ','.
    const QChar separator =
        firstLine.count(u';') >= firstLine.count(u',') && firstLine.contains(u';') ? u';' : u',';
    std::vector<QStringList> lines = parse(text, separator);
    if (lines.empty()) {
        throw Error(u"Veri dosyası boş: %1"_s.arg(fileName), Error::Category::File);
    }
    QStringList fields = lines.front();
    for (QString& f : fields) {
        f = f.trimmed();
    }
    setFields(fields);
    std::vector<QVariantList> rows;
    rows.reserve(lines.size() - 1);
    // Rows are kept as split, so a row can hold fewer or more cells than there are fields.
    for (size_t i = 1; i < lines.size(); ++i) {
        QVariantList row;
        for (const QString& cell : lines[i]) {
            row.append(typedValue(cell));
        }
        rows.push_back(std::move(row));
    }
    setRows(std::move(rows));
}

// Splits the text into records with a quote-aware state machine. A doubled quote inside quotes
// gives one literal quote, and separators and line breaks inside quotes stay in the cell. CR, LF
// and CRLF each end a record, and a blank line is skipped. A quote inside an unquoted cell starts
// quoting in the same cell: ab"c,d"e gives the single cell abc,de.
std::vector<QStringList> CsvDataSource::parse(const QString& text, QChar separator) {
    std::vector<QStringList> lines;
    QStringList row;
    QString cell;
    bool quoted = false, rowHasData = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                cell += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == u'"') {
            quoted = true;
            rowHasData = true;
        } else if (c == separator) {
            row.append(cell);
            cell.clear();
            rowHasData = true;
        } else if (c == u'\n' || c == u'\r') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                ++i;
            }
            if (rowHasData || !cell.isEmpty()) {
                row.append(cell);
                lines.push_back(row);
            }
            row.clear();
            cell.clear();
            rowHasData = false;
        } else {
            cell += c;
        }
    }
    // Keeps a last record that has no line break after it.
    if (rowHasData || !cell.isEmpty()) {
        row.append(cell);
        lines.push_back(row);
    }
    return lines;
}

// An empty cell gives null. Integers of up to 15 digits become qlonglong, except that a leading
// zero keeps the cell as text, so "007" stays "007". Decimals with a dot become double ("0.5"
// included), while "1,5" stays text. A date such as "2018-02-30" matches the pattern but is
// invalid, so it stays text.
QVariant CsvDataSource::typedValue(const QString& cell) {
    if (cell.isEmpty()) {
        return {};
    }
    static const QRegularExpression integer(u"^-?[0-9]{1,15}$"_s);
    static const QRegularExpression decimal(u"^-?[0-9]{1,15}\\.[0-9]+$"_s);
    static const QRegularExpression isoDate(u"^[0-9]{4}-[0-9]{2}-[0-9]{2}$"_s);
    static const QRegularExpression isoDateTime(
        u"^[0-9]{4}-[0-9]{2}-[0-9]{2}[ T][0-9]{2}:[0-9]{2}(:[0-9]{2})?$"_s);
    if (integer.match(cell).hasMatch() && !(cell.size() > 1 && cell.startsWith(u'0'))) {
        return cell.toLongLong();
    }
    if (decimal.match(cell).hasMatch()) {
        return cell.toDouble();
    }
    if (isoDate.match(cell).hasMatch()) {
        const QDate d = QDate::fromString(cell, Qt::ISODate);
        if (d.isValid()) {
            return d;
        }
    }
    if (isoDateTime.match(cell).hasMatch()) {
        QString s = cell;
        // The space form "2018-03-07 10:30" is turned into the T form, because the ISO parser
        // needs T; seconds are optional.
        s[10] = u'T';
        const QDateTime dt = QDateTime::fromString(s, Qt::ISODate);
        if (dt.isValid()) {
            return dt;
        }
    }
    return cell;
}

} // namespace kalvo::report
