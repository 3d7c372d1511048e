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

} // namespace kalvo::collect
