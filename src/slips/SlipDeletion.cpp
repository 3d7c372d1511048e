#include "slips/SlipDeletion.h"

#include "app/RowLocks.h"
#include "db/Connection.h"
#include "db/Schema.h"
#include "slips/SlipKind.h"
#include "slips/SlipSave.h"

using namespace Qt::StringLiterals;

namespace kalvo::slips {

const QString SlipDeletion::kLockedCollection =
    u"Bu işlem silinemez.\rGeçmişe ait Tahsilat işlemleri silinemez!"_s;

bool SlipDeletion::isLocked(const QString& slipType, const QString& modifiedStamp) {
    return slipType == kCollectionSlipType && !modifiedStamp.isEmpty();
}

int SlipDeletion::reverseCollectionSettlements(db::Connection& c, int collectionId) {
    db::Transaction transaction(c);
    const db::Params p{{u"pId"_s, collectionId}, {u"pSource"_s, kCollectionSource}};
    // Every saver locks lines in Id order; doing the same here keeps two saves from deadlocking.
    locks::lockLines(c, u"KaynakId=:pId AND KaynakAdi=:pSource"_s, p);
    const int restored = c.exec(
        u"UPDATE TBLHarDetay SET StokKMiktar=OncekiMiktar,StokBFiyat=OncekiBFiyat,StokBTutar=OncekiTutar,"
        u"StokBKdvTutar=OncekiKdv,KaynakId=NULL,OncekiMiktar=0,OncekiBFiyat=NULL,OncekiTutar=NULL,"
        u"OncekiKdv=NULL Where KaynakId=:pId AND KaynakAdi=:pSource"_s,
        p);
    transaction.commit();
    return restored;
}

void SlipDeletion::remove(db::Connection& c, const QVariantHash& shown) {
    const int id = shown.value(u"Id"_s).toInt();
    db::Transaction transaction(c);
    // The customer's account first, as every writer locks; a slip that changed hands meanwhile is
    // refused below, since its header no longer is what the list showed.
    locks::lockAccounts(
        c, {c.scalar(u"SELECT CariKod FROM TBLHareket WHERE Id=:pId"_s, {{u"pId"_s, id}}).toString()},
        locks::Mode::Update);
    const db::ResultSet rs =
        c.select(u"SELECT * FROM TBLHareket WHERE Id=:pId FOR UPDATE"_s, {{u"pId"_s, id}});
    if (rs.rows.isEmpty()) {
        throw SlipRefused(SlipRefused::Reason::DeletedElsewhere,
                          u"Bu fiş başka bir kullanıcı tarafından silinmiş."_s);
    }
    const QString slipType = rs.value(0, u"IslemTuru"_s).toString();
    if (isLocked(slipType, rs.value(0, u"ModiInf"_s).toString())) {
        throw SlipRefused(SlipRefused::Reason::LockedCollection, kLockedCollection);
    }
    for (int i = 0; i < rs.columns.size(); ++i) {
        const QString column = db::Schema::canonicalColumnName(rs.columns[i]);
        if (!sameStoredValue(column, rs.rows[0][i], shown.value(column))) {
            throw SlipRefused(SlipRefused::Reason::ChangedElsewhere,
                              u"Bu fiş liste okunduktan sonra başka bir kullanıcı tarafından değiştirilmiş. "
                              u"Hiçbir şey silinmedi; listeyi yenileyip yeniden deneyiniz."_s);
        }
    }
    const db::Params p{{u"pId"_s, id}};
    // Its lines and those it settled, then its ledger entries, each in Id order before any goes.
    locks::lockLines(c, u"RefId=:pId OR (KaynakId=:pId AND KaynakAdi=:pSource)"_s,
                     {{u"pId"_s, id}, {u"pSource"_s, kCollectionSource}});
    locks::lockLedgerRows(c, u"KaynakId=:pId"_s, p);
    if (slipType == kCollectionSlipType) {
        reverseCollectionSettlements(c, id);
        c.exec(u"DELETE FROM TBLHarDetay Where RefId=:pId  "_s, p);
        c.exec(u"Delete From TBLHesap Where KaynakId=:pId AND KaynakAdi=:pSource "_s,
               {{u"pId"_s, id}, {u"pSource"_s, kCollectionSource}});
    } else {
        c.exec(u"DELETE FROM TBLHarDetay Where RefId=:pId"_s, p);
        c.exec(u"Delete From TBLHesap Where KaynakId=:pId "_s, p);
    }
    c.exec(u"DELETE FROM TBLHareket WHERE Id=:pId"_s, p);
    transaction.commit();
}

} // namespace kalvo::slips
