/*
 * Reads each list from the database into rows of text laid out in the import's own columns, with a
 * header row of captions first. The rows are then written as CSV or XLSX. CSV goes through
 * QSaveFile, and XLSX is written to a ".part" file that is renamed only after it has closed
 * successfully, so a failed write leaves an earlier file under the name untouched. Null database
 * values become empty cells.
 */
#include "import/Export.h"

#include "app/Openings.h"
#include "base/Error.h"
#include "cards/CustomerCard.h"
#include "db/Connection.h"
#include "import/TextValues.h"

#include <QFile>
#include <QSaveFile>
#include <xlsxwriter.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace kalvo::import {
namespace {

[[noreturn]] void fail(const QString& path, const QString& why) {
    throw Error(u"%1 yazılamadı: %2"_s.arg(path, why), Error::Category::File);
}

// A null value becomes an empty cell rather than "0", so a blank stays blank after exporting and
// importing again.
QString text(const QVariant& v) {
    return v.isNull() ? QString() : v.toString();
}

QString amount(const QVariant& v) {
    // A value that Money cannot read is written as a default Money.
    return v.isNull() ? QString() : formatAmount(Money::fromVariant(v).value_or(Money()));
}

QString quantity(const QVariant& v) {
    return v.isNull() ? QString() : formatQuantity(v.toDouble());
}

// These are the names matchHeaders tries first, so an exported file matches on import.
QStringList captions(ImportKind kind) {
    QStringList h;
    for (const FieldDef& f : KindInfo::of(kind).fields) {
        h << f.names.first();
    }
    return h;
}

// The selected columns follow the accounts fields' order one for one, and every value is written
// as text.
void accounts(db::Connection& c, QVector<QStringList>& rows) {
    c.forEachRow(
        u"SELECT CariKod, CariUnv, CariAdres, CariSehir, CariVD, CariVN, CariTel, CariGsm, CariEPosta, "
        u"CariTipi, CariGrup1 FROM TBLCari ORDER BY CariKod"_s,
        {}, [&](const QVector<QVariant>& r) {
            QStringList row;
            for (const QVariant& v : r) {
                row << text(v);
            }
            rows.append(row);
            return true;
        });
}

void stock(db::Connection& c, QVector<QStringList>& rows) {
    c.forEachRow(
        u"SELECT StkKodu, StkAciklama, StkBirim, StkKdv, StkGrup, StkSatis, StkAlis, StkMiktar FROM TBLStok "
        u"ORDER BY StkKodu"_s,
        {}, [&](const QVector<QVariant>& r) {
            // The stock field StkKdv is written as a whole number; the prices and the quantity use
            // the amount and quantity formats.
            rows.append({text(r[0]), text(r[1]), text(r[2]),
                         r[3].isNull() ? QString() : QString::number(r[3].toInt()), text(r[4]), amount(r[5]),
                         amount(r[6]), quantity(r[7])});
            return true;
        });
}

void prices(db::Connection& c, QVector<QStringList>& rows) {
    c.forEachRow(
        u"SELECT StokKod, Tarih, Fiyat1, Fiyat2 FROM TBLFiyat ORDER BY StokKod, Tarih"_s, {},
        [&](const QVector<QVariant>& r) {
            // Only the date part of Tarih is written, so a time of day on a price row is dropped.
            rows.append({text(r[0]), formatDate(r[1].toDateTime().date()), amount(r[2]), amount(r[3])});
            return true;
        });
}

// Openings on a day: money accounts by their ledger's balance up to the day; litre and
// corporate accounts by the open quantity of each item on lines up to the day.
void openings(db::Connection& c, const QDate& day, QVector<QStringList>& rows) {
    const QString dayText = formatDate(day);
    // pTo is the start of the next day, so `Tarih<:pTo` takes in the whole of `day` at any time.
    // For example, for 31.12 the bound is 01.01 00:00.
    const db::Params until{{u"pTo"_s, day.addDays(1).startOfDay()}};
    c.forEachRow(
        u"SELECT TBLCari.CariKod, SUM(ISNULL(Borc,0))-SUM(ISNULL(Alacak,0)) AS Bakiye FROM TBLHesap "
        u"INNER JOIN TBLCari ON TBLCari.CariKod=TBLHesap.CariKod "
        u"WHERE TBLCari.CariTipi='TL' AND TBLHesap.Tarih<:pTo GROUP BY TBLCari.CariKod ORDER BY TBLCari.CariKod"_s,
        until, [&](const QVector<QVariant>& r) {
            const Money balance = Money::fromVariant(r[1]).value_or(Money());
            // A money account whose balance is zero on the day gets no opening row. The eight
            // cells follow the openings fields: code, date, an empty type, then the balance.
            if (!balance.isZero()) {
                rows.append({text(r[0]), dayText, QString(), formatAmount(balance), QString(), QString(),
                             QString(), QString()});
            }
            return true;
        });
    // Per account and item, the quantity still open is summed over sale and purchase lines that
    // are not yet fully settled (StokMiktar>StokKMiktar). The price is the item's current
    // StkSatis, and the LEFT JOIN leaves it null, so the cell stays empty, when the item card is
    // gone.
    c.forEachRow(
        u"SELECT o.CariKod, o.StokKod, o.Miktar, TBLStok.StkSatis FROM "
        u"(SELECT CariKod, StokKod, SUM((StokCikan-StokGiren)-StokKMiktar) AS Miktar FROM TBLHarDetay "
        u"WHERE StokMiktar>StokKMiktar AND (IslemTuru='Satış' OR IslemTuru='Alış') AND Tarih<:pTo "
        u"GROUP BY CariKod, StokKod) o "
        u"INNER JOIN TBLCari ON TBLCari.CariKod=o.CariKod "
        u"LEFT JOIN TBLStok ON TBLStok.StkKodu=o.StokKod "
        u"WHERE (TBLCari.CariTipi='LİTRE' OR TBLCari.CariTipi='KURUMSAL') "
        u"ORDER BY o.CariKod, o.StokKod"_s,
        until, [&](const QVector<QVariant>& r) {
            const double q = r[2].toDouble();
            if (q == 0) {
                return true;
            }
            // The sign chooses the line's type. For example, q = -12.5 gives an "Alış" row with
            // quantity 12.5, and a positive q gives a "Satış" row.
            rows.append({text(r[0]), dayText, q > 0 ? u"Satış"_s : u"Alış"_s, QString(), text(r[1]),
                         formatQuantity(std::abs(q)), amount(r[3]), QString()});
            return true;
        });
}

QByteArray csvLine(const QStringList& cells, QChar separator, Encoding encoding) {
    QStringList quoted;
    for (const QString& cell : cells) {
        // A cell is quoted only when it holds the separator, a quote or a line break, and inner
        // quotes are doubled: a"b becomes "a""b". Lines end in CR LF.
        if (cell.contains(separator) || cell.contains(u'"') || cell.contains(u'\n') || cell.contains(u'\r')) {
            quoted << u'"' + QString(cell).replace(u"\""_s, u"\"\""_s) + u'"';
        } else {
            quoted << cell;
        }
    }
    const QString line = quoted.join(separator) + u"\r\n"_s;
    return encoding == Encoding::Windows1254 ? encodeWindows1254(line) : line.toUtf8();
}

} // namespace

