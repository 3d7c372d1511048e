#include "db/SearchIndex.h"

#include "base/Error.h"
#include "db/EmbeddedObjects.h"
#include "db/TurkishText.h"

#include <QHash>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace kalvo::db {
namespace {

const QString kQueue = u"KalvoAramaKuyruk"_s;

QString ftsTable(const QString& table) {
    return u"KalvoArama"_s + table;
}

QString postgresIndex(const QString& table, const QString& column) {
    return u"kalvoarama_%1_%2"_s.arg(table, column).toLower();
}

QString keyOf(const QString& table) {
    const Table* t = Schema::table(table);
    return t ? t->identityColumn() : QString();
}

QString sqliteFtsStatement(const SearchIndex::IndexedTable& t) {
    // Folded by the program, so the tokenizer compares as it is given; detail=none keeps the
    // index small (a search asks it for the rows holding some trigrams, in any column; the LIKE
    // then checks each).
    return u"CREATE VIRTUAL TABLE %1 USING fts5(%2, tokenize = 'trigram case_sensitive 1', detail = none)"_s
        .arg(ftsTable(t.table), t.columns.join(u", "_s));
}

QString foldedColumns(const SearchIndex::IndexedTable& t) {
    QStringList folded;
    for (const QString& c : t.columns) {
        folded << u"kalvo_katla(%1)"_s.arg(c);
    }
    return folded.join(u", "_s);
}

// The rows of table whose keys the condition on "Anahtar" of the queue selects, into the index.
QStringList sqliteRefill(const SearchIndex::IndexedTable& t, const QString& keys) {
    const QString key = keyOf(t.table);
    return {u"DELETE FROM %1 WHERE rowid IN (%2)"_s.arg(ftsTable(t.table), keys),
            u"INSERT INTO %1 (rowid, %2) SELECT %3, %4 FROM %5 WHERE %3 IN (%6)"_s.arg(
                ftsTable(t.table), t.columns.join(u", "_s), key, foldedColumns(t), t.table, keys)};
}

QStringList sqliteBuild() {
    QStringList s;
    for (const SearchIndex::Trigger& t : SearchIndex::sqliteTriggers()) {
        s << u"DROP TRIGGER IF EXISTS %1"_s.arg(t.name);
    }
    for (const SearchIndex::IndexedTable& t : SearchIndex::tables()) {
        s << u"DROP TABLE IF EXISTS %1"_s.arg(ftsTable(t.table));
    }
    s << u"DROP TABLE IF EXISTS %1"_s.arg(kQueue);
    s << u"CREATE TABLE %1 (Tablo TEXT NOT NULL, Anahtar INTEGER NOT NULL)"_s.arg(kQueue);
    for (const SearchIndex::IndexedTable& t : SearchIndex::tables()) {
        s << sqliteFtsStatement(t);
        s << u"INSERT INTO %1 (rowid, %2) SELECT %3, %4 FROM %5"_s.arg(
            ftsTable(t.table), t.columns.join(u", "_s), keyOf(t.table), foldedColumns(t), t.table);
    }
    for (const SearchIndex::Trigger& t : SearchIndex::sqliteTriggers()) {
        s << t.statement;
    }
    return s;
}

// lower() by the Turkish collation is what ILIKE compares; the collation named with its schema,
// so that the function means the same whatever the search path (a restore tool's is empty).
const QString kPostgresFold = u"DO $kalvo$ BEGIN EXECUTE format('CREATE OR REPLACE FUNCTION "
                              u"kalvo_katla(text) RETURNS text LANGUAGE sql "
                              u"IMMUTABLE STRICT PARALLEL SAFE AS %L', format('SELECT lower($1 COLLATE "
                              u"%I.kalvo_tr)', current_schema())); "
                              u"END $kalvo$"_s;

// The extension where the server has it and lets this login make it (pg_trgm is a trusted
// extension: a database's owner may); otherwise nothing, and no failure.
const QString kPostgresExtension =
    u"DO $kalvo$ BEGIN PERFORM set_config('client_min_messages', 'warning', true); CREATE EXTENSION IF NOT "
    u"EXISTS pg_trgm; EXCEPTION WHEN OTHERS THEN NULL; END $kalvo$"_s;

const QString kTrigramOperators =
    u"SELECT 1 FROM pg_opclass c JOIN pg_am a ON a.oid = c.opcmethod WHERE c.opcname = 'gin_trgm_ops' AND "
    u"a.amname = 'gin' AND pg_opclass_is_visible(c.oid)"_s;

QStringList postgresBuild() {
    QStringList indexes;
    for (const SearchIndex::IndexedTable& t : SearchIndex::tables()) {
        for (const QString& c : t.columns) {
            indexes << u"DROP INDEX IF EXISTS %1; CREATE INDEX %1 ON %2 USING gin ((kalvo_katla(%3)) COLLATE "
                       u"\"C\" "
                       u"gin_trgm_ops);"_s.arg(postgresIndex(t.table, c), t.table, c);
        }
    }
    return {kPostgresExtension, kPostgresFold,
            u"DO $kalvo$ BEGIN PERFORM set_config('client_min_messages', 'warning', true); IF EXISTS (%1) "
            u"THEN %2 "
            u"END IF; END $kalvo$"_s.arg(kTrigramOperators, indexes.join(u' '))};
}

// Whether every object the embedded store's index has is there as the program makes it.
bool sqliteComplete(Connection& c) {
    const QHash<QString, QString> present = embeddedObjects(c);
    if (!present.contains(kQueue.toLower())) {
        return false;
    }
    for (const SearchIndex::IndexedTable& t : SearchIndex::tables()) {
        if (present.value(ftsTable(t.table).toLower()) != sqliteFtsStatement(t)) {
            return false;
        }
    }
    for (const SearchIndex::Trigger& t : SearchIndex::sqliteTriggers()) {
        if (present.value(t.name.toLower()) != t.statement) {
            return false;
        }
    }
    return true;
}

bool postgresComplete(Connection& c) {
    QStringList names;
    for (const SearchIndex::IndexedTable& t : SearchIndex::tables()) {
        for (const QString& column : t.columns) {
            names << postgresIndex(t.table, column);
        }
    }
    const int indexes = c.scalar(u"SELECT COUNT(*) FROM pg_indexes WHERE schemaname = current_schema() AND "
                                 u"indexname = ANY (string_to_array(:pNames, ','))"_s,
                                 {{u"pNames"_s, names.join(u',')}})
                            .toInt();
    const int functions =
        c.scalar(u"SELECT COUNT(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
                 u"WHERE n.nspname = current_schema() AND p.proname = 'kalvo_katla'"_s)
            .toInt();
    return indexes == names.size() && functions == 1;
}

bool complete(Connection& c) {
    return c.backend() == Backend::Postgres ? postgresComplete(c) : sqliteComplete(c);
}

const QString kScanNotice = u"Hızlı arama dizini kurulamadı: %1 Süzme ve aramalar dizinsiz yapılır; büyük "
                            u"listelerde daha yavaştır."_s;

// A probe counts a trigram's rows up to this many: past it, a trigram narrows too little to be
// worth asking for.
constexpr int kCommonRows = 5000;
// Probes for one search at most; a longer text has trigrams enough among these.
constexpr int kMostProbes = 24;

// The distinct trigrams of the pattern's runs, folded as the index keeps texts.
QStringList trigramsOf(const QStringList& runs) {
    QStringList out;
    for (const QString& run : runs) {
        const QList<uint> chars = tr::lower(run).toUcs4();
        for (qsizetype i = 0; i + 3 <= chars.size(); ++i) {
            const QString trigram =
                QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()) + i, 3);
            if (!out.contains(trigram)) {
                out << trigram;
            }
        }
    }
    return out;
}

