#pragma once
// What an import would do, worked out before anything is written: every row of the file with
// its status (new, update with the fields that change, unchanged, replacing an earlier opening,
// or refused with the reason and the field it concerns), the totals, and the groups, transaction
// types and ASG people the file names that the company does not have yet. The same plan feeds
// the window's preview, the command line's report and applyImport(), which writes the accepted
// rows in one transaction.
//
// The file is walked row by row twice: planImport() checks each row and keeps only its outcome
// and the few cells the preview shows (never the row's values); applyImport() reads the file
// again, checks each row again under the locks and writes it. So a file near the size bound
// costs little more memory than its outcomes.
//
//   const TableSource source(path, readOptions);
//   const TableData head = readTableHeader(path, readOptions);
//   ImportPlan plan = planImport(connection, ImportKind::Accounts, source,
//                                matchHeaders(KindInfo::of(ImportKind::Accounts), head.header));
//   if (plan.isApplicable()) applyImport(connection, source, plan, options);
#include "base/Money.h"
#include "import/ImportKinds.h"
#include "import/TableFile.h"

#include <QDateTime>
#include <QVariant>
#include <functional>

namespace kalvo::db {
class Connection;
}

namespace kalvo::import {

// Replace: an opening written in the place of the earlier opening of its account and day.
enum class RowStatus : quint8 { New, Update, Unchanged, Refused, Replace };

struct RowOutcome {
    int fileRow = 0; // the row's number in the file
    RowStatus status = RowStatus::Refused;
    int field = -1;      // refused: the field concerned (index in the kind's fields), -1 for the row
    QString reason;      // refused: why
    QStringList changed; // update: the captions of the fields that change
    QString note;        // what else the row does ("yeni grup: X", "kartın fiyatı da değişir")
    int existingId = 0;  // update: the row's Id (StkId for stock; the price row's Id); replace: the
                         // earlier opening's (its slip header's, or a money account's ledger row's)
    int accountId = 0;   // the account (TBLCari.Id) and the stock item (StkId) the row writes or
    int itemId = 0;      // names, when they exist: what the import locks
    QByteArray shown;    // the preview's cells (shownCells()), packed
    // While the row is checked and written: per field, as stored (QString, Money, double, int,
    // QDate; null = not given). A plan does not keep them.
    QVariantList values;
};

// Definitions the file names that the company lacks, offered to be created with the import.
struct MissingDefinitions {
    QStringList groups; // TBLGrup.Grup
    QStringList types;  // TBLCariTan.CariIslem
    QStringList asg;    // TBLAsgTan.AdiSoyadi
    bool isEmpty() const { return groups.isEmpty() && types.isEmpty() && asg.isEmpty(); }
};

struct PlanOptions {
    // Names missing definitions for creation instead of refusing the rows that use them.
    bool createMissing = false;
    // Openings: an account's earlier opening of the same day (and kind) is replaced instead of
    // refusing the row, unless a collection has settled any of its lines.
    bool replaceOpenings = false;
    std::function<bool(qint64 done, qint64 total)> progress; // false: stop (Error Cancelled)
};

// A row's outcome as a plan keeps it: the numbers inline, the texts (which few rows have) aside.
struct KeptOutcome {
    int fileRow = 0;
    int existingId = 0;
    int accountId = 0;
    int itemId = 0;
    qint16 field = -1;
    RowStatus status = RowStatus::Refused;
    int texts = -1;        // index of its reason, changes and note, or -1
    qsizetype shownAt = 0; // its preview cells in the plan's one buffer of them
    int shownLength = 0;
};

struct ImportPlan {
    ImportKind kind = ImportKind::Accounts;
    ColumnMap map;
    QStringList header;
    bool replaceOpenings = false; // as PlanOptions said
    QString sourceStamp;          // TableSource::stamp() of the file checked
    QString problem;              // a problem of the whole file (a required column missing): nothing applies
    MissingDefinitions missing;

