#include "db/SqliteFunctions.h"

#include "base/Money.h"
#include "db/TurkishText.h"

#include <QString>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

// Built into the program it calls SQLite directly; built into the loadable extension for
// standard SQLite tools it calls through the routine table the loading tool hands over.
#ifdef KALVO_SQLITE_EXTENSION
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT3
#else
#include <sqlite3.h>
#endif

namespace kalvo::db {

namespace {

QString textArg(sqlite3_value* v) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p ? QString::fromUtf8(p, sqlite3_value_bytes(v)) : QString();
}

void resultText(sqlite3_context* ctx, const QString& s) {
    const QByteArray u = s.toUtf8();
    sqlite3_result_text(ctx, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
}

int collateTurkish(void*, int la, const void* a, int lb, const void* b) {
    return tr::compareUtf8(std::string_view(static_cast<const char*>(a), static_cast<size_t>(la)),
                           std::string_view(static_cast<const char*>(b), static_cast<size_t>(lb)));
}

std::string_view utf8Arg(sqlite3_value* v) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

// like(pattern, text [, escape]) — the argument order SQLite uses for "text LIKE pattern".
// The pattern is typed by a user (or comes from a file): one that is too long or not UTF-8 is
// refused with a message rather than matched.
void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    char32_t escape = 0;
    if (argc == 3) {
        const QString e = textArg(argv[2]);
        if (e.toUcs4().size() != 1 || tr::likePatternFault(utf8Arg(argv[2])) != tr::LikePatternFault::None) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = e.toUcs4().first();
    }
    const std::string_view pattern = utf8Arg(argv[0]);
    static_assert(tr::MaxLikePatternBytes == 50000, "the message names the limit");
    switch (tr::likePatternFault(pattern)) {
    case tr::LikePatternFault::TooLong:
        sqlite3_result_error(ctx, "Arama metni çok uzun: en çok 50.000 bayt olabilir.", -1);
        return;
    case tr::LikePatternFault::NotUtf8:
        sqlite3_result_error(ctx, "Arama metninde geçersiz karakter var (UTF-8 değil).", -1);
        return;
    case tr::LikePatternFault::None:
        break;
    }
    sqlite3_result_int(ctx, tr::likeUtf8(utf8Arg(argv[1]), pattern, escape) ? 1 : 0);
}

void lowerFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    resultText(ctx, tr::lower(textArg(argv[0])));
}

// kalvo_katla(text): the folded form the search index keeps (tr::foldUtf8).
void foldFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const std::string folded = tr::foldUtf8(utf8Arg(argv[0]));
    sqlite3_result_text(ctx, folded.data(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}

void upperFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    resultText(ctx, tr::upper(textArg(argv[0])));
}

// SUM keeps SQLite's integer result for integer columns and NULL for no rows; TOTAL gives 0.0.
// Both are window functions as well ("SUM(x) OVER (...)"): a row leaving the frame is taken back
// by adding what left on a second sum, so money stays exact while every value in either is.
struct SumState {
    bool started;
    long long count; // values in the frame
    long long nonIntegers;
    long long intSum;
    bool overflow; // the integer sum overflowed at some point: kept, as SQLite's own SUM does
    ExactSum added;
    ExactSum removed;
};

SumState* sumState(sqlite3_context* ctx, bool create) {
    auto* s = static_cast<SumState*>(sqlite3_aggregate_context(ctx, create ? int(sizeof(SumState)) : 0));
    // SQLite hands us zeroed memory on the first row.
    if (s && !s->started) {
        new (s) SumState{true, 0, 0, 0, false, ExactSum(), ExactSum()};
    }
    return s;
}

void sumStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const int type = sqlite3_value_numeric_type(argv[0]);
    if (type == SQLITE_NULL) {
        return;
    }
    SumState* s = sumState(ctx, true);
    if (!s) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    ++s->count;
    if (type == SQLITE_INTEGER) {
        s->overflow =
            s->overflow || __builtin_add_overflow(s->intSum, sqlite3_value_int64(argv[0]), &s->intSum);
    } else {
        ++s->nonIntegers;
    }
    s->added.add(sqlite3_value_double(argv[0]));
}

void sumInverse(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const int type = sqlite3_value_numeric_type(argv[0]);
    SumState* s = sumState(ctx, true);
    if (type == SQLITE_NULL || !s) {
        return;
    }
    --s->count;
    if (type == SQLITE_INTEGER) {
        s->overflow =
            s->overflow || __builtin_sub_overflow(s->intSum, sqlite3_value_int64(argv[0]), &s->intSum);
    } else {
        --s->nonIntegers;
    }
    s->removed.add(sqlite3_value_double(argv[0]));
}

