/*
 * Manages a slip's working line table. This is a temporary table whose name comes from drawName.
 * It is filled with every stock item for a new slip, or with a stored slip's lines. It is read
 * back for the save, summed for the footer and dropped when done. The money arithmetic of a single
 * line lives here too.
 */
#include "slips/SlipLines.h"

#include "base/Error.h"
#include "db/Connection.h"

#include <QLocale>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace kalvo::slips {

std::optional<Money> lineAmount(std::optional<double> quantity, Money price) {
    // For example, quantity 2.5 at price 4.00 gives 10.00, and an empty quantity gives 0. Rounding
    // and the range check are left to Money::tryFromDouble.
    return Money::tryFromDouble(quantity.value_or(0.0) * price.toDouble());
}

Money lineVat(Money amount, int rate) {
    // This guards the division by rate + 100. Example: an amount of 118 at rate 18 gives 118 − 118
    // ÷ 118 × 100 = 18. A result out of money's range also falls back to an empty Money.
    if (rate + 100 == 0) {
        return {};
    }
    const double a = amount.toDouble();
    return Money::tryFromDouble(a - a / (rate + 100) * 100).value_or(Money());
}

QString SlipLine::label() const {
    const QString item = (code + u' ' + name).trimmed();
    // Example: position 3 with code "A1" and an empty name gives "3. satır (A1)". With both code
    // and name empty it gives just "3. satır".
    return item.isEmpty() ? u"%1. satır"_s.arg(position) : u"%1. satır (%2)"_s.arg(position).arg(item);
}

QString WorkingLines::drawName(db::Connection& c, const QString& prefix, int below) {
    // A name in use would make the copy fail or, worse, mix two slips' lines: draw again.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // bounded(below) yields 0 to below − 1, so the prefix "#VTHD" with 9999 gives names from
        // "#VTHD0" to "#VTHD9998".
        const QString name = prefix + QString::number(QRandomGenerator::global()->bounded(below));
        if (!c.tempTableExists(name)) {
            return name;
        }
    }
    throw Error(u"Geçici satır tablosu için boş bir ad bulunamadı."_s);
}

QString WorkingLines::prepareNew(db::Connection& c, const SlipKindInfo& kind) {
    const QString t = drawName(c, kind.newTablePrefix, 9999);
    // TOP 1 with INTO creates the table with TBLHarDetay's columns. The copied row is deleted
    // next, so only the stock item lines remain.
    c.exec(u"Select TOP 1 * INTO %1 From TBLHarDetay"_s.arg(t));
    try {
        c.exec(u"Delete From %1 "_s.arg(t));
        c.exec(u"Insert Into %1 (StokKod,StokAdi,StokBirim,StokBKdv,StokBFiyat,StokGrup) "
               u"SELECT StkKodu,StkAciklama,StkBirim,StkKdv,StkSatis,StkGrup From TBLStok"_s.arg(t));
    } catch (const Error&) {
        // On failure the half-built table is dropped, so its name is not left taken, and the same
        // error is rethrown.
        drop(c, t);
        throw;
    }
    return t;
}

QString WorkingLines::copyStored(db::Connection& c, int slipId) {
    // A stored slip draws from 0 to 99998 under the "#VTHD" prefix. Since a new sale uses the same
    // prefix, drawName's existence check keeps the two apart.
    const QString t = drawName(c, u"#VTHD"_s, 99999);
    c.exec(u"Select * INTO %1 From TBLHarDetay Where RefId=:pRefId"_s.arg(t), {{u"pRefId"_s, slipId}});
    return t;
}

void WorkingLines::drop(db::Connection& c, const QString& table) {
    // Nothing is done for an empty name, a closed connection or a table that is already gone.
    if (table.isEmpty() || !c.isOpen() || !c.tempTableExists(table)) {
        return;
    }
    c.exec(u"DROP TABLE %1 "_s.arg(table));
}

QVector<SlipLine> WorkingLines::read(db::Connection& c, const QString& table, const SlipKindInfo& kind) {
    const QString q = kind.quantityField;
    const db::ResultSet rs =
        c.select(u"SELECT Id, StokKod, StokAdi, StokBirim, Grup, StokGiren, StokCikan, StokBKdv, "
                 u"StokBFiyat FROM %1 WHERE %2 IS NOT NULL AND %2 <> 0 ORDER BY Id"_s.arg(table, q));
    QVector<SlipLine> lines;
    lines.reserve(rs.rows.size());
    for (const auto& r : rs.rows) {
        SlipLine l;
        l.id = r[0].toInt();
        l.code = r[1].toString();
        l.name = r[2].toString();
        l.unit = r[3].toString();
        l.group = r[4].toString();
        l.quantityIn = r[5].toDouble();
        l.quantityOut = r[6].toDouble();
        l.vatRate = r[7].toInt();
        l.price = Money::fromVariant(r[8]).value_or(Money());
        lines.append(l);
    }
    return lines;
}

SlipLine WorkingLines::placed(db::Connection& c, const QString& table, const SlipLine& line) {
    SlipLine l = line;
    l.position =
        c.scalar(u"SELECT COUNT(*) FROM %1 WHERE Id <= :pId"_s.arg(table), {{u"pId"_s, line.id}}).toInt();
    return l;
}

Money WorkingLines::total(db::Connection& c, const QString& table, const SlipKindInfo& kind, int except) {
    // Asked at every paint of the footer after a change: only what the amounts need is read, and
    // the lines' places (a window function over every line) are left to the save's messages.
    const QString q = kind.quantityField;
    Money sum;
    c.forEachRow(u"SELECT Id, %2, StokBFiyat FROM %1 WHERE %2 IS NOT NULL AND %2 <> 0"_s.arg(table, q), {},
                 [&](const QVector<QVariant>& r) {
                     // An except of 0 leaves no line out. Otherwise, only the row whose Id equals
                     // except is skipped.
                     if (except == 0 || r[0].toInt() != except) {
                         const Money price = Money::fromVariant(r[2]).value_or(Money());
                         sum += lineAmount(r[1].toDouble(), price).value_or(Money());
                     }
                     return true;
                 });
    return sum;
}

QString WorkingLines::datasetSql(const QString& statement, const QString& table) {
    return QString(statement).replace(u"{T}"_s, table);
}

} // namespace kalvo::slips
