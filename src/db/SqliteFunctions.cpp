#include "db/SqliteFunctions.h"

#include "base/Money.h"
#include "db/TurkishText.h"

#include <QString>
#include <new>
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

// like(pattern, text [, escape]) — the argument order SQLite uses for "text LIKE pattern".
void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    auto utf8 = [](sqlite3_value* v) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
        return p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
    };
    char32_t escape = 0;
    if (argc == 3) {
        const QString e = textArg(argv[2]);
        if (e.toUcs4().size() != 1) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = e.toUcs4().first();
    }
    const std::string_view text = utf8(argv[1]);
    const std::string_view pattern = utf8(argv[0]);
    sqlite3_result_int(ctx, tr::likeUtf8(text, pattern, escape) ? 1 : 0);
}

void lowerFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    resultText(ctx, tr::lower(textArg(argv[0])));
}

void upperFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    resultText(ctx, tr::upper(textArg(argv[0])));
}

// SUM keeps SQLite's integer result for integer columns and NULL for no rows; TOTAL gives 0.0.
struct SumState {
    ExactSum exact;
    long long intSum = 0;
    bool allIntegers = true;
    bool overflow = false;
};

void sumStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const int type = sqlite3_value_numeric_type(argv[0]);
    if (type == SQLITE_NULL) {
        return;
    }
    auto* s = static_cast<SumState*>(sqlite3_aggregate_context(ctx, static_cast<int>(sizeof(SumState))));
    if (!s) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    // SQLite hands us zeroed memory on the first row.
    if (s->exact.empty()) {
        new (s) SumState();
    }
    if (type == SQLITE_INTEGER && s->allIntegers && !s->overflow) {
        const long long v = sqlite3_value_int64(argv[0]);
        if (__builtin_add_overflow(s->intSum, v, &s->intSum)) {
            s->overflow = true;
        }
    } else if (type != SQLITE_INTEGER) {
        s->allIntegers = false;
    }
    s->exact.add(sqlite3_value_double(argv[0]));
}

void sumFinal(sqlite3_context* ctx) {
    auto* s = static_cast<SumState*>(sqlite3_aggregate_context(ctx, 0));
    if (!s || s->exact.empty()) {
        sqlite3_result_null(ctx);
        return;
    }
    if (s->allIntegers && !s->overflow) {
        sqlite3_result_int64(ctx, s->intSum);
    } else if (s->allIntegers && s->overflow) {
        sqlite3_result_error(ctx, "integer overflow", -1);
    } else {
        sqlite3_result_double(ctx, s->exact.result());
    }
}

void totalFinal(sqlite3_context* ctx) {
    auto* s = static_cast<SumState*>(sqlite3_aggregate_context(ctx, 0));
    sqlite3_result_double(ctx, (!s || s->exact.empty()) ? 0.0 : s->exact.result());
}

} // namespace

void installSqliteFunctions(sqlite3* db) {
    constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_collation(db, "TR_CI", SQLITE_UTF8, nullptr, collateTurkish);
    sqlite3_create_function(db, "like", 2, flags, nullptr, likeFunction, nullptr, nullptr);
    sqlite3_create_function(db, "like", 3, flags, nullptr, likeFunction, nullptr, nullptr);
    sqlite3_create_function(db, "lower", 1, flags, nullptr, lowerFunction, nullptr, nullptr);
    sqlite3_create_function(db, "upper", 1, flags, nullptr, upperFunction, nullptr, nullptr);
    sqlite3_create_function(db, "sum", 1, flags, nullptr, nullptr, sumStep, sumFinal);
    sqlite3_create_function(db, "total", 1, flags, nullptr, nullptr, sumStep, totalFinal);
}

} // namespace kalvo::db