// An FTS5 string: the text between double quotes, its own quotes doubled; nothing of it is
// read as query syntax.
QString ftsString(const QString& text) {
    return u'"' + QString(text).replace(u'"', u"\"\""_s) + u'"';
}

// The rarest trigrams of the runs, as an FTS5 query that ANDs them (a text holding the runs
// holds every one of them); empty when each is in so many rows that narrowing costs more than
// it saves. An FTS5 AND of trigrams costs as much as its commonest term's rows, so only the
// rarest few are asked for; the LIKE checks the rest.
QString rareTrigrams(Connection& c, const QString& fts, const QStringList& runs) {
    QStringList trigrams = trigramsOf(runs);
    if (trigrams.size() > kMostProbes) { // spread over the whole text
        QStringList spread;
        for (int i = 0; i < kMostProbes; ++i) {
            spread << trigrams[i * trigrams.size() / kMostProbes];
        }
        trigrams = spread;
    }
    QList<std::pair<int, QString>> counted;
    const QString probe =
        u"SELECT COUNT(*) FROM (SELECT 1 FROM %1 WHERE %1 MATCH :pUc LIMIT %2)"_s.arg(fts).arg(kCommonRows);
    for (const QString& trigram : trigrams) {
        const int rows = c.scalar(probe, {{u"pUc"_s, ftsString(trigram)}}).toInt();
        counted.append({rows, trigram});
        if (rows == 0) {
            break; // nothing holds the text
        }
    }
    std::sort(counted.begin(), counted.end());
    if (counted.isEmpty() || counted.first().first >= kCommonRows) {
        return {};
    }
    QStringList chosen;
    for (const auto& [rows, trigram] : counted) {
        if (chosen.size() == 3 || (rows >= kCommonRows && !chosen.isEmpty())) {
            break;
        }
        chosen << ftsString(trigram);
    }
    return chosen.join(u" AND "_s);
}

} // namespace

