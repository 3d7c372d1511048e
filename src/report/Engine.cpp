#include "report/Engine.h"

#include "report/CompiledTemplate.h"
#include "report/DataSource.h"
#include "report/EvalContexts.h"
#include "report/Formatter.h"
#include "report/MemoryDataSource.h"
#include "report/TextMeasurer.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <queue>

using namespace Qt::StringLiterals;

namespace kalvo::report {

namespace {

constexpr int PadX = 5; // inner margin of text objects, 0.5 mm
constexpr int PadY = 2;
// A number too wide for its box is set smaller down to this size (points), and shown as
// "###" when even that does not fit: a cut amount would read as another amount.
constexpr double MinShrunkFontSize = 6;

struct Item {
    const CompiledObject* co = nullptr;
    int font = 0; // the object's font, or a smaller one that fits a number into its box
    int y = 0, h = 0;
    int fitted = 0;    // the height its text needs, before the band's growth moves and stretches it
    QStringList lines; // when the text is not its one line as it is (oneLine)
    QString text;
    QVariant value;
    std::shared_ptr<Snapshot> snapshot; // set when the text waits for values known later
    double lineHeight = 0;
    bool oneLine = false; // the text fits its box as one line: `lines` is left empty

    qsizetype lineCount() const { return oneLine ? 1 : lines.size(); }
    QString joined() const {
        if (oneLine) {
            return text;
        }
        // A text of one line shares the cell's characters rather than holding a copy.
        return lines.size() == 1 ? lines.front() : lines.join(u'\n');
    }
};

struct Instance {
    const CompiledBand* band = nullptr;
    int height = 0;
    std::vector<Item> items;
    bool repeated = false;
};

struct Deferred {
    int page;
    quint32 primitive;
    int record; // -1: records are not kept
    int cell;
    const CompiledObject* co;
    std::shared_ptr<Snapshot> snapshot;
};

// A copy of a dataset's current row, for footers printed after it has moved on.
class RowCopy {
public:
    // Taken for every row: the row is copied over the last one in place.
    void take(const DataSource& source) {
        if (m_fields.isEmpty() || m_fields.size() != source.fieldNames().size()) {
            m_fields = source.fieldNames();
            m_copy.setFields(m_fields);
            m_copy.setRows({QVariantList(m_fields.size())});
        }
        for (int i = 0; i < m_fields.size(); ++i) {
            m_copy.setValue(0, i, source.value(i));
        }
        m_copy.first();
        m_valid = true;
    }
    const DataSource* copy() const { return m_valid ? &m_copy : nullptr; }

private:
    QStringList m_fields;
    MemoryDataSource m_copy;
    bool m_valid = false;
};

} // namespace

class Engine::Impl {
public:
    Impl(const Template& tpl, const DataResolver& data)
        : tpl(tpl), data(data), ctx(data, aggregates, state) {}

    // Keep: every page and band record kept (run). Count: the first pass of stream, which only
    // counts pages and closes the totals. Stream: the second, handing each page to the sink.
    // Table: no pages, band records to the record sink (table).
    enum class Pass { Keep, Count, Stream, Table };

    // A band record of the table whose cells wait for totals.
    struct Waiting {
        int cell;
        const CompiledObject* co;
        std::shared_ptr<Snapshot> snapshot;
    };
    struct Pending {
        BandRecord record;
        std::vector<Waiting> waits;
    };

    const Template& tpl;
    const DataResolver& data;
    RowHook rowHook;
    LayoutState state;
    Aggregates aggregates;
    LiveContext ctx;
    TextMeasurer measurer;
    Document doc;
    std::unique_ptr<CompiledTemplate> ct;

    Pass pass = Pass::Keep;
    PageSink* sink = nullptr;
    LayoutWatcher* watcher = nullptr; // kept layout only
    size_t deferredWatched = 0;       // the deferred texts of pages the watcher was shown
    RecordSink* recordSink = nullptr;
    std::deque<Pending> pending;
    Aggregates totals; // the first pass's, for the texts that wait for them
    int totalPages = 0;
    int pagesStarted = 0;

    int curY = 0;
    int bodyTop = 0; // where the first band below the page's headers starts
    std::vector<const CompiledBand*> repeats;
    std::vector<Deferred> deferred;

