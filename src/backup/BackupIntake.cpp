#include "backup/BackupIntake.h"

#include "base/Error.h"
#include "db/ChangeHistory.h"
#include "db/Schema.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kalvo::backup {
namespace {

const QString kRefused = u"Yedek dosyası geri yüklenmedi: "_s;

void checkPages(SqliteHandle& copy) {
    const QStringList problems = copy.integrityCheck(false);
    if (!problems.isEmpty()) {
        throw Error(u"Yedek dosyası bozuk, geri yüklenmedi:\n"_s + problems.mid(0, 20).join(u'\n'),
                    Error::Category::File);
    }
}

// Triggers first, then the views (their INSTEAD OF triggers are gone by then). Names are
// quoted as they are stored: they are the file's, not the program's.
void dropTriggersAndViews(SqliteHandle& copy) {
    for (const QString& type : {u"trigger"_s, u"view"_s}) {
        const auto found = copy.rows(u"SELECT name FROM sqlite_master WHERE type = ?"_s, {type});
        for (const QStringList& row : found) {
            QString quoted = row.value(0);
            quoted.replace(u'"', u"\"\""_s);
            copy.exec(u"DROP %1 IF EXISTS \"%2\""_s.arg(type.toUpper(), quoted));
        }
    }
    if (copy.scalar(u"SELECT COUNT(*) FROM sqlite_master WHERE type IN ('trigger', 'view')"_s).toInt() != 0) {
        throw Error(kRefused + u"içindeki tetikleyiciler kaldırılamadı."_s, Error::Category::File);
    }
}

// A plain table of that name (not a view, not a virtual table run by some module).
bool isPlainTable(SqliteHandle& copy, const QString& table) {
    const auto r = copy.rows(u"SELECT type, sql FROM sqlite_master WHERE name = ? COLLATE NOCASE"_s, {table});
    return r.size() == 1 && r.front().value(0) == u"table"_s &&
           !r.front().value(1).trimmed().startsWith(u"CREATE VIRTUAL"_s, Qt::CaseInsensitive);
}

QStringList columnsOf(SqliteHandle& copy, const QString& table) {
    QStringList names;
    for (const QStringList& row : copy.rows(u"SELECT name FROM pragma_table_info(?)"_s, {table})) {
        names << row.value(0);
    }
    return names;
}

bool hasColumn(const QStringList& columns, const QString& name) {
    return std::any_of(columns.begin(), columns.end(),
                       [&](const QString& c) { return c.compare(name, Qt::CaseInsensitive) == 0; });
}

// The tables a company of that schema version has: the accounts' pictures and notes came with 3.
bool hasTable(const db::Table& table, int version) {
    if (table.name == u"TBLDegisiklikAnahtar"_s) {
        return version >= 9; // the rows of records listing several came with 9
    }
    if (db::ChangeHistory::isHistoryTable(table.name)) {
        return version >= 6; // the change history came with 6
    }
    return version >= 3 || table.name != u"TBLCariEk"_s;
}

void checkStructure(SqliteHandle& copy, int version) {
    QStringList missing;
    for (const db::Table& t : db::Schema::tables()) {
        if (!hasTable(t, version)) {
            continue;
        }
        if (!isPlainTable(copy, t.name)) {
            missing << u"%1 tablosu"_s.arg(t.name);
            continue;
        }
        const QStringList present = columnsOf(copy, t.name);
        for (const db::Column& c : t.columns) {
            if (!hasColumn(present, c.name)) {
                missing << u"%1 tablosunun %2 sütunu"_s.arg(t.name, c.name);
            }
        }
    }
    if (!missing.isEmpty()) {
        throw Error(kRefused + u"bu bir Kalvo yedeği gibi görünüyor ama eksik: "_s +
                        missing.mid(0, 20).join(u", "_s) + (missing.size() > 20 ? u" …"_s : u"."_s),
                    Error::Category::File);
    }
}

// The logins the restored company keeps: only from a table as the program makes it.
void checkLogins(SqliteHandle& copy) {
    const QString table = u"KalvoKullanici"_s;
    if (copy.scalar(u"SELECT COUNT(*) FROM sqlite_master WHERE name = ? COLLATE NOCASE"_s, {table}).toInt() ==
        0) {
        return;
    }
    const QStringList columns = isPlainTable(copy, table) ? columnsOf(copy, table) : QStringList();
    if (columns.size() != 2 || !hasColumn(columns, u"Ad"_s) || !hasColumn(columns, u"ParolaOzet"_s)) {
        copy.exec(u"DROP TABLE KalvoKullanici"_s);
    }
}

} // namespace

void prepareBackupCopy(SqliteHandle& copy, int version) {
    checkPages(copy);
    dropTriggersAndViews(copy);
    checkStructure(copy, version);
    checkLogins(copy);
}

} // namespace kalvo::backup