const std::vector<SearchIndex::IndexedTable>& SearchIndex::tables() {
    static const std::vector<IndexedTable> indexed = {
        {u"TBLCari"_s, {u"CariKod"_s, u"CariUnv"_s}},
        {u"TBLHesap"_s, {u"CariKod"_s, u"CariUnv"_s, u"BelgeNo"_s}},
        {u"TBLHareket"_s, {u"CariKod"_s, u"CariUnv"_s, u"BelgeNo"_s}},
        {u"TBLHarDetay"_s, {u"CariUnv"_s, u"BelgeNo"_s, u"StokKod"_s, u"StokAdi"_s}},
        {u"TBLStok"_s, {u"StkKodu"_s, u"StkAciklama"_s}},
    };
    return indexed;
}

bool SearchIndex::covers(const QString& table, const QString& column) {
    for (const IndexedTable& t : tables()) {
        if (t.table.compare(table, Qt::CaseInsensitive) == 0) {
            return t.columns.contains(column, Qt::CaseInsensitive);
        }
    }
    return false;
}

std::vector<SearchIndex::Trigger> SearchIndex::sqliteTriggers() {
    std::vector<Trigger> out;
    for (const IndexedTable& t : tables()) {
        const QString key = keyOf(t.table);
        const QString note = u"INSERT INTO %1 (Tablo, Anahtar) VALUES "_s.arg(kQueue);
        QStringList changed;
        for (const QString& c : t.columns) {
            changed << u"OLD.%1 IS NOT NEW.%1 COLLATE BINARY"_s.arg(c);
        }
        changed << u"OLD.%1 IS NOT NEW.%1"_s.arg(key);
        const QString insert = u"kalvo_arama_%1_ekle"_s.arg(t.table);
        out.push_back({t.table, insert,
                       u"CREATE TRIGGER %1 AFTER INSERT ON %2 BEGIN %3('%2', NEW.%4); END"_s.arg(
                           insert, t.table, note, key)});
        const QString update = u"kalvo_arama_%1_degistir"_s.arg(t.table);
        out.push_back(
            {t.table, update,
             u"CREATE TRIGGER %1 AFTER UPDATE OF %2 ON %3 WHEN %4 BEGIN %5('%3', OLD.%6), ('%3', NEW.%6); END"_s
                 .arg(update, (QStringList{key} + t.columns).join(u", "_s), t.table, changed.join(u" OR "_s),
                      note, key)});
        const QString remove = u"kalvo_arama_%1_sil"_s.arg(t.table);
        out.push_back({t.table, remove,
                       u"CREATE TRIGGER %1 AFTER DELETE ON %2 BEGIN %3('%2', OLD.%4); END"_s.arg(
                           remove, t.table, note, key)});
    }
    return out;
}

QStringList SearchIndex::buildStatements(Backend backend) {
    return backend == Backend::Postgres ? postgresBuild() : sqliteBuild();
}

