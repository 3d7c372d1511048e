/*
 * Looks up bands and objects by name, proposes unused names, orders bands for layout, and maps
 * band types to JSON keys and Turkish captions. layoutOrder uses OrderBuilder to place page
 * headers, titles and column headers first. Each top-level data band follows with its headers,
 * groups, nested detail data bands and footers around it, then come summaries and page footers,
 * and finally any band not yet placed. One type table serves both bandTypeKey and bandTypeFromKey,
 * so the two stay inverse.
 */
#include "report/Template.h"

#include <QHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace kalvo::report {

Band* Template::findBand(const QString& name) {
    for (Band& band : bands) {
        if (band.name == name) {
            return &band;
        }
    }
    return nullptr;
}

// Reuses the non-const overload through const_cast; that overload only reads, and the result goes
// back out as a const pointer.
const Band* Template::findBand(const QString& name) const {
    return const_cast<Template*>(this)->findBand(name);
}

// Returns the first object with the name, searching bands in vector order. It sets *owner only
// when owner is non-null and a match is found.
ReportObject* Template::findObject(const QString& name, Band** owner) {
    for (Band& band : bands) {
        for (ReportObject& object : band.objects) {
            if (object.name == name) {
                if (owner) {
                    *owner = &band;
                }
                return &object;
            }
        }
    }
    return nullptr;
}

// Band and object names are checked together. Counting starts at 1: with "Text1" and "Text2"
// taken, prefix "Text" gives "Text3". The loop ends because the set of used names is finite.
QString Template::uniqueName(const QString& prefix) const {
    QSet<QString> used;
    for (const Band& band : bands) {
        used.insert(band.name);
        for (const ReportObject& object : band.objects) {
            used.insert(object.name);
        }
    }
    for (int n = 1;; ++n) {
        const QString name = prefix + QString::number(n);
        if (!used.contains(name)) {
            return name;
        }
    }
}

namespace {

// Builds the order with each band's children looked up by its name, so that it takes time in
// proportion to the number of bands.
struct OrderBuilder {
    const Template& tpl;
    std::vector<int> order;
    std::vector<bool> taken;
    QHash<QString, std::vector<int>> children; // by parent name, in file order

    // Bands naming a parent that no band has are still listed under that name, but takeData never
    // reaches them; the final catch-all in layoutOrder does.
    explicit OrderBuilder(const Template& t) : tpl(t), taken(t.bands.size(), false) {
        for (int i = 0; i < int(tpl.bands.size()); ++i) {
            if (!tpl.bands[i].parent.isEmpty()) {
                children[tpl.bands[i].parent].push_back(i);
            }
        }
    }

    void take(int index) {
        taken[index] = true;
        order.push_back(index);
    }

    // Scans in file order, so bands of one type keep their file order in the result.
    void takeWhere(auto predicate) {
        for (int i = 0; i < int(tpl.bands.size()); ++i) {
            if (!taken[i] && predicate(tpl.bands[i])) {
                take(i);
            }
        }
    }

    // Children of `parent` of one type, in file order.
    std::vector<int> childrenOf(const QString& parent, BandType type) const {
        std::vector<int> out;
        const auto it = children.constFind(parent);
        if (it == children.cend()) {
            return out;
        }
        for (int i : *it) {
            if (!taken[i] && tpl.bands[i].type == type) {
                out.push_back(i);
            }
        }
        return out;
    }

    // Order for one data band: its data headers, its group headers, the band, its detail data
    // bands (recursively), the group footers in reverse group order, then its data footers. With
    // groups G1 then G2, the footers of G2 come before those of G1, so the inner group closes
    // first.
    void takeData(int index) {
        const QString name = tpl.bands[index].name;
        for (int i : childrenOf(name, BandType::DataHeader)) {
            take(i);
        }
        const std::vector<int> groups = childrenOf(name, BandType::GroupHeader);
        for (int i : groups) {
            take(i);
        }
        take(index);
        for (int i : childrenOf(name, BandType::Data)) {
            // The list was built before the loop, and a recursive call made earlier in it can take
            // a band that is still listed, so taken is checked again.
            if (!taken[i]) {
                takeData(i);
            }
        }
        for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
            for (int i : childrenOf(tpl.bands[*group].name, BandType::GroupFooter)) {
                take(i);
            }
        }
        for (int i : childrenOf(name, BandType::DataFooter)) {
            take(i);
        }
    }
};

} // namespace

