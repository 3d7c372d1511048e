#include "collect/SettlementWrites.h"

#include "base/Error.h"
#include "db/Connection.h"
#include "db/Schema.h"
#include "slips/SlipKind.h"
#include "slips/SlipLines.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace kalvo::collect {

namespace {

// One settlement with the figures it writes, in the order the lines are written: the plan's
// items in turn, each item's lines oldest first.
struct Planned {
    const SettlingLine* line = nullptr;
    Settlement settlement;
    Money price;  // the collection's price for the item
    Money amount; // the new StokBTutar: the whole line at that price
    Money vat;    // the VAT in it at the line's rate
};

QVector<Planned> planned(const QVector<SettlingLine>& lines, const CollectionPlan& plan) {
    QHash<int, const SettlingLine*> byId;
    for (const SettlingLine& l : lines) {
        byId.insert(l.open.id, &l);
    }
    QVector<Planned> out;
    for (const ItemPlan& item : plan.items) {
        for (const Settlement& s : item.settlements) {
            const SettlingLine* line = byId.value(s.lineId);
            if (!line) {
                throw Error(u"Kapatılacak satış satırı okunmamış (%1)."_s.arg(s.lineId));
            }
            const Money amount = item.price.times(line->open.quantity);
            out.append({line, s, item.price, amount, slips::lineVat(amount, line->vatRate)});
        }
    }
    return out;
}

QVariant storedMoney(const QVariant& v) {
    return v.isNull() ? QVariant(QMetaType(QMetaType::Double))
                      : QVariant(Money::fromVariant(v).value_or(Money()).toDouble());
}

// A stamp too long for the columns it goes into is refused in Turkish, as a bound value is.
void checkStamp(const QString& stamp) {
    const db::Table* lines = db::Schema::table(u"TBLHarDetay"_s);
    const db::Table* undo = db::Schema::table(u"UndoTBL"_s);
    if (lines) {
        db::Connection::checkTextWidths(*lines, {u"ModiInf"_s}, {stamp});
    }
    if (undo) {
        db::Connection::checkTextWidths(*undo, {u"CreaInf"_s}, {stamp});
    }
}

// One settlement by itself: the line revalued at the collection's price, its values before
// kept on it (Onceki…) and in its one undo row.
void writeOne(db::Connection& c, const Planned& p, int id, const QString& stamp) {
    const SettlingLine& line = *p.line;
    const Settlement& s = p.settlement;
    const int oldSource = line.source.isNull() ? 0 : line.source.toInt();
    db::Params params{{u"pKMiktar"_s, s.collectedAfter},
                      {u"pOncekiMiktar"_s, s.collectedBefore},
                      {u"pTutar"_s, QVariant::fromValue(p.amount)}};
    QString set = u"StokKMiktar=:pKMiktar,OncekiMiktar=:pOncekiMiktar,StokBTutar=:pTutar"_s;
    if (s.full) {
        set += u",StokBKdvTutar=:pKdvTutar"_s;
        params << std::pair(u"pKdvTutar"_s, QVariant::fromValue(p.vat));
    }
    set += u",OncekiBFiyat=:pOncekiBFiyat,OncekiKdv=:pOncekiKdv,OncekiTutar=:pOncekiTutar,"
           u"KaynakId=:pKaynakId,KaynakAdi=:pKaynakAdi,ModiInf=:pModiInf"_s;
    params << std::pair(u"pOncekiBFiyat"_s, storedMoney(line.price))
           << std::pair(u"pOncekiKdv"_s, storedMoney(line.vat))
           << std::pair(u"pOncekiTutar"_s, storedMoney(line.amount)) << std::pair(u"pKaynakId"_s, id)
           << std::pair(u"pKaynakAdi"_s, slips::kCollectionSource) << std::pair(u"pModiInf"_s, stamp)
           << std::pair(u"pId"_s, s.lineId);
    c.exec(u"UPDATE TBLHarDetay Set %1 Where Id=:pId"_s.arg(set), params);

    c.exec(u"Insert Into UndoTBL (RefId,KaynakId,KaynakAdi,UndoTable,StkBFiyatE,StkBFiyatY,"
           u"StkBKdvTutarE,StkBKdvTutarY,StkTutarE,StokTutarY,StkKMiktarE,StkKMiktarY,OncekMikE,"
           u"OncekMikY,KaynakIdE,KaynakIdY,CreaInf) VALUES(:pRefId,:pKaynakId,:pKaynakAdi,:pUndoTable,"
           u":pFiyatE,:pFiyatY,:pKdvE,:pKdvY,:pTutarE,:pTutarY,:pKMiktarE,:pKMiktarY,:pOncekE,:pOncekY,"
           u":pKaynakIdE,:pKaynakIdY,:pCreaInf)"_s,
           {{u"pRefId"_s, s.lineId},
            {u"pKaynakId"_s, id},
            {u"pKaynakAdi"_s, u"THForm"_s},
            {u"pUndoTable"_s, u"TBLHarDetay"_s},
            {u"pFiyatE"_s, storedMoney(line.price)},
            {u"pFiyatY"_s, p.price.toDouble()},
            {u"pKdvE"_s, storedMoney(line.vat)},
            {u"pKdvY"_s, p.vat.toDouble()},
            {u"pTutarE"_s, storedMoney(line.amount)},
            {u"pTutarY"_s, p.amount.toDouble()},
            {u"pKMiktarE"_s, s.collectedBefore},
            {u"pKMiktarY"_s, s.collectedAfter},
            {u"pOncekE"_s, s.collectedBefore},
            {u"pOncekY"_s, s.openBefore},
            {u"pKaynakIdE"_s, oldSource},
            {u"pKaynakIdY"_s, id},
            {u"pCreaInf"_s, stamp}});
}

// The new StokKMiktar of line `d` (an alias): the whole quantity when settled in full, else what
// the plan computed, bound (at most one line of an item is settled in part).
QString collectedAfter(const QString& d, const QString& partial) {
    return partial.isEmpty() ? d + u".StokMiktar"_s
                             : u"CASE %1.Id%2 ELSE %1.StokMiktar END"_s.arg(d, partial);
}

} // namespace

