/*
 * Rewrites the program's SQL, which uses square-bracket names, #temp tables, TOP, ISNULL and
 * SELECT … INTO, into statements that SQLite or PostgreSQL accept. It also builds per-backend
 * schema scripts, insert statements and expressions that format values for display. translate
 * first masks string literals so the regex rewrites see only SQL text. It then applies the shared
 * rewrites and calls the virtual hooks translateSelectInto and translateLike, and restores the
 * literals last. Dialect::create picks the backend subclass; static helpers quote names, put dates
 * into one text form, convert bound values and check company names.
 */
#include "db/Dialect.h"

#include "base/Error.h"
#include "base/Money.h"
#include "db/ChangeHistory.h"
#include "db/OpenDebtSums.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace kalvo::db {
namespace {

// Delimits literal placeholders; the bracket pattern in translate excludes this character, so a
// [name] rewrite never spans a placeholder.
const QChar kMark(0x1);

// Replaces every string literal by a marker so that rewriting never touches what the user typed.
QString maskLiterals(const QString& sql, QStringList& literals) {
    QString out;
    out.reserve(sql.size());
    for (qsizetype i = 0; i < sql.size(); ++i) {
        if (sql[i] != u'\'') {
            out.append(sql[i]);
            continue;
        }
        // Finds the closing quote, treating a doubled '' as an escaped quote inside the literal;
        // with no closing quote j reaches the end and the literal takes the rest of the text.
        // Example: a = 'it''s' becomes a = \x01 0 \x01 with literals ['it''s'].
        qsizetype j = i + 1;
        for (; j < sql.size(); ++j) {
            if (sql[j] == u'\'') {
                if (j + 1 < sql.size() && sql[j + 1] == u'\'') {
                    ++j;
                    continue;
                }
                break;
            }
        }
        literals.append(sql.mid(i, j - i + 1));
        // The placeholder is the literal's index between two marks, so the second literal becomes
        // \x01 1 \x01.
        out.append(kMark).append(QString::number(literals.size() - 1)).append(kMark);
        // Resumes after the closing quote; the loop's ++i steps past it.
        i = j;
    }
    return out;
}

// Puts each literal back by the index inside its placeholder; an index outside the list inserts an
// empty string through QStringList::value.
QString unmaskLiterals(const QString& masked, const QStringList& literals) {
    static const QRegularExpression re(u"\x01(\\d+)\x01"_s);
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(masked);
    while (it.hasNext()) {
        const auto m = it.next();
        out.append(masked.mid(last, m.capturedStart() - last));
        out.append(literals.value(m.captured(1).toInt()));
        last = m.capturedEnd();
    }
    out.append(masked.mid(last));
    return out;
}

// The patterns are the program's own and few: each is compiled once per thread, not per statement.
QString regexReplace(QString s, const QString& pattern, const QString& with) {
    // Keyed by the pattern text; every pattern is compiled case-insensitive, so callers need not
    // spell keywords in one case.
    thread_local QHash<QString, QRegularExpression> compiled;
    auto it = compiled.constFind(pattern);
    if (it == compiled.constEnd()) {
        it = compiled.insert(pattern, QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption));
    }
    // The replacement text may use \1, \2 to insert captured groups.
    return s.replace(*it, with);
}

class SqliteDialect final : public Dialect {
public:
    Backend backend() const override { return Backend::Sqlite; }

    QStringList creationScript() const override { return tablesScript(Backend::Sqlite); }
    QString indexExistsStatement() const override {
        return u"SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = :pIndex"_s;
    }

