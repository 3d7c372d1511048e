/*
 * Checks the import's value readers case by case: numbers in comma and dot forms, dates as people
 * and spreadsheets write them, the two text encodings, header matching and CSV splitting. Each
 * table test sends a string through one free function and compares the result with the expected
 * value. The input is streamed into every failure message, so the failing case is named. The last
 * test writes a file of over a MiB and checks that readTableFile gives exactly what parseCsv gives
 * for the same text held whole, at every offset of a repeating pattern.
 */
#include "import/TextValues.h"
#include "import/ImportKinds.h"
#include "import/TableFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kalvo::import;

// Both the comma-decimal form with dot grouping and a plain dot decimal are accepted. A dot
// followed by exactly three digits reads as grouping: "1.000" gives 1000, while "1234.56" keeps
// its dot as the decimal point.
TEST(ImportValues, NumbersInEitherForm) {
    const struct {
        QString text;
        std::optional<double> value;
    } cases[] = {
        {u"1.234,56"_s, 1234.56},   {u"1234,56"_s, 1234.56},
        {u"1234.56"_s, 1234.56},    {u"-12"_s, -12.0},
        {u"1.000"_s, 1000.0},       {u"1.000.000,5"_s, 1000000.5},
        {u"0,125"_s, 0.125},        {u" 7 "_s, 7.0},
        {u"12,5 TL"_s, 12.5},       {u"abc"_s, std::nullopt},
        {u"1,2,3"_s, std::nullopt}, {u"1.23.4"_s, std::nullopt},
        {u""_s, std::nullopt},      {u"1e5"_s, std::nullopt},
    };
    // Refused forms give nullopt: letters, more than one comma, dot groups not three digits long
    // ("1.23.4"), an exponent and the empty string. Surrounding blanks and a trailing " TL" are
    // tolerated.
    for (const auto& c : cases) {
        EXPECT_EQ(parseQuantity(c.text), c.value) << c.text.toStdString();
    }
    // An amount keeps four decimals as whole units: 1.234,5678 is 1234.5678, held as 12345678.
    EXPECT_EQ(parseAmount(u"1.234,5678"_s)->units(), 12345678);
    // parseAmount refuses trailing letters other than the forms parseQuantity tolerates, and
    // returns an empty optional.
    EXPECT_FALSE(parseAmount(u"12x"_s));
}

// Day-first dates with '.' or '/' are read, with or without leading zeros, as are ISO dates with
// or without a time. A bare number, even with a zero fraction, is read as a spreadsheet day count.
TEST(ImportValues, DatesAsPeopleAndSpreadsheetsWriteThem) {
    const struct {
        QString text;
        QDate date;
    } cases[] = {
        {u"07.03.2018"_s, QDate(2018, 3, 7)},
        {u"7.3.2018"_s, QDate(2018, 3, 7)},
        {u"07/03/2018"_s, QDate(2018, 3, 7)},
        {u"2018-03-07"_s, QDate(2018, 3, 7)},
        {u"2018-03-07 13:45:00"_s, QDate(2018, 3, 7)},
        {u"45000"_s, QDate(2023, 3, 15)},
        {u"45000,0"_s, QDate(2023, 3, 15)},
        {u"31.02.2018"_s, QDate()},
        {u"yarın"_s, QDate()},
        {u"2018-3-7"_s, QDate()},
    };
    // value_or(QDate()) maps a refusal to an invalid date, so refused cases compare equal to
    // QDate(). These are an impossible day, a word and an ISO date without padding.
    for (const auto& c : cases) {
        const auto d = parseDate(c.text);
        EXPECT_EQ(d.value_or(QDate()), c.date) << c.text.toStdString();
    }
}

// Every character in the string, the euro sign included, takes one byte in windows-1254, so the
// byte count equals the character count.
TEST(ImportValues, Windows1254AndUtf8AreTold) {
    const QString turkish = u"ĞÜŞİÖÇ ğüşıöç €"_s;
    const QByteArray cp = encodeWindows1254(turkish);
    EXPECT_EQ(cp.size(), turkish.size());
    EXPECT_EQ(detectEncoding(cp), Encoding::Windows1254);
    // Auto chooses the encoding the same way detectEncoding does, so the windows-1254 bytes decode
    // back to the original text.
    EXPECT_EQ(decodeText(cp, Encoding::Auto), turkish);
    EXPECT_EQ(detectEncoding(turkish.toUtf8()), Encoding::Utf8);
    // The three bytes in front of the UTF-8 text don't show up in the decoded result.
    EXPECT_EQ(decodeText("\xEF\xBB\xBF" + turkish.toUtf8(), Encoding::Auto), turkish);
    // Chosen by the user: the same bytes read as the page says.
    EXPECT_EQ(decodeText("\xDD\xFD", Encoding::Windows1254), u"İı"_s);
}