QVector<SettlingLine> readSettlingLines(db::Connection& c, const QString& customerCode, bool lock) {
    const db::ResultSet rs = c.select(
        u"SELECT Id, StokKod, IslemTuru, StokMiktar, StokKMiktar, StokBKdv, StokBFiyat, StokBKdvTutar, "
        u"StokBTutar, KaynakId, RefId, StokAdi FROM TBLHarDetay WHERE CariKod=:pCariKod AND "
        u"StokMiktar>StokKMiktar AND (IslemTuru=:pSale OR IslemTuru=:pPurchase) ORDER BY Id%1"_s.arg(
            lock ? u" FOR UPDATE"_s : QString()),
        {{u"pCariKod"_s, customerCode}, {u"pSale"_s, u"Satış"_s}, {u"pPurchase"_s, u"Alış"_s}});
    QVector<SettlingLine> lines;
    lines.reserve(rs.rows.size());
    for (const auto& r : rs.rows) {
        SettlingLine l;
        l.open = {r[0].toInt(),
                  r[1].toString(),
                  r[2].toString(),
                  r[3].toDouble(),
                  r[4].toDouble(),
                  r[11].toString(),
                  Money::fromVariant(r[6]).value_or(Money())};
        if (isClosedRest(l.open)) {
            continue; // a rest worth less than half a kuruş counts as closed
        }
        l.vatRate = r[5].toInt();
        l.price = r[6];
        l.vat = r[7];
        l.amount = r[8];
        l.source = r[9];
        l.slip = r[10].toInt();
        lines.append(l);
    }
    return lines;
}

