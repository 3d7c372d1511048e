/*
 * Makes the change history (TBLDegisiklik) tamper-evident by giving every record one canonical
 * JSON byte form and hashing each transaction's records with SHA-256 into a link in
 * TBLDegisiklikZincir, a hash that also covers the previous link's hash. A link is made in one of
 * three ways: by reading the records back, from bytes the writer hands over, or on the server
 * straight from the driver's text. All three must yield identical bytes for the same record.
 * verifyChain rebuilds every hash and count, compares the key table with the records that list
 * rows, and checks the program's triggers and functions. The remaining helpers turn stored values
 * into normalized JSON or into display text.
 */
#include "db/HistoryChain.h"

#include "base/Error.h"
#include "base/Money.h"
#include "db/ChangeHistory.h"
#include "db/OpenDebtSums.h"
#include "db/Schema.h"
#include "db/SearchIndex.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <openssl/evp.h>
#include <optional>

using namespace Qt::StringLiterals;

namespace kalvo::db::history {
namespace {

// ---- the canonical form -------------------------------------------------------------------

// UTF-8 text as a JSON string: the quote, the backslash and control characters escaped (\n,
// \r, \t by name, the others as \u00XX), everything else as it is. Written straight into its
// room: the values of a record listing a thousand rows are one text of a few hundred kilobytes.
void appendUtf8String(QByteArray& out, QByteArrayView utf8) {
    const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
    const qsizetype n = utf8.size();
    qsizetype extra = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = in[i];
        if (c == '"' || c == '\\' || c == '\n' || c == '\r' || c == '\t') {
            extra += 1;
        } else if (c < 0x20) {
            extra += 5;
        }
    }
    const qsizetype at = out.size();
    // Room for the text, its escapes and both quotes is made once, and w must end exactly on the
    // last byte. For example, "a\tb" takes 3 + 1 + 2 = 6 bytes.
    out.resize(at + n + extra + 2);
    char* w = out.data() + at;
    *w++ = '"';
    // With nothing to escape, the whole text is copied in one move.
    if (extra == 0) {
        std::memcpy(w, in, static_cast<std::size_t>(n));
        w += n;
    } else {
        static constexpr char hex[] = "0123456789abcdef";
        for (qsizetype i = 0; i < n; ++i) {
            const unsigned char c = in[i];
            if (c >= 0x20 && c != '"' && c != '\\') {
                *w++ = static_cast<char>(c);
                continue;
            }
            *w++ = '\\';
            switch (c) {
            case '"':
            case '\\':
                *w++ = static_cast<char>(c);
                break;
            case '\n':
                *w++ = 'n';
                break;
            case '\r':
                *w++ = 'r';
                break;
            case '\t':
                *w++ = 't';
                break;
            default:
                *w++ = 'u';
                *w++ = '0';
                *w++ = '0';
                *w++ = hex[c >> 4];
                *w++ = hex[c & 0xf];
            }
        }
    }
    *w = '"';
}

void appendString(QByteArray& out, const QString& s) {
    appendUtf8String(out, s.toUtf8());
}

// Gives the shortest decimal text that reads back as the same double (std::to_chars without a
// precision), so 0.1 becomes "0.1". NaN and the infinities, which JSON has no number for, become
// quoted strings.
QByteArray shortestNumber(double d) {
    if (!std::isfinite(d)) {
        QByteArray s;
        appendString(s, std::isnan(d) ? u"NaN"_s : (d > 0 ? u"Infinity"_s : u"-Infinity"_s));
        return s;
    }
    if (d == 0) {
        return "0"; // -0 too
    }
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, d);
    return QByteArray(buffer, static_cast<qsizetype>(r.ptr - buffer));
}

// A stored time in any of the forms the stores give ("2026-12-13 15:26:31.123",
// "2026-12-13T15:26:31"); invalid when it is none.
QDateTime readTime(const QString& text) {
    // Both stores' forms are brought to one before parsing: the 'T' becomes a space and a trailing
    // 'Z' is dropped, so "2026-12-13T15:26:31Z" is read with the "yyyy-MM-dd HH:mm:ss" format.
    QString s = text.trimmed();
    s.replace(u'T', u' ');
    if (s.endsWith(u'Z')) {
        s.chop(1);
    }
    for (const auto* format :
         {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime t = QDateTime::fromString(s, QString::fromLatin1(format));
        if (t.isValid()) {
            return t;
        }
    }
    // More than three decimals (the server keeps microseconds in other columns): milliseconds.
    const qsizetype dot = s.indexOf(u'.');
    // For example, "2026-12-13 15:26:31.123456" has its dot at 19 and 26 characters, so its first
    // 23 characters are read again. A text with no dot that fits no format stays invalid.
    if (dot > 0 && s.size() > dot + 4) {
        return readTime(s.left(dot + 4));
    }
    return {};
}

// Writes the date and time fields as they are, with no time-zone conversion, always with
// three-digit milliseconds and a trailing Z. So "2026-12-13 15:26:31" becomes
// "2026-12-13T15:26:31.000Z".
QString isoTime(const QDateTime& t) {
    const QDate d = t.date();
    const QTime c = t.time();
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", d.year(), d.month(), d.day(),
                  c.hour(), c.minute(), c.second(), c.msec());
    return QString::fromLatin1(buffer);
}

// The schema's columns by table and by name as the stores spell them (the server's are in lower
// case), looked up for every value of every record the chain reads.
struct ColumnInfo {
    QString name;
    ColumnType type;
};
using ColumnMap = QHash<QString, ColumnInfo>;

// Built once, on first use. Each table and each column is entered under both its schema spelling
// and its lower-case spelling, so either form is found with a single hash lookup.
const QHash<QString, ColumnMap>& schemaColumns() {
    static const QHash<QString, ColumnMap> tables = [] {
        QHash<QString, ColumnMap> out;
        for (const Table& t : Schema::tables()) {
            ColumnMap columns;
            for (const Column& c : t.columns) {
                columns.insert(c.name, {c.name, c.type});
                columns.insert(c.name.toLower(), {c.name, c.type});
            }
            out.insert(t.name, columns);
            out.insert(t.name.toLower(), columns);
        }
        return out;
    }();
    return tables;
}