    // The key column is ignored here, so the statement ends after VALUES; an empty column list
    // gives DEFAULT VALUES.
    QString insertStatement(const QString& table, const QStringList& columns, const QString&) const override {
        if (columns.isEmpty()) {
            return u"INSERT INTO %1 DEFAULT VALUES"_s.arg(table);
        }
        QStringList marks(columns.size(), u"?"_s);
        return u"INSERT INTO %1 (%2) VALUES (%3)"_s.arg(table, columns.join(u','), marks.join(u','));
    }

protected:
    QString translateSelectInto(const QString& head, const QString& target,
                                const QString& rest) const override {
        // Temp targets arrive as "#name" because translate quoted them before this call.
        const bool temporary = target.startsWith(u"\"#"_s);
        // SQLite has no SELECT INTO, so SELECT a INTO "#t" FROM x becomes CREATE TEMP TABLE "#t"
        // AS SELECT a FROM x.
        return (temporary ? u"CREATE TEMP TABLE "_s : u"CREATE TABLE "_s) + target + u" AS "_s + head + u' ' +
               rest;
    }
    // Expands the JSON array of arrays bound to :marker (see wholeNumberRows) into rows: key is
    // the 0-based row number and column i reads element i. Example: [[5,7]] with columns A, B
    // gives Seq 0, A 5, B 7.
    QString wholeNumberTable(const QString& marker, const QStringList& columns) const override {
        QString select = u"CAST(key AS INTEGER) AS Seq"_s;
        for (int i = 0; i < columns.size(); ++i) {
            select += u", json_extract(value, '$[%1]') AS %2"_s.arg(i).arg(columns[i]);
        }
        return u"(SELECT %1 FROM json_each(:%2))"_s.arg(select, marker);
    }
    // SQLite's LIKE is replaced by a Turkish-aware function on every connection.
    QString translateLike(const QString& masked) const override { return masked; }

    // Returns an SQL expression that renders column c as display text; any values it needs are
    // appended to params under names built from marker, for the caller to bind.
    QString shownText(const QString& c, const ShownForm& form, const QString& marker,
                      QList<std::pair<QString, QVariant>>& params) const override {
        switch (form.kind) {
        case ShownForm::Kind::Integer:
            return u"CAST(%1 AS TEXT)"_s.arg(c);
        // Put together without QString::arg, whose placeholders printf's "%0…" would look like.
        case ShownForm::Kind::ZeroPadded:
            // The width is bound as a parameter; '%0*d' takes it before the value. The sign is
            // written separately and the value passed through abs, so -7 at width 3 gives '-' ||
            // '007', that is "-007".
            params.append({marker + u'w', form.width});
            return u"(CASE WHEN "_s + c + u" IS NULL THEN NULL ELSE (CASE WHEN "_s + c +
                   u" < 0 THEN '-' ELSE '' END) || printf('%0*d', :"_s + marker + u"w, abs(CAST(round("_s +
                   c + u") AS INTEGER))) END)"_s;
        case ShownForm::Kind::Amount: {
            // Amounts are stored as the double nearest to them: whole ten-thousandths first, then
            // cents rounded half away from zero in integers, so that 1,005 shows 1,01 here too.
            const QString units = u"CAST(round("_s + c + u" * 10000) AS INTEGER)"_s;
            // Example: 1.005 gives units 10050 and cents (10050 + 50) / 100 = 101, shown as 1,01.
            // For -0.004, units are -40 and cents 0, so no minus sign is written before 0,00.
            const QString cents = u"((abs("_s + units + u") + 50) / 100)"_s;
            // '%,d' groups thousands with commas, which become dots: 123456789 cents show as
            // 1.234.567,89.
            return u"(CASE WHEN "_s + c + u" IS NULL THEN NULL ELSE (CASE WHEN "_s + units + u" < 0 AND "_s +
                   cents + u" > 0 THEN '-' ELSE '' END) || replace(printf('%,d', "_s + cents +
                   u" / 100), ',', '.') || ',' || printf('%02d', "_s + cents + u" % 100) END)"_s;
        }
        case ShownForm::Kind::Date: {
            // Dates are stored as "yyyy-MM-dd HH:mm:ss.zzz".
            params.append({marker + u"s1"_s, QString(form.separator)});
            params.append({marker + u"s2"_s, QString(form.separator)});
            // Character positions in the stored text: year 1–4, month 6–7, day 9–10.
            const QString day = u"substr(%1, 9, 2)"_s.arg(c);
            const QString month = u"substr(%1, 6, 2)"_s.arg(c);
            const QString year = u"substr(%1, 1, 4)"_s.arg(c);
            // Each separator has its own parameter name, s1 and s2, both holding the same
            // character; with yearFirst false and '.', the result reads dd.MM.yyyy.
            return u"(%1 || :%4s1 || %2 || :%4s2 || %3)"_s.arg(form.yearFirst ? year : day, month,
                                                               form.yearFirst ? day : year, marker);
        }
        }
        // Fallback for a kind not handled above: the column is returned unformatted.
        return c;
    }
};