int writeSettlements(db::Connection& c, const QVector<SettlingLine>& lines, const CollectionPlan& plan,
                     int id, const QString& stamp) {
    const QVector<Planned> all = planned(lines, plan);
    if (all.isEmpty()) {
        return 0;
    }
    checkStamp(stamp);
    db::Params params{{u"pId"_s, id}, {u"pStamp"_s, stamp}};
    QVector<QVector<qint64>> rows;
    rows.reserve(all.size());
    QString partial; // " WHEN :pLineN THEN :pAfterN" for each line settled in part
    for (const Planned& p : all) {
        const Settlement& s = p.settlement;
        rows.append({s.lineId, s.full ? 1 : 0, p.amount.units(), p.vat.units(), p.price.units()});
        if (!s.full) {
            const QString n = QString::number(params.size());
            partial += u" WHEN :pLine%1 THEN :pAfter%1"_s.arg(n);
            params << std::pair(u"pLine"_s + n, s.lineId) << std::pair(u"pAfter"_s + n, s.collectedAfter);
        }
    }
    params << std::pair(u"pPlan"_s, db::Dialect::wholeNumberRows(rows))
           << std::pair(u"pSource"_s, slips::kCollectionSource) << std::pair(u"pUndoSource"_s, u"THForm"_s)
           << std::pair(u"pUndoTable"_s, u"TBLHarDetay"_s);
    const QString table = c.dialect().wholeNumberTable(
        u"pPlan"_s, {u"LineId"_s, u"Whole"_s, u"NewAmount"_s, u"NewVat"_s, u"NewPrice"_s});

    // The undo rows first, from the lines as they are; amounts come as ten-thousandths, divided
    // into the double (or, on the server, the exact decimal) a bound amount would be.
    c.exec(u"INSERT INTO UndoTBL (RefId,KaynakId,KaynakAdi,UndoTable,StkBFiyatE,StkBFiyatY,StkBKdvTutarE,"
           u"StkBKdvTutarY,StkTutarE,StokTutarY,StkKMiktarE,StkKMiktarY,OncekMikE,OncekMikY,KaynakIdE,"
           u"KaynakIdY,CreaInf) "
           u"SELECT d.Id, CAST(:pId AS INTEGER), CAST(:pUndoSource AS TEXT), CAST(:pUndoTable AS TEXT), "
           u"d.StokBFiyat, p.NewPrice / 10000.0, d.StokBKdvTutar, p.NewVat / 10000.0, "
           u"d.StokBTutar, p.NewAmount / 10000.0, d.StokKMiktar, %1, "
           u"d.StokKMiktar, d.StokMiktar - d.StokKMiktar, "
           u"COALESCE(d.KaynakId, 0), CAST(:pId AS INTEGER), CAST(:pStamp AS TEXT) "
           u"FROM %2 p JOIN TBLHarDetay d ON d.Id = p.LineId ORDER BY p.Seq"_s.arg(
               collectedAfter(u"d"_s, partial), table),
           params);
    // Then the lines; the right-hand sides read each line as it was.
    c.exec(
        u"UPDATE TBLHarDetay SET StokKMiktar=%1, OncekiMiktar=StokKMiktar, StokBTutar=p.NewAmount / 10000.0, "
        u"StokBKdvTutar=CASE WHEN p.Whole = 1 THEN p.NewVat / 10000.0 ELSE StokBKdvTutar END, "
        u"OncekiBFiyat=StokBFiyat, OncekiKdv=StokBKdvTutar, OncekiTutar=StokBTutar, KaynakId=:pId, "
        u"KaynakAdi=:pSource, ModiInf=:pStamp FROM %2 p WHERE TBLHarDetay.Id = p.LineId"_s.arg(
            collectedAfter(u"TBLHarDetay"_s, partial), table),
        params);
    return static_cast<int>(all.size());
}

int writeSettlementsRowByRow(db::Connection& c, const QVector<SettlingLine>& lines,
                             const CollectionPlan& plan, int id, const QString& stamp) {
    const QVector<Planned> all = planned(lines, plan);
    for (const Planned& p : all) {
        writeOne(c, p, id, stamp);
    }
    return static_cast<int>(all.size());
}

} // namespace kalvo::collect
