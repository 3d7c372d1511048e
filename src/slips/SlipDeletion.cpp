#include "slips/SlipDeletion.h"

#include "app/RowLocks.h"
#include "db/Connection.h"
#include "db/SaveRetry.h"
#include "db/Schema.h"
#include "slips/SettledLines.h"
#include "slips/SlipKind.h"
#include "slips/SlipSave.h"

#include <algorithm>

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

namespace {

// A sale (or a purchase) whose lines a collection settled stays until that collection is
// reversed: otherwise the collection's credit would stay while the lines it settled are gone,
// and its reversal could not give them back. Read with the lines already locked.
void refuseSettled(db::Connection& c, int id) {
    const db::ResultSet lines =
        c.select(u"SELECT Id, StokKMiktar FROM TBLHarDetay WHERE RefId=:pId ORDER BY Id"_s, {{u"pId"_s, id}});
    const bool settled = std::any_of(lines.rows.begin(), lines.rows.end(),
                                     [](const QVector<QVariant>& r) { return r[1].toDouble() > 0; });
    if (settled) {
        throw SlipRefused(
            SlipRefused::Reason::SettledLines,
            u"Bu fişin satışları %1 ile tahsil edilmiş; fiş silinemez. Önce tahsilatı, "
            u"en sonuncusundan başlayarak siliniz."_s.arg(collectionsText(settlingCollections(c, id))));
    }
}

} // namespace

void SlipDeletion::remove(db::Connection& c, const QVariantHash& shown) {
    db::runSave(c, [&] { removeOnce(c, shown); });
}

void SlipDeletion::removeOnce(db::Connection& c, const QVariantHash& shown) {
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
        refuseSettled(c, id);
        c.exec(u"DELETE FROM TBLHarDetay Where RefId=:pId"_s, p);
        c.exec(u"Delete From TBLHesap Where KaynakId=:pId "_s, p);
    }
    c.exec(u"DELETE FROM TBLHareket WHERE Id=:pId"_s, p);
    transaction.commit();
}

} // namespace kalvo::slips
