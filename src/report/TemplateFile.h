#pragma once
// Reading and writing templates. The file is JSON with a format tag and a version so that a
// file that is not ours (an old binary layout, a text file with the wrong name) is refused
// with a clear message instead of being half understood.
#include "report/Template.h"

namespace kalvo::report {

class TemplateFile {
public:
    static constexpr int Version = 1;

    // Throws kalvo::Error (Category::File) naming the file when it is missing, unreadable or
    // not a Kalvo report template.
    static Template load(const QString& fileName);
    static Template fromJson(const QByteArray& json, const QString& fileNameForMessages);
    static QByteArray toJson(const Template& tpl);
    // Writes through a temporary file; an existing file is first copied to `fileName.bak`.
    static void save(const Template& tpl, const QString& fileName);
};

} // namespace kalvo::report
