#pragma once
// "Kapatılan Satışlar": which sale lines a collection settled, and how much of each. Read from
// the lines' undo rows (UndoTBL, one per line the collection changed) and the lines themselves:
// the sale's slip number and date, the item, the quantity this collection settled, and that
// quantity's value before (at the line's old price) and after (at the collection's price).
//
// The values are kuruş, each rounded half away from zero, and an item's last row takes what
// rounding left over, so that the "Yeni Tutar" of an item's rows add up exactly to what the
// collection booked for the item, and the whole list to the collection's amount.
#include <QString>
#include <QStringList>

namespace kalvo::db {
class Connection;
}

namespace kalvo::collect {

struct SettledSales {
    // Fills a temporary table with the rows of collection `collectionId` and returns its name;
    // the caller drops it (slips::WorkingLines::drop).
    static QString prepare(db::Connection& c, int collectionId);
    // The statement of the list over that table. Columns: columns().
    static QString statement(const QString& table);
    static QStringList
    columns(); // FisNo, Tarih, StokKod, StokAdi, Miktar (settled by it), EskiTutar, YeniTutar
    // The collection itself (one row, none when it is gone), with its Id bound as :pId.
    static QString headerStatement();
    static QStringList headerColumns(); // Id, Tarih, CariKod, CariUnv, Toplam, Aciklama
};

} // namespace kalvo::collect
