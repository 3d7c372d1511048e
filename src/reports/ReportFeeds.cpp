/*
 * Keeps a report dialog's datasets as an ordered list of named rows, matched without regard to
 * case, plus at most one master-detail reader. The declare functions fix each report's dataset
 * names and columns before any run. The fill functions replace them with a run's rows and the
 * frSecim row built from the options. feed rebuilds a report's datasets from this list for each
 * print, and registerWith lets the designer read the latest rows under the window's name.
 */
#include "reports/ReportFeeds.h"

#include "db/Schema.h"
#include "report/DatasetRegistry.h"
#include "report/Report.h"

using namespace Qt::StringLiterals;

namespace kalvo::reports {

namespace {

Rows emptyRows(const QStringList& columns) {
    auto rows = std::make_shared<db::ResultSet>();
    rows->columns = columns;
    return rows;
}

// An unknown table gives no columns rather than failing.
QStringList tableColumns(const QString& table) {
    QStringList names;
    if (const db::Table* t = db::Schema::table(table)) {
        for (const db::Column& c : t->columns) {
            names << c.name;
        }
    }
    return names;
}

} // namespace

ReportDatasets::ReportDatasets(QString windowName, QString title)
    : m_window(std::move(windowName)), m_title(std::move(title)) {}

const ReportDatasets::Entry* ReportDatasets::find(const QString& name) const {
    for (const Entry& e : m_entries) {
        if (e.name.compare(name, Qt::CaseInsensitive) == 0) {
            return &e;
        }
    }
    return nullptr;
}

void ReportDatasets::declare(const QString& name, const QStringList& columns) {
    set(name, emptyRows(columns));
}

void ReportDatasets::set(const QString& name, Rows rows) {
    // An existing name keeps its place and first spelling, and a new name goes last, so the
    // declare order is the order feed adds the datasets in.
    for (Entry& e : m_entries) {
        if (e.name.compare(name, Qt::CaseInsensitive) == 0) {
            e.rows = std::move(rows);
            return;
        }
    }
    m_entries.push_back({name, std::move(rows)});
}

Rows ReportDatasets::rows(const QString& name) const {
    const Entry* e = find(name);
    return e ? e->rows : Rows();
}

void ReportDatasets::setDetail(const QString& master, const QString& detail, DetailReader read) {
    // Only one master-detail pair is kept, and a later call replaces it.
    m_master = master;
    m_detail = detail;
    m_read = std::move(read);
}

void ReportDatasets::feed(report::Report& report, const Progress& progress) const {
    report.setTitle(m_title);
    // The previous run's datasets are cleared before the list is added again.
    report.clearDatasets();
    bool first = true;
    for (const Entry& e : m_entries) {
        auto source = std::make_shared<ResultSource>(e.rows);
        // Only the first declared dataset reports progress, for example frDBCariBARap1 in the
        // balance report.
        if (first && progress) {
            source->setProgress(progress);
        }
        first = false;
        report.addDataset(e.name, source);
        if (m_read && e.name.compare(m_detail, Qt::CaseInsensitive) == 0) {
            const QStringList columns = e.rows ? e.rows->columns : QStringList();
            // The detail starts with its last columns and no rows. The refresh holds the source
            // and a copy of the reader, and refills it from each master row as that row prints.
            source->setRows(emptyRows(columns));
            report.setDetailRefresh(m_master, [source, read = m_read](const report::DataSource& master) {
                source->setRows(read(master));
            });
        }
    }
}

void ReportDatasets::registerWith(report::DatasetRegistry& registry) const {
    for (const Entry& e : m_entries) {
        const QString name = e.name;
        // Each maker looks its rows up by name when called, so it serves rows set after
        // registration. It holds `this`, so these datasets must outlive the registry's use of it.
        registry.add(
            m_window, name, [this, name] { return std::make_shared<ResultSource>(rows(name)); },
            e.rows ? e.rows->columns : QStringList());
    }
}

void declareStatement(ReportDatasets& data) {
    data.declare(u"frDBDataSet1"_s, tableColumns(u"TBLHesap"_s));
    data.declare(kSelectionDataset, Selection::columns());
}

void fillStatement(ReportDatasets& data, const StatementOptions& o, Rows rows) {
    // The account is taken before `rows` is moved into the dataset, since `rows` is empty after
    // the move.
    const QString account = singleAccount(*rows);
    data.set(u"frDBDataSet1"_s, std::move(rows));
    fillStatementSelection(data, o, account);
}

void fillStatementSelection(ReportDatasets& data, const StatementOptions& o, const QString& account) {
    // The statement has no islem choice, so that field stays empty.
    const Selection s{o.start, o.end, o.title, o.group, o.asg, o.kind, o.type, {}, account};
    data.set(kSelectionDataset, s.row());
}

void declareBalance(ReportDatasets& data) {
    data.declare(u"frDBCariBARap1"_s, {u"CariKod"_s, u"CariUnv"_s, u"CariGrup1"_s, u"CariTipi"_s, u"TBorc"_s,
                                       u"TAlacak"_s, u"TBakiye"_s});
    data.declare(u"frDBDetay"_s, BalanceResult::itemColumns());
    data.declare(kSelectionDataset, Selection::columns());
}

void fillBalance(ReportDatasets& data, const BalanceOptions& o, const BalanceResult& result) {
    data.set(u"frDBCariBARap1"_s, result.accounts);
    data.set(
        kSelectionDataset,
        Selection{{}, {}, o.title, o.group, {}, {}, o.type, o.islem, singleAccount(*result.accounts)}.row());
    // The items are copied into the reader, so it does not depend on `result` after this call.
    const auto items = result.items;
    data.setDetail(u"frDBCariBARap1"_s, u"frDBDetay"_s, [items](const report::DataSource& master) {
        // An account with no items gets an empty detail with the item columns rather than null
        // rows.
        const Rows found = items.value(master.value(u"CariKod"_s).toString());
        return found ? found : emptyRows(BalanceResult::itemColumns());
    });
}

void declareMovements(ReportDatasets& data) {
    data.declare(u"frDBDataSet1"_s,
                 {u"Id"_s,          u"Tarih"_s,     u"CariKod"_s,   u"CariUnv"_s,    u"CariTipi"_s,
                  u"Arac"_s,        u"StokKod"_s,   u"StokAdi"_s,   u"Aciklama"_s,   u"IslemTuru"_s,
                  u"Tipi"_s,        u"StokGiren"_s, u"StokCikan"_s, u"StokMiktar"_s, u"StokBirim"_s,
                  u"StokBFiyat"_s,  u"Borc"_s,      u"Alacak"_s,    u"Grup"_s,       u"BelgeNo"_s,
                  u"AsgAdiSoyadi"_s});
    data.declare(u"frDevir"_s, MovementReport::quantityColumns());
    data.declare(u"frMiktarlar"_s, MovementReport::quantityColumns());
    data.declare(kSelectionDataset, Selection::columns());
}

void fillMovements(ReportDatasets& data, const MovementOptions& o, const MovementResult& result) {
    data.set(u"frDBDataSet1"_s, result.movements);
    data.set(u"frDevir"_s, result.carried);
    data.set(u"frMiktarlar"_s, result.period);
    // Hesap is filled only when every movement row belongs to one account.
    data.set(
        kSelectionDataset,
        Selection{
            o.start, o.end, o.title, o.group, o.asg, o.kind, o.type, {}, singleAccount(*result.movements)}
            .row());
}

void declareAsg(ReportDatasets& data) {
    data.declare(u"frDBDataSet1"_s, {u"CariKod"_s, u"CariUnv"_s, u"CariTel"_s, u"CariGSM"_s, u"CariGrup1"_s,
                                     u"CariTipi"_s, u"TBakiye"_s, u"HesapKod"_s});
    data.declare(u"frDBDataSet2"_s, tableColumns(u"TBLHesap"_s));
    data.declare(kSelectionDataset, Selection::columns());
}

void fillAsg(ReportDatasets& data, db::Connection& connection, const AsgOptions& options, Rows accounts) {
    // Built before `accounts` is moved into the dataset.
    const Selection s{options.start, options.end, options.title,           options.group, options.asg, {},
                      options.type,  {},          singleAccount(*accounts)};
    data.set(u"frDBDataSet1"_s, std::move(accounts));
    data.set(kSelectionDataset, s.row());
    // The reader holds the connection by reference, so it must stay usable while the report
    // prints. The options are copied, and each account row's HesapKod chooses its entries.
    data.setDetail(u"frDBDataSet1"_s, u"frDBDataSet2"_s,
                   [&connection, options](const report::DataSource& master) {
                       return AsgReport::entries(connection, options, master.value(u"HesapKod"_s).toString());
                   });
}

} // namespace kalvo::reports