class PostgresDialect final : public Dialect {
public:
    Backend backend() const override { return Backend::Postgres; }

    QStringList creationScript() const override {
        QStringList script;
        // Text columns compare without regard to case but keep Turkish letters apart; LIKE
        // switches to the deterministic collation (see translateLike).
        script
            << u"CREATE COLLATION IF NOT EXISTS kalvo_tr_ci (provider = icu, locale = 'tr-TR-u-ks-level2', "
               "deterministic = false)"_s;
        script << u"CREATE COLLATION IF NOT EXISTS kalvo_tr (provider = icu, locale = 'tr-TR')"_s;
        return script + tablesScript(Backend::Postgres);
    }
    QString indexExistsStatement() const override {
        // Unquoted names are kept in lower case.
        return u"SELECT COUNT(*) FROM pg_indexes WHERE schemaname = current_schema() AND indexname = "
               "lower(:pIndex)"_s;
    }

    QString insertStatement(const QString& table, const QStringList& columns,
                            const QString& key) const override {
        // Same statement as on SQLite, apart from the RETURNING clause added below.
        QString sql = columns.isEmpty()
                          ? u"INSERT INTO %1 DEFAULT VALUES"_s.arg(table)
                          : u"INSERT INTO %1 (%2) VALUES (%3)"_s.arg(
                                table, columns.join(u','), QStringList(columns.size(), u"?"_s).join(u','));
        if (!key.isEmpty()) {
            // Makes the insert return the named key column as a result row.
            sql += u" RETURNING "_s + key;
        }
        return sql;
    }

protected:
    QString translateSelectInto(const QString& head, const QString& target,
                                const QString& rest) const override {
        const bool temporary = target.startsWith(u"\"#"_s);
        // PostgreSQL keeps the SELECT … INTO form; # targets get TEMP TABLE.
        return head + (temporary ? u" INTO TEMP TABLE "_s : u" INTO "_s) + target + u' ' + rest;
    }
    QString shownText(const QString& c, const ShownForm& form, const QString& marker,
                      QList<std::pair<QString, QVariant>>& params) const override {
        switch (form.kind) {
        case ShownForm::Kind::Integer:
            return u"CAST(%1 AS text)"_s.arg(c);
        case ShownForm::Kind::ZeroPadded: {
            params.append({marker + u'w', form.width});
            // Digits of the rounded absolute value; the sign is prefixed separately so zeros go
            // between it and the digits.
            const QString digits = u"CAST(abs(round(%1)) AS bigint)::text"_s.arg(c);
            // lpad cuts strings longer than the width, so greatest keeps every digit: 12345 at
            // width 3 stays 12345. A NULL column makes the whole concatenation NULL.
            return u"((CASE WHEN %1 < 0 THEN '-' ELSE '' END) || lpad(%2, greatest(CAST(:%3w AS integer), "
                   u"length(%2)), '0'))"_s.arg(c, digits, marker);
        }
        case ShownForm::Kind::Amount:
            // numeric rounds half away from zero; "," and "." are to_char's fixed group and decimal
            // marks, swapped into the Turkish form.
            return u"translate(to_char(round(CAST(%1 AS numeric), 2), 'FM999,999,999,999,999,990.00'), ',.', '.,')"_s
                .arg(c);
        case ShownForm::Kind::Date: {
            params.append({marker + u"s1"_s, QString(form.separator)});
            params.append({marker + u"s2"_s, QString(form.separator)});
            const QString day = u"to_char(%1, 'DD')"_s.arg(c);
            const QString month = u"to_char(%1, 'MM')"_s.arg(c);
            const QString year = u"to_char(%1, 'YYYY')"_s.arg(c);
            // The separators are cast to text so the untyped parameters concatenate.
            return u"(%1 || CAST(:%4s1 AS text) || %2 || CAST(:%4s2 AS text) || %3)"_s.arg(
                form.yearFirst ? year : day, month, form.yearFirst ? day : year, marker);
        }
        }
        return c;
    }

