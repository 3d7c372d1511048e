/*
 * Builds report objects and bands, serves named in-memory datasets, renders a template with a
 * fixed clock and title, and pulls out the texts placed on the rendered pages. A test builds a
 * Template with text() and band(), adds rows to a Datasets, calls render(), then checks the result
 * with texts() or textList().
 */
#pragma once
// Small builders for templates and datasets used by the report tests.
#include "report/Document.h"
#include "report/Engine.h"
#include "report/MemoryDataSource.h"
#include "report/Template.h"

#include <QDateTime>
#include <map>
#include <memory>
#include <ostream>

// Readable QString values in assertion messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace kalvo::report::test {

// Only type, name, geometry, text and format are set; every other field keeps its ReportObject
// default.
inline ReportObject text(const QString& name, int x, int y, int w, int h, const QString& content,
                         const QString& format = {}) {
    ReportObject o;
    o.type = ObjectType::Text;
    o.name = name;
    o.x = x;
    o.y = y;
    o.w = w;
    o.h = h;
    o.text = content;
    o.format = format;
    return o;
}

// An empty parent and dataset are passed through as they are.
inline Band band(BandType type, const QString& name, int height, std::vector<ReportObject> objects = {},
                 const QString& parent = {}, const QString& dataset = {}) {
    Band b;
    b.type = type;
    b.name = name;
    b.height = height;
    b.objects = std::move(objects);
    b.parent = parent;
    b.dataset = dataset;
    return b;
}

// Datasets by plain name, resolved case-insensitively like the real reports do.
class Datasets : public DataResolver {
public:
    // Keys are lowercased, so adding a name that differs only in case replaces the earlier source
    // and destroys it, which leaves any reference taken from it dangling.
    MemoryDataSource& add(const QString& name, QStringList fields, std::vector<QVariantList> rows = {}) {
        auto source = std::make_unique<MemoryDataSource>(std::move(fields), std::move(rows));
        MemoryDataSource& ref = *source;
        m_sources[name.toLower()] = std::move(source);
        return ref;
    }
    // Lowercases the query like add() does; an unknown name gives nullptr.
    DataSource* find(const QString& name) const override {
        const auto it = m_sources.find(name.toLower());
        return it == m_sources.end() ? nullptr : it->second.get();
    }

private:
    std::map<QString, std::unique_ptr<MemoryDataSource>> m_sources;
};

inline Document render(const Template& tpl, const DataResolver& data, RowHook hook = {}) {
    Engine engine(tpl, data);
    // A pinned date and title keep date and title texts the same on every run.
    engine.setNow(QDateTime(QDate(2018, 3, 7), QTime(10, 30)));
    engine.setTitle(QStringLiteral("Deneme"));
    // An empty hook is not installed, so the engine keeps its own setting.
    if (hook) {
        engine.setRowHook(std::move(hook));
    }
    return engine.run();
}

// Texts of the document's pages in order, with their page number (1-based).
struct PlacedText {
    int page;
    QString text;
    QRect rect;
};

inline std::vector<PlacedText> texts(const Document& doc) {
    std::vector<PlacedText> out;
    // Goes page by page and then item by item; page numbers are p + 1; only Text primitives are
    // taken.
    for (int p = 0; p < doc.pageCount(); ++p) {
        for (const Primitive& prim : doc.pages[p].items) {
            if (prim.kind == PrimitiveKind::Text) {
                out.push_back({p + 1, prim.text, prim.rect});
            }
        }
    }
    return out;
}

// Same order as texts(), keeping only the strings.
inline QStringList textList(const Document& doc) {
    QStringList out;
    for (const PlacedText& t : texts(doc)) {
        out.append(t.text);
    }
    return out;
}

} // namespace kalvo::report::test
