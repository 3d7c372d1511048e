// Accounts (TBLCari) from a file, by the customer card's rules: a code and a title of their
// own, a group, a type among "TL", "LİTRE" and "KURUMSAL"; an updated account's new title is
// carried into its slips, lines and ledger rows as the card's save does.
#include "app/RowLocks.h"
#include "cards/CustomerCard.h"
#include "import/KindRows.h"

using namespace Qt::StringLiterals;

namespace kalvo::import::detail {
namespace {

// The order is the accounts kind's field order, and the SELECT in begin reads these same columns
// after Id. check and write index the file row's values, the stored values and the kind's field
// list all by one position, so reordering this list alone would compare, name and write the wrong
// columns.
const QStringList kColumns = {u"CariKod"_s,    u"CariUnv"_s,  u"CariAdres"_s, u"CariSehir"_s,
                              u"CariVD"_s,     u"CariVN"_s,   u"CariTel"_s,   u"CariGsm"_s,
                              u"CariEPosta"_s, u"CariTipi"_s, u"CariGrup1"_s};
const int fCode = 0;
const int fTitle = 1;
const int fType = 9;
const int fGroup = 10;

// One account as begin reads it. `values` holds kColumns in their order, so values[fTitle] is the
// stored title.
struct StoredAccount {
    int id = 0;
    QStringList values; // kColumns, as stored (null as empty)
};

// Returns the card's own spelling of whichever of the three types has the same keyOf as the typed
// text; for example, a cell whose keyOf matches kLitreType's is stored as kLitreType itself.
// Returns an empty string when none matches, and the caller refuses on that.
QString canonicalType(const QString& typed) {
    for (const QString& t : {cards::CustomerCard::kMoneyType, cards::CustomerCard::kLitreType,
                             cards::CustomerCard::kCorporateType}) {
        if (keyOf(t) == keyOf(typed)) {
            return t;
        }
    }
    return {};
}

// The parameters' names, made once rather than for every row.
const QStringList& markers() {
    // A function-local static is built on the first call only, so every row and the insert
    // statement share one list.
    static const QStringList m = parameterNames(kColumns);
    return m;
}

// check reads the file row against what begin loaded and sets status, existingId, accountId and
// changed. write relies on those fields, and finish runs the statements that write has queued.
class AccountRows : public KindRows {
public:
    using KindRows::KindRows;

    // The maps are cleared before loading, so a second run on the same object starts from the
    // database as it is now and not from an earlier run.
    void begin(db::Connection& c) override {
        m_byCode.clear();
        m_titleHolder.clear();
        m_groups.clear();
        c.forEachRow(u"SELECT Id, %1 FROM TBLCari"_s.arg(kColumns.join(u", "_s)), {},
                     [&](const QVector<QVariant>& r) {
                         StoredAccount a;
                         a.id = r[0].toInt();
                         // r[0] is Id, so cell i lands at values[i-1], which is kColumns' position
                         // i-1.
                         for (int i = 1; i < r.size(); ++i) {
                             a.values << textValue(r[i]);
                         }
                         // QHash::insert replaces an existing key, so if two stored accounts share
                         // a title key, the one read last holds it.
                         m_titleHolder.insert(keyOf(a.values[fTitle]), a.id);
                         m_byCode.insert(keyOf(a.values[fCode]), a);
                         return true;
                     });
        for (const auto& r : c.select(u"SELECT Grup FROM TBLGrup"_s).rows) {
            m_groups.insert(keyOf(textValue(r[0])), textValue(r[0]));
        }
    }