// Tries the table and then the column as given, and then lower-cased. name receives the schema's
// spelling when the column is known, and otherwise the column as passed in. An unknown table or
// column gives no type.
std::optional<ColumnType> columnType(const QString& table, const QString& column, QString* name) {
    const auto& tables = schemaColumns();
    auto t = tables.constFind(table);
    if (t == tables.constEnd()) {
        t = tables.constFind(table.toLower());
    }
    if (t != tables.constEnd()) {
        auto c = t->constFind(column);
        if (c == t->constEnd()) {
            c = t->constFind(column.toLower());
        }
        if (c != t->constEnd()) {
            *name = c->name;
            return c->type;
        }
    }
    *name = column;
    return std::nullopt;
}

// An empty result means null, which objectText and canonicalOf leave out. With a known type,
// values are brought to one form whichever store wrote them: Money numbers and plain-text amounts
// become Money's text, a Bit number becomes true or false, and a DateTime text becomes isoTime's
// form. Values of unknown columns keep their JSON type.
QByteArray token(std::optional<ColumnType> type, const QJsonValue& v) {
    QByteArray out;
    if (type && v.isDouble()) {
        const double d = v.toDouble();
        switch (*type) {
        case ColumnType::Money:
            if (const auto m = Money::tryFromDouble(d)) {
                return m->toString().toUtf8();
            }
            // A double that Money cannot hold falls back to the shortest plain number.
            return shortestNumber(d);
        case ColumnType::Bit:
            return d != 0 ? "true" : "false";
        default:
            return shortestNumber(d);
        }
    }
    if (type && *type == ColumnType::DateTime && v.isString()) {
        const QDateTime t = readTime(v.toString());
        // A time that cannot be read is kept as its own text, not dropped.
        appendString(out, t.isValid() ? isoTime(t) : v.toString());
        return out;
    }
    if (type && *type == ColumnType::Money && v.isString()) {
        if (const auto m = Money::fromPlainText(v.toString())) {
            return m->toString().toUtf8();
        }
    }
    switch (v.type()) {
    case QJsonValue::Bool:
        return v.toBool() ? "true" : "false";
    case QJsonValue::Double:
        return shortestNumber(v.toDouble());
    case QJsonValue::String:
        appendString(out, v.toString());
        return out;
    case QJsonValue::Array:
    case QJsonValue::Object:
        // Nested arrays and objects go in as a JSON string holding their compact text, not as
        // nested JSON.
        appendString(
            out, QString::fromUtf8(v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                               : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact)));
        return out;
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

// Members by name, sorted; each value already a JSON token.
using Members = std::map<QString, QByteArray>;

// std::map walks the names in QString order, so members come out sorted the same way for every
// store. Members with an empty token are skipped.
QByteArray objectText(const Members& members) {
    QByteArray out("{");
    bool first = true;
    for (const auto& [name, value] : members) {
        if (value.isEmpty()) {
            continue; // null
        }
        if (!first) {
            out.append(',');
        }
        first = false;
        appendString(out, name);
        out.append(':');
        out.append(value);
    }
    out.append('}');
    return out;
}

// An empty text, or a text that is not a JSON object, gives an empty object.
QJsonObject parseObject(const QString& stored) {
    if (stored.isEmpty()) {
        return {};
    }
    return QJsonDocument::fromJson(stored.toUtf8()).object();
}

QByteArray valuesText(const QString& table, const QString& stored) {
    Members members;
    const QJsonObject o = parseObject(stored);
    // Each member is renamed to the schema's spelling before it goes into the sorted map, so the
    // server's lower-case names and the embedded store's names produce the same text.
    for (auto it = o.begin(); it != o.end(); ++it) {
        QString name;
        const auto type = columnType(table, it.key(), &name);
        members[name] = token(type, it.value());
    }
    return objectText(members);
}

// Null gives an empty token and is left out, while an empty text becomes the token "" and is kept,
// so null and empty hash differently.
QByteArray textToken(const QVariant& v) {
    QByteArray out;
    if (v.isNull()) {
        return out;
    }
    appendString(out, v.toString());
    return out;
}

QByteArray intToken(const QVariant& v) {
    return v.isNull() ? QByteArray() : QByteArray::number(v.toLongLong());
}

// ---- reading the history ------------------------------------------------------------------

const QString kRecordColumns =
    u"d.Id, d.Zaman, d.Kullanici, d.IsIstasyonu, d.Tablo, d.Anahtar, d.Islem, d.Eski, d.Yeni, d.IslemNo"_s;

// A record's canonical form, written straight out: its members in sorted order, null ones left
// out (made for every record each time a transaction is linked: no map per record).
QByteArray canonicalOf(const QVector<QVariant>& r, int at) {
    // The record's values sit at r[at] to r[at + 9] in kRecordColumns order. at lets verifyChain
    // pass rows that carry their link Id in front. The reservation grows with Eski and Yeni, which
    // make up most of a record's size.
    QByteArray out;
    out.reserve(256 + (r[at + 7].isNull() ? 0 : 2 * r[at + 7].toString().size()) +
                (r[at + 8].isNull() ? 0 : 2 * r[at + 8].toString().size()));
    out.append('{');
    bool first = true;
    const auto member = [&out, &first](const char* name, const QByteArray& token) {
        if (token.isEmpty()) {
            return; // null
        }
        if (!first) {
            out.append(',');
        }
        first = false;
        out.append('"').append(name).append("\":");
        out.append(token);
    };
    QByteArray zaman;
    // The time may arrive as a QDateTime or as stored text. Either way it becomes isoTime's form,
    // and a text that does not read as a time is kept as written.
    if (const QVariant& time = r[at + 1]; !time.isNull()) {
        const QDateTime t =
            time.typeId() == QMetaType::QDateTime ? time.toDateTime() : readTime(time.toString());
        appendString(zaman, t.isValid() ? isoTime(t) : time.toString());
    }
    // Members are written by hand in sorted name order (Anahtar, Eski, Id, IsIstasyonu, Islem,
    // IslemNo, Kullanici, Tablo, Yeni, Zaman). canonicalRecord(StoredRecord) keeps the same order,
    // and the two must agree byte for byte, or a link made by one path fails the check made by
    // another.
    member("Anahtar", intToken(r[at + 5]));
    // The values as the trigger wrote them: never rewritten, and copied byte for byte by every
    // move, so that no store's number or date form needs reading again (see the header).
    member("Eski", textToken(r[at + 7]));
    member("Id", intToken(r[at + 0]));
    member("IsIstasyonu", textToken(r[at + 3]));
    member("Islem", textToken(r[at + 6]));
    member("IslemNo", textToken(r[at + 9]));
    member("Kullanici", textToken(r[at + 2]));
    member("Tablo", textToken(r[at + 4]));
    member("Yeni", textToken(r[at + 8]));
    member("Zaman", zaman);
    out.append('}');
    return out;
}

// SHA-256 by OpenSSL, which uses the processor's own instructions where it has them: a link
// hashes every byte of its transaction's records, and the check every record of the history.
class Sha256 {
public:
    Sha256() : m_context(EVP_MD_CTX_new()) {
        // A context that cannot be created or set up for SHA-256 throws Error. EVP_MD_CTX_free
        // accepts null, so the context is released in both failure cases.
        if (!m_context || EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1) {
            EVP_MD_CTX_free(m_context);
            throw Error(u"Değişiklik geçmişinin özeti hesaplanamadı (SHA-256 kullanılamıyor)."_s);
        }
    }
    ~Sha256() { EVP_MD_CTX_free(m_context); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void addData(QByteArrayView data) {
        EVP_DigestUpdate(m_context, data.data(), static_cast<std::size_t>(data.size()));
    }
    // The hash in lower-case hex; once.
    QString hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        // Finalizing ends the digest and the context is not set up again, so only the first call
        // gives the hash.
        EVP_DigestFinal_ex(m_context, digest, &size);
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(size)).toHex());
    }

