/*
 * Holds a template, the window's datasets and detail-refresh callbacks, and runs them through an
 * Engine on demand. prepare, stream and table each build a fresh Data resolver and Engine and
 * apply setUp, so every call reads the datasets anew, and registry datasets live only for that
 * call. Data maps the template's dataset names to sources. exportTo picks by extension between
 * streamed pages, streamed records and a whole prepared document.
 */
#include "report/Report.h"

#include "report/DataSource.h"
#include "report/DatasetRegistry.h"
#include "report/DatasetSource.h"
#include "report/Engine.h"
#include "report/Exporters.h"
#include "report/TableGrid.h"
#include "report/TemplateFile.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace kalvo::report {

namespace {
bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
// For "a.b.c", lastPart gives "c" and windowPart gives "a.b".
QString lastPart(const QString& name) {
    return name.section(u'.', -1);
}
QString windowPart(const QString& name) {
    return name.section(u'.', 0, -2);
}
} // namespace

// Resolves the names a template uses: this report's own datasets by plain name or by this
// window's qualified name; other windows' datasets from the registry.
class Report::Data final : public DataResolver {
public:
    Data(const Report& report) : m_report(report) {}

    // Tries the exact local name first. With this window named "W": "W.X" or ".X" use local "X",
    // while "V.X" tries the registry and then local "X". A plain name is matched by last part
    // against the template's listed qualified datasets and opened from the registry.
    DataSource* find(const QString& name) const override {
        if (DataSource* own = local(name)) {
            return own;
        }
        if (name.contains(u'.')) {
            const QString window = windowPart(name);
            if (window.isEmpty() || sameName(window, m_report.m_windowName)) {
                return local(lastPart(name));
            }
            if (DataSource* other = fromRegistry(name)) {
                return other;
            }
            return local(lastPart(name)); // a dataset of the same name given to this report
        }
        for (const QString& qualified : m_report.m_template.datasets) {
            if (sameName(lastPart(qualified), name)) {
                if (DataSource* source = fromRegistry(qualified)) {
                    return source;
                }
            }
        }
        return nullptr;
    }

private:
    // Case-insensitive; addDataset keeps names unique that way, so at most one matches.
    DataSource* local(const QString& name) const {
        for (const auto& [own, source] : m_report.m_datasets) {
            if (sameName(own, name)) {
                return source.get();
            }
        }
        return nullptr;
    }

    // Opens each qualified name once per Data and caches it. m_opened owns the source, so the raw
    // pointer handed to the engine stays valid while this Data lives. A null registry, an unknown
    // name or an entry without a factory gives null, which is not cached.
    DataSource* fromRegistry(const QString& qualified) const {
        for (const auto& [n, source] : m_opened) {
            if (sameName(n, qualified)) {
                return source.get();
            }
        }
        if (!m_report.m_registry) {
            return nullptr;
        }
        const DatasetRegistry::Entry* entry = m_report.m_registry->find(qualified);
        if (!entry || !entry->factory) {
            return nullptr;
        }
        std::shared_ptr<DataSource> source = entry->factory();
        m_opened.emplace_back(qualified, source);
        return source.get();
    }

    const Report& m_report;
    mutable std::vector<std::pair<QString, std::shared_ptr<DataSource>>> m_opened;
};

Report::Report(QString windowName, const DatasetRegistry* registry)
    : m_windowName(std::move(windowName)), m_registry(registry) {}

Report::~Report() = default;

void Report::load(const QString& fileName) {
    Template tpl = TemplateFile::load(fileName);
    setTemplate(std::move(tpl), fileName);
}

void Report::setTemplate(Template tpl, const QString& fileName) {
    m_template = std::move(tpl);
    m_fileName = fileName;
}

// A repeated name, in any case, replaces the source but keeps the spelling first given.
void Report::addDataset(const QString& name, std::shared_ptr<DataSource> source) {
    for (auto& [own, existing] : m_datasets) {
        if (sameName(own, name)) {
            existing = std::move(source);
            return;
        }
    }
    m_datasets.emplace_back(name, std::move(source));
}

void Report::addDataset(const QString& name, const kalvo::db::Dataset& dataset) {
    addDataset(name, std::make_shared<DatasetSource>(dataset));
}

void Report::clearDatasets() {
    m_datasets.clear();
}

// Appends, so two callbacks for one master both run.
void Report::setDetailRefresh(const QString& masterDataset, std::function<void(const DataSource&)> refresh) {
    m_refresh.emplace_back(masterDataset, std::move(refresh));
}

void Report::setUp(Engine& engine) {
    engine.setTitle(m_title);
    if (m_now.isValid()) {
        engine.setNow(m_now);
    }
    if (!m_refresh.empty()) {
        // Runs each callback whose master matches the row's dataset in full or by last part, so
        // one registered as "W.M" also fires for rows of plain "M". It captures this, which
        // outlives the local engine.
        engine.setRowHook([this](const QString& dataset, const DataSource& row) {
            for (const auto& [name, refresh] : m_refresh) {
                if (sameName(name, dataset) || sameName(lastPart(name), lastPart(dataset))) {
                    refresh(row);
                }
            }
        });
    }
}

Document Report::prepare(LayoutWatcher* watcher) {
    Data data(*this);
    Engine engine(m_template, data);
    setUp(engine);
    Document doc = engine.run(watcher);
    // An unnamed document takes the template file's base name; with no file name it stays empty.
    if (doc.name.isEmpty()) {
        doc.name = QFileInfo(m_fileName).completeBaseName();
    }
    return doc;
}

bool Report::stream(PageSink& sink) {
    Data data(*this);
    Engine engine(m_template, data);
    setUp(engine);
    return engine.stream(sink);
}

void Report::table(RecordSink& sink) {
    Data data(*this);
    Engine engine(m_template, data);
    setUp(engine);
    engine.table(sink);
}

// The lambdas call stream and table, so each run of them lays the report out again. exportPdf runs
// the pages a second time when its direct writer declines. Other extensions prepare the whole
// document in memory first.
void Report::exportTo(const QString& fileName) {
    const QString ext = QFileInfo(fileName).suffix().toLower();
    const PageStream pages = [this](PageSink& sink) { return stream(sink); };
    const RecordStream records = [this](RecordSink& sink) { table(sink); };
    if (ext == u"pdf"_s) {
        exportPdf(pages, fileName);
    } else if (ext == u"png"_s || ext == u"jpg"_s || ext == u"jpeg"_s) {
        exportImages(pages, fileName);
    } else if (ext == u"xlsx"_s) {
        exportXlsx(records, TableColumns::of(m_template), fileName);
    } else if (ext == u"csv"_s) {
        exportCsv(records, TableColumns::of(m_template), fileName);
    } else {
        exportDocument(prepare(), fileName);
    }
}

} // namespace kalvo::report
