#pragma once
// Turkish text rules shared by the database layer, the grids and the reports: case folding
// ("I" → "ı", "İ" → "i"), alphabetical order (C < Ç < D, G < Ğ < H, I < İ ...) that ignores
// case, and LIKE matching with those rules.
#include <QString>
#include <string>
#include <string_view>

namespace kalvo::tr {

// Lower case by Turkish rules.
QString lower(const QString& s);
// Upper case by Turkish rules.
QString upper(const QString& s);
// Case-insensitive Turkish comparison: <0, 0 or >0. "ılık" and "ILIK" compare equal.
int compare(const QString& a, const QString& b);
// The same on UTF-8 bytes, without allocating (the SQLite collation uses it).
int compareUtf8(std::string_view a, std::string_view b);
// SQL LIKE with "%" and "_" (and an optional escape character), ignoring case the Turkish way.
// Never recurses; the time is at most the length of the text times that of the pattern.
bool like(const QString& text, const QString& pattern, QChar escape = QChar());
// The same on UTF-8 bytes, without allocating (the SQLite LIKE uses it); escape 0 for none.
// A byte of the text that is not sound UTF-8 matches only "_" and "%". The pattern should have
// passed likePatternFault().
bool likeUtf8(std::string_view text, std::string_view pattern, char32_t escape = 0);
// Why a pattern typed by a user is refused before matching: longer than SQLite's own limit for
// LIKE patterns, or not sound UTF-8.
inline constexpr size_t MaxLikePatternBytes = 50000;
enum class LikePatternFault { None, TooLong, NotUtf8 };
LikePatternFault likePatternFault(std::string_view pattern);
// What a clerk typed into a finder or a report's title box, as a LIKE … ESCAPE '\' pattern of
// the texts that start with it: "%" and "_" stay the typer's wildcards, a backslash is a letter
// (each store's LIKE would otherwise read it its own way, PostgreSQL's as an escape).
QString typedPrefixPattern(const QString& typed);
// Stored text as LIKE compares it, character by character: each character folded, each byte that
// does not start a sound UTF-8 sequence as U+FFFD (which equals no character such a byte could
// be taken for). Whatever a pattern's literal characters match lies in this form, in order.
std::string foldUtf8(std::string_view text);
// True when text contains needle, ignoring case the Turkish way.
bool contains(const QString& text, const QString& needle);
// True when text starts with prefix, ignoring case the Turkish way.
bool startsWith(const QString& text, const QString& prefix);

} // namespace kalvo::tr