QVector<QStringList> exportRows(db::Connection& c, ImportKind kind, const QDate& day) {
    // The header row comes first, so callers count data rows as size minus one.
    QVector<QStringList> rows{captions(kind)};
    switch (kind) {
    case ImportKind::Accounts:
        accounts(c, rows);
        break;
    case ImportKind::Stock:
        stock(c, rows);
        break;
    case ImportKind::Prices:
        prices(c, rows);
        break;
    case ImportKind::Openings:
        openings(c, day, rows);
        break;
    }
    return rows;
}

void writeCsv(const QString& path, const QVector<QStringList>& rows, Encoding encoding, QChar separator) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        fail(path, f.errorString());
    }
    if (encoding != Encoding::Windows1254) {
        // The byte order mark is written only for UTF-8 output; a windows-1254 file starts
        // directly with its header.
        f.write("\xEF\xBB\xBF");
    }
    for (const QStringList& row : rows) {
        f.write(csvLine(row, separator, encoding));
    }
    if (!f.commit()) {
        fail(path, f.errorString());
    }
}

void writeXlsx(const QString& path, const QVector<QStringList>& rows, const QString& sheet) {
    const QString part = path + u".part"_s;
    const QByteArray partName = QFile::encodeName(part);
    lxw_workbook* book = workbook_new(partName.constData());
    if (!book) {
        fail(path, u"dosya oluşturulamadı"_s);
    }
    lxw_worksheet* ws = workbook_add_worksheet(book, sheet.toUtf8().constData());
    for (int r = 0; r < rows.size(); ++r) {
        for (int col = 0; col < rows[r].size(); ++col) {
            const QString& cell = rows[r][col];
            // Empty cells are not written at all, so they stay blank in the sheet, and every other
            // cell is stored as a string.
            if (!cell.isEmpty()) {
                worksheet_write_string(ws, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(col),
                                       cell.toUtf8().constData(), nullptr);
            }
        }
    }
    // On either failure the partial ".part" file is removed and nothing is renamed over `path`.
    if (workbook_close(book) != LXW_NO_ERROR) {
        QFile::remove(part);
        fail(path, u"Excel dosyası kapatılamadı"_s);
    }
    if (std::rename(partName.constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(part);
        fail(path, u"dosya yerine konamadı"_s);
    }
}

int exportList(db::Connection& c, ImportKind kind, const QString& path, const QDate& day) {
    const QVector<QStringList> rows = exportRows(c, kind, day);
    if (path.endsWith(u".xlsx"_s, Qt::CaseInsensitive)) {
        writeXlsx(path, rows);
    } else {
        writeCsv(path, rows);
    }
    // The header row is not counted, so an empty list returns 0.
    return static_cast<int>(rows.size()) - 1;
}

} // namespace kalvo::import
