/*
 * Builds a small company's books for the backup tests and turns a company into text that two
 * copies can be compared by. fillBooks writes cards, stock, a price row, three sales through
 * saveSale, a collection that settles the first sale's lines with undo rows, and manual ledger
 * entries. It then deletes the newest rows of several tables, so each table's next key lies past
 * its last row. dumpRows and balances render rows, account balances and open litre quantities as
 * strings, so copies compare equal only when values and order agree. leftoverDatabases and
 * dropLeftoverDatabases look for server databases named with a company's building or aside prefix.
 */
#include "Books.h"

#include "backup/CompanyCopies.h"
#include "backup/RawStores.h"
#include "base/Money.h"
#include "db/ChangeHistory.h"
#include "db/Dialect.h"
#include "db/Schema.h"
#include "support/TestStore.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace kalvo::test {

namespace {
// Parses fixed literals through Money::parse and dereferences the result, so four-decimal amounts
// such as 1234.5678 are stored as Money and not as a double.
QVariant money(const char* text) {
    return QVariant::fromValue(*Money::parse(QString::fromLatin1(text)));
}
} // namespace

// The header's Id comes back from insert and becomes slip, which both lines reference as RefId and
// the ledger entry references as KaynakId. Example: quantity 100 at 30.5 gives a total of 3050,
// split into lines of 25 and 75 with amounts 762.5 and 2287.5.
int saveSale(db::Connection& c, const QString& customer, double quantity, double price) {
    db::Transaction t(c);
    const double total = quantity * price;
    // Milliseconds are in the timestamp, so a copy that drops them no longer matches in dumpRows.
    const QDateTime when(QDate(2018, 3, 7), QTime(10, 11, 12, 345));
    const int slip =
        c.insert(
             u"TBLHareket"_s,
             {u"Tarih"_s, u"CariKod"_s, u"CariUnv"_s, u"IslemTuru"_s, u"Toplam"_s, u"Borc"_s, u"CariTipi"_s},
             {when, customer, u"Şık Işıl Ğüzel"_s, u"Satış"_s, total, total, u"LİTRE"_s}, u"Id"_s)
            .toInt();
    // Two lines per slip, so one header has more than one line pointing back to it.
    for (const double share : {0.25, 0.75}) {
        c.insert(u"TBLHarDetay"_s,
                 {u"RefId"_s, u"Tarih"_s, u"CariKod"_s, u"StokKod"_s, u"StokAdi"_s, u"StokCikan"_s,
                  u"StokMiktar"_s, u"StokBFiyat"_s, u"StokBTutar"_s, u"IslemTuru"_s},
                 {slip, when, customer, u"MZT"_s, u"Motorin"_s, quantity * share, quantity * share, price,
                  quantity * share * price, u"Satış"_s},
                 {});
    }
    // The ledger entry carries the slip number in its text and in KaynakId, which is the link a
    // copy must keep.
    c.insert(u"TBLHesap"_s,
             {u"Tarih"_s, u"IslemTuru"_s, u"CariKod"_s, u"Aciklama"_s, u"Borc"_s, u"Alacak"_s, u"Tipi"_s,
              u"KaynakId"_s, u"KaynakAdi"_s},
             {when, u"Satış İşlem"_s, customer, u"%1 Nolu Satış Fişi"_s.arg(slip), total, 0, u"S. Borç"_s,
              slip, u"SHForm1"_s},
             {});
    // Header, lines and ledger entry are committed together, or none of them are.
    t.commit();
    return slip;
}