    // The tests run in a fixed order, and the first failure refuses the row: empty code, code
    // repeated in the file, empty title, title held by another account, title repeated in the
    // file, then type and group. A row that passes is New, Unchanged or Update.
    void check(RowOutcome& out, qsizetype, ImportPlan& plan) override {
        const QString code = textValue(out.values[fCode]);
        if (code.isEmpty()) {
            refuse(out, fCode, cards::CustomerCard::kEmptyCode);
            return;
        }
        const QString codeKey = keyOf(code);
        // A nonzero result is the earlier file row that carried the same key, and it goes into the
        // message.
        if (const int seen = m_codesInFile.firstRow(codeKey, out.fileRow); seen != 0) {
            refuse(out, fCode, u"Bu cari kod dosyanın %1. satırında da var."_s.arg(seen));
            return;
        }
        const auto stored = m_byCode.constFind(codeKey);
        const bool exists = stored != m_byCode.constEnd();
        const int ownId = exists ? stored->id : 0;
        // A null title cell keeps an existing account's stored title, so the row passes the empty
        // check. A new account has nothing to fall back on and is refused.
        const QString title = out.values[fTitle].isNull() ? (exists ? stored->values[fTitle] : QString())
                                                          : textValue(out.values[fTitle]);
        if (title.isEmpty()) {
            refuse(out, fTitle, cards::CustomerCard::kEmptyTitle);
            return;
        }
        const QString titleKey = keyOf(title);
        // Comparing with ownId lets an account keep its own title. For a new account ownId is 0,
        // so any stored holder refuses the row.
        if (const int holder = m_titleHolder.value(titleKey, 0); holder != 0 && holder != ownId) {
            refuse(out, fTitle, cards::CustomerCard::kDuplicateTitle.arg(title));
            return;
        }
        if (const int seen = m_titlesInFile.firstRow(titleKey, out.fileRow); seen != 0) {
            refuse(out, fTitle, u"Bu ünvan dosyanın %1. satırında da var."_s.arg(seen));
            return;
        }
        if (!checkTypeAndGroup(out, exists, plan)) {
            return;
        }
        if (!exists) {
            out.status = RowStatus::New;
            return;
        }
        out.existingId = ownId;
        out.accountId = ownId;
        const KindInfo& kind = KindInfo::of(ImportKind::Accounts);
        // The loop starts at 1, so the code is never reported as changed. A null cell means "leave
        // as is" and is not compared. For example, a Şehir cell that differs from the stored city
        // adds "Şehir" (the field's first name) to changed.
        for (int f = 1; f < kColumns.size(); ++f) { // the code names the account, it is not changed
            if (!out.values[f].isNull() && textValue(out.values[f]) != stored->values[f]) {
                out.changed << kind.fields[f].names.first();
            }
        }
        out.status = out.changed.isEmpty() ? RowStatus::Unchanged : RowStatus::Update;
    }

    // Only rows that update stored accounts are locked, by their Id, before anything is written.
    void lock(db::Connection& c, const ImportPlan& plan) override {
        lockUpdatedRows(c, plan, u"TBLCari"_s, u"Id"_s);
    }

    // A new account binds every column. A null cell is bound as a null QVariant of string type
    // rather than an invalid one. Rows that are not New go to the update batch under their
    // existingId.
    void write(db::Connection& c, const RowOutcome& r, const ApplyOptions&) override {
        if (r.status == RowStatus::New) {
            db::Params p;
            for (int f = 0; f < kColumns.size(); ++f) {
                p.append({markers()[f],
                          r.values[f].isNull() ? QVariant(QMetaType(QMetaType::QString)) : r.values[f]});
            }
            m_inserts.add(c, std::move(p));
            ++m_inserted;
            return;
        }
        m_updates.add(c, kColumns, r.values, r.existingId);
        ++m_updated;
        // The parameters go in as pCariUnv then pCariKod, and finish relies on that when it takes
        // p[1] as the code.
        if (r.changed.contains(KindInfo::of(ImportKind::Accounts).fields[fTitle].names.first())) {
            m_retitled.append({{u"pCariUnv"_s, r.values[fTitle]}, {u"pCariKod"_s, r.values[fCode]}});
        }
    }

