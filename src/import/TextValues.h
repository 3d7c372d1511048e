#pragma once
// Reading the texts of an imported file: bytes to text (UTF-8 with or without a byte order mark,
// or Windows-1254, the code page Turkish spreadsheet programs save CSV in), numbers in the
// Turkish ("1.234,56") and the plain ("1234.56") form, dates as people and spreadsheets write
// them, and the folding by which a column header finds its field.
#include "base/Money.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <optional>

namespace kalvo::import {

enum class Encoding { Auto, Utf8, Windows1254 };

// The encoding of the bytes: UTF-8 when they are sound UTF-8 (a byte order mark says so too),
// otherwise Windows-1254.
Encoding detectEncoding(const QByteArray& bytes);
// The text of the bytes in that encoding (Auto: detected); a byte order mark is dropped. Bytes
// that are not sound UTF-8 become U+FFFD.
QString decodeText(const QByteArray& bytes, Encoding encoding);
// Windows-1254 bytes of a text; characters it has no byte for become "?".
QByteArray encodeWindows1254(const QString& text);
// Turkish name of an encoding, as the window and the report show it.
QString encodingName(Encoding encoding);

// A number as written in the file: "1.234,56", "1234,56", "1234.56", "-12", "1.000" (a
// thousand: groups of three after a point with no comma); a lone point with other than three
// digits after it is a decimal point. Blanks and a trailing "TL" are ignored.
std::optional<double> parseQuantity(const QString& text);
// The same for amounts, exact to four decimals (Money::parse).
std::optional<Money> parseAmount(const QString& text);
// A whole number ("18", "18,0").
std::optional<int> parseWhole(const QString& text);
// A date: dd.MM.yyyy, d.M.yyyy, dd/MM/yyyy, yyyy-MM-dd (a time of day after it is ignored), or
// an Excel serial day number (45000 = 15.03.2023). Nothing for anything else.
std::optional<QDate> parseDate(const QString& text);
// A date as the export writes it: dd.MM.yyyy.
QString formatDate(const QDate& d);
// A quantity and an amount as the export writes them: a comma before the decimals and no
// grouping ("20,125", "-1250,5"), which the readers above take back unchanged (a point with
// three digits after it would be read as grouping).
QString formatQuantity(double q);
QString formatAmount(Money m);

// A header folded for matching: Turkish lower case, the Turkish letters without their marks
// (ç→c, ğ→g, ı→i, ö→o, ş→s, ü→u, â→a, î→i, û→u), and only letters and digits kept:
// "Ünvan", "UNVAN" and "unvan" fold alike, as do "E-Posta" and "EPOSTA".
QString foldHeader(const QString& header);

} // namespace kalvo::import