private:
    EVP_MD_CTX* m_context;
};

// First key of the transaction-scoped advisory lock that appendLink takes with second key 1. Every
// session uses the same pair, so appends to the chain wait for each other.
constexpr int kChainLockClass = 0x4b4c5648;

// Counts in messages use Turkish digit grouping, so 1234567 is shown as "1.234.567".
QString number(qint64 n) {
    return QLocale(QLocale::Turkish).toString(n);
}

// ---- the program's triggers ---------------------------------------------------------------

void addProblem(ChainState& s, const QString& text) {
    // Every problem is counted but only the first 200 texts are kept, so problemCount can exceed
    // problems.size().
    ++s.problemCount;
    if (s.problems.size() < 200) {
        s.problems << text;
    }
}

// The open debt's sums are made anew on the next opening when a trigger of theirs is missing
// or altered; until then they fall behind the lines.
void checkOpenDebtTrigger(ChainState& s, const OpenDebtSums::Trigger& t, bool present, bool asMade) {
    if (!present) {
        addProblem(s, u"Açık borç toplamlarının tetikleyicisi eksik: %1 (%2 tablosu); firma yeniden "
                      u"açıldığında toplamlar satırlardan yeniden kurulur."_s.arg(t.name, t.table));
    } else if (!asMade) {
        addProblem(s, u"Açık borç toplamlarının tetikleyicisi değiştirilmiş: %1 (%2 tablosu); firma yeniden "
                      u"açıldığında toplamlar satırlardan yeniden kurulur."_s.arg(t.name, t.table));
    }
}

void checkSqliteTriggers(Connection& c, ChainState& s) {
    QHash<QString, std::pair<QString, QString>> present; // lower name → table, statement
    c.forEachRow(u"SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'trigger'"_s, {},
                 [&present](const QVector<QVariant>& row) {
                     present.insert(row[0].toString().toLower(), {row[1].toString(), row[2].toString()});
                     return true;
                 });
    // Each expected trigger that is found is removed from present, so whatever is left at the end
    // was not made by the program. A trigger counts as altered when its stored CREATE text differs
    // from the expected statement in any character.
    for (const ChangeHistory::Trigger& t : ChangeHistory::triggers(Backend::Sqlite)) {
        const auto it = present.find(t.name.toLower());
        if (it == present.end()) {
            addProblem(s, u"Değişiklik geçmişinin tetikleyicisi eksik: %1 (%2 tablosu); bu tablonun "
                          u"değişiklikleri kaydedilmiyor."_s.arg(t.name, t.table));
        } else if (it->second != t.statement) {
            addProblem(s, u"Değişiklik geçmişinin tetikleyicisi değiştirilmiş: %1 (%2 tablosu)."_s.arg(
                              t.name, t.table));
        }
        if (it != present.end()) {
            present.erase(it);
        }
    }
    // The search index's own: noting written rows, which the program moves into the index.
    for (const SearchIndex::Trigger& t : SearchIndex::sqliteTriggers()) {
        const auto it = present.find(t.name.toLower());
        if (it == present.end()) {
            // A missing search-index trigger is reported only when the connection has a search
            // index; without one, no such triggers are expected.
            if (c.hasSearchIndex()) {
                addProblem(s, u"Arama dizininin tetikleyicisi eksik: %1 (%2 tablosu); firma yeniden "
                              u"açıldığında dizin yeniden kurulur."_s.arg(t.name, t.table));
            }
            continue;
        }
        if (it->second != t.statement) {
            addProblem(
                s, u"Arama dizininin tetikleyicisi değiştirilmiş: %1 (%2 tablosu)."_s.arg(t.name, t.table));
        }
        present.erase(it);
    }
    // An open-debt trigger is looked up by name, and whether it matches the expected statement is
    // decided before the entry leaves present.
    for (const OpenDebtSums::Trigger& t : OpenDebtSums::triggers(Backend::Sqlite)) {
        const auto it = present.find(t.name.toLower());
        checkOpenDebtTrigger(s, t, it != present.end(), it != present.end() && it->second == t.statement);
        if (it != present.end()) {
            present.erase(it);
        }
    }
    // The leftovers are triggers none of the three expected lists names.
    for (auto it = present.begin(); it != present.end(); ++it) {
        addProblem(s, u"Programın olmayan bir tetikleyici var: %1 (%2 tablosu)."_s.arg(it.key(), it->first));
    }
}

