/*
 * Turns query results into one string per row so tests can compare them as text: the differences
 * statement from db::OpenDebtSums for the connection's backend, and a listing of TBLAcikBorc.
 */
#include "OpenDebtRecount.h"

#include "db/OpenDebtSums.h"

using namespace Qt::StringLiterals;

namespace kalvo::test {

namespace {
QStringList rowsOf(db::Connection& c, const QString& sql) {
    QStringList out;
    c.forEachRow(sql, {}, [&out](const QVector<QVariant>& row) {
        QStringList cells;
        for (const QVariant& v : row) {
            // A null cell prints as ∅, so it cannot be mistaken for an empty string.
            cells << (v.isNull() ? u"∅"_s : v.toString());
        }
        out << cells.join(u'|');
        return true;
    });
    return out;
}
} // namespace

QStringList openDebtDifferences(db::Connection& c) {
    return rowsOf(c, db::OpenDebtSums::differencesStatement(c.backend()));
}

QString openDebtSums(db::Connection& c) {
    return rowsOf(
               c,
               u"SELECT CariId, StkId, StokKod, Miktar, Satir FROM TBLAcikBorc ORDER BY CariId, StkId, StokKod"_s)
        .join(u'\n');
}

} // namespace kalvo::test
