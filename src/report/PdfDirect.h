#pragma once
// A PDF written straight from a document's primitives: text as runs of glyphs of embedded
// TrueType subsets, lines, rectangles and images, each page compressed once. Qt's PDF writer
// places every glyph on its own and takes several times as long on a statement of thousands
// of pages.
#include "report/Document.h"

namespace kalvo::report {

// Writes `doc` to `fileName`. Returns false, leaving no file, when the document holds what
// this writer does not draw itself (a character its font lacks, a font without TrueType
// outlines, a translucent colour): Qt's writer, with its font fallback, takes it then.
// Throws kalvo::Error (File) when the file cannot be written.
bool writeDirectPdf(const Document& doc, const QString& fileName);

} // namespace kalvo::report