    // The batches are flushed first, so the account rows hold their new titles before the copies
    // in slips, lines and ledger rows are rewritten.
    void finish(db::Connection& c, const ImportPlan&, const ApplyOptions&, ApplyResult& result) override {
        m_inserts.flush(c);
        m_updates.flush(c);
        // A new title reaches every slip, line and ledger row of the account, as the card's save
        // does: headers of all of them locked first, then lines, then ledger rows.
        for (const db::Params& p : m_retitled) {
            locks::lockHeaders(c, u"CariKod=:pCariKod"_s, {p[1]});
        }
        for (const db::Params& p : m_retitled) {
            locks::lockLines(c, u"CariKod=:pCariKod"_s, {p[1]});
        }
        for (const db::Params& p : m_retitled) {
            locks::lockLedgerRows(c, u"CariKod=:pCariKod"_s, {p[1]});
        }
        if (!m_retitled.isEmpty()) {
            // Each of the three statements runs once per retitled account, with that account's
            // parameters.
            c.execEach(u"UPDATE TBLHareket SET CariUnv=:pCariUnv Where CariKod=:pCariKod"_s, m_retitled);
            c.execEach(u"UPDATE TBLHarDetay SET CariUnv=:pCariUnv Where CariKod=:pCariKod"_s, m_retitled);
            c.execEach(u"UPDATE TBLHesap SET CariUnv=:pCariUnv Where CariKod=:pCariKod"_s, m_retitled);
        }
        result.inserted = m_inserted;
        result.updated = m_updated;
    }

private:
    // The type as the card names it, and the group as the list spells it (or to be created).
    bool checkTypeAndGroup(RowOutcome& out, bool exists, ImportPlan& plan) {
        // A type that is given is either turned into the card's spelling or refused. A missing
        // type defaults to the money type for a new account, and an existing account's null type
        // is left as it is.
        if (!out.values[fType].isNull()) {
            const QString type = canonicalType(textValue(out.values[fType]));
            if (type.isEmpty()) {
                refuse(out, fType,
                       u"Tipi: bilinmeyen tip \"%1\" (TL, LİTRE ya da KURUMSAL olmalı)."_s.arg(
                           textValue(out.values[fType])));
                return false;
            }
            out.values[fType] = type;
        } else if (!exists) {
            out.values[fType] = cards::CustomerCard::kMoneyType;
        }
        // A group is required only when creating an account; an existing account with no group
        // cell keeps its own.
        if (out.values[fGroup].isNull()) {
            if (!exists) {
                refuse(out, fGroup, cards::CustomerCard::kNoGroup);
                return false;
            }
            return true;
        }
        const QString group = textValue(out.values[fGroup]);
        // A known group is rewritten in its stored spelling. An unknown one is planned for
        // creation when createMissing is set, and refused otherwise.
        const auto known = m_groups.constFind(keyOf(group));
        if (known != m_groups.constEnd()) {
            out.values[fGroup] = *known;
        } else if (m_options.createMissing) {
            addMissing(plan.missing.groups, group);
            out.note = u"yeni grup: %1"_s.arg(group);
        } else {
            refuse(out, fGroup, u"Grup: bilinmeyen grup \"%1\"."_s.arg(group));
            return false;
        }
        return true;
    }

    QHash<QString, StoredAccount> m_byCode; // keyOf(code)
    QHash<QString, int> m_titleHolder;      // keyOf(title) → Id
    QHash<QString, QString> m_groups;       // keyOf(group) → as stored
    // These record keys already met in this file, so repeats are reported with the row that first
    // used them.
    SeenKeys m_codesInFile;
    SeenKeys m_titlesInFile;
    // The template's leading ':' and the ", :" joiner put a colon before every marker, for example
    // ":a, :b" for markers a and b.
    Batch m_inserts{
        u"INSERT INTO TBLCari (%1) VALUES (:%2)"_s.arg(kColumns.join(u", "_s), markers().join(u", :"_s))};
    UpdateBatches m_updates{u"TBLCari"_s, u"Id"_s};
    QList<db::Params> m_retitled; // accounts whose title changes
    int m_inserted = 0;
    int m_updated = 0;
};

} // namespace

// Each call returns a new object with empty maps and batches.
std::unique_ptr<KindRows> accountRows(const PlanOptions& options) {
    return std::make_unique<AccountRows>(options);
}

} // namespace kalvo::import::detail
