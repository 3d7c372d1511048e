#include "collect/SettledSales.h"

using namespace Qt::StringLiterals;

namespace kalvo::collect {

QString SettledSales::statement() {
    // One undo row per line the collection changed (a line settled twice by one save, for two
    // rows of one item, shows twice).
    return u"SELECT d.RefId AS FisNo, d.Tarih AS Tarih, d.StokKod AS StokKod, d.StokAdi AS StokAdi, "
           u"u.StkKMiktarY - u.StkKMiktarE AS Miktar, u.StkTutarE AS EskiTutar, u.StokTutarY AS YeniTutar "
           u"FROM UndoTBL u JOIN TBLHarDetay d ON d.Id = u.RefId WHERE u.KaynakId = :pId AND "
           u"u.UndoTable = 'TBLHarDetay' ORDER BY u.Id"_s;
}

QStringList SettledSales::columns() {
    return {u"FisNo"_s, u"Tarih"_s, u"StokKod"_s, u"StokAdi"_s, u"Miktar"_s, u"EskiTutar"_s, u"YeniTutar"_s};
}

QString SettledSales::headerStatement() {
    return u"SELECT Id, Tarih, CariKod, CariUnv, Toplam, Aciklama FROM TBLHareket WHERE Id = :pId"_s;
}

QStringList SettledSales::headerColumns() {
    return {u"Id"_s, u"Tarih"_s, u"CariKod"_s, u"CariUnv"_s, u"Toplam"_s, u"Aciklama"_s};
}

} // namespace kalvo::collect