// matchHeaders gives, for each field of the kind, the index of the file column that matched it, or
// -1 when none did.
TEST(ImportValues, HeadersMatchTheTurkishWay) {
    const KindInfo& accounts = KindInfo::of(ImportKind::Accounts);
    // Headers match without regard to case, blanks or Turkish letters ("V DAIRESI" finds CariVD),
    // and a field's own name matches too ("carigrup1"). A header that matches no field is simply
    // left out.
    const ColumnMap map = matchHeaders(accounts, {u"UNVAN"_s, u"cari kod"_s, u"e-posta"_s, u"V DAIRESI"_s,
                                                  u"carigrup1"_s, u"Şehir"_s, u"SEHİR"_s, u"bilinmeyen"_s});
    EXPECT_EQ(map[accounts.fieldIndex(u"CariUnv"_s)], 0);
    EXPECT_EQ(map[accounts.fieldIndex(u"CariKod"_s)], 1);
    EXPECT_EQ(map[accounts.fieldIndex(u"CariEPosta"_s)], 2);
    EXPECT_EQ(map[accounts.fieldIndex(u"CariVD"_s)], 3);
    EXPECT_EQ(map[accounts.fieldIndex(u"CariGrup1"_s)], 4);
    EXPECT_EQ(map[accounts.fieldIndex(u"CariSehir"_s)], 5); // the first of two columns wins
    EXPECT_EQ(map[accounts.fieldIndex(u"CariTel"_s)], -1);
    EXPECT_EQ(foldHeader(u"Ünvan"_s), foldHeader(u"UNVAN"_s));
    EXPECT_EQ(foldHeader(u"CariUnv"_s), u"cariunv"_s);
    // missingRequired returns the captions of required fields with no column. With only a title
    // column, the one missing caption is "Cari Kod".
    EXPECT_TRUE(missingRequired(accounts, map).isEmpty());
    EXPECT_EQ(missingRequired(accounts, matchHeaders(accounts, {u"Ünvan"_s})), QStringList{u"Cari Kod"_s});
}

// The same text is tried with each separator, and parseCsv has to find the separator by itself.
TEST(ImportCsv, SeparatorsQuotesAndLineBreaks) {
    for (const QChar sep : {u';', u',', u'\t'}) {
        // The second line holds a quoted cell with the separator, a doubled quote and a line break
        // inside it. A blank line follows before the last row.
        const QString text = u"Kod%1Ad\r\n1%1\"Bir%1 \"\"iki\"\"\nüç\"\r\n\r\n2%1Son"_s.arg(sep);
        const TableData t = parseCsv(text);
        EXPECT_EQ(t.separator, sep);
        // The blank line yields no row, so two rows remain after the header.
        ASSERT_EQ(t.rows.size(), 2);
        EXPECT_EQ(t.header, (QStringList{u"Kod"_s, u"Ad"_s}));
        // Inside the quotes, the doubled quote reads as one quote, and the line break stays part
        // of the cell.
        EXPECT_EQ(t.rows[0].cells.value(1), u"Bir%1 \"iki\"\nüç"_s.arg(sep));
        EXPECT_EQ(t.rows[0].number, 2);
        EXPECT_EQ(t.rows[1].number, 5); // its line in the file, after a quoted break and an empty line
    }
}

// A file is read a chunk at a time: whatever falls at a chunk's end (a "" inside quotes, a \r\n,
// a Turkish letter's second UTF-8 byte, a line break inside quotes) reads as the whole text does.
TEST(ImportValues, AFileReadInChunksReadsAsItsWholeText) {
    const QTemporaryDir dir;
    // The pattern is 17 characters. In UTF-8, ç, ğ and İ take two bytes each, so the UTF-8 pattern
    // is 20 bytes and the windows-1254 pattern is 17.
    const QString pattern = u"\"a\"\"b\";\"ç\r\nğ\";İ\r\n"_s;
    for (const char* encoding : {"utf-8", "windows-1254"}) {
        const bool utf8 = qstrcmp(encoding, "utf-8") == 0;
        const qsizetype patternBytes = utf8 ? pattern.toUtf8().size() : pattern.size();
        // Because the pattern repeats, shifting the body by every pad from 0 to patternBytes - 1
        // puts each byte of the pattern at any fixed position past the header in one of the
        // passes.
        for (qsizetype pad = 0; pad < patternBytes; ++pad) {
            // The first data row carries the pad, and pad 0 leaves its first cell empty.
            QString text = u"Kod;Ad;Not\r\n"_s + QString(pad, u'x') + u";y;z\r\n"_s;
            // Enough copies for the body to run past 1024 * 1024 bytes, for example 1048576 / 20 +
            // 4 = 52432 copies in UTF-8.
            const qsizetype copies = (1024 * 1024) / patternBytes + 4;
            text.reserve(text.size() + copies * pattern.size());
            for (qsizetype i = 0; i < copies; ++i) {
                text += pattern;
            }
            const QByteArray bytes = utf8 ? text.toUtf8() : encodeWindows1254(text);
            const QString path = dir.filePath(u"parca.csv"_s);
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
            f.close();
            // The same text parsed whole is the reference that the file read must reproduce.
            const TableData whole = parseCsv(text);
            const TableData read = readTableFile(path);
            SCOPED_TRACE(std::string(encoding) + " pad " + std::to_string(pad));
            EXPECT_EQ(read.encoding, utf8 ? Encoding::Utf8 : Encoding::Windows1254);
            EXPECT_EQ(read.header, whole.header);
            ASSERT_EQ(read.rows.size(), whole.rows.size());
            for (qsizetype i = 0; i < whole.rows.size(); ++i) {
                // Stops at the first differing row, so a broken pass reports one row instead of a
                // million.
                if (read.rows[i].cells != whole.rows[i].cells ||
                    read.rows[i].number != whole.rows[i].number) {
                    ADD_FAILURE() << "row " << whole.rows[i].number;
                    break;
                }
            }
        }
    }
}