// A trigger's definition as the server gives it, without the schema before its names.
QString withoutSchema(const QString& definition) {
    // Removes each "word." qualifier that stands before another word character, then lower-cases
    // the rest, so "ON public.tbldegisiklik" becomes "on tbldegisiklik".
    static const QRegularExpression qualifier(uR"(\b\w+\.(?=\w))"_s);
    return QString(definition).remove(qualifier).toLower();
}

void checkPostgresTriggers(Connection& c, ChainState& s) {
    // Keyed by lower-cased "table.trigger" and holding pg_trigger.tgenabled and the definition
    // that pg_get_triggerdef rebuilds. Internal triggers and other schemas are left out.
    QHash<QString, std::pair<QString, QString>> present; // table.trigger → enabled, definition
    c.forEachRow(u"SELECT c.relname, t.tgname, t.tgenabled, pg_get_triggerdef(t.oid) FROM pg_trigger t "
                 u"JOIN pg_class c ON c.oid = t.tgrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
                 u"WHERE NOT t.tgisinternal AND n.nspname = current_schema()"_s,
                 {}, [&present](const QVector<QVariant>& row) {
                     present.insert(row[0].toString().toLower() + u'.' + row[1].toString().toLower(),
                                    {row[2].toString(), row[3].toString()});
                     return true;
                 });
    for (const ChangeHistory::Trigger& t : ChangeHistory::triggers(Backend::Postgres)) {
        const QString key = t.table.toLower() + u'.' + t.name;
        const auto it = present.find(key);
        if (it == present.end()) {
            addProblem(s, u"Değişiklik geçmişinin tetikleyicisi eksik: %1 (%2 tablosu); bu tablonun "
                          u"değişiklikleri kaydedilmiyor."_s.arg(t.name, t.table));
            continue;
        }
        // tgenabled 'O' is PostgreSQL's ordinary enabled state. Any other value (disabled,
        // replica-only or always) is reported as switched off, and only an enabled trigger's
        // definition is compared.
        if (it->first != u"O"_s) {
            addProblem(s, u"Değişiklik geçmişinin tetikleyicisi kapatılmış: %1 (%2 tablosu)."_s.arg(t.name,
                                                                                                    t.table));
        } else if (withoutSchema(it->second) != t.statement.toLower()) {
            addProblem(s, u"Değişiklik geçmişinin tetikleyicisi değiştirilmiş: %1 (%2 tablosu)."_s.arg(
                              t.name, t.table));
        }
        present.erase(it);
    }
    for (const OpenDebtSums::Trigger& t : OpenDebtSums::triggers(Backend::Postgres)) {
        const auto it = present.find(t.table.toLower() + u'.' + t.name);
        checkOpenDebtTrigger(s, t, it != present.end(),
                             it != present.end() && it->first == u"O"_s &&
                                 OpenDebtSums::withoutSchema(it->second) == t.statement.toLower());
        if (it != present.end()) {
            present.erase(it);
        }
    }
    for (auto it = present.begin(); it != present.end(); ++it) {
        addProblem(s, u"Programın olmayan bir tetikleyici var: %1."_s.arg(it.key()));
    }
    QHash<QString, QString> bodies;
    // Sources of the current schema's functions whose names start with "kalvo" are read from
    // pg_proc.prosrc. They must match the expected bodies exactly.
    c.forEachRow(u"SELECT p.proname, p.prosrc FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
                 u"WHERE n.nspname = current_schema() AND p.proname LIKE 'kalvo%'"_s,
                 {}, [&bodies](const QVector<QVariant>& row) {
                     bodies.insert(row[0].toString(), row[1].toString());
                     return true;
                 });
    for (const ChangeHistory::Function& f : ChangeHistory::functions()) {
        if (!bodies.contains(f.name)) {
            addProblem(s, u"Değişiklik geçmişinin işlevi eksik: %1."_s.arg(f.name));
        } else if (bodies.value(f.name) != f.body) {
            addProblem(s, u"Değişiklik geçmişinin işlevi değiştirilmiş: %1."_s.arg(f.name));
        }
    }
    // A missing function gives an empty body from value(), which differs from the expected body,
    // so missing and altered share one message.
    if (bodies.value(OpenDebtSums::functionName()) != OpenDebtSums::functionBody()) {
        addProblem(s,
                   u"Açık borç toplamlarının işlevi eksik ya da değiştirilmiş: %1; firma yeniden açıldığında "
                   u"toplamlar satırlardan yeniden kurulur."_s.arg(OpenDebtSums::functionName()));
    }
}

// One row of TBLDegisiklikZincir: its Id, the transaction number (IslemNo), the record count, the
// previous link's hash (OncekiOzet) and its own hash (Ozet).
struct Link {
    qint64 id = 0;
    QString number;
    qint64 count = 0;
    QString previous;
    QString hash;
};

} // namespace

// The stored values JSON with names in schema spelling and values as canonical tokens, parsed back
// into an object.
QJsonObject canonicalValues(const QString& table, const QString& storedJson) {
    return QJsonDocument::fromJson(valuesText(table, storedJson)).object();
}

// Reads the ten record columns by name, in kRecordColumns order, so the result matches canonicalOf
// over a query row.
QByteArray canonicalRecord(const ResultSet& rows, int row) {
    QVector<QVariant> r;
    for (const QString& c : {u"Id"_s, u"Zaman"_s, u"Kullanici"_s, u"IsIstasyonu"_s, u"Tablo"_s, u"Anahtar"_s,
                             u"Islem"_s, u"Eski"_s, u"Yeni"_s, u"IslemNo"_s}) {
        r << rows.value(row, c);
    }
    return canonicalOf(r, 0);
}

