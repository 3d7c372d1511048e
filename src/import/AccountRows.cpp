// Accounts (TBLCari) from a file, by the customer card's rules: a code and a title of their
// own, a group, a type among "TL", "LİTRE" and "KURUMSAL"; an updated account's new title is
// carried into its slips, lines and ledger rows as the card's save does.
#include "app/RowLocks.h"
#include "cards/CustomerCard.h"
#include "import/KindRows.h"

using namespace Qt::StringLiterals;

namespace kalvo::import::detail {
namespace {

const QStringList kColumns = {u"CariKod"_s,    u"CariUnv"_s,  u"CariAdres"_s, u"CariSehir"_s,
                              u"CariVD"_s,     u"CariVN"_s,   u"CariTel"_s,   u"CariGsm"_s,
                              u"CariEPosta"_s, u"CariTipi"_s, u"CariGrup1"_s};

struct StoredAccount {
    int id = 0;
    QStringList values; // kColumns, as stored (null as empty)
};

struct Company {
    QHash<QString, StoredAccount> byCode; // keyOf(code)
    QHash<QString, int> titleHolder;      // keyOf(title) → Id
    QHash<QString, QString> groups;       // keyOf(group) → as stored
};

Company readCompany(db::Connection& c) {
    Company co;
    c.forEachRow(u"SELECT Id, %1 FROM TBLCari"_s.arg(kColumns.join(u", "_s)), {},
                 [&](const QVector<QVariant>& r) {
                     StoredAccount a;
                     a.id = r[0].toInt();
                     for (int i = 1; i < r.size(); ++i) {
                         a.values << textValue(r[i]);
                     }
                     co.titleHolder.insert(keyOf(a.values[1]), a.id);
                     co.byCode.insert(keyOf(a.values[0]), a);
                     return true;
                 });
    for (const auto& r : c.select(u"SELECT Grup FROM TBLGrup"_s).rows) {
        co.groups.insert(keyOf(textValue(r[0])), textValue(r[0]));
    }
    return co;
}

QString canonicalType(const QString& typed) {
    for (const QString& t : {cards::CustomerCard::kMoneyType, cards::CustomerCard::kLitreType,
                             cards::CustomerCard::kCorporateType}) {
        if (keyOf(t) == keyOf(typed)) {
            return t;
        }
    }
    return {};
}

} // namespace

void planAccounts(db::Connection& c, const TableData& table, const PlanOptions& options, ImportPlan& plan) {
    const KindInfo& kind = KindInfo::of(ImportKind::Accounts);
    const Company co = readCompany(c);
    QHash<QString, int> codesInFile;
    QHash<QString, int> titlesInFile;
    const int fCode = 0;
    const int fTitle = 1;
    const int fType = kind.fieldIndex(u"CariTipi"_s);
    const int fGroup = kind.fieldIndex(u"CariGrup1"_s);
    plan.rows.reserve(table.rows.size());
    for (qsizetype i = 0; i < table.rows.size(); ++i) {
        if (i % 1000 == 0) {
            step(options.progress, i, table.rows.size());
        }
        const TableRow& row = table.rows[i];
        RowOutcome out;
        out.fileRow = row.number;
        const auto done = [&] { plan.rows.append(std::move(out)); };
        if (!readCells(kind, plan.map, row, out)) {
            done();
            continue;
        }
        const QString code = textValue(out.values[fCode]);
        if (code.isEmpty()) {
            refuse(out, fCode, cards::CustomerCard::kEmptyCode);
            done();
            continue;
        }
        const QString codeKey = keyOf(code);
        if (const auto seen = codesInFile.constFind(codeKey); seen != codesInFile.constEnd()) {
            refuse(out, fCode, u"Bu cari kod dosyanın %1. satırında da var."_s.arg(*seen));
            done();
            continue;
        }
        codesInFile.insert(codeKey, row.number);
        const auto stored = co.byCode.constFind(codeKey);
        const bool exists = stored != co.byCode.constEnd();
        const int ownId = exists ? stored->id : 0;

        const QString title = out.values[fTitle].isNull() ? (exists ? stored->values[1] : QString())
                                                          : textValue(out.values[fTitle]);
        if (title.isEmpty()) {
            refuse(out, fTitle, cards::CustomerCard::kEmptyTitle);
            done();
            continue;
        }
        const QString titleKey = keyOf(title);
        if (const int holder = co.titleHolder.value(titleKey, 0); holder != 0 && holder != ownId) {
            refuse(out, fTitle, cards::CustomerCard::kDuplicateTitle.arg(title));
            done();
            continue;
        }
        if (const auto seen = titlesInFile.constFind(titleKey); seen != titlesInFile.constEnd()) {
            refuse(out, fTitle, u"Bu ünvan dosyanın %1. satırında da var."_s.arg(*seen));
            done();
            continue;
        }
        titlesInFile.insert(titleKey, row.number);

        if (!out.values[fType].isNull()) {
            const QString type = canonicalType(textValue(out.values[fType]));
            if (type.isEmpty()) {
                refuse(out, fType,
                       u"Tipi: bilinmeyen tip \"%1\" (TL, LİTRE ya da KURUMSAL olmalı)."_s.arg(
                           textValue(out.values[fType])));
                done();
                continue;
            }
            out.values[fType] = type;
        } else if (!exists) {
            out.values[fType] = cards::CustomerCard::kMoneyType;
        }
        if (!out.values[fGroup].isNull()) {
            const QString group = textValue(out.values[fGroup]);
            const auto known = co.groups.constFind(keyOf(group));
            if (known != co.groups.constEnd()) {
                out.values[fGroup] = *known;
            } else if (options.createMissing) {
                addMissing(plan.missing.groups, group);
                out.note = u"yeni grup: %1"_s.arg(group);
            } else {
                refuse(out, fGroup, u"Grup: bilinmeyen grup \"%1\"."_s.arg(group));
                done();
                continue;
            }
        } else if (!exists) {
            refuse(out, fGroup, cards::CustomerCard::kNoGroup);
            done();
            continue;
        }

        if (!exists) {
            out.status = RowStatus::New;
        } else {
            out.existingId = ownId;
            for (int f = 1; f < kColumns.size(); ++f) { // the code names the account, it is not changed
                if (!out.values[f].isNull() && textValue(out.values[f]) != stored->values[f]) {
                    out.changed << kind.fields[f].names.first();
                }
            }
            out.status = out.changed.isEmpty() ? RowStatus::Unchanged : RowStatus::Update;
        }
        done();
    }
}

void lockAccountsFor(db::Connection& c, const ImportPlan& plan) {
    QStringList codes;
    for (const RowOutcome& r : plan.rows) {
        if (r.status == RowStatus::Update) {
            codes << textValue(r.values[0]);
        }
    }
    lockCodes(c, u"TBLCari"_s, codes, locks::Mode::Update);
}

void writeAccounts(db::Connection& c, const ImportPlan& plan, const ApplyOptions& options,
                   ApplyResult& result) {
    static const QStringList markers = [] {
        QStringList m; // the parameters' names, made once rather than for every row
        for (const QString& column : kColumns) {
            m << u"p"_s + column;
        }
        return m;
    }();
    QList<db::Params> inserts;
    QHash<QString, QList<db::Params>> updates; // by the columns they set
    QList<db::Params> retitled;                // accounts whose title changes
    for (const RowOutcome& r : plan.rows) {
        if (r.status == RowStatus::New) {
            db::Params p;
            for (int f = 0; f < kColumns.size(); ++f) {
                p.append({markers[f],
                          r.values[f].isNull() ? QVariant(QMetaType(QMetaType::QString)) : r.values[f]});
            }
            inserts.append(p);
        } else if (r.status == RowStatus::Update) {
            QStringList set;
            db::Params p;
            for (int f = 1; f < kColumns.size(); ++f) {
                if (!r.values[f].isNull()) {
                    set << u"%1=:p%1"_s.arg(kColumns[f]);
                    p.append({markers[f], r.values[f]});
                }
            }
            p.append({u"pId"_s, r.existingId});
            updates[u"UPDATE TBLCari SET %1 WHERE Id=:pId"_s.arg(set.join(u", "_s))].append(p);
            if (r.changed.contains(KindInfo::of(ImportKind::Accounts).fields[1].names.first())) {
                retitled.append({{u"pCariUnv"_s, r.values[1]}, {u"pCariKod"_s, r.values[0]}});
            }
        }
    }
    step(options.progress, 0, 1);
    if (!inserts.isEmpty()) {
        QStringList placeholders;
        for (const QString& col : kColumns) {
            placeholders << u":p"_s + col;
        }
        c.execEach(
            u"INSERT INTO TBLCari (%1) VALUES (%2)"_s.arg(kColumns.join(u", "_s), placeholders.join(u", "_s)),
            inserts);
    }
    for (auto it = updates.cbegin(); it != updates.cend(); ++it) {
        c.execEach(it.key(), it.value());
    }
    // A new title reaches every slip, line and ledger row of the account, as the card's save
    // does: headers of all of them locked first, then lines, then ledger rows.
    for (const db::Params& p : retitled) {
        locks::lockHeaders(c, u"CariKod=:pCariKod"_s, {p[1]});
    }
    for (const db::Params& p : retitled) {
        locks::lockLines(c, u"CariKod=:pCariKod"_s, {p[1]});
    }
    for (const db::Params& p : retitled) {
        locks::lockLedgerRows(c, u"CariKod=:pCariKod"_s, {p[1]});
    }
    if (!retitled.isEmpty()) {
        c.execEach(u"UPDATE TBLHareket SET CariUnv=:pCariUnv Where CariKod=:pCariKod"_s, retitled);
        c.execEach(u"UPDATE TBLHarDetay SET CariUnv=:pCariUnv Where CariKod=:pCariKod"_s, retitled);
        c.execEach(u"UPDATE TBLHesap SET CariUnv=:pCariUnv Where CariKod=:pCariKod"_s, retitled);
    }
    result.inserted = static_cast<int>(inserts.size());
    result.updated = plan.count(RowStatus::Update);
}

} // namespace kalvo::import::detail