    Document run(LayoutWatcher* watcher);
    bool stream(PageSink& out);
    void table(RecordSink& out);

private:
    // Thrown when the sink stops a streamed run.
    struct Stopped {};

    void beginDocument();
    void layout();
    std::map<DataSource*, QStringList> wantedFields(bool everyText);
    // Tells the sources which fields a pass reads (wantedFields), and that every field may be
    // read again once the pass is over.
    class Hint {
    public:
        Hint(std::map<DataSource*, QStringList> wanted) : m_wanted(std::move(wanted)) {
            for (const auto& [source, fields] : m_wanted) {
                source->setWantedFields(fields);
            }
        }
        ~Hint() {
            for (const auto& [source, fields] : m_wanted) {
                source->setWantedFields(std::nullopt);
            }
        }
        Hint(const Hint&) = delete;
        Hint& operator=(const Hint&) = delete;

    private:
        std::map<DataSource*, QStringList> m_wanted;
    };
    // Tells the sources that both passes read them, the second these fields (wantedFields),
    // and that they are read no more once both are over.
    class ReadAgain {
    public:
        explicit ReadAgain(const std::map<DataSource*, QStringList>& fields) {
            for (const auto& [source, names] : fields) {
                source->setReadAgain(names);
                m_sources.push_back(source);
            }
        }
        ~ReadAgain() {
            for (DataSource* source : m_sources) {
                source->setReadAgain(std::nullopt);
            }
        }
        ReadAgain(const ReadAgain&) = delete;
        ReadAgain& operator=(const ReadAgain&) = delete;

    private:
        std::vector<DataSource*> m_sources;
    };
    void handOver();
    void showWatcher();
    void emitRecord(Instance& inst);
    void passRecords(bool all);
    // The text `d` waits for, worked out now that `finals` and the page count are known.
    void fill(const Deferred& d, const Aggregates& finals, int pageCount, Primitive& p, TableCell* cell);
    int pageBottom() const { return tpl.page.height - tpl.page.bottom; }
    int bodyBottom() const { return pageBottom() - (ct->pageFooter ? ct->pageFooter->band->height : 0); }