    QString wholeNumberTable(const QString& marker, const QStringList& columns) const override {
        // WITH ORDINALITY counts from 1, so n - 1 gives the same 0-based Seq as SQLite's json_each
        // key; ->> reads element i as text before the bigint cast.
        QString select = u"r.n - 1 AS Seq"_s;
        for (int i = 0; i < columns.size(); ++i) {
            select += u", CAST(r.v ->> %1 AS bigint) AS %2"_s.arg(i).arg(columns[i]);
        }
        return u"(SELECT %1 FROM json_array_elements(CAST(:%2 AS json)) WITH ORDINALITY AS r(v, n))"_s.arg(
            select, marker);
    }

    QString translateLike(const QString& masked) const override {
        // Matches only a plain or dotted, optionally quoted name before LIKE, so t.Ad NOT LIKE
        // becomes t.Ad COLLATE kalvo_tr NOT ILIKE; ILIKE keeps case-insensitive matching. An
        // operand ending in ")" is left unchanged.
        return regexReplace(masked, uR"(((?:"[^"]+"|\w+)(?:\.(?:"[^"]+"|\w+))*)\s+(NOT\s+)?LIKE\b)"_s,
                            u"\\1 COLLATE kalvo_tr \\2ILIKE"_s);
    }
};

} // namespace

// Serialises rows as a JSON array of arrays for the parameter read by wholeNumberTable:
// {{1,2},{3}} gives [[1,2],[3]], and no rows gives []. The reserve is only a size estimate.
QString Dialect::wholeNumberRows(const QVector<QVector<qint64>>& rows) {
    QString text;
    text.reserve(rows.size() * 48 + 2);
    text += u'[';
    for (qsizetype r = 0; r < rows.size(); ++r) {
        text += r == 0 ? u"["_s : u",["_s;
        for (qsizetype i = 0; i < rows[r].size(); ++i) {
            if (i > 0) {
                text += u',';
            }
            text += QString::number(rows[r][i]);
        }
        text += u']';
    }
    text += u']';
    return text;
}

// Any backend other than Postgres gets the SQLite dialect.
std::unique_ptr<Dialect> Dialect::create(Backend backend) {
    if (backend == Backend::Postgres) {
        return std::make_unique<PostgresDialect>();
    }
    return std::make_unique<SqliteDialect>();
}

