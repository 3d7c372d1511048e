#include "import/ImportPlan.h"

#include "base/Error.h"
#include "db/ChangeHistory.h"
#include "db/TurkishText.h"
#include "import/KindRows.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kalvo::import {

namespace detail {

void refuse(RowOutcome& out, int field, const QString& reason) {
    out.status = RowStatus::Refused;
    out.field = field;
    out.reason = reason;
}

QString textValue(const QVariant& v) {
    return v.isNull() ? QString() : v.toString();
}

QString keyOf(const QString& s) {
    return tr::lower(s.trimmed());
}

void addMissing(QStringList& list, const QString& name) {
    for (const QString& n : list) {
        if (keyOf(n) == keyOf(name)) {
            return;
        }
    }
    list << name;
}

void step(const std::function<bool(qint64, qint64)>& progress, qint64 done, qint64 total) {
    if (progress && !progress(done, total)) {
        throw Error(u"Aktarma iptal edildi; hiçbir şey yazılmadı."_s, Error::Category::Cancelled);
    }
}

namespace {

// Why a text cannot be stored as it stands, or nothing.
QString textFault(const FieldDef& f, const QString& s, bool cut) {
    const bool multiLine = f.key == u"CariAdres"_s;
    for (const QChar c : s) {
        if (c.unicode() == 0) {
            return u"hücrede NUL karakteri var."_s;
        }
        if (c.unicode() < 0x20 && !(multiLine && (c == u'\n' || c == u'\r' || c == u'\t'))) {
            return u"hücrede satır sonu ya da denetim karakteri var."_s;
        }
    }
    if (s.startsWith(u'=')) {
        return u"hücre \"=\" ile başlıyor; formüller aktarılmaz, değeri yazınız."_s;
    }
    if (cut || s.size() > f.width) {
        return u"en fazla %1 karakter olabilir (hücrede %2 karakter var)."_s.arg(f.width).arg(
            cut ? u"%1'den çok"_s.arg(kMaxCellChars) : QString::number(s.size()));
    }
    return {};
}

QString shown(const QString& s) {
    return s.size() > 40 ? s.left(40) + u'…' : s;
}

} // namespace

bool readCells(const KindInfo& kind, const ColumnMap& map, const TableRow& row, RowOutcome& out) {
    out.values.clear();
    out.values.reserve(kind.fields.size());
    for (int f = 0; f < kind.fields.size(); ++f) {
        const FieldDef& def = kind.fields[f];
        const int col = map.value(f, -1);
        const QString raw = col >= 0 ? row.cells.value(col) : QString();
        const QString cell = raw.trimmed();
        const QString caption = def.names.first();
        if (cell.isEmpty()) {
            out.values.append(QVariant());
            continue;
        }
        switch (def.type) {
        case FieldType::Text: {
            const bool cut = row.cut && raw.size() >= kMaxCellChars;
            if (const QString fault = textFault(def, cell, cut); !fault.isEmpty()) {
                refuse(out, f, caption + u": "_s + fault);
                return false;
            }
            out.values.append(cell);
            break;
        }
        case FieldType::Amount: {
            const std::optional<Money> m = parseAmount(cell);
            if (!m) {
                refuse(out, f, u"%1: \"%2\" bir sayı değil."_s.arg(caption, shown(cell)));
                return false;
            }
            out.values.append(QVariant::fromValue(*m));
            break;
        }
        case FieldType::Quantity: {
            const std::optional<double> q = parseQuantity(cell);
            if (!q) {
                refuse(out, f, u"%1: \"%2\" bir sayı değil."_s.arg(caption, shown(cell)));
                return false;
            }
            out.values.append(*q);
            break;
        }
        case FieldType::Whole: {
            const std::optional<int> w = parseWhole(cell);
            if (!w) {
                refuse(out, f, u"%1: \"%2\" bir tam sayı değil."_s.arg(caption, shown(cell)));
                return false;
            }
            out.values.append(*w);
            break;
        }
        case FieldType::Date: {
            const std::optional<QDate> d = parseDate(cell);
            if (!d) {
                refuse(out, f, u"%1: \"%2\" bir tarih değil (gg.aa.yyyy)."_s.arg(caption, shown(cell)));
                return false;
            }
            out.values.append(*d);
            break;
        }
        }
    }
    return true;
}

void lockCodes(db::Connection& c, const QString& table, const QStringList& codes, locks::Mode mode) {
    const bool accounts = table == u"TBLCari"_s;
    if (codes.size() <= 200) {
        if (accounts) {
            locks::lockAccounts(c, codes, mode);
        } else {
            locks::lockStockItems(c, codes, mode);
        }
        return;
    }
    const QString id = accounts ? u"Id"_s : u"StkId"_s;
    c.select(u"SELECT %1 FROM %2 ORDER BY %1%3"_s.arg(
        id, table, mode == locks::Mode::Share ? u" FOR SHARE"_s : u" FOR UPDATE"_s));
}

void lockIds(db::Connection& c, const QString& table, const QString& idColumn, QVector<int> ids,
             locks::Mode mode) {
    ids.removeAll(0);
    if (ids.isEmpty()) {
        return;
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    const QString lock = mode == locks::Mode::Share ? u" FOR SHARE"_s : u" FOR UPDATE"_s;
    if (ids.size() > kMaxBoundIds) {
        c.select(u"SELECT %1 FROM %2 ORDER BY %1%3"_s.arg(idColumn, table, lock));
        return;
    }
    QStringList markers;
    db::Params p;
    for (int i = 0; i < ids.size(); ++i) {
        markers << u":pId%1"_s.arg(i);
        p.append({markers.last(), ids[i]});
    }
    c.select(
        u"SELECT %1 FROM %2 WHERE %1 IN (%3) ORDER BY %1%4"_s.arg(idColumn, table, markers.join(u','), lock),
        p);
}

MissingDefinitions createDefinitions(db::Connection& c, const MissingDefinitions& missing) {
    QList<db::Params> groups;
    for (const QString& g : missing.groups) {
        groups.append({{u"pGrup"_s, g}});
    }
    QList<db::Params> types;
    for (const QString& t : missing.types) {
        types.append({{u"pCariIslem"_s, t}, {u"pSecim"_s, false}});
    }
    QList<db::Params> asg;
    for (const QString& a : missing.asg) {
        asg.append({{u"pAdiSoyadi"_s, a}});
    }
    if (!groups.isEmpty()) {
        c.execEach(u"INSERT INTO TBLGrup (Grup) VALUES (:pGrup)"_s, groups);
    }
    if (!types.isEmpty()) {
        c.execEach(u"INSERT INTO TBLCariTan (CariIslem, Secim) VALUES (:pCariIslem, :pSecim)"_s, types);
    }
    if (!asg.isEmpty()) {
        c.execEach(u"INSERT INTO TBLAsgTan (AdiSoyadi) VALUES (:pAdiSoyadi)"_s, asg);
    }
    return missing;
}

} // namespace detail

int ImportPlan::count(RowStatus s) const {
    int n = 0;
    for (const RowOutcome& r : rows) {
        n += r.status == s;
    }
    return n;
}

ImportPlan planImport(db::Connection& c, ImportKind kind, const TableData& table, const ColumnMap& map,
                      const PlanOptions& options) {
    ImportPlan plan;
    plan.kind = kind;
    plan.map = map;
    plan.header = table.header;
    plan.replaceOpenings = options.replaceOpenings;
    const KindInfo& info = KindInfo::of(kind);
    const QStringList missing = missingRequired(info, map);
    if (!missing.isEmpty()) {
        plan.problem =
            u"Dosyada şu sütunlar bulunamadı: %1. Başlık satırını ya da sütun eşlemesini düzeltiniz."_s.arg(
                missing.join(u", "_s));
        return plan;
    }
    switch (kind) {
    case ImportKind::Accounts:
        detail::planAccounts(c, table, options, plan);
        break;
    case ImportKind::Stock:
        detail::planStock(c, table, options, plan);
        break;
    case ImportKind::Prices:
        detail::planPrices(c, table, options, plan);
        break;
    case ImportKind::Openings:
        detail::planOpenings(c, table, options, plan);
        break;
    }
    return plan;
}

namespace {

bool sameOutcome(const ImportPlan& a, const ImportPlan& b) {
    if (a.rows.size() != b.rows.size() || a.problem != b.problem) {
        return false;
    }
    for (int i = 0; i < a.rows.size(); ++i) {
        const RowOutcome& x = a.rows[i];
        const RowOutcome& y = b.rows[i];
        if (x.status != y.status || x.changed != y.changed || x.existingId != y.existingId) {
            return false;
        }
    }
    return true;
}

} // namespace

ApplyResult applyImport(db::Connection& c, const TableData& table, const ImportPlan& plan,
                        const ApplyOptions& options) {
    if (!plan.problem.isEmpty()) {
        throw Error(plan.problem);
    }
    ApplyResult result;
    db::Transaction transaction(c);
    switch (plan.kind) {
    case ImportKind::Accounts:
        detail::lockAccountsFor(c, plan);
        break;
    case ImportKind::Stock:
        detail::lockStockFor(c, plan);
        break;
    case ImportKind::Prices:
        detail::lockPricesFor(c, plan);
        break;
    case ImportKind::Openings:
        detail::lockOpeningsFor(c, plan);
        break;
    }
    PlanOptions again;
    again.createMissing = !plan.missing.isEmpty();
    again.replaceOpenings = plan.replaceOpenings;
    const ImportPlan now = planImport(c, plan.kind, table, plan.map, again);
    if (!sameOutcome(plan, now)) {
        throw Error(kChangedMeanwhile);
    }
    result.created = detail::createDefinitions(c, plan.missing);
    switch (plan.kind) {
    case ImportKind::Accounts:
        detail::writeAccounts(c, plan, options, result);
        break;
    case ImportKind::Stock:
        detail::writeStock(c, plan, options, result);
        break;
    case ImportKind::Prices:
        detail::writePrices(c, plan, options, result);
        break;
    case ImportKind::Openings:
        detail::writeOpenings(c, plan, options, result);
        break;
    }
    const ImportRecord record = importRecord(plan, table.fileName, result);
    db::ChangeHistory::recordEvent(c, db::HistoryEvent::Import, record.description, record.details);
    detail::step(options.progress, 1, 1);
    transaction.commit();
    return result;
}

ImportRecord importRecord(const ImportPlan& plan, const QString& fileName, const ApplyResult& result) {
    const KindInfo& kind = KindInfo::of(plan.kind);
    ImportRecord r;
    r.description = u"Dosyadan aktarma: %1, %2 (%3 yeni, %4 güncellenen)"_s.arg(kind.caption, fileName)
                        .arg(result.inserted)
                        .arg(result.updated);
    r.details.insert(u"Liste"_s, kind.caption);
    r.details.insert(u"Dosya"_s, fileName);
    r.details.insert(u"Yeni"_s, result.inserted);
    r.details.insert(u"Guncellenen"_s, result.updated);
    if (result.replaced > 0) {
        r.details.insert(u"YerineYazilanAcilis"_s, result.replaced);
    }
    if (plan.kind == ImportKind::Openings) {
        QStringList days;
        for (const QDate& d : result.openingDays) {
            days << formatDate(d);
        }
        r.details.insert(u"AcilisTarihi"_s, days.join(u", "_s));
    }
    const auto created = [&](const QString& key, const QStringList& names) {
        if (!names.isEmpty()) {
            r.details.insert(key, names.join(u", "_s));
        }
    };
    created(u"OlusturulanGruplar"_s, result.created.groups);
    created(u"OlusturulanIslemler"_s, result.created.types);
    created(u"OlusturulanAsg"_s, result.created.asg);
    return r;
}

QString statusText(RowStatus s) {
    switch (s) {
    case RowStatus::New:
        return u"Yeni"_s;
    case RowStatus::Update:
        return u"Güncelleme"_s;
    case RowStatus::Unchanged:
        return u"Değişiklik yok"_s;
    case RowStatus::Refused:
        return u"Reddedildi"_s;
    case RowStatus::Replace:
        return u"Yerine yazılacak"_s;
    }
    return {};
}

QStringList reportLines(const ImportPlan& plan) {
    QStringList lines;
    if (!plan.problem.isEmpty()) {
        lines << plan.problem;
        return lines;
    }
    for (const RowOutcome& r : plan.rows) {
        QString line = u"Satır %1: %2"_s.arg(r.fileRow).arg(statusText(r.status));
        if (r.status == RowStatus::Refused) {
            line += u" — "_s + r.reason;
        } else if (r.status == RowStatus::Update && !r.changed.isEmpty()) {
            line += u" (%1)"_s.arg(r.changed.join(u", "_s));
        }
        if (!r.note.isEmpty() && r.status != RowStatus::Refused) {
            line += u"; "_s + r.note;
        }
        lines << line;
    }
    const auto list = [&](const QString& label, const QStringList& names) {
        if (!names.isEmpty()) {
            lines << u"Oluşturulacak %1: %2"_s.arg(label, names.join(u", "_s));
        }
    };
    list(u"gruplar"_s, plan.missing.groups);
    list(u"işlem tanımları"_s, plan.missing.types);
    list(u"ASG kişileri"_s, plan.missing.asg);
    return lines;
}

QString totalsLine(const ImportPlan& plan) {
    QString line =
        u"Yeni: %1, Güncellenecek: %2, Değişmeyen: %3, Reddedilen: %4"_s.arg(plan.count(RowStatus::New))
            .arg(plan.count(RowStatus::Update))
            .arg(plan.count(RowStatus::Unchanged))
            .arg(plan.count(RowStatus::Refused));
    if (const int replacing = plan.count(RowStatus::Replace); replacing > 0) {
        line += u", Yerine yazılacak: %1"_s.arg(replacing);
    }
    return line;
}

QString resultLine(const ApplyResult& result) {
    QString line = u"Aktarıldı: %1 yeni, %2 güncellendi"_s.arg(result.inserted).arg(result.updated);
    if (result.replaced > 0) {
        line += u", %1 önceki açılışın yerine yazıldı"_s.arg(result.replaced);
    }
    return line + u'.';
}

} // namespace kalvo::import