    struct Fitted {
        QStringList lines;
        int font;
        bool oneLine = false; // the text is its one line as it is; `lines` is empty
    };
    Fitted fitText(const QString& text, const QVariant& value, const CompiledObject& co, double width,
                   double height, bool grow);
    void renderItem(const CompiledBand& cb, Item& item);
    Instance render(const CompiledBand& cb);
    void refresh(Instance& inst);
    void arrange(Instance& inst) const;
    void pushDown(Instance& inst) const;
    std::pair<Instance, Instance> split(const Instance& inst, int available) const;
    void emit(Instance& inst, int y);
    void place(const CompiledBand& cb, bool feed = false);
    void startPage();
    void endPage();
    void runData(CompiledBand& cb);
    void printGroupFooters(CompiledBand& cb, size_t from, const DataSource* lastRow);
    void fillDeferred();
};

// The lines of a text in its box. A number or a date is never wrapped or cut short.
Engine::Impl::Fitted Engine::Impl::fitText(const QString& text, const QVariant& value,
                                           const CompiledObject& co, double width, double height, bool grow) {
    const ReportObject& obj = *co.object;
    const bool single = Formatter::isNumber(value) || Formatter::isDate(value);
    if (!single || text.contains(u'\n')) {
        // Most cells hold one line that fits.
        if (measurer.fitsOneLine(text, co.measured, width, obj.wordWrap)) {
            return {{}, co.font, true};
        }
        return {measurer.fit(text, obj.font, width, height, obj.wordWrap, grow), co.font};
    }
    const double natural = measurer.width(text, co.measured);
    if (natural <= width) {
        return {{}, co.font, true};
    }
    // Widths grow with the size: start from the proportional size and step down by tenths.
    const int minimum = int(std::lround(std::min(obj.font.size, MinShrunkFontSize) * 10));
    FontSpec smaller = obj.font;
    for (int tenths = int(std::floor(obj.font.size * width / natural * 10)); tenths >= minimum; --tenths) {
        smaller.size = tenths / 10.0;
        if (measurer.width(text, smaller) <= width) {
            return {{text}, doc.fontIndex(smaller)};
        }
    }
    return {{u"###"_s}, co.font};
}

// Evaluates and fits one object's text into `item`, as it stands before the band's growth
// moves it: its own height in `fitted`.
void Engine::Impl::renderItem(const CompiledBand& cb, Item& item) {
    const CompiledObject& co = *item.co;
    const ReportObject& obj = *co.object;
    item.font = co.font;
    item.fitted = obj.h;
    if (!co.text) {
        return;
    }
    if (pass == Pass::Count && !obj.canGrow && !cb.band->allowSplit) {
        // The first pass needs the bands' heights only: a text that cannot grow (nor be cut
        // at a page's end) keeps its box's, whatever it says.
        return;
    }
    std::shared_ptr<Snapshot> snapshot;
    const bool capture = co.mayDefer && pass != Pass::Count;
    if (capture) {
        snapshot = std::make_shared<Snapshot>();
        ctx.beginCapture(snapshot.get());
    }
    QVariant single;
    item.text = co.text->evaluate(ctx, obj.format, co.text->isSingleHole() ? &single : nullptr);
    item.snapshot.reset();
    if (capture && ctx.endCapture()) {
        item.snapshot = std::move(snapshot);
    }
    item.value = Formatter::isNumber(single) || Formatter::isDate(single) ? single : QVariant();
    if (pass == Pass::Table && !obj.canGrow) {
        return; // the table reads the text, not its lines
    }
    item.lineHeight = co.lineHeight;
    Fitted fitted = fitText(item.text, item.value, co, obj.w - 2 * PadX, obj.h - 2 * PadY, obj.canGrow);
    item.lines = std::move(fitted.lines);
    item.oneLine = fitted.oneLine;
    item.font = fitted.font;
    if (obj.canGrow) {
        const int needed = int(std::ceil(item.lineCount() * item.lineHeight)) + 2 * PadY;
        item.fitted = std::max(item.fitted, needed);
    }
}

Instance Engine::Impl::render(const CompiledBand& cb) {
    Instance inst;
    inst.band = &cb;
    inst.items.resize(cb.objects.size());
    for (size_t i = 0; i < cb.objects.size(); ++i) {
        inst.items[i].co = &cb.objects[i];
        renderItem(cb, inst.items[i]);
    }
    arrange(inst);
    return inst;
}

// The band rendered again after the page or the totals moved on: only the texts that show
// them change.
void Engine::Impl::refresh(Instance& inst) {
    for (Item& item : inst.items) {
        if (item.co->positional) {
            renderItem(*inst.band, item);
        }
    }
    arrange(inst);
}

// The items placed in the band from their own heights: moved down below texts that grew, and
// stretched with the band.
void Engine::Impl::arrange(Instance& inst) const {
    const CompiledBand& cb = *inst.band;
    inst.height = cb.band->height;
    for (Item& item : inst.items) {
        item.y = item.co->object->y;
        item.h = item.fitted;
    }
    pushDown(inst);
    if (inst.height > cb.band->height) {
        // Stretching objects keep their distance to the band's bottom edge.
        for (Item& item : inst.items) {
            const ReportObject& obj = *item.co->object;
            if (obj.stretch) {
                item.h = std::max(item.h, inst.height - (cb.band->height - obj.y - obj.h) - item.y);
            }
        }
    }
}

// Objects below a text that grew move down by as much as it grew, and so does the band's bottom.
// Taken top to bottom, each object has seen every object that ends above it: those wait in a
// heap by their bottom edge, so a band of many objects costs n log n, not n squared.
void Engine::Impl::pushDown(Instance& inst) const {
    bool anyGrowth = false;
    for (const Item& item : inst.items) {
        anyGrowth = anyGrowth || item.h > item.co->object->h;
    }
    if (!anyGrowth) {
        return;
    }
    // The band's objects top to bottom, as beginDocument sorted them.
    const std::vector<size_t>& order = inst.band->byTop;
    using Ended = std::pair<int, int>; // bottom edge as designed, how far what is below moves
    std::priority_queue<Ended, std::vector<Ended>, std::greater<>> above;
    int push = 0; // the largest move owed to an object starting below everything popped so far
    int extension = 0;
    for (const size_t i : order) {
        Item& item = inst.items[i];
        const ReportObject& obj = *item.co->object;
        while (!above.empty() && above.top().first <= obj.y) {
            push = std::max(push, above.top().second);
            above.pop();
        }
        item.y = obj.y + push;
        const int growth = item.h - obj.h;
        if (growth > 0) {
            above.emplace(obj.y + obj.h, push + growth);
        }
        extension = std::max(extension, push + item.h - obj.h);
    }
    inst.height = inst.band->band->height + extension;
}

// Cuts a band that does not fit at `available`: texts crossing the cut keep the lines that
// fit, the rest of their lines and everything below go to the second part.
std::pair<Instance, Instance> Engine::Impl::split(const Instance& inst, int available) const {
    Instance top{inst.band, available, {}, inst.repeated};
    Instance rest{inst.band, 0, {}, inst.repeated};
    for (Item item : inst.items) {
        if (item.y + item.h <= available) {
            top.items.push_back(std::move(item));
            continue;
        }
        if (item.y >= available) {
            item.y -= available;
            rest.height = std::max(rest.height, item.y + item.h);
            rest.items.push_back(std::move(item));
            continue;
        }
        const int fitting = item.lineHeight > 0 ? int((available - item.y - PadY) / item.lineHeight) : 0;
        if (item.co->text && fitting >= 1 && fitting < item.lineCount()) {
            Item head = item;
            head.lines = item.lines.mid(0, fitting);
            head.h = available - item.y;
            item.lines = item.lines.mid(fitting);
            item.y = 0;
            item.h = int(std::ceil(item.lines.size() * item.lineHeight)) + 2 * PadY;
            top.items.push_back(std::move(head));
        } else {
            item.y = std::max(0, item.y - available);
        }
        rest.height = std::max(rest.height, item.y + item.h);
        rest.items.push_back(std::move(item));
    }
    return {std::move(top), std::move(rest)};
}

void Engine::Impl::emit(Instance& inst, int y) {
    if (pass == Pass::Count) {
        return; // the first pass keeps nothing of a page
    }
    PageContent& page = doc.pages.back();
    const int pageIndex = pagesStarted - 1;
    const int left = tpl.page.left;
    const bool keep = pass == Pass::Keep;
    BandRecord record;
    if (keep) {
        record.cells.reserve(inst.items.size()); // a hundred thousand rows: no spare room in each
    }
    record.type = inst.band->band->type;
    record.page = pageIndex;
    record.repeated = inst.repeated;
    for (Item& item : inst.items) {
        const ReportObject& obj = *item.co->object;
        const QRect box(left + obj.x, y + item.y, obj.w, item.h);
        const bool hasFill = obj.fill.isValid() && obj.fill.alpha() > 0;
        switch (obj.type) {
        case ObjectType::Text: {
            if (hasFill || obj.frameSides) {
                Primitive r;
                r.kind = PrimitiveKind::Rect;
                r.rect = box;
                r.sides = quint8(obj.frameSides);
                r.lineHeight = quint16(obj.lineWidth);
                r.color = obj.frameColor.rgba();
                r.fill = hasFill ? obj.fill.rgba() : 0;
                page.items.push_back(r);
            }
            Primitive t;
            t.kind = PrimitiveKind::Text;
            t.rect = box.adjusted(PadX, PadY, -PadX, -PadY);
            t.align = quint8(int(obj.align) | int(obj.valign) << 2);
            t.style = quint16(item.font);
            t.lineHeight = quint16(std::lround(item.lineHeight));
            t.color = obj.color.rgba();
            t.text = item.joined();
            const quint32 primitive = quint32(page.items.size());
            page.items.push_back(std::move(t));
            if (!keep) {
                if (item.snapshot) {
                    deferred.push_back({pageIndex, primitive, -1, -1, item.co, std::move(item.snapshot)});
                }
                break;
            }
            TableCell cell;
            cell.x = obj.x;
            cell.y = item.y;
            cell.w = obj.w;
            cell.text = item.text;
            cell.value = item.value;
            cell.format = obj.format;
            cell.align = obj.align;
            cell.bold = obj.font.bold;
            cell.primitive = primitive;
            record.cells.push_back(std::move(cell));
            if (item.snapshot) {
                deferred.push_back({pageIndex, primitive, int(doc.records.size()),
                                    int(record.cells.size()) - 1, item.co, std::move(item.snapshot)});
            }
            break;
        }
        case ObjectType::Line: {
            Primitive l;
            l.kind = PrimitiveKind::Line;
            l.rect = QRect(left + obj.x, y + item.y, obj.w, item.h);
            l.lineHeight = quint16(obj.lineWidth);
            l.color = obj.frameColor.rgba();
            page.items.push_back(l);
            break;
        }
        case ObjectType::Rect: {
            Primitive r;
            r.kind = PrimitiveKind::Rect;
            r.rect = box;
            r.sides = quint8(frame::All);
            r.lineHeight = quint16(obj.lineWidth);
            r.color = obj.frameColor.rgba();
            r.fill = hasFill ? obj.fill.rgba() : 0;
            page.items.push_back(r);
            break;
        }
        case ObjectType::Image:
            if (item.co->image >= 0) {
                Primitive i;
                i.kind = PrimitiveKind::Image;
                i.rect = box;
                i.style = quint16(item.co->image);
                page.items.push_back(i);
            }
            break;
        }
    }
    if (!record.cells.empty()) {
        doc.records.push_back(std::move(record));
    }
}

// Places a band below the last one, starting a new page (or splitting the band) when it
// does not fit above the page footer.
void Engine::Impl::place(const CompiledBand& cb, bool feed) {
    if (pass == Pass::Table) {
        // One long page: a band whose texts change with its own rows sees the row fed first,
        // as it does where it fits on a page.
        if (feed && cb.positionDependent) {
            aggregates.feed(cb.band->name, ctx);
            feed = false;
        }
        Instance inst = render(cb);
        if (feed) {
            aggregates.feed(cb.band->name, ctx);
        }
        emitRecord(inst);
        return;
    }
    Instance inst = render(cb);
    if (feed && cb.positionDependent && curY + inst.height <= bodyBottom()) {
        aggregates.feed(cb.band->name, ctx);
        feed = false;
        refresh(inst);
    }
    if (cb.band->allowSplit) {
        while (curY + inst.height > bodyBottom()) {
            auto [top, rest] = split(inst, bodyBottom() - curY);
            if (top.items.empty()) {
                if (curY <= bodyTop) {
                    break; // nothing fits even on an empty page: let it run over
                }
            } else {
                if (feed) {
                    aggregates.feed(cb.band->name, ctx);
                }
                feed = false;
                emit(top, curY);
                inst = std::move(rest);
            }
            endPage();
            startPage();
        }
    } else if (curY + inst.height > bodyBottom() && curY > bodyTop) {
        endPage();
        startPage();
        if (cb.positionDependent && !feed) {
            refresh(inst);
        }
    }
    if (feed) {
        aggregates.feed(cb.band->name, ctx);
        if (cb.positionDependent) {
            refresh(inst);
        }
    }
    emit(inst, curY);
    curY += inst.height;
}

void Engine::Impl::startPage() {
    const int limit = pass == Pass::Keep ? MaxPages : MaxStreamedPages;
    if (pagesStarted >= limit) {
        throw Error(u"Rapor hazırlanamadı: %1 sayfadan uzun."_s.arg(Formatter::locale().toString(limit)));
    }
    if (pass != Pass::Keep && !doc.pages.empty()) {
        // The page before is done: out it goes, and its room serves the next.
        handOver();
        doc.pages.back().items.clear();
    } else {
        // Pages of one report hold about as many items each: the next page is given the room the
        // last one needed, so that it neither grows by copying nor keeps spare room once done.
        size_t expected = 0;
        if (!doc.pages.empty() && watcher) {
            showWatcher();
        }
        if (!doc.pages.empty()) {
            auto& done = doc.pages.back().items;
            if (done.capacity() > done.size() + done.size() / 8) {
                done.shrink_to_fit(); // the page is done; drop the room it grew into
            }
            expected = done.size();
        }
        doc.pages.emplace_back();
        doc.pages.back().items.reserve(expected);
    }
    state.page = ++pagesStarted;
    curY = tpl.page.top;
    auto fixed = [&](const CompiledBand* cb, bool repeated) {
        Instance inst = render(*cb);
        inst.repeated = repeated;
        emit(inst, curY);
        curY += inst.height;
    };
    if (ct->pageHeader) {
        fixed(ct->pageHeader, state.page > 1);
    }
    if (state.page == 1 && ct->title) {
        fixed(ct->title, false);
    }
    if (ct->columnHeader) {
        fixed(ct->columnHeader, state.page > 1);
    }
    for (const CompiledBand* cb : repeats) {
        fixed(cb, true);
    }
    bodyTop = curY;
}

void Engine::Impl::endPage() {
    if (ct->pageFooter) {
        Instance inst = render(*ct->pageFooter);
        inst.repeated = state.page > 1;
        emit(inst, bodyBottom());
    }
    aggregates.reset(u"page"_s);
}

void Engine::Impl::printGroupFooters(CompiledBand& cb, size_t from, const DataSource* lastRow) {
    if (lastRow) {
        ctx.setOverride(cb.source, lastRow);
    }
    for (size_t i = cb.groups.size(); i-- > from;) {
        CompiledBand* group = cb.groups[i];
        std::erase(repeats, group);
        if (group->groupFooter) {
            place(*group->groupFooter);
        }
    }
    ctx.clearOverride(cb.source);
}

void Engine::Impl::runData(CompiledBand& cb) {
    DataSource* source = cb.source;
    const Band& band = *cb.band;
    bool any = false;
    if (source) {
        if (band.currentRowOnly) {
            source->seekCurrent();
        } else {
            source->first();
        }
        any = !source->eof();
    }
    if (!any && !band.printIfEmpty) {
        return;
    }
    aggregates.reset(u"run:"_s + band.name);
    for (CompiledBand* header : cb.headers) {
        place(*header);
        if (header->band->repeat) {
            repeats.push_back(header);
        }
    }
    RowCopy last;
    if (any) {
        std::vector<QVariant> groupValues(cb.groups.size());
        bool firstRow = true;
        int line = 0;
        while (!source->eof()) {
            if (rowHook) {
                rowHook(band.dataset, *source);
            }
            if (!cb.groups.empty()) {
                std::vector<QVariant> values;
                for (CompiledBand* group : cb.groups) {
                    values.push_back(group->condition->eval(ctx));
                }
                size_t changed = 0;
                if (!firstRow) {
                    while (changed < values.size() && sameValue(values[changed], groupValues[changed])) {
                        ++changed;
                    }
                    printGroupFooters(cb, changed, last.copy());
                }
                for (size_t i = changed; i < cb.groups.size(); ++i) {
                    CompiledBand* group = cb.groups[i];
                    aggregates.reset(u"group:"_s + group->band->name);
                    place(*group);
                    if (group->band->repeat) {
                        repeats.push_back(group);
                    }
                }
                groupValues = std::move(values);
            }
            state.line = ++line;
            place(cb, true);
            for (CompiledBand* detail : cb.details) {
                runData(*detail);
            }
            last.take(*source);
            firstRow = false;
            if (band.currentRowOnly) {
                break;
            }
            source->next();
        }
        printGroupFooters(cb, 0, last.copy());
    }
    for (CompiledBand* header : cb.headers) {
        std::erase(repeats, header);
    }
    if (last.copy()) {
        ctx.setOverride(source, last.copy());
    }
    for (CompiledBand* footer : cb.footers) {
        place(*footer);
    }
    ctx.clearOverride(source);
}

void Engine::Impl::fill(const Deferred& d, const Aggregates& finals, int pageCount, Primitive& p,
                        TableCell* cell) {
    ReplayContext replay(*d.snapshot, finals, pageCount);
    const ReportObject& obj = *d.co->object;
    QVariant single;
    const QString text =
        d.co->text->evaluate(replay, obj.format, d.co->text->isSingleHole() ? &single : nullptr);
    const QVariant value = (Formatter::isNumber(single) || Formatter::isDate(single)) ? single : QVariant();
    Fitted fitted = fitText(text, value, *d.co, p.rect.width(), p.rect.height(), false);
    p.text = fitted.oneLine ? text : fitted.lines.join(u'\n');
    p.style = quint16(fitted.font);
    if (cell) {
        cell->text = text;
        cell->value = value;
    }
}

void Engine::Impl::fillDeferred() {
    for (const Deferred& d : deferred) {
        fill(d, aggregates, doc.pageCount(), doc.pages[d.page].items[d.primitive],
             &doc.records[d.record].cells[d.cell]);
    }
    deferred.clear();
}

// The last page laid out, complete but for its deferred texts, to the watcher of a kept layout.
void Engine::Impl::showWatcher() {
    PageContent shown = doc.pages.back();
    const int index = int(doc.pages.size()) - 1;
    for (; deferredWatched < deferred.size(); ++deferredWatched) {
        if (const Deferred& d = deferred[deferredWatched]; d.page == index) {
            shown.items[d.primitive].text = u"…"_s;
        }
    }
    if (!watcher->pageLaid(doc, index, shown)) {
        throw Error(u"Raporun hazırlanması durduruldu."_s, Error::Category::Cancelled);
    }
}

// The current page, complete, to the sink (second pass); the first pass only forgets it.
void Engine::Impl::handOver() {
    if (pass != Pass::Stream) {
        return;
    }
    PageContent& page = doc.pages.back();
    for (const Deferred& d : deferred) {
        fill(d, totals, totalPages, page.items[d.primitive], nullptr);
    }
    deferred.clear();
    if (!sink->page(doc, pagesStarted - 1, page)) {
        throw Stopped{};
    }
}

void Engine::Impl::emitRecord(Instance& inst) {
    Pending p;
    p.record.type = inst.band->band->type;
    p.record.repeated = inst.repeated;
    for (Item& item : inst.items) {
        const ReportObject& obj = *item.co->object;
        if (obj.type != ObjectType::Text) {
            continue;
        }
        if (item.snapshot) {
            p.waits.push_back({int(p.record.cells.size()), item.co, std::move(item.snapshot)});
        }
        p.record.cells.push_back({obj.x, item.y, obj.w, std::move(item.text), std::move(item.value),
                                  obj.format, obj.align, obj.font.bold, 0});
    }
    if (p.record.cells.empty()) {
        return;
    }
    pending.push_back(std::move(p));
    passRecords(false);
}

// Hands over the records from the first on whose totals are all known (all: the report is done).
void Engine::Impl::passRecords(bool all) {
    while (!pending.empty()) {
        Pending& p = pending.front();
        for (const Waiting& w : p.waits) {
            for (auto it = w.snapshot->instances.cbegin(); !all && it != w.snapshot->instances.cend(); ++it) {
                if (!aggregates.isClosed(static_cast<const AggregateNode*>(it.key())->slot, it.value())) {
                    return;
                }
            }
        }
        for (const Waiting& w : p.waits) {
            ReplayContext replay(*w.snapshot, aggregates, 1);
            const ReportObject& obj = *w.co->object;
            QVariant single;
            TableCell& cell = p.record.cells[w.cell];
            cell.text =
                w.co->text->evaluate(replay, obj.format, w.co->text->isSingleHole() ? &single : nullptr);
            cell.value = (Formatter::isNumber(single) || Formatter::isDate(single)) ? single : QVariant();
        }
        recordSink->record(p.record);
        pending.pop_front();
    }
}

void Engine::Impl::beginDocument() {
    doc = Document();
    doc.title = state.title;
    doc.name = tpl.title;
    doc.preparedAt = state.now;
    doc.pageWidth = tpl.page.width;
    doc.pageHeight = tpl.page.height;
    doc.marginLeft = tpl.page.left;
    doc.marginTop = tpl.page.top;
    doc.marginRight = tpl.page.right;
    doc.marginBottom = tpl.page.bottom;
    ct = CompiledTemplate::compile(tpl, data, aggregates, doc);
    for (const auto& cb : ct->bands) {
        for (CompiledObject& co : cb->objects) {
            co.measured = measurer.font(co.object->font);
            co.lineHeight = measurer.lineHeight(co.measured);
        }
        cb->byTop.resize(cb->objects.size());
        for (size_t i = 0; i < cb->byTop.size(); ++i) {
            cb->byTop[i] = i;
        }
        std::stable_sort(cb->byTop.begin(), cb->byTop.end(), [&](size_t a, size_t b) {
            return cb->objects[a].object->y < cb->objects[b].object->y;
        });
    }
}

void Engine::Impl::layout() {
    pagesStarted = 0;
    state.page = 0;
    state.line = 0;
    repeats.clear();
    deferred.clear();
    startPage();
    for (CompiledBand* cb : ct->topData) {
        runData(*cb);
    }
    if (ct->summary) {
        place(*ct->summary);
    }
    endPage();
}

Document Engine::Impl::run(LayoutWatcher* w) {
    pass = Pass::Keep;
    watcher = w;
    deferredWatched = 0;
    beginDocument();
    layout();
    aggregates.finish();
    state.pageCount = doc.pageCount();
    fillDeferred();
    return std::move(doc);
}

void Engine::Impl::table(RecordSink& out) {
    beginDocument();
    pass = Pass::Table;
    recordSink = &out;
    const Hint hint(wantedFields(true));
    state.page = 1;
    state.pageCount = 1;
    if (ct->title) {
        place(*ct->title);
    }
    if (ct->columnHeader) {
        place(*ct->columnHeader);
    }
    for (CompiledBand* cb : ct->topData) {
        runData(*cb);
    }
    if (ct->summary) {
        place(*ct->summary);
    }
    aggregates.finish();
    passRecords(true);
}

// The fields a pass reads: those the template names anywhere, or for the first pass only those
// that decide groups, feed totals or make a text grow (or be cut at a page's end). None are
// named when a row hook looks at the rows its own way.
std::map<DataSource*, QStringList> Engine::Impl::wantedFields(bool everyText) {
    std::map<DataSource*, QStringList> wanted;
    if (rowHook) {
        return wanted;
    }
    const auto add = [&](const std::vector<FieldNode*>& fields) {
        for (const FieldNode* f : fields) {
            if (DataSource* source = ctx.resolve(f->dataset)) {
                QStringList& names = wanted[source];
                if (!names.contains(f->field, Qt::CaseInsensitive)) {
                    names.append(f->field);
                }
            }
        }
    };
    for (const auto& cb : ct->bands) {
        if (cb->source) {
            wanted.try_emplace(cb->source);
        }
        if (cb->condition) {
            add(cb->condition->fields());
        }
        for (const CompiledObject& co : cb->objects) {
            if (co.text &&
                (everyText || co.object->canGrow || cb->band->allowSplit || co.text->hasAggregates())) {
                for (const auto& segment : co.text->segments()) {
                    if (segment.expression) {
                        add(segment.expression->fields());
                    }
                }
            }
        }
    }
    return wanted;
}

bool Engine::Impl::stream(PageSink& out) {
    beginDocument();
    pass = Pass::Count;
    std::map<DataSource*, QStringList> again = wantedFields(true);
    const ReadAgain readAgain(again);
    {
        const Hint hint(wantedFields(false));
        layout();
    }
    aggregates.finish();
    totalPages = pagesStarted;
    totals = aggregates;
    aggregates.restart();
    // The second pass finds the fonts the first one added (numbers set smaller) where they were.
    doc.pages.clear();
    pass = Pass::Stream;
    sink = &out;
    out.begin(doc, totalPages);
    const Hint hint(std::move(again));
    try {
        layout();
        handOver();
    } catch (const Stopped&) {
        return false;
    }
    return true;
}

Engine::Engine(const Template& tpl, const DataResolver& data) : d(std::make_unique<Impl>(tpl, data)) {
    d->state.now = QDateTime::currentDateTime();
}

Engine::~Engine() = default;

void Engine::setTitle(const QString& title) {
    d->state.title = title;
}
void Engine::setRowHook(RowHook hook) {
    d->rowHook = std::move(hook);
}
void Engine::setNow(const QDateTime& now) {
    d->state.now = now;
}

Document Engine::run(LayoutWatcher* watcher) {
    return d->run(watcher);
}

bool Engine::stream(PageSink& sink) {
    return d->stream(sink);
}

void Engine::table(RecordSink& sink) {
    d->table(sink);
}

} // namespace kalvo::report
