#pragma once
// An imported file read into rows of texts: a CSV file (the separator ";", "," or tab found
// from its first line; quoted cells may hold separators, quotes and line breaks) or an XLSX
// workbook (one sheet; shared and inline strings, and the values Excel stored for formulas,
// which are never worked out again). The first non-empty row is the header.
//
// Whatever the file holds, it is data: it is bounded before it is read (over kMaxFileBytes is
// refused; an XLSX whose parts unpack beyond kMaxUnpackedBytes or kMaxUnpackRatio times the
// file's size is refused as a zip bomb) and every failure is an Error (File) with a Turkish
// message. Rows are kept as read, also those a later check refuses, with their row number in
// the file, so that every row can be reported.
#include "import/TextValues.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

namespace kalvo::import {

inline constexpr qint64 kMaxFileBytes = 200LL * 1024 * 1024;
inline constexpr qint64 kMaxUnpackedBytes = 1024LL * 1024 * 1024;
inline constexpr qint64 kMaxUnpackRatio = 100;
// A cell longer than this is kept cut to it and refused by the checks (no column is wider).
inline constexpr int kMaxCellChars = 10000;

struct TableRow {
    int number = 0; // the row's number in the file (CSV: its first line), 1 for the header
    QStringList cells;
    bool cut = false; // a cell was longer than kMaxCellChars
};

struct TableData {
    QStringList header;
    QVector<TableRow> rows;
    QString format;    // "CSV" or "XLSX"
    Encoding encoding; // CSV: the encoding read; XLSX: UTF-8
    QChar separator;   // CSV only
    QString sheet;     // XLSX only: the sheet read
    QString fileName;  // the file's name without its folder, as the change history records it
};

struct ReadOptions {
    Encoding encoding = Encoding::Auto; // CSV only
    QString sheet;                      // XLSX only; empty: the first sheet
    // Called now and then with the bytes read of all; false stops the reading (Error Cancelled).
    std::function<bool(qint64 done, qint64 total)> progress;
};

enum class FileFormat { Csv, Xlsx };

// Reads the whole file. Throws Error (File; Cancelled when progress said stop).
TableData readTableFile(const QString& path, const ReadOptions& options = {});
// The sheets of an XLSX file in workbook order (empty for a CSV file). Throws Error.
QStringList sheetNames(const QString& path);
// What the file is, by its first bytes; throws Error for one that is neither (or empty, or too big).
FileFormat fileFormatOf(const QString& path);

// Parsing the text of a CSV file (exposed for tests). Separator QChar() means: find it.
TableData parseCsv(const QString& text, QChar separator = QChar());

// Reading an XLSX file's sheet (XlsxReader.cpp).
TableData readXlsx(const QString& path, const ReadOptions& options);
QStringList xlsxSheetNames(const QString& path);

// The texts of the messages, for tests.
struct FileMessages {
    static const QString kTooBig;     // "Dosya çok büyük (en fazla 200 MB)."
    static const QString kEmpty;      // the file has no bytes, or no header row
    static const QString kNotTable;   // neither CSV nor XLSX
    static const QString kOldExcel;   // an .xls file
    static const QString kBadXlsx;    // a zip that is not a workbook, or a damaged one
    static const QString kZipBomb;    // unpacks beyond the bounds
    static const QString kNoSheet;    // "%1": the sheet asked for
    static const QString kUnreadable; // "%1": the system's reason
};

} // namespace kalvo::import