    // The rows' outcomes in file order, without their values.
    qsizetype rowCount() const { return m_rows.size(); }
    RowOutcome row(qsizetype i) const;
    RowStatus status(qsizetype i) const { return m_rows[i].status; }
    void append(const RowOutcome& row);
    void replaceRow(qsizetype i, const RowOutcome& row);
    void squeeze();

    int count(RowStatus s) const;
    // True when there is something to write and nothing stops the whole file.
    bool isApplicable() const {
        return problem.isEmpty() &&
               (count(RowStatus::New) + count(RowStatus::Update) + count(RowStatus::Replace)) > 0;
    }

private:
    struct Texts {
        QString reason;
        QStringList changed;
        QString note;
    };
    KeptOutcome keep(const RowOutcome& row);

    QVector<KeptOutcome> m_rows;
    QVector<Texts> m_texts;
    QByteArray m_shown; // every row's preview cells, one after another (not one allocation a row)
};

} // namespace kalvo::import

Q_DECLARE_TYPEINFO(kalvo::import::KeptOutcome, Q_RELOCATABLE_TYPE);

namespace kalvo::import {

ImportPlan planImport(db::Connection& c, ImportKind kind, const TableSource& source, const ColumnMap& map,
                      const PlanOptions& options = {});

// The preview's cells of a row: the kind's key fields (shownFields()) as the file gives them, then
// the refused cell (empty unless refused at a field).
QStringList shownCells(const RowOutcome& row);
QVector<int> shownFields(ImportKind kind);

struct ApplyOptions {
    QString user;  // for the stamps (CreaInf)
    QDateTime now; // the moment of the import
    QString stampDateForm = QStringLiteral("dd.MM.yyyy HH:mm:ss");
    std::function<bool(qint64 done, qint64 total)> progress; // false: stop, nothing is written
};

struct ApplyResult {
    int inserted = 0; // rows written anew (openings: also those replacing an earlier one)
    int updated = 0;
    int replaced = 0; // openings: earlier openings deleted (one per account, day and kind)
    MissingDefinitions created;
    QList<QDate> openingDays; // openings: the days of the openings written, in order
};

// Writes the new and updated rows of the plan, with the missing definitions it names, in one
// transaction, taking rows in the order every writer does (accounts, stock items, slips, lines,
// ledger rows). The transaction also records the import in the change history as one record
// (importRecord) beside the rows' own records. The file is read and checked again inside the
// transaction, under those locks, against what the company holds now: when the outcome differs
// from the plan shown (another workstation took a code or a title meanwhile) the whole import is
// refused with kChangedMeanwhile, and with kFileChanged when the file is no longer the one
// previewed. Throws Error; nothing is written then.
ApplyResult applyImport(db::Connection& c, const TableSource& source, const ImportPlan& plan,
                        const ApplyOptions& options);
inline const QString kChangedMeanwhile =
    QStringLiteral("Önizlemeden sonra başka bir kullanıcı kayıtları değiştirmiş; hiçbir şey aktarılmadı. "
                   "Önizlemeyi yenileyiniz.");
inline const QString kFileChanged =
    QStringLiteral("Dosya önizlemeden sonra değişmiş; hiçbir şey aktarılmadı. Önizlemeyi yenileyiniz.");

// The change history's record of an import: its description and its details (the list, the
// file, how many rows were new and updated, the opening days).
struct ImportRecord {
    QString description;
    QVariantMap details;
};
ImportRecord importRecord(const ImportPlan& plan, const QString& fileName, const ApplyResult& result);

// The report, row by row, that the window and the command line both give.
QString statusText(RowStatus s);
QStringList reportLines(const ImportPlan& plan);
QString totalsLine(const ImportPlan& plan);
// What was written: "Aktarıldı: 2 yeni, 0 güncellendi."
QString resultLine(const ApplyResult& result);

} // namespace kalvo::import