QString Dialect::translate(const QString& sql) const {
    QStringList literals;
    // Trailing semicolons and spaces are removed so the end-anchored INTO and FOR UPDATE patterns
    // see the real end of the statement.
    QString s = maskLiterals(sql, literals).trimmed();
    while (s.endsWith(u';')) {
        s.chop(1);
        s = s.trimmed();
    }
    // [identifier] → "identifier"
    s = regexReplace(s, uR"(\[([^\]\x01]+)\])"_s, u"\"\\1\""_s);
    // #temp → "#temp"
    s = regexReplace(s, uR"((?<!["\w])#(\w+))"_s, u"\"#\\1\""_s);
    s = regexReplace(s, uR"(\bISNULL\s*\()"_s, u"COALESCE("_s);

    // SELECT TOP n … → SELECT … LIMIT n
    QString limit;
    // TOP is recognised only right after the leading SELECT or SELECT DISTINCT. The LIMIT is
    // appended at the very end, after the INTO and LIKE rewrites: SELECT TOP 5 a FROM t becomes
    // SELECT a FROM t LIMIT 5.
    static const QRegularExpression top(uR"(^(\s*SELECT\s+(?:DISTINCT\s+)?)TOP\s+(\d+)\s+)"_s,
                                        QRegularExpression::CaseInsensitiveOption);
    if (const auto m = top.match(s); m.hasMatch()) {
        limit = u" LIMIT "_s + m.captured(2);
        s = m.captured(1) + s.mid(m.capturedEnd());
    }
    // SELECT … INTO target FROM … → the backend's form of creating a table from a query.
    static const QRegularExpression into(uR"(^(\s*SELECT\b.*?)\s+INTO\s+((?:"[^"]+"|\w+))\s+(FROM\b.*)$)"_s,
                                         QRegularExpression::CaseInsensitiveOption |
                                             QRegularExpression::DotMatchesEverythingOption);
    // The lazy head stops at the first INTO; the target must be a bare or double-quoted name,
    // brackets having been converted above.
    if (const auto m = into.match(s); m.hasMatch()) {
        s = translateSelectInto(m.captured(1).trimmed(), m.captured(2), m.captured(3));
    }
    s = translateLike(s) + limit;
    // MAX(code)+1 over a text column: the highest code that is a whole number (at most 18 digits,
    // so that it fits 64 bits on both backends), plus one.
    static const QRegularExpression maxPlus(
        uR"(\bMAX\s*\(\s*((?:"[^"]+"|\w+)\.)?("[^"]+"|\w+)\s*\)(?=\s*\+))"_s,
        QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype last = 0;
    for (auto it = maxPlus.globalMatch(s); it.hasNext();) {
        const auto m = it.next();
        const QString column = m.captured(2);
        // The column type is looked up by its unquoted name; only text columns are rewritten.
        // Example: codes '9', '10' and 'A1' give a text MAX of '9'; the rewrite gives 10, ignores
        // A1, and the following + 1 yields 11.
        const auto type = Schema::typeOfColumn(QString(column).remove(u'"'));
        if (!type || (*type != ColumnType::Text && *type != ColumnType::WideFixedText)) {
            continue;
        }
        // Keeps any table qualifier, so t.Kod stays qualified inside the CASE.
        const QString c = m.captured(1) + column;
        out += s.mid(last, m.capturedStart() - last);
        out +=
            backend() == Backend::Postgres
                ? u"MAX(CASE WHEN %1 COLLATE \"C\" ~ '^[0-9]{1,18}$' THEN CAST(%1 AS bigint) END)"_s.arg(c)
                : u"MAX(CASE WHEN length(%1) BETWEEN 1 AND 18 AND %1 NOT GLOB '*[^0-9]*' THEN CAST(%1 AS INTEGER) END)"_s
                      .arg(c);
        last = m.capturedEnd();
    }
    // last stays 0 only when nothing was rewritten, and then s is kept as it is.
    if (last > 0) {
        s = out + s.mid(last);
    }
    // "… FOR UPDATE" (or FOR SHARE) locks the rows read until the transaction ends. The embedded
    // store has no row locks: its transactions take the write lock when they begin, which
    // serialises savers.
    if (backend() == Backend::Sqlite) {
        static const QRegularExpression forUpdate(uR"(\s+FOR\s+(UPDATE|SHARE)\s*$)"_s,
                                                  QRegularExpression::CaseInsensitiveOption);
        // Only a clause at the very end of the statement is removed.
        s.remove(forUpdate);
    }
    // Literals go back last, so no rewrite above can change them.
    return unmaskLiterals(s, literals);
}