void SearchIndex::ensure(Connection& c, QStringList& notices) {
    c.m_searchIndex = false;
    if (complete(c)) {
        c.m_searchIndex = true;
        return;
    }
    QString why;
    try {
        if (c.backend() == Backend::Postgres &&
            c.scalar(u"SELECT COUNT(*) FROM pg_available_extensions WHERE name = 'pg_trgm'"_s).toInt() == 0) {
            notices << kScanNotice.arg(
                u"sunucuda pg_trgm eklentisi yok (Debian'da postgresql-contrib paketiyle "
                u"gelir)."_s);
            return;
        }
        Transaction t(c);
        if (c.backend() == Backend::Postgres) {
            // Tried first on its own, to be able to say why it could not be made.
            try {
                Transaction attempt(c);
                c.exec(u"SET LOCAL client_min_messages = warning"_s);
                c.exec(u"CREATE EXTENSION IF NOT EXISTS pg_trgm"_s);
                attempt.commit();
            } catch (const Error& e) {
                why = e.message();
            }
        }
        if (!complete(c)) { // another workstation may have made it meanwhile
            for (const QString& statement : buildStatements(c.backend())) {
                c.exec(statement);
            }
        }
        const bool made = complete(c);
        t.commit();
        c.m_searchIndex = made;
    } catch (const Error& e) {
        why = e.message();
    }
    if (!c.m_searchIndex) {
        notices << kScanNotice.arg(why.isEmpty() ? u"pg_trgm eklentisi bu firmada kullanılamıyor."_s
                                                 : u"pg_trgm eklentisi eklenemedi (%1)."_s.arg(why));
    }
}

void SearchIndex::catchUp(Connection& c) {
    QStringList noted;
    c.forEachRow(u"SELECT DISTINCT Tablo FROM %1"_s.arg(kQueue), {}, [&noted](const QVector<QVariant>& row) {
        noted << row.value(0).toString();
        return true;
    });
    if (noted.isEmpty()) {
        return;
    }
    for (const IndexedTable& t : tables()) {
        if (noted.contains(t.table)) {
            const QString keys = u"SELECT Anahtar FROM %1 WHERE Tablo = '%2'"_s.arg(kQueue, t.table);
            for (const QString& statement : sqliteRefill(t, keys)) {
                c.exec(statement);
            }
        }
    }
    c.exec(u"DELETE FROM %1"_s.arg(kQueue));
}

QStringList SearchIndex::literalRuns(const QString& pattern, QChar escape) {
    const QList<uint> chars = pattern.toUcs4();
    const QString esc = escape.isNull() ? QString() : tr::lower(QString(escape));
    QStringList runs;
    QString run;
    auto endRun = [&] {
        if (!run.isEmpty()) {
            runs << run;
            run.clear();
        }
    };
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        const QString ch = QString::fromUcs4(&c, 1);
        // As the LIKE reads it: the escape (compared folded) makes the next character literal;
        // one at the very end is a literal itself.
        if (!esc.isEmpty() && tr::lower(ch) == esc && i + 1 < chars.size()) {
            const char32_t next = chars[++i];
            run += QString::fromUcs4(&next, 1);
            continue;
        }
        if (c == U'%' || c == U'_') {
            endRun();
            continue;
        }
        run += ch;
    }
    endRun();
    return runs;
}

QString SearchIndex::candidates(Connection& c, const QString& table, const QString& column,
                                const QString& pattern, QChar escape, const QString& marker, Params& params) {
    const Table* t = Schema::table(table);
    if (!c.hasSearchIndex() || !t || !covers(table, column) || !pattern.isValidUtf16()) {
        return {};
    }
    // The server's ILIKE escapes with "\" unless told otherwise, and so does its index's LIKE.
    if (c.backend() == Backend::Postgres && !escape.isNull() && escape != u'\\') {
        return {};
    }
    const QStringList runs = literalRuns(pattern, c.backend() == Backend::Postgres ? QChar(u'\\') : escape);
    const bool narrows = std::any_of(runs.begin(), runs.end(), [](const QString& r) {
        return tr::lower(r).toUcs4().size() >= 3; // a trigram index cannot look up less
    });
    if (!narrows) {
        return {};
    }
    const QString name = t->column(column)->name;
    if (c.backend() == Backend::Postgres) {
        params.append({marker + u'k', pattern});
        return u"kalvo_katla(%1) COLLATE \"C\" ~~ kalvo_katla(CAST(:%2k AS text))"_s.arg(name, marker);
    }
    const QString match = rareTrigrams(c, ftsTable(t->name), runs);
    if (match.isEmpty()) {
        return {};
    }
    params.append({marker + u'm', match});
    return u"%1 IN (SELECT rowid FROM %2 WHERE %2 MATCH :%3m UNION ALL SELECT Anahtar FROM %4 WHERE Tablo = '%5')"_s
        .arg(t->identityColumn(), ftsTable(t->name), marker, kQueue, t->name);
}

} // namespace kalvo::db