void fillBooks(db::Connection& c) {
    // Group names with Turkish capitals are used later by the sqlite3 test to check Turkish sort
    // order.
    c.exec(u"INSERT INTO TBLGrup (Grup) VALUES ('Çiftçi'), ('İnşaat')"_s);
    // The address holds a tab, a newline and a backslash, so any escaping a copy does must
    // round-trip.
    c.insert(u"TBLCari"_s, {u"CariKod"_s, u"CariUnv"_s, u"CariTipi"_s, u"CariGrup1"_s, u"CariAdres"_s},
             {u"1"_s, u"Şık Işıl Ğüzel"_s, u"LİTRE"_s, u"Çiftçi"_s, u"Tab\there\nnew line \\ back"_s},
             u"Id"_s);
    c.insert(u"TBLCari"_s, {u"CariKod"_s, u"CariUnv"_s, u"CariTipi"_s, u"CariGrup1"_s},
             {u"2"_s, u"ılık İnşaat"_s, u"TL"_s, u"İnşaat"_s}, u"Id"_s);
    // The length is passed explicitly, so the leading zero byte does not end the byte array.
    c.insert(u"TBLCariEk"_s, {u"CariId"_s, u"Resim"_s, u"Notlar"_s},
             {1, QByteArray("\x00\x01\xff\\x\tP", 8), u"Not"_s}, u"Id"_s);
    c.insert(u"TBLStok"_s, {u"StkKodu"_s, u"StkAciklama"_s, u"StkSatis"_s, u"StkAlis"_s, u"StkKdv"_s},
             {u"MZT"_s, u"Motorin"_s, money("31.4567"), money("29.1"), 18}, u"StkId"_s);
    c.insert(u"TBLFiyat"_s, {u"StokId"_s, u"StokKod"_s, u"Tarih"_s, u"Fiyat1"_s, u"Fiyat2"_s},
             {1, u"MZT"_s, QDate(2018, 3, 7), money("31.4567"), money("29.1")}, u"Id"_s);
    c.insert(u"TBLCariTan"_s, {u"CariIslem"_s, u"Secim"_s}, {u"Nakit"_s, true}, u"Id"_s);
    c.insert(u"TBLAsgTan"_s, {u"AdiSoyadi"_s}, {u"Çağrı Öztürk"_s}, u"Id"_s);

    // The first sale totals 3050, exactly what the collection below credits. The second, 40 at
    // 31.25 = 1250, stays open.
    const int first = saveSale(c, u"1"_s, 100, 30.5);
    saveSale(c, u"1"_s, 40, 31.25);
    // A collection that settled the first sale's lines, with its undo rows.
    db::Transaction t(c);
    // A credit entry of 3050 that settles the whole first sale.
    const int collection =
        c.insert(u"TBLHareket"_s, {u"Tarih"_s, u"CariKod"_s, u"IslemTuru"_s, u"Toplam"_s, u"Alacak"_s},
                 {QDate(2018, 4, 1), u"1"_s, u"Tahsilat"_s, 3050.0, 3050.0}, u"Id"_s)
            .toInt();
    c.insert(
        u"TBLHesap"_s,
        {u"Tarih"_s, u"IslemTuru"_s, u"CariKod"_s, u"Borc"_s, u"Alacak"_s, u"Tipi"_s, u"KaynakId"_s,
         u"KaynakAdi"_s},
        {QDate(2018, 4, 1), u"Tahsilat İşlem"_s, u"1"_s, 0, 3050.0, u"A. Alacak"_s, collection, u"THForm1"_s},
        {});
    // Only the first sale's lines, by RefId.
    const db::ResultSet lines =
        c.select(u"SELECT Id, StokMiktar FROM TBLHarDetay WHERE RefId = :p"_s, {{u"p"_s, first}});
    for (const auto& row : lines.rows) {
        // Setting StokKMiktar to StokMiktar marks each line fully settled, and KaynakId and
        // KaynakAdi point the line at the collection.
        c.exec(
            u"UPDATE TBLHarDetay SET StokKMiktar = StokMiktar, OncekiMiktar = 0, KaynakId = :k, KaynakAdi = "
            u"'THForm1' WHERE Id = :id"_s,
            {{u"k"_s, collection}, {u"id"_s, row[0]}});
        // Each undo row keeps the line's Id and its quantity before settling, so the link from
        // undo row to line must survive a copy.
        c.insert(u"UndoTBL"_s, {u"RefId"_s, u"KaynakId"_s, u"KaynakAdi"_s, u"UndoTable"_s, u"StkKMiktarY"_s},
                 {row[0], collection, u"THForm"_s, u"TBLHarDetay"_s, row[1]}, {});
    }
    t.commit();
    // Manual entries; the last ones deleted, so that the ledger's next key lies past its rows.
    for (int i = 0; i < 4; ++i) {
        // Four identical entries for account 2, with a debit of 1234.5678 and a credit of 0.0001.
        c.insert(u"TBLHesap"_s, {u"Tarih"_s, u"IslemTuru"_s, u"CariKod"_s, u"Borc"_s, u"Alacak"_s, u"Tipi"_s},
                 {QDateTime(QDate(2019, 1, 2), QTime(3, 4, 5, 6)), u"Nakit"_s, u"2"_s, money("1234.5678"),
                  money("0.0001"), u"Cari Borç"_s},
                 {});
    }
    // Removes every Id above MAX(Id) - 2, that is, the two newest ledger rows. Example: with MAX
    // 8, rows 7 and 8 go and two manual entries remain.
    c.exec(u"DELETE FROM TBLHesap WHERE Id > (SELECT MAX(Id) - 2 FROM TBLHesap)"_s);
    // A third sale is saved and then removed completely: lines and ledger entry first, then the
    // header. This leaves the next slip, line and ledger keys beyond the remaining rows.
    const int last = saveSale(c, u"1"_s, 1, 1);
    c.exec(u"DELETE FROM TBLHarDetay WHERE RefId = :p"_s, {{u"p"_s, last}});
    c.exec(u"DELETE FROM TBLHesap WHERE KaynakId = :p"_s, {{u"p"_s, last}});
    c.exec(u"DELETE FROM TBLHareket WHERE Id = :p"_s, {{u"p"_s, last}});
}

