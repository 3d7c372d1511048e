/*
 * Finds the collection slips that settled a slip's lines and turns their Ids into the text of the
 * refusal message. A collection is matched either through the undo rows of the slip's lines or as
 * the current source of those lines.
 */
#include "slips/SettledLines.h"

#include "db/Connection.h"
#include "slips/SlipKind.h"

using namespace Qt::StringLiterals;

namespace kalvo::slips {

QVector<int> settlingCollections(db::Connection& c, int slipId) {
    const db::ResultSet rs = c.select(
        u"SELECT h.Id FROM TBLHareket h WHERE h.IslemTuru=:pType AND (h.Id IN (SELECT u.KaynakId FROM "
        u"UndoTBL u JOIN TBLHarDetay d ON d.Id=u.RefId WHERE d.RefId=:pId AND u.UndoTable='TBLHarDetay') OR "
        u"h.Id IN (SELECT d.KaynakId FROM TBLHarDetay d WHERE d.RefId=:pId AND d.KaynakAdi=:pSource)) "
        u"ORDER BY h.Id DESC"_s,
        {{u"pType"_s, kCollectionSlipType}, {u"pId"_s, slipId}, {u"pSource"_s, kCollectionSource}});
    QVector<int> ids;
    for (const auto& r : rs.rows) {
        ids.append(r[0].toInt());
    }
    return ids;
}

QString collectionsText(const QVector<int>& ids) {
    if (ids.isEmpty()) {
        return u"tahsilat"_s;
    }
    QStringList numbers;
    for (int id : ids) {
        // Each Id is padded to six digits, and all but the last are joined by commas. For Ids 15,
        // 12 and 9 this gives "000015, 000012 ve 000009 nolu tahsilat fişleri".
        numbers << u"%1"_s.arg(id, 6, 10, QChar(u'0'));
    }
    if (numbers.size() == 1) {
        return u"%1 nolu tahsilat fişi"_s.arg(numbers.first());
    }
    const QString last = numbers.takeLast();
    return u"%1 ve %2 nolu tahsilat fişleri"_s.arg(numbers.join(u", "_s), last);
}

} // namespace kalvo::slips