// Parses a SELECT … INTO statement without translating it; it accepts [name], "name", #name or a
// bare name as the target and returns nullopt for any other statement.
std::optional<Dialect::SelectInto> Dialect::selectInto(const QString& sql) {
    QStringList literals;
    QString s = maskLiterals(sql, literals).trimmed();
    while (s.endsWith(u';')) {
        s.chop(1);
        s = s.trimmed();
    }
    static const QRegularExpression into(
        uR"(^(\s*SELECT\b.*?)\s+INTO\s+(\[[^\]]+\]|"[^"]+"|#?\w+)\s+(FROM\b.*)$)"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto m = into.match(s);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    SelectInto r;
    r.target = m.captured(2);
    if (r.target.startsWith(u'[') || r.target.startsWith(u'"')) {
        // Strips the enclosing brackets or quotes; the leading # stays, which is what temporary
        // tests.
        r.target = r.target.mid(1, r.target.size() - 2);
    }
    r.temporary = r.target.startsWith(u'#');
    // The SELECT with the INTO clause removed, literals restored.
    r.select = unmaskLiterals(m.captured(1).trimmed() + u' ' + m.captured(3), literals);
    static const QRegularExpression star(uR"(^\s*SELECT\s+(?:TOP\s+\d+\s+)?\*\s*$)"_s,
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression from(uR"(^FROM\s+(\w+)(?:\s+(?:WHERE|ORDER)\b.*)?$)"_s,
                                         QRegularExpression::CaseInsensitiveOption |
                                             QRegularExpression::DotMatchesEverythingOption);
    // copyOf is filled only for SELECT * (optionally with TOP n) from a single bare table name,
    // optionally followed by WHERE or ORDER; joins or aliases leave it unset.
    if (star.match(m.captured(1)).hasMatch()) {
        if (const auto f = from.match(m.captured(3)); f.hasMatch()) {
            r.copyOf = Schema::table(f.captured(1));
        }
    }
    return r;
}

// Builds the columns the same way as createTableScript, but under the given quoted name and
// without indexes.
QString Dialect::createTableStatement(const QString& quotedName, const Table& table, bool temporary) const {
    QStringList cols;
    for (const Column& c : table.columns) {
        cols << c.name + u' ' + columnDefinitionType(c, backend());
    }
    return u"CREATE %1TABLE %2 (%3)"_s.arg(temporary ? u"TEMP "_s : QString(), quotedName,
                                           cols.join(u", "_s));
}

QString Dialect::quoteIdentifier(const QString& name) {
    QString q = name;
    // Embedded quotes are doubled: a"b becomes "a""b".
    q.replace(u'"', u"\"\""_s);
    return u'"' + q + u'"';
}

QString Dialect::tempTableIdentifier(const QString& hashName) {
    // tmp and #tmp both give "#tmp", the form translate produces for #temp names.
    return quoteIdentifier(hashName.startsWith(u'#') ? hashName : u'#' + hashName);
}

QString Dialect::canonicalDateTime(const QDateTime& value) {
    // The text form SQLite's Date display expression slices by character position.
    return value.toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s);
}

QVariant Dialect::bindValue(const QVariant& value) const {
    switch (value.typeId()) {
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        // A date binds as its midnight time; an invalid date or time binds as a null string-typed
        // value.
        return d.isValid() ? QVariant(canonicalDateTime(QDateTime(d, QTime(0, 0))))
                           : QVariant(QMetaType(QMetaType::QString));
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        return dt.isValid() ? QVariant(canonicalDateTime(dt)) : QVariant(QMetaType(QMetaType::QString));
    }
    default:
        // Money goes in as the double nearest to it, the form every stored amount has.
        if (value.typeId() == qMetaTypeId<Money>()) {
            return value.value<Money>().toDouble();
        }
        return value;
    }
}

// OFFSET is written only for a positive offset; zero or a negative value omits it.
QString Dialect::limitClause(qint64 limit, qint64 offset) {
    QString s = u" LIMIT "_s + QString::number(limit);
    if (offset > 0) {
        s += u" OFFSET "_s + QString::number(offset);
    }
    return s;
}

QString Dialect::companyDatabaseName(const QString& company) {
    // Control characters, DEL, path and wildcard characters and %.
    static const QRegularExpression bad(uR"([\x00-\x1f\x7f/\\:*?"<>|%])"_s);
    const QString trimmed = company.trimmed();
    QString why;
    // Checks run in order and only the first failing reason is reported.
    if (company.isEmpty()) {
        why = u"boş olamaz"_s;
    } else if (trimmed != company) {
        why = u"başında veya sonunda boşluk olamaz"_s;
    } else if (company.contains(bad)) {
        why = u"şu karakterleri içeremez: / \\ : * ? \" < > | %"_s;
    } else if (company.startsWith(u'.')) {
        why = u"nokta ile başlayamaz"_s;
    } else if (company.toUtf8().size() > 59) {
        why = u"çok uzun"_s;
    }
    if (!why.isEmpty()) {
        throw Error(u"Firma adı geçersiz: '%1' (%2)."_s.arg(company, why), Error::Category::InvalidName);
    }
    return u"ULK_"_s + company;
}