namespace {
// Matches names by prefix per company, so only copies of the listed companies are found. Each
// result row's first value is a database name.
std::vector<QStringList> leftovers(backup::PgLink& admin, const QStringList& companies) {
    std::vector<QStringList> found;
    for (const QString& c : companies) {
        for (const QString& prefix : {backup::buildingPrefix(c), backup::asidePrefix(c)}) {
            for (QStringList& row :
                 admin.rows(u"SELECT datname FROM pg_database WHERE starts_with(datname, $1)"_s, {prefix})) {
                found.push_back(std::move(row));
            }
        }
    }
    return found;
}
} // namespace

int leftoverDatabases(const TestStore& store, const QStringList& companies) {
    // Connects to the database named postgres with the store's credentials in order to list the
    // server's databases.
    backup::PgLink admin(store.server(), store.user(), store.password(), u"postgres"_s);
    return static_cast<int>(leftovers(admin, companies).size());
}

void dropLeftoverDatabases(const TestStore& store, const QStringList& companies) {
    backup::PgLink admin(store.server(), store.user(), store.password(), u"postgres"_s);
    for (const QStringList& row : leftovers(admin, companies)) {
        // The name is quoted as an identifier. IF EXISTS keeps a database that is already gone
        // from failing the drop, and FORCE drops it even while sessions are open.
        admin.exec(
            u"DROP DATABASE IF EXISTS %1 WITH (FORCE)"_s.arg(db::Dialect::quoteIdentifier(row.value(0))));
    }
}

QMap<QString, QStringList> dumpRows(db::Connection& c) {
    QMap<QString, QStringList> out;
    for (const db::Table& t : db::Schema::tables()) {
        // The history of a copy is the original's and the record of the copy itself: compared
        // by the history's own tests.
        if (db::ChangeHistory::isHistoryTable(t.name)) {
            continue;
        }
        // Rows are ordered by the identity column or, when there is none, by the first column, so
        // both backends list rows in the same order.
        const QString key = t.identityColumn().isEmpty() ? t.columns.front().name : t.identityColumn();
        c.forEachRow(u"SELECT * FROM %1 ORDER BY %2"_s.arg(t.name, key), {},
                     [&](const QVector<QVariant>& row) {
                         QStringList values;
                         for (const QVariant& v : row) {
                             if (v.isNull()) {
                                 values << u"<null>"_s;
                             } else if (v.typeId() == QMetaType::QDateTime) {
                                 values << v.toDateTime().toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s);
                             } else if (v.typeId() == QMetaType::Double) {
                                 // Seventeen significant digits show any difference in the stored
                                 // double.
                                 values << QString::number(v.toDouble(), 'g', 17);
                             } else if (v.typeId() == QMetaType::QByteArray) {
                                 // Bytes are compared as hex, so zero and high bytes survive in
                                 // the text.
                                 values << QString::fromLatin1(v.toByteArray().toHex());
                             } else {
                                 values << v.toString();
                             }
                         }
                         // A table gets a map entry only once a row is seen, so empty tables are
                         // absent on both sides alike.
                         out[t.name] << values.join(u'|');
                         return true;
                     });
    }
    return out;
}

// Debit minus credit per account, with nulls counted as zero. Example: account 1 has 3050 + 1250
// debit and 3050 credit, giving 1250. Account 2 has 2 × 1234.5678 − 2 × 0.0001 = 2469.1354.
QStringList balances(db::Connection& c) {
    QStringList out;
    c.forEachRow(
        u"SELECT CariKod, SUM(ISNULL(Borc,0)) - SUM(ISNULL(Alacak,0)) AS Bakiye FROM TBLHesap GROUP BY "
        u"CariKod ORDER BY CariKod"_s,
        {}, [&out](const QVector<QVariant>& r) {
            out << u"%1 %2"_s.arg(r[0].toString(), Money::fromDouble(r[1].toDouble()).toString());
            return true;
        });
    // Only sale and purchase lines not yet fully settled count, so the first sale's settled lines
    // drop out.
    c.forEachRow(
        u"SELECT CariKod, StokKod, SUM((StokCikan - StokGiren) - StokKMiktar) AS Miktar FROM TBLHarDetay "
        u"WHERE StokMiktar > StokKMiktar AND IslemTuru IN ('Satış', 'Alış') GROUP BY CariKod, StokKod "
        u"ORDER BY CariKod, StokKod"_s,
        {}, [&out](const QVector<QVariant>& r) {
            out << u"%1 %2 %3"_s.arg(r[0].toString(), r[1].toString(), QString::number(r[2].toDouble()));
            return true;
        });
    return out;
}

} // namespace kalvo::test
