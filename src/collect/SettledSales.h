#pragma once
// "Kapatılan Satışlar": which sale lines a collection settled, and how much of each. Read from
// the lines' undo rows (UndoTBL, one per line the collection changed) and the lines themselves:
// the sale's slip number and date, the item, the quantity this collection settled, and the
// line's value before and after it.
#include <QString>
#include <QStringList>

namespace kalvo::collect {

struct SettledSales {
    // The statement of the list, with the collection's Id bound as :pId. Columns: columns().
    static QString statement();
    static QStringList
    columns(); // FisNo, Tarih, StokKod, StokAdi, Miktar (settled by it), EskiTutar, YeniTutar
    // The collection itself (one row, none when it is gone), with its Id bound as :pId.
    static QString headerStatement();
    static QStringList headerColumns(); // Id, Tarih, CariKod, CariUnv, Toplam, Aciklama
};

} // namespace kalvo::collect
