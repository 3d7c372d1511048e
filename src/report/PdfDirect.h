#pragma once
// A PDF written straight from a document's primitives: text as runs of glyphs of embedded
// TrueType subsets, lines, rectangles and images, each page compressed once. Qt's PDF writer
// places every glyph on its own and takes several times as long on a statement of thousands
// of pages.
#include "report/Document.h"
#include "report/Engine.h"

#include <memory>

class QIODevice;

namespace kalvo::report {

// Writes `doc` to `out`. Returns false when the document holds what this writer does not draw
// itself (a character its font lacks, a font without TrueType outlines, a translucent colour):
// Qt's writer, with its font fallback, takes it then, and what was written is to be dropped.
// Throws kalvo::Error (File) when a write fails.
bool writeDirectPdf(const Document& doc, QIODevice& out);
// The same for pages handed over one at a time (Engine::stream): a page is copied, written and
// compressed on a thread of its own while the next is laid out, and dropped once written.
// page() (for the page before, a page late) returns false, and finish() then too, where
// writeDirectPdf would.
class DirectPdfSink final : public PageSink {
public:
    explicit DirectPdfSink(QIODevice& out);
    ~DirectPdfSink() override;
    void begin(const Document& doc, int pageCount) override;
    bool page(const Document& doc, int index, const PageContent& page) override;
    bool finish();            // the file's end, after the last page
    bool writeFailed() const; // a write to `out` failed (the other falses: Qt's writer is needed)

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The same into a file, which is replaced only when complete; with false, no file is left and
// an existing one stays.
bool writeDirectPdf(const Document& doc, const QString& fileName);

} // namespace kalvo::report
