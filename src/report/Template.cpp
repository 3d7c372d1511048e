#include "report/Template.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace kalvo::report {

Band* Template::findBand(const QString& name) {
    for (Band& band : bands) {
        if (band.name == name)
            return &band;
    }
    return nullptr;
}

const Band* Template::findBand(const QString& name) const {
    return const_cast<Template*>(this)->findBand(name);
}

ReportObject* Template::findObject(const QString& name, Band** owner) {
    for (Band& band : bands) {
        for (ReportObject& object : band.objects) {
            if (object.name == name) {
                if (owner)
                    *owner = &band;
                return &object;
            }
        }
    }
    return nullptr;
}

QString Template::uniqueName(const QString& prefix) const {
    QSet<QString> used;
    for (const Band& band : bands) {
        used.insert(band.name);
        for (const ReportObject& object : band.objects)
            used.insert(object.name);
    }
    for (int n = 1;; ++n) {
        const QString name = prefix + QString::number(n);
        if (!used.contains(name))
            return name;
    }
}

namespace {

struct OrderBuilder {
    const Template& tpl;
    std::vector<int> order;
    std::vector<bool> taken;

    void takeWhere(auto predicate) {
        for (int i = 0; i < int(tpl.bands.size()); ++i) {
            if (!taken[i] && predicate(tpl.bands[i])) {
                taken[i] = true;
                order.push_back(i);
            }
        }
    }

    void takeData(int index) {
        const QString name = tpl.bands[index].name;
        auto childOf = [&](BandType type) {
            return [&, type](const Band& b) { return b.type == type && b.parent == name; };
        };
        takeWhere(childOf(BandType::DataHeader));
        std::vector<QString> groups;
        for (int i = 0; i < int(tpl.bands.size()); ++i) {
            const Band& b = tpl.bands[i];
            if (!taken[i] && b.type == BandType::GroupHeader && b.parent == name) {
                taken[i] = true;
                order.push_back(i);
                groups.push_back(b.name);
            }
        }
        taken[index] = true;
        order.push_back(index);
        for (int i = 0; i < int(tpl.bands.size()); ++i) {
            const Band& b = tpl.bands[i];
            if (!taken[i] && b.type == BandType::Data && b.parent == name)
                takeData(i);
        }
        for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
            const QString header = *group;
            takeWhere([&](const Band& b) { return b.type == BandType::GroupFooter && b.parent == header; });
        }
        takeWhere(childOf(BandType::DataFooter));
    }
};

} // namespace

std::vector<int> Template::layoutOrder() const {
    OrderBuilder builder{*this, {}, std::vector<bool>(bands.size(), false)};
    auto ofType = [](BandType type) { return [type](const Band& b) { return b.type == type; }; };
    builder.takeWhere(ofType(BandType::PageHeader));
    builder.takeWhere(ofType(BandType::Title));
    builder.takeWhere(ofType(BandType::ColumnHeader));
    for (int i = 0; i < int(bands.size()); ++i) {
        const Band& b = bands[i];
        if (!builder.taken[i] && b.type == BandType::Data && (b.parent.isEmpty() || !findBand(b.parent)))
            builder.takeData(i);
    }
    builder.takeWhere(ofType(BandType::Summary));
    builder.takeWhere(ofType(BandType::PageFooter));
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

QString bandTypeKey(BandType type) {
    for (const TypeName& t : typeNames) {
        if (t.type == type)
            return QString::fromLatin1(t.key);
    }
    return {};
}

bool bandTypeFromKey(const QString& key, BandType* type) {
    for (const TypeName& t : typeNames) {
        if (key == QLatin1String(t.key)) {
            *type = t.type;
            return true;
        }
    }
    return false;
}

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
