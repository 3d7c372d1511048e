#pragma once
// Writing a prepared Document to files. Each function throws kalvo::Error (File) with a
// Turkish message when the file cannot be written.
#include "report/Document.h"

#include <QStringList>
#include <functional>

namespace kalvo::report {

class PageSink;
class RecordSink;
struct TableColumns;
// Lays a report out into the sink given, page by page (Engine::stream, Report::stream); false
// when the sink stopped it.
using PageStream = std::function<bool(PageSink& sink)>;
// Reads a report as one table into the sink given (Engine::table, Report::table).
using RecordStream = std::function<void(RecordSink& sink)>;

// Chooses the format by the file's extension: pdf, xlsx, csv, txt, png, jpg/jpeg, odt, rtf
// (.rtf is written unscaled).
void exportDocument(const Document& doc, const QString& fileName);
QStringList exportExtensions();
// The file name proposed for exporting `doc`: its name (or else its title) and the day it was
// prepared, "Hesap Ekstresi 2026-12-12.pdf", with characters no file name may hold replaced.
QString proposedExportName(const Document& doc, const QString& extension);
bool isExportExtension(const QString& fileName);

void exportPdf(const Document& doc, const QString& fileName);
// One image a page; with more than one page the files are name-1.png, name-2.png, ...
// A page of more than MaxPageImagePixels at `dpi` is refused before anything is written.
inline constexpr qint64 MaxPageImagePixels = 100'000'000;
QStringList exportImages(const Document& doc, const QString& fileName, int dpi = 150);
// The same written as the pages are laid out, none of them kept: for reports of any length.
// Layout errors come through as they are; the target is then left as it was.
void exportPdf(const PageStream& pages, const QString& fileName);
QStringList exportImages(const PageStream& pages, const QString& fileName, int dpi = 150);
void exportXlsx(const Document& doc, const QString& fileName);
void exportCsv(const Document& doc, const QString& fileName);
// The same straight from a report's band records, a row at a time without pages: memory stays
// flat however long the report. `columns` are what the template's bands give
// (TableColumns::of); when the records place others (a band that never printed) the file is
// written again with theirs.
void exportXlsx(const RecordStream& records, const TableColumns& columns, const QString& fileName);
void exportCsv(const RecordStream& records, const TableColumns& columns, const QString& fileName);
void exportText(const Document& doc, const QString& fileName);
void exportOdt(const Document& doc, const QString& fileName);
// The table as an RTF document. horizontalScale stretches the column positions and widths
// (RtfWideScale for word processors that set the text wider than our layout); the paper and
// its margins keep the template's size.
inline constexpr double RtfWideScale = 1.3;
void exportRtf(const Document& doc, const QString& fileName, double horizontalScale = 1.0);

} // namespace kalvo::report