double sumAsDouble(const SumState& s) {
    const std::optional<Money> added = s.added.exact();
    const std::optional<Money> removed = s.removed.exact();
    std::int64_t units = 0;
    if (added && removed && !__builtin_sub_overflow(added->units(), removed->units(), &units)) {
        return Money::fromUnits(units).toDouble();
    }
    return s.added.result() - s.removed.result();
}

void sumValue(sqlite3_context* ctx) {
    const SumState* s = sumState(ctx, false);
    if (!s || s->count == 0) {
        sqlite3_result_null(ctx);
    } else if (s->nonIntegers == 0 && !s->overflow) {
        sqlite3_result_int64(ctx, s->intSum);
    } else if (s->nonIntegers == 0) {
        sqlite3_result_error(ctx, "integer overflow", -1);
    } else {
        sqlite3_result_double(ctx, sumAsDouble(*s));
    }
}

void totalValue(sqlite3_context* ctx) {
    const SumState* s = sumState(ctx, false);
    sqlite3_result_double(ctx, (!s || s->count == 0) ? 0.0 : sumAsDouble(*s));
}

// ---- the change history's triggers (db/ChangeHistory.h) ----------------------------------

void appendJsonString(std::string& out, const unsigned char* p, int n) {
    out += '"';
    for (int i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

// A column's value as JSON: numbers in their shortest form, text as a string, a blob by its
// length. False for NULL, which is left out.
bool appendJsonValue(std::string& out, sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: {
        char buffer[24];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, sqlite3_value_int64(v));
        out.append(buffer, r.ptr);
        return true;
    }
    case SQLITE_FLOAT: {
        const double d = sqlite3_value_double(v);
        if (!std::isfinite(d)) {
            out += std::isnan(d) ? "\"NaN\"" : (d > 0 ? "\"Infinity\"" : "\"-Infinity\"");
            return true;
        }
        char buffer[64];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, d);
        out.append(buffer, r.ptr);
        return true;
    }
    case SQLITE_TEXT:
        appendJsonString(out, sqlite3_value_text(v), sqlite3_value_bytes(v));
        return true;
    case SQLITE_BLOB:
        out += std::to_string(sqlite3_value_bytes(v));
        return true;
    default:
        return false;
    }
}

void appendMember(std::string& out, sqlite3_value* name, sqlite3_value* value) {
    const std::size_t mark = out.size();
    if (out.size() > 1) {
        out += ',';
    }
    appendJsonString(out, sqlite3_value_text(name), sqlite3_value_bytes(name));
    out += ':';
    if (!appendJsonValue(out, value)) {
        out.resize(mark);
    }
}

void resultJson(sqlite3_context* ctx, std::string& out) {
    out += '}';
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

// kalvo_satir(name, value, …): the row's non-null columns.
void rowFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    std::string out = "{";
    for (int i = 0; i + 1 < argc; i += 2) {
        appendMember(out, argv[i], argv[i + 1]);
    }
    resultJson(ctx, out);
}

// Whether a column's old and new values differ, byte for byte (1 and 1.0 are the same number).
bool differ(sqlite3_value* a, sqlite3_value* b) {
    const int ta = sqlite3_value_type(a);
    const int tb = sqlite3_value_type(b);
    const bool na = ta == SQLITE_INTEGER || ta == SQLITE_FLOAT;
    const bool nb = tb == SQLITE_INTEGER || tb == SQLITE_FLOAT;
    if (na && nb) {
        if (ta == SQLITE_INTEGER && tb == SQLITE_INTEGER) {
            return sqlite3_value_int64(a) != sqlite3_value_int64(b);
        }
        return sqlite3_value_double(a) != sqlite3_value_double(b);
    }
    if (ta != tb) {
        return true;
    }
    if (ta == SQLITE_NULL) {
        return false;
    }
    const int n = sqlite3_value_bytes(a);
    const void* pa =
        ta == SQLITE_BLOB ? sqlite3_value_blob(a) : static_cast<const void*>(sqlite3_value_text(a));
    const void* pb =
        ta == SQLITE_BLOB ? sqlite3_value_blob(b) : static_cast<const void*>(sqlite3_value_text(b));
    return n != sqlite3_value_bytes(b) || (n > 0 && std::memcmp(pa, pb, static_cast<std::size_t>(n)) != 0);
}

// kalvo_eski(name, old, new, …) and kalvo_yeni(…): the columns that changed, on one side.
template <int Side> void changedFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    std::string out = "{";
    for (int i = 0; i + 2 < argc; i += 3) {
        if (differ(argv[i + 1], argv[i + 2])) {
            appendMember(out, argv[i], argv[i + Side]);
        }
    }
    resultJson(ctx, out);
}

