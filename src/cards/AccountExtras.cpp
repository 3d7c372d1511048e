/*
 * Reads, stores and deletes the one TBLCariEk row of an account. write updates only the columns
 * whose optional is set. If no row was updated it inserts one from the same name and value pairs,
 * so each parameter name, less its leading "p", doubles as its column name.
 */
#include "cards/AccountExtras.h"

#include "db/Connection.h"

using namespace Qt::StringLiterals;

namespace kalvo::cards {

AccountExtras AccountExtras::read(db::Connection& connection, int accountId) {
    const db::ResultSet rs = connection.select(
        u"SELECT Resim, Notlar FROM TBLCariEk WHERE CariId = :pCariId"_s, {{u"pCariId"_s, accountId}});
    AccountExtras e;
    // An account without a row reads with both members set, to empty bytes and an empty text.
    e.picture = rs.rows.isEmpty() ? QByteArray() : rs.rows[0].value(0).toByteArray();
    e.notes = rs.rows.isEmpty() ? QString() : rs.rows[0].value(1).toString();
    return e;
}

void AccountExtras::write(db::Connection& connection, int accountId, const AccountExtras& extras) {
    // With nothing set no statement is run at all; the UPDATE below would otherwise have an empty
    // SET list.
    if (extras.isEmpty()) {
        return;
    }
    QStringList sets;
    db::Params params{{u"pCariId"_s, accountId}};
    // A null value, not an empty one, for nothing: the columns read back the same on both stores.
    if (extras.picture) {
        sets << u"Resim = :pResim"_s;
        params.append({u"pResim"_s, extras.picture->isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray))
                                                              : QVariant(*extras.picture)});
    }
    if (extras.notes) {
        sets << u"Notlar = :pNotlar"_s;
        params.append({u"pNotlar"_s, extras.notes->isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                                             : QVariant(*extras.notes)});
    }
    // Zero rows updated means the account has no row yet, so the same values are inserted instead.
    if (connection.exec(u"UPDATE TBLCariEk SET %1 WHERE CariId = :pCariId"_s.arg(sets.join(u", "_s)),
                        params) > 0) {
        return;
    }
    QStringList columns{u"CariId"_s};
    QVariantList values{accountId};
    // Starts at 1 to skip pCariId, which is already the first column and value.
    for (qsizetype i = 1; i < params.size(); ++i) {
        columns << params[i].first.mid(1); // pResim → Resim
        values << params[i].second;
    }
    connection.insert(u"TBLCariEk"_s, columns, values, {});
}

void AccountExtras::remove(db::Connection& connection, int accountId) {
    connection.exec(u"DELETE FROM TBLCariEk WHERE CariId = :pCariId"_s, {{u"pCariId"_s, accountId}});
}

} // namespace kalvo::cards
