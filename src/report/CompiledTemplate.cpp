/*
 * Turns a Template into a CompiledTemplate in two passes. The first pass makes one CompiledBand
 * per band, indexes them by name, and links them in layout order: the first band of each single
 * kind is kept, data bands become details of a data parent or top-level data, and headers, footers
 * and groups attach to their data band. The second pass compiles every object's text, registers
 * its font and image in the Document, gives each aggregate a slot in Aggregates with a reset key
 * from scopeKey, and marks what may be deferred or depends on position. Bands and objects are held
 * by pointer, so the Template must outlive the result.
 */
#include "report/CompiledTemplate.h"

#include "base/Error.h"
#include "report/Document.h"
#include "report/Engine.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace kalvo::report {

namespace {

// An explicit Page, Report or Running scope decides the key by itself. Otherwise the key follows
// the band that prints the aggregate: a SUM in footer "GF1" whose parent is "GH1" resets on
// "group:GH1". In a data band, a default scope is rewritten to Running on the node itself, which
// is why compile's later test for Running sees it. Any other scope there takes the last group
// header listed on that band, or else the band's own run.
QString scopeKey(const CompiledBand& where, AggregateNode& node, const Template& tpl) {
    const Band& b = *where.band;
    AggregateScope scope = node.scope;
    if (scope == AggregateScope::Page) {
        return u"page"_s;
    }
    if (scope == AggregateScope::Report) {
        return u"report"_s;
    }
    if (scope == AggregateScope::Running) {
        return {};
    }
    switch (b.type) {
    case BandType::GroupHeader:
        return u"group:"_s + b.name;
    case BandType::GroupFooter:
        return u"group:"_s + b.parent;
    case BandType::DataHeader:
    case BandType::DataFooter:
        return u"run:"_s + b.parent;
    case BandType::Data:
        if (scope == AggregateScope::Default) {
            node.scope = AggregateScope::Running;
            return {};
        }
        for (auto it = tpl.bands.rbegin(); it != tpl.bands.rend(); ++it) {
            if (it->type == BandType::GroupHeader && it->parent == b.name) {
                return u"group:"_s + it->name;
            }
        }
        return u"run:"_s + b.name;
    case BandType::PageHeader:
    case BandType::PageFooter:
        // In a page band, a default scope resets every page and any other scope resets with the
        // report.
        return scope == AggregateScope::Default ? u"page"_s : u"report"_s;
    default:
        return u"report"_s;
    }
}

Error objectError(const Band& band, const ReportObject& obj, const Error& e) {
    return Error(u"'%1' bandındaki '%2' nesnesi: %3"_s.arg(band.name, obj.name, e.message()));
}

} // namespace

