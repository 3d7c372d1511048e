#pragma once
// Lays a template out over its datasets: into a Document in one pass (run), or page by page
// into a PageSink in two passes that keep no pages (stream).
#include "report/Document.h"
#include "report/Template.h"

#include <QDateTime>
#include <functional>
#include <memory>

namespace kalvo::report {

class DataSource;

// Finds a dataset by the name a template uses: plain (frDBDataSet1) or qualified
// (HesapRap1.frDBDataSet1). Returns null when there is none.
class DataResolver {
public:
    virtual ~DataResolver() = default;
    virtual DataSource* find(const QString& name) const = 0;
};

// Called each time a data band moves its dataset to a row, before the row prints, so that
// the caller can re-open the detail datasets for that master row.
using RowHook = std::function<void(const QString& dataset, const DataSource& row)>;

// Receives the pages of a streamed report in order, each complete (its page count and totals
// filled in); a page is dropped once page() returns.
class PageSink {
public:
    virtual ~PageSink() = default;
    // Before the first page: the document's page size, title, images and the fonts the layout
    // uses (no pages, no band records), and how many pages follow.
    virtual void begin(const Document& doc, int pageCount) = 0;
    // Page `index` (0-based). `doc` is the one begin() saw; a text filled in late may have
    // added a font to it since. Returning false stops the run: Engine::stream returns false.
    virtual bool page(const Document& doc, int index, const PageContent& page) = 0;
};

// Watches a kept layout (Engine::run) as it goes, for a preview that shows the first pages
// while the rest are laid out: told of each page once it is complete but for the texts that
// need the whole report (the page count, totals printed before their rows), which read "…" in
// the copy it is handed. Returning false stops the layout.
class LayoutWatcher {
public:
    virtual ~LayoutWatcher() = default;
    // `doc` is the document so far (its page size, fonts and images as the page needs them);
    // `index` the page's, 0-based.
    virtual bool pageLaid(const Document& doc, int index, const PageContent& page) = 0;
};

// Receives the band records of a report read as one table (Engine::table), in order.
class RecordSink {
public:
    virtual ~RecordSink() = default;
    virtual void record(const BandRecord& record) = 0;
};

class Engine {
public:
    // A template that prints a page or more for every row (a text of thousands of lines, a
    // band taller than the page) must not fill the memory: preparing stops with an error here.
    static constexpr int MaxPages = 10000;
    // Streamed pages are not kept, so only time limits them: a million-row statement has
    // about 28,600 pages.
    static constexpr int MaxStreamedPages = 500000;

    Engine(const Template& tpl, const DataResolver& data);
    ~Engine();

    void setTitle(const QString& title);
    void setRowHook(RowHook hook);
    void setNow(const QDateTime& now); // Date and Time; the clock by default

    // Throws kalvo::Error for a faulty expression in the template and beyond MaxPages, and
    // Error (Cancelled) when `watcher` stops the layout.
    Document run(LayoutWatcher* watcher = nullptr);

    // The same layout without keeping pages: a first pass counts the pages and works out what
    // needs the whole report (TotalPages, totals printed before their rows), a second lays the
    // pages out again and hands each to `sink`, with the texts run() fills in at the end already
    // filled in, so that the pages equal run()'s. The datasets are read from their first row
    // twice and must give the same rows both times; they are told so first
    // (DataSource::setReadAgain), so that one may keep the rows of the first reading. Throws
    // kalvo::Error as run() does, beyond MaxStreamedPages; false when the sink stopped the run.
    bool stream(PageSink& sink);

    // The band records the table exports read (TableGrid), without pages: the bands in the
    // order they print, one record each, texts not measured unless they grow, each handed to
    // `sink` once the totals it shows are known and then dropped. Page headers and footers
    // are left out, as the table leaves them out; Page and TotalPages read 1 and page totals
    // cover the whole report. A record showing a total not yet known waits for it, and the
    // records after it with it: a group header's total until its group closes, a title's
    // until the end.
    void table(RecordSink& sink);

private:
    class Impl;
    std::unique_ptr<Impl> d;
};

} // namespace kalvo::report