// A row's history, newest first. It holds the records made for the row itself, plus records of
// statements that listed many rows, found through TBLDegisiklikAnahtar, of which only this row's
// part is kept. The tenth column, Listede, tells the two kinds apart.
QVector<QVector<QVariant>> rowRecords(Connection& c, const QString& table, qint64 key) {
    QVector<QVector<QVariant>> out;
    c.forEachRow(
        u"SELECT Id, Zaman, Kullanici, IsIstasyonu, Tablo, Anahtar, Islem, Eski, Yeni, 0 AS Listede "
        u"FROM TBLDegisiklik WHERE Tablo = :pTablo AND Anahtar = :pAnahtar "
        u"UNION ALL SELECT d.Id, d.Zaman, d.Kullanici, d.IsIstasyonu, d.Tablo, k.Anahtar, d.Islem, d.Eski, "
        u"d.Yeni, 1 FROM TBLDegisiklikAnahtar k JOIN TBLDegisiklik d ON d.Id = k.KayitId "
        u"WHERE k.Tablo = :pTablo2 AND k.Anahtar = :pAnahtar2 ORDER BY 1 DESC"_s,
        {{u"pTablo"_s, table}, {u"pAnahtar"_s, key}, {u"pTablo2"_s, table}, {u"pAnahtar2"_s, key}},
        [&out, key](const QVector<QVariant>& r) {
            // first(9) drops Listede, so the records returned have nine values and no IslemNo.
            QVector<QVariant> record = r.first(9);
            if (r[9].toInt() == 1) {
                // The row's own values out of the record listing it.
                const QString member = QString::number(key);
                // In a listing record, Eski and Yeni hold an object keyed by row key as decimal
                // text. Each side is replaced by the member under key, so {"42":{…},"43":{…}} for
                // key 42 keeps the object under "42". When the key is absent, the side becomes {}.
                for (const int side : {7, 8}) {
                    if (!record[side].isNull()) {
                        const QJsonObject values =
                            parseObject(record[side].toString()).value(member).toObject();
                        record[side] =
                            QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact));
                    }
                }
            }
            out.push_back(std::move(record));
            return true;
        });
    return out;
}