std::unique_ptr<CompiledTemplate> CompiledTemplate::compile(const Template& tpl, const DataResolver& data,
                                                            Aggregates& aggregates, Document& doc) {
    auto ct = std::make_unique<CompiledTemplate>();
    // If two bands share a name, the later one replaces the earlier here, so name lookups reach
    // the last band with that name.
    QHash<QString, CompiledBand*> byName;
    for (const Band& band : tpl.bands) {
        auto cb = std::make_unique<CompiledBand>();
        cb->band = &band;
        byName.insert(band.name, cb.get());
        ct->bands.push_back(std::move(cb));
    }
    // Yields the compiled band only when the named band exists and is a data band; otherwise it
    // yields null.
    auto isData = [&](const QString& name) {
        CompiledBand* p = byName.value(name);
        return p && p->band->type == BandType::Data ? p : nullptr;
    };

    for (int index : tpl.layoutOrder()) {
        CompiledBand* cb = ct->bands[index].get();
        const Band& b = *cb->band;
        switch (b.type) {
        case BandType::Title:
            // Only the first band of each of these kinds in layout order is used; later ones stay
            // compiled but are not placed.
            ct->title = ct->title ? ct->title : cb;
            break;
        case BandType::PageHeader:
            ct->pageHeader = ct->pageHeader ? ct->pageHeader : cb;
            break;
        case BandType::ColumnHeader:
            ct->columnHeader = ct->columnHeader ? ct->columnHeader : cb;
            break;
        case BandType::Summary:
            ct->summary = ct->summary ? ct->summary : cb;
            break;
        case BandType::PageFooter:
            ct->pageFooter = ct->pageFooter ? ct->pageFooter : cb;
            break;
        case BandType::Data:
            cb->source = b.dataset.isEmpty() ? nullptr : data.find(b.dataset);
            // A band with no parent, or whose parent is not a data band, becomes master data.
            if (CompiledBand* master = isData(b.parent)) {
                master->details.push_back(cb);
            } else {
                ct->topData.push_back(cb);
            }
            break;
        case BandType::DataHeader:
            // Headers, footers and group headers whose parent is not a data band are left
            // unattached.
            if (CompiledBand* p = isData(b.parent)) {
                p->headers.push_back(cb);
            }
            break;
        case BandType::DataFooter:
            if (CompiledBand* p = isData(b.parent)) {
                p->footers.push_back(cb);
            }
            break;
        case BandType::GroupHeader:
            if (CompiledBand* p = isData(b.parent)) {
                try {
                    // An empty condition compiles to the constant '' so the group always has an
                    // expression to evaluate.
                    cb->condition = Expression::parse(b.condition.isEmpty() ? u"''"_s : b.condition);
                } catch (const Error& e) {
                    throw Error(u"'%1' grubunun koşulu: %2"_s.arg(b.name, e.message()));
                }
                p->groups.push_back(cb);
            }
            break;
        case BandType::GroupFooter:
            // A footer attaches only when its parent is a group header; a second footer for the
            // same header replaces the first.
            if (CompiledBand* header = byName.value(b.parent);
                header && header->band->type == BandType::GroupHeader) {
                header->groupFooter = cb;
            }
            break;
        }
    }

    // Covers every band in template order, attached or not, so an expression fault is reported
    // even in a band that will never print.
    for (auto& cbPtr : ct->bands) {
        CompiledBand& cb = *cbPtr;
        const Band& b = *cb.band;
        for (const ReportObject& obj : b.objects) {
            CompiledObject co;
            co.object = &obj;
            if (obj.type == ObjectType::Text) {
                try {
                    co.text = TextTemplate::compile(obj.text);
                } catch (const Error& e) {
                    throw objectError(b, obj, e);
                }
                co.font = doc.fontIndex(obj.font);
                for (const auto& segment : co.text->segments()) {
                    if (!segment.expression) {
                        continue;
                    }
                    // Every aggregate must name a data band. Only those that are not running
                    // (after scopeKey may have rewritten the scope) can have a value that is
                    // unknown when the text is first laid out.
                    for (AggregateNode* node : segment.expression->aggregates()) {
                        if (!isData(node->band)) {
                            throw objectError(b, obj,
                                              Error(u"'%1' adlı bir veri bandı yok."_s.arg(node->band)));
                        }
                        node->slot = aggregates.addSlot(*node, scopeKey(cb, *node, tpl));
                        if (node->scope != AggregateScope::Running) {
                            co.mayDefer = true;
                        }
                    }
                }
                co.mayDefer = co.mayDefer || co.text->uses(Variable::TotalPages);
                co.positional = co.text->uses(Variable::Page) || co.text->hasAggregates();
                // A data band whose text holds aggregates changes with each of its own rows, and
                // any band that prints the page number changes with the page.
                cb.positionDependent = cb.positionDependent || co.text->uses(Variable::Page) ||
                                       (b.type == BandType::Data && co.text->hasAggregates());
            } else if (obj.type == ObjectType::Image && !obj.image.isEmpty()) {
                // An image that fails to decode keeps index -1. A decoded one is appended to the
                // document, and its position is stored.
                QImage image = QImage::fromData(obj.image);
                if (!image.isNull()) {
                    doc.images.push_back(std::move(image));
                    co.image = int(doc.images.size()) - 1;
                }
            }
            cb.objects.push_back(std::move(co));
        }
    }
    return ct;
}

} // namespace kalvo::report
