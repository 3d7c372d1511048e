#pragma once
// Reading and writing templates. The file is JSON with a format tag and a version so that a
// file that is not ours (an old binary layout, a text file with the wrong name) is refused
// with a clear message instead of being half understood.
#include "report/Template.h"

namespace kalvo::report {

class TemplateFile {
public:
    static constexpr int Version = 1;

    // Templates are mailed around and copied between shops, so a file is read as untrusted:
    // beyond these it is refused whole, naming what is wrong. Each is far above any real
    // template and low enough that laying it out and drawing it stays quick and small.
    static constexpr qint64 MaxFileSize = 32 * 1024 * 1024;
    static constexpr int MaxBands = 1000;
    static constexpr int MaxObjects = 2000; // in the whole template
    static constexpr int MaxTextLength = 10000;
    static constexpr int MaxNameLength = 200; // band, object and dataset names
    static constexpr int MaxFormatLength = 100;
    static constexpr int MaxFormatDigits = 30;
    static constexpr int MaxPageSize = 20000; // 2 m, either side
    static constexpr qint64 MaxImageBytes = 8 * 1024 * 1024;
    static constexpr qint64 MaxImagePixels = 25'000'000;      // one image
    static constexpr qint64 MaxTotalImagePixels = 50'000'000; // all images together

    // Throws kalvo::Error (Category::File) naming the file when it is missing, unreadable,
    // not a Kalvo report template, or beyond the limits above ("'X.frf' şablonu okunamadı: …").
    static Template load(const QString& fileName);
    static Template fromJson(const QByteArray& json, const QString& fileNameForMessages);
    static QByteArray toJson(const Template& tpl);
    // Writes through a temporary file; an existing file is first copied to `fileName.bak`.
    // A template beyond the limits is not written, so that no file is made that cannot be read.
    static void save(const Template& tpl, const QString& fileName);
    // What makes `tpl` go beyond the limits, in Turkish; empty when nothing does.
    static QString limitFault(const Template& tpl);
};

} // namespace kalvo::report