// Keys of the stored object as numbers, in ascending order. An empty text gives none, and a key
// that is not a number reads as 0.
QList<qint64> listedKeys(const QString& storedJson) {
    QList<qint64> keys;
    if (storedJson.isEmpty()) {
        return keys;
    }
    const QJsonObject o = parseObject(storedJson);
    for (auto it = o.begin(); it != o.end(); ++it) {
        keys << it.key().toLongLong();
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Display text for a stored value. Null and absent values give empty text. A known column type
// picks the form: Money with two decimals, Bit as Evet or Hayır, Binary as a byte count, Float
// with up to 15 significant digits in Turkish notation, DateTime as day.month.year.
QString shownValue(const QString& table, const QString& column, const QJsonValue& value) {
    QString name;
    const auto type = columnType(table, column, &name);
    if (value.isNull() || value.isUndefined()) {
        return {};
    }
    if (type && value.isDouble()) {
        switch (*type) {
        case ColumnType::Money:
            if (const auto m = Money::tryFromDouble(value.toDouble())) {
                return m->format(2);
            }
            break;
        case ColumnType::Bit:
            return value.toDouble() != 0 ? u"Evet"_s : u"Hayır"_s;
        case ColumnType::Binary:
            return u"%1 bayt"_s.arg(number(static_cast<qint64>(value.toDouble())));
        case ColumnType::Float:
            return QLocale(QLocale::Turkish).toString(value.toDouble(), 'g', 15);
        default:
            break;
        }
    }
    if (value.isBool()) {
        return value.toBool() ? u"Evet"_s : u"Hayır"_s;
    }
    if (type && *type == ColumnType::DateTime && value.isString()) {
        const QDateTime t = readTime(value.toString());
        if (t.isValid()) {
            // A midnight time shows as the date alone, so "2018-03-07 00:00:00" becomes
            // "07.03.2018". Other times add hours and minutes, as in "07.03.2018 14:05".
            return t.time() == QTime(0, 0) ? t.toString(u"dd.MM.yyyy"_s) : t.toString(u"dd.MM.yyyy HH:mm"_s);
        }
    }
    if (value.isDouble()) {
        // Other numbers, including those of unknown columns, take the shortest form; strings and
        // any remaining values go through toString.
        return QString::fromLatin1(shortestNumber(value.toDouble()));
    }
    return value.toString();
}

namespace {

// The link over the transaction's records, count of them, whose canonical forms in Id order (each
// followed by a newline) feed() adds to the hash: the last link locked last (other workstations'
// saves wait for each other only here).
void appendLink(Connection& c, const QString& transactionNumber, const std::function<qint64(Sha256&)>& feed) {
    // On the server the transaction-scoped advisory lock holds until commit or rollback, so no
    // other session can read the last hash and append between this read and the insert. The
    // embedded store's transaction already holds the write lock.
    if (c.backend() == Backend::Postgres) {
        c.scalar(u"SELECT pg_advisory_xact_lock(CAST(:pClass AS integer), 1)"_s,
                 {{u"pClass"_s, kChainLockClass}});
    }
    // The first link finds no row and hashes an empty previous text.
    const QString previous =
        c.scalar(u"SELECT TOP 1 Ozet FROM TBLDegisiklikZincir ORDER BY Id DESC"_s).toString();
    // The hash covers the previous link's hash, a newline, and then what feed adds. feed returns
    // how many records it added, which is stored as KayitSayisi for verifyChain to compare.
    Sha256 h;
    h.addData(previous.toUtf8());
    h.addData("\n");
    const qint64 count = feed(h);
    c.exec(u"INSERT INTO TBLDegisiklikZincir (IslemNo, KayitSayisi, Zaman, OncekiOzet, Ozet) VALUES (:pNo, "
           u":pSayi, :pZaman, :pOnceki, :pOzet)"_s,
           {{u"pNo"_s, transactionNumber},
            {u"pSayi"_s, count},
            {u"pZaman"_s, QDateTime::currentDateTimeUtc()},
            {u"pOnceki"_s, previous},
            {u"pOzet"_s, h.hex()}});
}

} // namespace

void linkTransaction(Connection& c, const QString& transactionNumber) {
    // A transaction with no number gets no link.
    if (transactionNumber.isEmpty()) {
        return;
    }
    if (!c.scalar(u"SELECT TOP 1 Id FROM TBLDegisiklik WHERE IslemNo = :pNo"_s,
                  {{u"pNo"_s, transactionNumber}})
             .isValid()) {
        return; // records made and taken back (a savepoint rolled back)
    }
    appendLink(c, transactionNumber, [&](Sha256& h) {
        // Hashed as they are read: the transaction of a big import holds a million records.
        qint64 count = 0;
        // Each record goes in as its canonical form plus a newline, in Id order, which is exactly
        // how verifyChain rebuilds the hash.
        c.forEachRow(
            u"SELECT %1 FROM TBLDegisiklik d WHERE d.IslemNo = :pNo ORDER BY d.Id"_s.arg(kRecordColumns),
            {{u"pNo"_s, transactionNumber}}, [&](const QVector<QVariant>& r) {
                h.addData(canonicalOf(r, 0));
                h.addData("\n");
                ++count;
                return true;
            });
        return count;
    });
}

// written.canonical must hold exactly what the reading path would feed: each record's canonical
// form followed by a newline, in Id order. Only the count is checked here, so different bytes
// would make the link fail verification.
void linkTransaction(Connection& c, const QString& transactionNumber, const WrittenRecords& written) {
    if (transactionNumber.isEmpty()) {
        return;
    }
    // Handed over as written; a record taken back by a failed statement, or one the trigger did
    // not see, makes the numbers differ, and the records are read instead.
    const qint64 stored = c.scalar(u"SELECT COUNT(*) FROM TBLDegisiklik WHERE IslemNo = :pNo"_s,
                                   {{u"pNo"_s, transactionNumber}})
                              .toLongLong();
    if (stored == 0) {
        return;
    }
    if (stored != written.count) {
        linkTransaction(c, transactionNumber);
        return;
    }
    appendLink(c, transactionNumber, [&](Sha256& h) {
        h.addData(written.canonical);
        return written.count;
    });
}

QByteArray canonicalRecord(const QVector<QVariant>& values) {
    return canonicalOf(values, 0);
}

bool linkServerTransaction(Connection& c) {
    // The time as the embedded store's trigger writes it, which canonicalRecord(StoredRecord)
    // takes; the rows of the transaction are its own, read before the chain's lock.
    constexpr qsizetype kMostBytes = 16 * 1024 * 1024;
    QByteArray canonical;
    QByteArray number;
    qint64 count = 0;
    bool whole = true;
    // The transaction is the one named by the session setting kalvo.islem. When the setting is
    // absent, current_setting(…, true) gives null and no row matches.
    const bool read = c.forEachServerText(
        "SELECT d.id, to_char(d.zaman, 'YYYY-MM-DD HH24:MI:SS.MS'), d.kullanici, d.isistasyonu, d.tablo, "
        "d.anahtar, d.islem, d.eski, d.yeni, d.islemno FROM tbldegisiklik d "
        "WHERE d.islemno = current_setting('kalvo.islem', true) ORDER BY d.id",
        {}, [&](const std::vector<QByteArrayView>& v) {
            // After the first failure the remaining rows are still read but ignored. The function
            // then returns false and writes no link.
            if (!whole) {
                return;
            }
            StoredRecord r;
            r.id = v[0].toLongLong();
            // A null Anahtar stays unset, so its member is left out, just as canonicalOf leaves
            // out a null.
            if (!v[5].isNull()) {
                r.anahtar = v[5].toLongLong();
            }
            r.zaman = v[1];
            r.kullanici = v[2];
            r.istasyon = v[3];
            r.tablo = v[4];
            r.islem = v[6];
            r.eski = v[7];
            r.yeni = v[8];
            r.islemNo = v[9];
            const std::optional<QByteArray> text = canonicalRecord(r);
            // Fails on a record whose text is not valid UTF-8 or whose time is in another form,
            // and when the canonical text would exceed 16 MiB.
            if (!text || canonical.size() + text->size() > kMostBytes) {
                whole = false;
                return;
            }
            canonical += *text;
            canonical += '\n';
            // Every row carries the same transaction number, so the last one read names the link.
            number = v[9].toByteArray();
            ++count;
        });
    if (!read || !whole) {
        return false;
    }
    // A transaction with no records returns true without a link.
    if (count > 0) {
        appendLink(c, QString::fromLatin1(number), [&](Sha256& h) {
            h.addData(canonical);
            return count;
        });
    }
    return true;
}

namespace {

// "2026-12-13 15:26:31.123", the form the embedded store's trigger writes the time in, as
// "2026-12-13T15:26:31.123Z"; false for any other form.
bool appendStoredTime(QByteArray& out, QByteArrayView t) {
    static constexpr char pattern[] = "0000-00-00 00:00:00.000";
    // Only exactly 23 characters pass, with a digit wherever the pattern has 0 and the same
    // punctuation everywhere else.
    if (t.size() != qsizetype(sizeof pattern - 1)) {
        return false;
    }
    for (qsizetype i = 0; i < t.size(); ++i) {
        const bool digit = t[i] >= '0' && t[i] <= '9';
        if (pattern[i] == '0' ? !digit : t[i] != pattern[i]) {
            return false;
        }
    }
    const QDate date(QByteArrayView(t.data(), 4).toInt(), QByteArrayView(t.data() + 5, 2).toInt(),
                     QByteArrayView(t.data() + 8, 2).toInt());
    const QTime time(QByteArrayView(t.data() + 11, 2).toInt(), QByteArrayView(t.data() + 14, 2).toInt(),
                     QByteArrayView(t.data() + 17, 2).toInt(), QByteArrayView(t.data() + 20, 3).toInt());
    // A text of the right shape that names no real date or time, such as month 13 or minute 61, is
    // refused too.
    if (!date.isValid() || !time.isValid()) {
        return false;
    }
    // The text is copied through with only the T and the Z added, so "2026-12-13 15:26:31.123"
    // becomes "\"2026-12-13T15:26:31.123Z\"", the bytes isoTime writes for that time.
    out.append('"').append(t.first(10)).append('T').append(t.sliced(11)).append("Z\"");
    return true;
}

// Text as canonicalOf() writes it; false when it is not valid UTF-8 (read back, it would not be
// the same bytes).
bool appendStoredText(QByteArray& out, QByteArrayView text) {
    if (!text.isValidUtf8()) {
        return false;
    }
    appendUtf8String(out, text); // valid UTF-8 comes back from QString as the same bytes
    return true;
}

} // namespace

// Writes the same members in the same order as canonicalOf, straight from the driver's bytes and
// without QString. Returns std::nullopt when a text is not valid UTF-8 or the time is in another
// form, since the result could then differ from canonicalOf's bytes.
std::optional<QByteArray> canonicalRecord(const StoredRecord& r) {
    QByteArray out;
    out.reserve(128 + r.eski.size() + r.yeni.size());
    out.append('{');
    bool first = true;
    const auto name = [&out, &first](const char* n) {
        if (!first) {
            out.append(',');
        }
        first = false;
        out.append('"').append(n).append("\":");
    };
    // A null view leaves its member out; an empty non-null view is written as an empty string.
    const auto text = [&](const char* n, QByteArrayView v) {
        if (v.isNull()) {
            return true;
        }
        name(n);
        return appendStoredText(out, v);
    };
    // Anahtar is written only when set; Id is always written.
    if (r.anahtar) {
        name("Anahtar");
        out.append(QByteArray::number(*r.anahtar));
    }
    if (!text("Eski", r.eski)) {
        return std::nullopt;
    }
    name("Id");
    out.append(QByteArray::number(r.id));
    if (!text("IsIstasyonu", r.istasyon) || !text("Islem", r.islem) || !text("IslemNo", r.islemNo) ||
        !text("Kullanici", r.kullanici) || !text("Tablo", r.tablo) || !text("Yeni", r.yeni)) {
        return std::nullopt;
    }
    if (!r.zaman.isNull()) {
        name("Zaman");
        if (!appendStoredTime(out, r.zaman)) {
            return std::nullopt;
        }
    }
    out.append('}');
    return out;
}

// Only the counts and the last link's hash; lastHash is empty when there is no link.
ChainState chainSummary(Connection& c) {
    ChainState s;
    s.records = c.scalar(u"SELECT COUNT(*) FROM TBLDegisiklik"_s).toLongLong();
    s.links = c.scalar(u"SELECT COUNT(*) FROM TBLDegisiklikZincir"_s).toLongLong();
    s.lastHash = c.scalar(u"SELECT TOP 1 Ozet FROM TBLDegisiklikZincir ORDER BY Id DESC"_s).toString();
    return s;
}

QString summaryLine(const ChainState& s) {
    // With no link, the last hash shows as "yok".
    return u"Değişiklik geçmişi: %1 kayıt, %2 halka; son halka: %3"_s.arg(
        number(s.records), number(s.links), s.lastHash.isEmpty() ? u"yok"_s : s.lastHash);
}

namespace {

std::vector<Link> readLinks(Connection& c) {
    std::vector<Link> links;
    // Links in Id order, the order in which they were appended.
    c.forEachRow(u"SELECT Id, IslemNo, KayitSayisi, OncekiOzet, Ozet FROM TBLDegisiklikZincir ORDER BY Id"_s,
                 {}, [&links](const QVector<QVariant>& r) {
                     links.push_back({r[0].toLongLong(), r[1].toString(), r[2].toLongLong(), r[3].toString(),
                                      r[4].toString()});
                     return true;
                 });
    return links;
}

// The key table's rows (TBLDegisiklikAnahtar) by the record they belong to: its table and the
// keys in ascending order, as the record listing those rows has them.
struct KeyRows {
    QString table;
    bool oneTable = true;
    QList<qint64> keys;
};

QHash<qint64, KeyRows> readKeyRows(Connection& c) {
    QHash<qint64, KeyRows> out;
    // Rows come ordered by KayitId and Anahtar, so each record's keys arrive in ascending order.
    // oneTable turns false when a later row of the same record names a table other than its first.
    c.forEachRow(u"SELECT KayitId, Tablo, Anahtar FROM TBLDegisiklikAnahtar ORDER BY KayitId, Anahtar"_s, {},
                 [&out](const QVector<QVariant>& r) {
                     KeyRows& k = out[r[0].toLongLong()];
                     const QString table = r[1].toString();
                     if (k.keys.isEmpty()) {
                         k.table = table;
                     } else if (table != k.table) {
                         k.oneTable = false;
                     }
                     k.keys << r[2].toLongLong();
                     return true;
                 });
    return out;
}

// A record listing the rows of one table (Anahtar null) against its rows in the key table,
// which are taken from keyRows: a row missing there has the record missing from its history.
void checkListedKeys(ChainState& s, QHash<qint64, KeyRows>& keyRows, const QVector<QVariant>& r, int at) {
    // Only records with a table and no Anahtar list rows; all others return without touching
    // keyRows.
    if (!r[at + 5].isNull() || r[at + 4].isNull()) {
        return; // a row's own record, or an event's
    }
    const qint64 id = r[at].toLongLong();
    // The rows named in either Eski or Yeni, sorted and without duplicates. For example, Eski with
    // keys 5 and 7 and Yeni with 7 and 9 give [5, 7, 9].
    QList<qint64> listed = listedKeys(r[at + 7].toString()) + listedKeys(r[at + 8].toString());
    std::sort(listed.begin(), listed.end());
    listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
    // take removes the record's key rows, so whatever verifyChain finds left afterwards belongs to
    // no listing record. A record with none gets an empty, single-table KeyRows.
    const KeyRows found = keyRows.take(id);
    // The keys must be the same, all in one table, and that table must be the record's own.
    if (found.keys != listed || !found.oneTable ||
        (!found.keys.isEmpty() && found.table != r[at + 4].toString())) {
        addProblem(s, u"%1 numaralı kaydın listelediği satırlar anahtar tablosunda (TBLDegisiklikAnahtar) "
                      u"eksik ya da farklı: kayıtta %2 satır (%3 tablosu), anahtar tablosunda %4; bu "
                      u"satırların geçmişinde kayıt görünmeyebilir."_s.arg(number(id), number(listed.size()),
                                                                           r[at + 4].toString(),
                                                                           number(found.keys.size())));
    }
}

} // namespace

// Rebuilds every link's hash and count from the stored records, checks that each link names the
// previous one, reports records no link covers and key-table rows no listing record owns, and then
// checks the triggers and functions of the store in use.
ChainState verifyChain(Connection& c) {
    ChainState s = chainSummary(c);
    const std::vector<Link> links = readLinks(c);
    QHash<qint64, size_t> position;
    // Link Id to its index in links and tallies, used to find the tally of each record's link.
    for (size_t i = 0; i < links.size(); ++i) {
        position.insert(links[i].id, i);
    }
    // Each link's records, in link order and then Id order; the records no link names last.
    struct Tally {
        Sha256 hash;
        qint64 count = 0;
        qint64 firstId = 0;
        qint64 lastId = 0;
    };
    std::vector<Tally> tallies(links.size());
    // Each tally starts the way appendLink starts its hash: the previous hash the link stored,
    // then a newline.
    for (size_t i = 0; i < links.size(); ++i) {
        tallies[i].hash.addData(links[i].previous.toUtf8());
        tallies[i].hash.addData("\n");
    }
    QHash<qint64, KeyRows> keyRows = readKeyRows(c);
    // Records are joined to their link by IslemNo and ordered by link and then by record Id, with
    // unlinked records last. Each row has z.Id at 0 and the record's columns from 1 onward, hence
    // at = 1.
    c.forEachRow(
        u"SELECT z.Id, %1 FROM TBLDegisiklik d LEFT JOIN TBLDegisiklikZincir z ON z.IslemNo = d.IslemNo "
        u"ORDER BY CASE WHEN z.Id IS NULL THEN 1 ELSE 0 END, z.Id, d.Id"_s.arg(kRecordColumns),
        {}, [&](const QVector<QVariant>& r) {
            const qint64 id = r[1].toLongLong();
            checkListedKeys(s, keyRows, r, 1);
            // A record with no matching link is reported and not hashed. The message shows its
            // table, key, action and user from r[5], r[6], r[7] and r[3].
            const auto it = r[0].isNull() ? position.end() : position.find(r[0].toLongLong());
            if (it == position.end()) {
                addProblem(s, u"Zincire bağlı olmayan kayıt %1: %2 tablosu, anahtar %3, %4 (%5): "
                              u"program dışından yazılmış ya da halkası silinmiş."_s.arg(
                                  number(id), r[5].toString(), r[6].toString(),
                                  ChangeHistory::actionCaption(r[7].toString()), r[3].toString()));
                return true;
            }
            Tally& t = tallies[*it];
            t.hash.addData(canonicalOf(r, 1));
            t.hash.addData("\n");
            // firstId is set by a link's first record and lastId by each record after it, giving
            // the Id range named when the hash differs.
            t.firstId = t.count == 0 ? id : t.firstId;
            t.lastId = id;
            ++t.count;
            return true;
        });
    // What is left of the key table belongs to no record listing rows.
    QList<qint64> strays = keyRows.keys();
    std::sort(strays.begin(), strays.end());
    for (const qint64 id : strays) {
        addProblem(s, u"Anahtar tablosunda (TBLDegisiklikAnahtar) %1 satır, birden çok satırı listeleyen bir "
                      u"kayıt olmayan %2 numaralı kayda bağlı: bir satırın geçmişine ait olmayan bir kayıt "
                      u"gösterilir."_s.arg(number(keyRows.value(id).keys.size()), number(id)));
    }
    QString previous;
    for (size_t i = 0; i < links.size(); ++i) {
        const Link& l = links[i];
        // The first link must store an empty previous hash, and each later link the stored hash of
        // the link before it.
        if (l.previous != previous) {
            addProblem(s,
                       u"Zincir %1 numaralı halkada kopuk: önceki halka değiştirilmiş ya da silinmiş."_s.arg(
                           number(l.id)));
        }
        Tally& t = tallies[i];
        // A count mismatch is reported in place of a hash mismatch, since the hash cannot agree
        // then.
        if (t.count != l.count) {
            addProblem(s, u"%1 numaralı halkanın kayıtları eksik ya da fazla: halkada %2 kayıt, bulunan %3 "
                          u"(kayıtlar silinmiş ya da eklenmiş)."_s.arg(number(l.id), number(l.count),
                                                                       number(t.count)));
        } else if (t.hash.hex() != l.hash) {
            addProblem(s, u"%1 numaralı halkanın kayıtları (kayıt %2 – %3) sonradan değiştirilmiş."_s.arg(
                              number(l.id), number(t.firstId), number(t.lastId)));
        }
        // The chain continues from the stored hash, not the recomputed one, so a changed link is
        // reported once and not again at every later link.
        previous = l.hash;
    }
    if (c.backend() == Backend::Sqlite) {
        checkSqliteTriggers(c, s);
    } else {
        checkPostgresTriggers(c, s);
        // On the server, the login's right to update or delete history records is given as a note,
        // not counted as a problem.
        if (c.scalar(u"SELECT has_table_privilege('tbldegisiklik', 'UPDATE') OR "
                     u"has_table_privilege('tbldegisiklik', "
                     u"'DELETE')"_s)
                .toBool()) {
            s.notes << u"Bu giriş değişiklik geçmişinin kayıtlarını değiştirebilir ya da silebilir (sunucu "
                       u"yöneticisi ya da hakkı geri verilmiş): böyle bir değişikliği zincir gösterir."_s;
        }
    }
    return s;
}

} // namespace kalvo::db::history