QStringList Dialect::tablesScript(Backend backend) {
    // A dialect is created only to call createTableScript for this backend.
    const auto dialect = create(backend);
    QStringList script;
    for (const Table& t : Schema::tables()) {
        script << dialect->createTableScript(t);
    }
    for (const UniqueCode& code : Schema::uniqueCodes()) {
        script << Schema::uniqueCodeIndexStatement(code);
    }
    // Version table with a single row holding Schema::version().
    script << u"CREATE TABLE KalvoSurum (Surum integer NOT NULL)"_s;
    script << u"INSERT INTO KalvoSurum (Surum) VALUES (%1)"_s.arg(Schema::version());
    // The change history's triggers last: a copy makes them once its rows are in.
    script << ChangeHistory::schemaObjects(backend);
    script << OpenDebtSums::schemaObjects(backend);
    return script;
}

// Table names go in unquoted; plain indexes are numbered from 1 by createIndexStatement, and
// unique indexes are passed to Schema numbered from 1.
QStringList Dialect::createTableScript(const Table& t) const {
    QStringList cols;
    for (const Column& c : t.columns) {
        cols << c.name + u' ' + columnDefinitionType(c, backend());
    }
    QStringList script{u"CREATE TABLE %1 (%2)"_s.arg(t.name, cols.join(u", "_s))};
    for (int i = 0; i < t.indexes.size(); ++i) {
        script << createIndexStatement(t, i);
    }
    for (int u = 1; u <= t.uniqueIndexes.size(); ++u) {
        script << Schema::uniqueIndexStatement(t, u);
    }
    return script;
}

QString Dialect::createIndexStatement(const Table& t, int position) const {
    // Position 0 of table T gives IX_T_1, listing the columns stored in that index entry.
    return u"CREATE INDEX IX_%1_%2 ON %1 (%3)"_s.arg(t.name).arg(position + 1).arg(t.indexes.value(position));
}

// Identity returns at once, so a default value is never added to it. Money is numeric(19,4) even
// though bindValue sends amounts as doubles.
QString Dialect::columnDefinitionType(const Column& c, Backend backend) {
    const bool pg = backend == Backend::Postgres;
    QString t;
    switch (c.type) {
    case ColumnType::Identity:
        return pg ? u"integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"_s
                  : u"INTEGER PRIMARY KEY AUTOINCREMENT"_s;
    case ColumnType::Int:
        t = pg ? u"integer"_s : u"INTEGER"_s;
        break;
    case ColumnType::Text:
    case ColumnType::WideFixedText:
        if (c.width <= 0) { // no width: as long as it comes
            t = pg ? u"text COLLATE kalvo_tr_ci"_s : u"TEXT COLLATE TR_CI"_s;
            break;
        }
        // Width 20 gives varchar(20) COLLATE kalvo_tr_ci on PostgreSQL.
        t = (pg ? u"varchar(%1) COLLATE kalvo_tr_ci"_s : u"VARCHAR(%1) COLLATE TR_CI"_s).arg(c.width);
        break;
    case ColumnType::Money:
        t = pg ? u"numeric(19,4)"_s : u"NUMERIC(19,4)"_s;
        break;
    case ColumnType::Float:
        t = pg ? u"double precision"_s : u"FLOAT"_s;
        break;
    case ColumnType::DateTime:
        t = pg ? u"timestamp(3)"_s : u"DATETIME"_s;
        break;
    case ColumnType::Bit:
        t = pg ? u"boolean"_s : u"BOOLEAN"_s;
        break;
    case ColumnType::Binary:
        t = pg ? u"bytea"_s : u"BLOB"_s;
        break;
    }
    // The default is appended as raw SQL text, not bound.
    if (!c.defaultValue.isEmpty()) {
        t += u" DEFAULT "_s + c.defaultValue;
    }
    return t;
}

} // namespace kalvo::db
