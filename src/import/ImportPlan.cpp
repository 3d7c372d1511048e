/*
 * Works out an import plan by walking the file once, checking each row through the kind's KindRows
 * and keeping only a compact outcome and its packed preview cells; applyImport reads the same file
 * again inside one transaction, checks every row again and writes only when each outcome matches
 * the plan. The detail helpers turn cells into typed values or a refusal, remember keys by hashed
 * digests, group INSERT and UPDATE parameters into batches by statement text, lock ids in
 * ascending order and create missing definitions. ImportPlan keeps outcomes as KeptOutcome
 * records, with their texts and preview bytes in shared side buffers. Applying follows a fixed
 * order: lock, create definitions, begin, walk the rows, agreesAtEnd, finish, change-history
 * record, commit. The report, totals and history texts are all built from the plan and the
 * ApplyResult.
 */
#include "import/ImportPlan.h"

#include "base/Error.h"
#include "db/ChangeHistory.h"
#include "db/TurkishText.h"
#include "import/KindRows.h"

#include <QSet>
#include <QStringView>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace kalvo::import {

namespace detail {

// Callers return straight after this, so out.values then holds only the fields read before the
// refused one; a field of -1 refers to the whole row.
void refuse(RowOutcome& out, int field, const QString& reason) {
    out.status = RowStatus::Refused;
    out.field = field;
    out.reason = reason;
}

// A null variant gives a null QString rather than whatever toString() would make of it.
QString textValue(const QVariant& v) {
    return v.isNull() ? QString() : v.toString();
}

// A value Money::fromVariant cannot read turns into a default-constructed Money instead of an
// error.
Money moneyValue(const QVariant& v) {
    return Money::fromVariant(v).value_or(Money());
}

// Going through toDateTime lets a stored date or date-time both yield the day.
QDate dayValue(const QVariant& v) {
    return v.toDateTime().date();
}

// The comparison key for names: surrounding spaces removed, then folded by tr::lower, so " Merkez"
// and "merkez" count as one name.
QString keyOf(const QString& s) {
    return tr::lower(s.trimmed());
}

// Keeps the first spelling of each name; a later name with the same key is dropped. The scan is
// linear, so each call costs the length of the list.
void addMissing(QStringList& list, const QString& name) {
    for (const QString& n : list) {
        if (keyOf(n) == keyOf(name)) {
            return;
        }
    }
    list << name;
}

// When the callback returns false, the Cancelled error is thrown before any commit, so nothing is
// written. Without a callback the walk never stops.
void step(const std::function<bool(qint64, qint64)>& progress, qint64 done, qint64 total) {
    if (progress && !progress(done, total)) {
        throw Error(u"Aktarma iptal edildi; hiçbir şey yazılmadı."_s, Error::Category::Cancelled);
    }
}

namespace {

// Why a text cannot be stored as it stands, or nothing.
QString textFault(const FieldDef& f, const QString& s, bool cut) {
    // Only the address field may hold newline, carriage return and tab; every other text field
    // refuses them.
    const bool multiLine = f.key == u"CariAdres"_s;
    for (const QChar c : s) {
        // NUL is tested before the general control-character test so that it gets its own message.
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
    // cut means the reader truncated the cell, so its real length is unknown and the message says
    // "more than kMaxCellChars". Example: width 30 and a 35-character cell give "en fazla 30
    // karakter olabilir (hücrede 35 karakter var).".
    if (cut || s.size() > f.width) {
        return u"en fazla %1 karakter olabilir (hücrede %2 karakter var)."_s.arg(f.width).arg(
            cut ? u"%1'den çok"_s.arg(kMaxCellChars) : QString::number(s.size()));
    }
    return {};
}

// Refusal messages quote at most 40 characters of the cell, followed by an ellipsis.
QString shown(const QString& s) {
    return s.size() > 40 ? s.left(40) + u'…' : s;
}

} // namespace

// Fills out.values with one entry per field, in field order; an unmapped or blank cell gives a
// null QVariant. It stops at the first cell that is not valid and refuses the row. Returns true
// only when every field was read.
bool readCells(const KindInfo& kind, const ColumnMap& map, const TableRow& row, RowOutcome& out) {
    out.values.clear();
    out.values.reserve(kind.fields.size());
    for (int f = 0; f < kind.fields.size(); ++f) {
        const FieldDef& def = kind.fields[f];
        // map.value and cells.value give -1 and an empty string for indexes past their ends, so a
        // short map or a short row simply means fields not given.
        const int col = map.value(f, -1);
        const QString raw = col >= 0 ? row.cells.value(col) : QString();
        // Trimming first means a cell holding only spaces counts as not given, not as an empty
        // text.
        const QString cell = raw.trimmed();
        const QString caption = def.names.first();
        if (cell.isEmpty()) {
            out.values.append(QVariant());
            continue;
        }
        if (def.type == FieldType::Text) {
            // Truncation is judged on the untrimmed cell, because the reader cuts the raw text at
            // kMaxCellChars.
            const bool cut = row.cut && raw.size() >= kMaxCellChars;
            if (const QString fault = textFault(def, cell, cut); !fault.isEmpty()) {
                refuse(out, f, caption + u": "_s + fault);
                return false;
            }
        }
        std::optional<QVariant> value = parseCell(def.type, cell);
        if (!value) {
            refuse(out, f, u"%1: \"%2\" %3"_s.arg(caption, shown(cell), typeRefusal(def.type)));
            return false;
        }
        out.values.append(std::move(*value));
    }
    return true;
}

// Returns the row where the key was first seen, or 0 after recording this row as its first. Keys
// are held as two differently seeded hashes rather than as text, so memory does not grow with key
// length. Because 0 means "not seen", row numbers passed in must not be 0.
int SeenKeys::firstRow(const QString& key, int row) {
    // Two fixed seeds: the same key gives the same digest in the check and in the import.
    const Digest d{qHash(QStringView(key), size_t(0x9E3779B97F4A7C15ULL)),
                   qHash(QStringView(key), size_t(0xC2B2AE3D27D4EB4FULL))};
    const auto it = m_rows.constFind(d);
    if (it != m_rows.constEnd()) {
        return *it;
    }
    m_rows.insert(d, row);
    return 0;
}

// Parameters only build up here; the last partial batch runs only when flush() is called, so every
// writer must flush before commit.
void Batch::add(db::Connection& c, db::Params params) {
    m_rows.append(std::move(params));
    if (m_rows.size() >= kRows) {
        flush(c);
    }
}

void Batch::flush(db::Connection& c) {
    if (!m_rows.isEmpty()) {
        // execEach runs the batch's one statement once for each buffered parameter set.
        c.execEach(m_sql, m_rows);
        m_rows.clear();
    }
}

// Column 0 is never set. Null values are left out of SET, so a cell that was not given keeps the
// stored value. Example: columns {Kod, Unvan, Tel}, values {…, "X", null}, id 7 give "UPDATE t SET
// Unvan=:pUnvan WHERE <id>=:pId". Rows that give the same columns produce the same text and share
// a batch.
void UpdateBatches::add(db::Connection& c, const QStringList& columns, const QVariantList& values, int id) {
    QStringList set;
    db::Params p;
    for (int f = 1; f < columns.size(); ++f) {
        if (!values[f].isNull()) {
            set << u"%1=:p%1"_s.arg(columns[f]);
            p.append({u"p"_s + columns[f], values[f]});
        }
    }
    p.append({u"pId"_s, id});
    const QString sql = u"UPDATE %1 SET %2 WHERE %3=:pId"_s.arg(m_table, set.join(u", "_s), m_idColumn);
    // Batches are keyed by the full SQL text; the first row of each shape creates its batch.
    auto batch = m_batches.find(sql);
    if (batch == m_batches.end()) {
        batch = m_batches.emplace(sql, Batch(sql)).first;
    }
    batch->second.add(c, std::move(p));
}

void UpdateBatches::flush(db::Connection& c) {
    for (auto& [sql, batch] : m_batches) {
        batch.flush(c);
    }
}

QStringList parameterNames(const QStringList& columns) {
    QStringList names;
    for (const QString& column : columns) {
        names << u"p"_s + column;
    }
    return names;
}

// Column names come from the parameter names minus their first character ("pKod" gives column Kod
// and marker :pKod), so every name must be "p" followed by the column; parameterNames builds
// exactly these.
QString insertStatement(const QString& table, const db::Params& params) {
    QStringList columns;
    QStringList markers;
    for (const auto& [name, value] : params) {
        columns << name.mid(1);
        markers << u':' + name;
    }
    return u"INSERT INTO %1 (%2) VALUES (%3)"_s.arg(table, columns.join(u", "_s), markers.join(u", "_s));
}

// Reasons and notes are not compared: only a change in status, in the changed captions or in the
// matched row counts as the company having changed since the preview.
bool KindRows::agrees(const RowOutcome& planned, const RowOutcome& now) const {
    return planned.status == now.status && planned.changed == now.changed &&
           planned.existingId == now.existingId;
}

void lockIds(db::Connection& c, const QString& table, const QString& idColumn, QVector<int> ids,
             locks::Mode mode) {
    // Id 0 means no existing row. Sorting and removing duplicates make every locker take rows in
    // ascending id order. Example: {5, 3, 5, 0} becomes {3, 5}, bound as :pId0 and :pId1.
    ids.removeAll(0);
    if (ids.isEmpty()) {
        return;
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    const QString lock = mode == locks::Mode::Share ? u" FOR SHARE"_s : u" FOR UPDATE"_s;
    // Beyond kMaxBoundIds the whole table is locked, still in id order, instead of binding that
    // many parameters.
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

// Only Update rows have a stored row to hold; lockIds drops zeros and repeats.
void lockUpdatedRows(db::Connection& c, const ImportPlan& plan, const QString& table,
                     const QString& idColumn) {
    QVector<int> ids;
    for (qsizetype i = 0; i < plan.rowCount(); ++i) {
        const RowOutcome r = plan.row(i);
        if (r.status == RowStatus::Update) {
            ids << r.existingId;
        }
    }
    lockIds(c, table, idColumn, std::move(ids), locks::Mode::Update);
}

namespace {

// Inserts the names a definitions table does not hold yet as read now, inside the import's
// transaction: another workstation may have made one since the preview (compared as keys).
QStringList insertMissing(db::Connection& c, const QString& table, const QString& column,
                          const QStringList& names, const db::Params& extra = {}) {
    // Names are read inside the transaction and compared by key. The returned list holds only the
    // names actually inserted, which can be fewer than those asked for.
    QSet<QString> stored;
    for (const auto& r : c.select(u"SELECT %1 FROM %2"_s.arg(column, table)).rows) {
        stored.insert(keyOf(textValue(r[0])));
    }
    QStringList created;
    QList<db::Params> rows;
    for (const QString& name : names) {
        if (!stored.contains(keyOf(name))) {
            created << name;
            rows.append(db::Params{{u"pAd"_s, name}} + extra);
        }
    }
    if (!rows.isEmpty()) {
        QString columns = column;
        QString markers = u":pAd"_s;
        // Each extra parameter adds a column named by its marker minus the leading "p": pSecim
        // gives column Secim with marker :pSecim.
        for (const auto& [marker, value] : extra) {
            columns += u", "_s + marker.mid(1);
            markers += u", :"_s + marker;
        }
        c.execEach(u"INSERT INTO %1 (%2) VALUES (%3)"_s.arg(table, columns, markers), rows);
    }
    return created;
}

} // namespace

// A list is only touched when it is not empty; transaction types are created with Secim set to
// false.
MissingDefinitions createDefinitions(db::Connection& c, const MissingDefinitions& missing) {
    MissingDefinitions created;
    if (!missing.groups.isEmpty()) {
        created.groups = insertMissing(c, u"TBLGrup"_s, u"Grup"_s, missing.groups);
    }
    if (!missing.types.isEmpty()) {
        created.types =
            insertMissing(c, u"TBLCariTan"_s, u"CariIslem"_s, missing.types, {{u"pSecim"_s, false}});
    }
    if (!missing.asg.isEmpty()) {
        created.asg = insertMissing(c, u"TBLAsgTan"_s, u"AdiSoyadi"_s, missing.asg);
    }
    return created;
}

} // namespace detail

// A linear pass on every call; isApplicable() makes three of them.
int ImportPlan::count(RowStatus s) const {
    int n = 0;
    for (const KeptOutcome& r : m_rows) {
        n += r.status == s;
    }
    return n;
}

// Numbers are copied inline and the preview bytes appended to the shared buffer by offset and
// length. Texts get an entry only when at least one of them is not empty, otherwise texts stays
// -1.
KeptOutcome ImportPlan::keep(const RowOutcome& row) {
    KeptOutcome k;
    k.fileRow = row.fileRow;
    k.existingId = row.existingId;
    k.accountId = row.accountId;
    k.itemId = row.itemId;
    k.field = static_cast<qint16>(row.field);
    k.status = row.status;
    k.shownAt = m_shown.size();
    k.shownLength = static_cast<int>(row.shown.size());
    m_shown.append(row.shown);
    if (!row.reason.isEmpty() || !row.changed.isEmpty() || !row.note.isEmpty()) {
        k.texts = static_cast<int>(m_texts.size());
        m_texts.append({row.reason, row.changed, row.note});
    }
    return k;
}

void ImportPlan::append(const RowOutcome& row) {
    m_rows.append(keep(row));
}

void ImportPlan::replaceRow(qsizetype i, const RowOutcome& row) {
    m_rows[i] = keep(row); // the texts and cells it had before stay unused
}

// Drops the spare capacity left by planning; a later append reallocates.
void ImportPlan::squeeze() {
    m_rows.squeeze();
    m_texts.squeeze();
    m_shown.squeeze();
}

// Rebuilds a full outcome from the kept record; values always come back empty.
RowOutcome ImportPlan::row(qsizetype i) const {
    const KeptOutcome& k = m_rows[i];
    RowOutcome r;
    r.fileRow = k.fileRow;
    r.status = k.status;
    r.field = k.field;
    r.existingId = k.existingId;
    r.accountId = k.accountId;
    r.itemId = k.itemId;
    r.shown = m_shown.mid(k.shownAt, k.shownLength);
    if (k.texts >= 0) {
        const Texts& t = m_texts[k.texts];
        r.reason = t.reason;
        r.changed = t.changed;
        r.note = t.note;
    }
    return r;
}

namespace {

// Returns a null pointer only for a value outside the four kinds.
std::unique_ptr<detail::KindRows> rowsOf(ImportKind kind, const PlanOptions& options) {
    switch (kind) {
    case ImportKind::Accounts:
        return detail::accountRows(options);
    case ImportKind::Stock:
        return detail::stockRows(options);
    case ImportKind::Prices:
        return detail::priceRows(options);
    case ImportKind::Openings:
        return detail::openingRows(options);
    }
    return {};
}

// A cell as the preview shows it: one line, a bounded length.
QString shownText(const QString& cell) {
    // At most 100 characters, with control characters turned into spaces, so the cell shows on one
    // line and can never contain the 0x1F separator.
    QString s = cell.left(100);
    for (QChar& c : s) {
        if (c.unicode() < 0x20) {
            c = u' ';
        }
    }
    return s;
}

// Packs the preview's cells of a row (see shownCells).
QByteArray packShown(const QVector<int>& fields, const ColumnMap& map, const TableRow& row,
                     const RowOutcome& out) {
    QStringList cells;
    const auto cellOf = [&](int field) {
        // A field of -1 (refused for the whole row) has no column, so its cell is empty.
        const int col = field >= 0 ? map.value(field, -1) : -1;
        return col >= 0 ? shownText(row.cells.value(col).trimmed()) : QString();
    };
    for (const int f : fields) {
        cells << cellOf(f);
    }
    cells << (out.status == RowStatus::Refused ? cellOf(out.field) : QString());
    return cells.join(QChar(0x1F)).toUtf8();
}

// Reads and checks one row; what planImport and applyImport share.
RowOutcome checkRow(detail::KindRows& rows, const KindInfo& kind, const ImportPlan& plan, const TableRow& row,
                    qsizetype index, ImportPlan& into) {
    RowOutcome out;
    out.fileRow = row.number;
    if (detail::readCells(kind, plan.map, row, out)) {
        rows.check(out, index, into);
    }
    return out;
}

} // namespace

// Indices into the kind's fields, so they must follow the field order of KindInfo.
QVector<int> shownFields(ImportKind kind) {
    switch (kind) {
    case ImportKind::Accounts: // Cari Kod, Ünvan
    case ImportKind::Stock:    // Stok Kodu, Stok Adı
    case ImportKind::Prices:   // Stok Kodu, Tarih
        return {0, 1};
    case ImportKind::Openings: // Cari Kod, Tarih, Bakiye, Stok Kodu, Miktar
        return {0, 1, 3, 4, 5};
    }
    return {};
}

QStringList shownCells(const RowOutcome& row) {
    return QString::fromUtf8(row.shown).split(QChar(0x1F));
}

ImportPlan planImport(db::Connection& c, ImportKind kind, const TableSource& source, const ColumnMap& map,
                      const PlanOptions& options) {
    ImportPlan plan;
    plan.kind = kind;
    plan.map = map;
    plan.replaceOpenings = options.replaceOpenings;
    plan.sourceStamp = source.stamp();
    const KindInfo& info = KindInfo::of(kind);
    const QStringList missing = missingRequired(info, map);
    // A missing required column gives a plan with a problem and no rows, which isApplicable()
    // refuses.
    if (!missing.isEmpty()) {
        plan.problem =
            u"Dosyada şu sütunlar bulunamadı: %1. Başlık satırını ya da sütun eşlemesini düzeltiniz."_s.arg(
                missing.join(u", "_s));
        return plan;
    }
    const std::unique_ptr<detail::KindRows> rows = rowsOf(kind, options);
    rows->begin(c);
    const QVector<int> shown = shownFields(kind);
    TableData read;
    source.forEachRow(
        read,
        [&](const TableRow& row) {
            // rowCount() is read before append, so the index equals the position this row will
            // take.
            RowOutcome out = checkRow(*rows, info, plan, row, plan.rowCount(), plan);
            out.shown = packShown(shown, map, row, out);
            plan.append(out); // without its values: the import reads the file again
        },
        options.progress);
    // The header is kept so that applyImport can refuse a file whose header has changed.
    plan.header = read.header;
    // Called once every row is in, before the buffers are squeezed.
    rows->end(plan);
    plan.squeeze();
    return plan;
}

ApplyResult applyImport(db::Connection& c, const TableSource& source, const ImportPlan& plan,
                        const ApplyOptions& options) {
    if (!plan.problem.isEmpty()) {
        throw Error(plan.problem);
    }
    // Checked before the transaction begins, so a changed file costs no locks.
    if (source.stamp() != plan.sourceStamp) {
        throw Error(kFileChanged);
    }
    const KindInfo& info = KindInfo::of(plan.kind);
    PlanOptions again;
    // Missing definitions are allowed only when the plan named some, so rows that used them check
    // the same way as before; the plan's progress callback is not passed on.
    again.createMissing = !plan.missing.isEmpty();
    again.replaceOpenings = plan.replaceOpenings;
    const std::unique_ptr<detail::KindRows> rows = rowsOf(plan.kind, again);
    ApplyResult result;
    // Every throw below happens before commit(), so nothing written here is committed.
    db::Transaction transaction(c);
    // Locks come first, so that creating definitions and the begin() reads already see the rows as
    // locked.
    rows->lock(c, plan);
    // Created before begin() so that rows naming them check as they did in the plan.
    result.created = detail::createDefinitions(c, plan.missing);
    rows->begin(c);
    ImportPlan scratch; // what the checks note about the file as a whole (missing definitions)
    scratch.kind = plan.kind;
    scratch.map = plan.map;
    qsizetype index = 0;
    TableData read;
    source.forEachRow(
        read,
        [&](const TableRow& row) {
            // More rows than the plan has means the file is no longer the one previewed.
            if (index >= plan.rowCount()) {
                throw Error(kFileChanged);
            }
            const RowOutcome out = checkRow(*rows, info, plan, row, index, scratch);
            const RowOutcome planned = plan.row(index);
            if (out.fileRow != planned.fileRow) {
                throw Error(kFileChanged);
            }
            if (!rows->agrees(planned, out)) {
                throw Error(kChangedMeanwhile);
            }
            // Unchanged and Refused rows are not written, but they must still agree with the plan.
            if (out.status == RowStatus::New || out.status == RowStatus::Update ||
                out.status == RowStatus::Replace) {
                rows->write(c, out, options);
            }
            ++index;
        },
        options.progress);
    // Catches a file that now has fewer rows, or a different header, than the one previewed.
    if (index != plan.rowCount() || read.header != plan.header) {
        throw Error(kFileChanged);
    }
    if (!rows->agreesAtEnd(plan)) {
        throw Error(kChangedMeanwhile);
    }
    // The kind completes its writes here and fills in the result's counts.
    rows->finish(c, plan, options, result);
    const ImportRecord record = importRecord(plan, source.fileName(), result);
    // The history record goes into the same transaction, so it is committed only together with the
    // rows.
    db::ChangeHistory::recordEvent(c, db::HistoryEvent::Import, record.description, record.details);
    // A last progress call lets the user cancel even after everything has been written but before
    // the commit.
    detail::step(options.progress, 1, 1);
    transaction.commit();
    return result;
}

// Example description: "Dosyadan aktarma: Cari Hesaplar, a.csv (2 yeni, 0 güncellenen)". Replaced
// counts and created names are added only when there are any.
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

// A whole-file problem is the only line. Otherwise each row gets a line such as "Satır 5:
// Güncelleme (Ünvan, Telefon)", with a refused row's reason, and other rows' notes after a
// semicolon. The definitions to be created follow at the end.
QStringList reportLines(const ImportPlan& plan) {
    QStringList lines;
    if (!plan.problem.isEmpty()) {
        lines << plan.problem;
        return lines;
    }
    for (qsizetype i = 0; i < plan.rowCount(); ++i) {
        const RowOutcome r = plan.row(i);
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
    // The Replace count appears only when there is at least one, so other kinds keep four totals.
    if (const int replacing = plan.count(RowStatus::Replace); replacing > 0) {
        line += u", Yerine yazılacak: %1"_s.arg(replacing);
    }
    return line;
}

QString resultLine(const ApplyResult& result) {
    QString line = u"Aktarıldı: %1 yeni, %2 güncellendi"_s.arg(result.inserted).arg(result.updated);
    // Only openings replace earlier rows; without any replaced, the line keeps just the two
    // counts.
    if (result.replaced > 0) {
        line += u", %1 önceki açılışın yerine yazıldı"_s.arg(result.replaced);
    }
    return line + u'.';
}

} // namespace kalvo::import