// Who wrote: another tool than the program has no login, workstation or transaction number.
// As kalvo_al it takes no row, so the trigger writes the row's own record.
void nullFunction(sqlite3_context* ctx, int, sqlite3_value**) {
    sqlite3_result_null(ctx);
}

} // namespace

std::string historyMember(std::string_view name) {
    std::string member;
    appendJsonString(member, reinterpret_cast<const unsigned char*>(name.data()),
                     static_cast<int>(name.size()));
    member += ':';
    return member;
}

void appendHistoryRow(std::string& out, const std::string_view* members, sqlite3_value** values, int count) {
    out += '{';
    bool first = true;
    for (int i = 0; i < count; ++i) {
        if (sqlite3_value_type(values[i]) == SQLITE_NULL) {
            continue;
        }
        if (!first) {
            out += ',';
        }
        first = false;
        out += members[i];
        appendJsonValue(out, values[i]);
    }
    out += '}';
}

bool appendHistoryChange(std::string& eski, std::string& yeni, const std::string_view* members,
                         sqlite3_value** pairs, int count) {
    const std::size_t eskiMark = eski.size();
    const std::size_t yeniMark = yeni.size();
    bool any = false;
    eski += '{';
    yeni += '{';
    for (int i = 0; i < count; ++i) {
        sqlite3_value* before = pairs[2 * i];
        sqlite3_value* after = pairs[2 * i + 1];
        if (!differ(before, after)) {
            continue;
        }
        any = true;
        for (auto [out, value] : {std::pair{&eski, before}, std::pair{&yeni, after}}) {
            if (sqlite3_value_type(value) == SQLITE_NULL) {
                continue;
            }
            if (out->back() != '{') {
                *out += ',';
            }
            *out += members[i];
            appendJsonValue(*out, value);
        }
    }
    if (!any) {
        eski.resize(eskiMark);
        yeni.resize(yeniMark);
        return false;
    }
    eski += '}';
    yeni += '}';
    return true;
}

void installSqliteFunctions(sqlite3* db) {
    constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_collation(db, "TR_CI", SQLITE_UTF8, nullptr, collateTurkish);
    sqlite3_create_function(db, "like", 2, flags, nullptr, likeFunction, nullptr, nullptr);
    sqlite3_create_function(db, "like", 3, flags, nullptr, likeFunction, nullptr, nullptr);
    sqlite3_create_function(db, "lower", 1, flags, nullptr, lowerFunction, nullptr, nullptr);
    sqlite3_create_function(db, "upper", 1, flags, nullptr, upperFunction, nullptr, nullptr);
    sqlite3_create_function(db, "kalvo_katla", 1, flags | SQLITE_INNOCUOUS, nullptr, foldFunction, nullptr,
                            nullptr);
    sqlite3_create_window_function(db, "sum", 1, flags, nullptr, sumStep, sumValue, sumValue, sumInverse,
                                   nullptr);
    sqlite3_create_window_function(db, "total", 1, flags, nullptr, sumStep, totalValue, totalValue,
                                   sumInverse, nullptr);
    // The history's triggers call these; innocuous, so that they run with trusted_schema off.
    constexpr int history = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    sqlite3_create_function(db, "kalvo_satir", -1, history, nullptr, rowFunction, nullptr, nullptr);
    sqlite3_create_function(db, "kalvo_eski", -1, history, nullptr, changedFunction<1>, nullptr, nullptr);
    sqlite3_create_function(db, "kalvo_yeni", -1, history, nullptr, changedFunction<2>, nullptr, nullptr);
    for (const char* name : {"kalvo_kullanici", "kalvo_istasyon", "kalvo_islem"}) {
        sqlite3_create_function(db, name, 0, SQLITE_UTF8 | SQLITE_INNOCUOUS, nullptr, nullFunction, nullptr,
                                nullptr);
    }
    // The program's connection takes the rows of its transactions (one record per run of a
    // table's rows); elsewhere each row's trigger writes its record.
    sqlite3_create_function(db, "kalvo_al", -1, SQLITE_UTF8 | SQLITE_INNOCUOUS, nullptr, nullFunction,
                            nullptr, nullptr);
    // What the program's connection keeps of each record written for the transaction's link.
    sqlite3_create_function(db, "kalvo_zincir", 10, SQLITE_UTF8 | SQLITE_INNOCUOUS, nullptr, nullFunction,
                            nullptr, nullptr);
}

} // namespace kalvo::db