// Every band index appears exactly once: take marks each band as taken, and the final takeWhere
// takes whatever is left.
std::vector<int> Template::layoutOrder() const {
    OrderBuilder builder(*this);
    QSet<QString> names;
    for (const Band& b : bands) {
        names.insert(b.name);
    }
    auto ofType = [](BandType type) { return [type](const Band& b) { return b.type == type; }; };
    builder.takeWhere(ofType(BandType::PageHeader));
    builder.takeWhere(ofType(BandType::Title));
    builder.takeWhere(ofType(BandType::ColumnHeader));
    // Only data bands with no parent, or with a parent that names no band, start a tree. A detail
    // whose master exists is reached through that master.
    for (int i = 0; i < int(bands.size()); ++i) {
        const Band& b = bands[i];
        if (!builder.taken[i] && b.type == BandType::Data &&
            (b.parent.isEmpty() || !names.contains(b.parent))) {
            builder.takeData(i);
        }
    }
    builder.takeWhere(ofType(BandType::Summary));
    builder.takeWhere(ofType(BandType::PageFooter));
    // Picks up bands no tree reached, such as headers and footers of a missing data band, group
    // footers of a missing group header, or data bands whose parents form a cycle.
    builder.takeWhere([](const Band&) { return true; }); // bands whose parent is missing
    return builder.order;
}

namespace {
struct TypeName {
    BandType type;
    const char* key;
};
constexpr TypeName typeNames[] = {
    {BandType::Title, "title"},
    {BandType::PageHeader, "pageHeader"},
    {BandType::ColumnHeader, "columnHeader"},
    {BandType::DataHeader, "dataHeader"},
    {BandType::Data, "data"},
    {BandType::DataFooter, "dataFooter"},
    {BandType::GroupHeader, "groupHeader"},
    {BandType::GroupFooter, "groupFooter"},
    {BandType::Summary, "summary"},
    {BandType::PageFooter, "pageFooter"},
};
} // namespace

// Returns an empty string for a type missing from the table.
QString bandTypeKey(BandType type) {
    for (const TypeName& t : typeNames) {
        if (t.type == type) {
            return QString::fromLatin1(t.key);
        }
    }
    return {};
}

// The match is case-sensitive. On failure *type is left unchanged.
bool bandTypeFromKey(const QString& key, BandType* type) {
    for (const TypeName& t : typeNames) {
        if (key == QLatin1String(t.key)) {
            *type = t.type;
            return true;
        }
    }
    return false;
}

// detail picks the detail wording only for data header, data and data footer bands; the other
// types ignore it.
QString bandTypeCaption(BandType type, bool detail) {
    switch (type) {
    case BandType::Title:
        return u"Rapor Başlığı"_s;
    case BandType::PageHeader:
        return u"Sayfa Başlığı"_s;
    case BandType::ColumnHeader:
        return u"Sütun Başlığı"_s;
    case BandType::DataHeader:
        return detail ? u"Detay Başlığı"_s : u"Veri Başlığı"_s;
    case BandType::Data:
        return detail ? u"Detay Veri"_s : u"Ana Veri"_s;
    case BandType::DataFooter:
        return detail ? u"Detay Altlığı"_s : u"Veri Altlığı"_s;
    case BandType::GroupHeader:
        return u"Grup Başlığı"_s;
    case BandType::GroupFooter:
        return u"Grup Altlığı"_s;
    case BandType::Summary:
        return u"Rapor Özeti"_s;
    case BandType::PageFooter:
        return u"Sayfa Altlığı"_s;
    }
    return {};
}

} // namespace kalvo::report
