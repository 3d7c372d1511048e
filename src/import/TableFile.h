#pragma once
// An imported file read into rows of texts: a CSV file (the separator ";", "," or tab found
// from its first line; quoted cells may hold separators, quotes and line breaks) or an XLSX
// workbook (one sheet; shared and inline strings, and the values Excel stored for formulas,
// which are never worked out again). The first non-empty row is the header.
//
// Whatever the file holds, it is data: it is bounded before it is read (over kMaxFileBytes is
// refused; an XLSX whose parts unpack beyond kMaxUnpackedBytes or kMaxUnpackRatio times the
// file's size is refused as a zip bomb) and every failure is an Error (File) with a Turkish
// message. Rows are given as read, also those a later check refuses, with their row number in
// the file, so that every row can be reported.
//
// A file is read row by row (forEachTableRow, TableSource): no more of it is held than a chunk of
// its bytes and the row at hand, so that a file near the bound is checked and imported in little
// memory. readTableFile() keeps every row, for small lists and tests.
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

// Reads the file row by row: info gets what the file is read as and its header before onRow is
// called for the first row (info.rows stays empty). Throws Error (File; Cancelled when progress
// said stop).
void forEachTableRow(const QString& path, const ReadOptions& options, TableData& info,
                     const std::function<void(const TableRow&)>& onRow);
// Reads what the file is read as and its header only.
TableData readTableHeader(const QString& path, const ReadOptions& options = {});
// Reads the whole file, every row kept.
TableData readTableFile(const QString& path, const ReadOptions& options = {});

// Where an import's rows come from: a file, read again row by row each time it is walked (the
// preview's check, then the import), or rows read already, which the caller keeps.
class TableSource {
public:
    TableSource(const QString& path, const ReadOptions& options);
    TableSource(const TableData& rows); // NOLINT(google-explicit-constructor): rows in hand are a source

    // Walks the rows in order (see forEachTableRow); progress, when given, stands in for the
    // read options' (rows in hand report rows done of all).
    void forEachRow(TableData& info, const std::function<void(const TableRow&)>& onRow,
                    const std::function<bool(qint64, qint64)>& progress = {}) const;
    // The file's name without its folder.
    QString fileName() const;
    // The file's size and modification time (empty for rows in hand): an import checks that the
    // file it writes from is the one its preview read.
    QString stamp() const;

private:
    QString m_path;
    ReadOptions m_options;
    const TableData* m_rows = nullptr;
};
// The sheets of an XLSX file in workbook order (empty for a CSV file). Throws Error.
QStringList sheetNames(const QString& path);
// What the file is, by its first bytes; throws Error for one that is neither (or empty, or too big).
FileFormat fileFormatOf(const QString& path);

// Parsing the text of a CSV file (exposed for tests). Separator QChar() means: find it.
TableData parseCsv(const QString& text, QChar separator = QChar());

// Gathers the rows read: the first non-empty one becomes the header, empty ones are skipped,
// cells past kMaxCellChars are cut (the row marked). Used by both readers.
class RowSink {
public:
    RowSink(TableData& info, const std::function<void(const TableRow&)>& onRow)
        : m_info(info), m_onRow(onRow) {}
    void add(TableRow&& row);

private:
    TableData& m_info;
    const std::function<void(const TableRow&)>& m_onRow;
};

// Reading an XLSX file's sheet row by row (XlsxReader.cpp).
void readXlsxRows(const QString& path, const ReadOptions& options, TableData& info,
                  const std::function<void(const TableRow&)>& onRow);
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
