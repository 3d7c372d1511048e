/*
 * Seeds a test company and drives the session's slip entries the way the window would, then reads
 * tables back as text for comparison. SetUp runs the backend setup, seeds stock, customers and ASG
 * persons, opens the shared datasets, and only then builds the sale and purchase entries on the
 * session. The helpers edit the shared slip header dataset, post quantities into an entry's lines
 * and save, or write collection rows straight into the tables with SQL. Workstation opens a second
 * session on the same company for tests with two users.
 */
#include "SlipFixture.h"

#include "base/Error.h"

using namespace Qt::StringLiterals;

namespace kalvo::test {

void SlipTest::SetUp() {
    SessionBackendTest::SetUp();
    // A skipped backend or a failed base setup leaves nothing to seed, so sale and purchase stay
    // null.
    if (IsSkipped() || HasFailure()) {
        return;
    }
    company = db().company();
    seed();
    sale = std::make_unique<slips::SlipEntry>(session, slips::SlipKind::Sale);
    purchase = std::make_unique<slips::SlipEntry>(session, slips::SlipKind::Purchase);
}

void SlipTest::seed() {
    struct Item {
        const char* code;
        QString name;
        double price;
        int vat;
    };
    // Each item's sale and purchase price both come from :s, with unit LT and group AKARYAKIT.
    for (const Item& i :
         {Item{"M1", u"Motorin"_s, 2.5, 18}, Item{"B1", u"Benzin"_s, 3, 8}, Item{"Y1", u"Yağ"_s, 10, 18}}) {
        db().exec(
            u"INSERT INTO TBLStok (StkKodu, StkAciklama, StkBirim, StkKdv, StkSatis, StkAlis, StkGrup) "
            u"VALUES (:k, :a, 'LT', :v, :s, :s, 'AKARYAKIT')"_s,
            {{u"k"_s, QString::fromLatin1(i.code)}, {u"a"_s, i.name}, {u"v"_s, i.vat}, {u"s"_s, i.price}});
    }
    db().exec(u"INSERT INTO TBLCari (CariKod, CariUnv, CariTipi, CariGrup1) VALUES "
              u"('100', 'Ahmet Yılmaz', 'LİTRE', 'G1'), ('200', 'Belediye', 'KURUMSAL', 'G2')"_s);
    db().exec(u"INSERT INTO TBLAsgTan (AdiSoyadi) VALUES ('Ali Veli'), ('Ayşe Kaya')"_s);
    // An error while opening a shared dataset fails the test instead of being dropped.
    session.openSharedDatasets([](const QString& message) { ADD_FAILURE() << message.toStdString(); });
    // Saves pass currentAsg(session), so the list standing at its first row makes them carry "Ali
    // Veli".
    session.asgPersons().first();
}

void SlipTest::setCustomer(const QString& code, const QString& title, const QString& type,
                           const QString& group) {
    db::Dataset& h = session.slipHeaders();
    // A header already inserting or editing keeps its state, so a new slip's header stays in
    // Insert.
    if (!h.isEditing()) {
        h.edit();
    }
    h.setField(u"CariKod"_s, code);
    h.setField(u"CariUnv"_s, title);
    h.setField(u"CariTipi"_s, type);
    h.setField(u"Grup"_s, group);
}

void SlipTest::setQuantity(slips::SlipEntry& entry, const QString& code, QVariant quantity) {
    db::Dataset& lines = entry.lines();
    // An existing line of this code is reused; otherwise a line is appended with a placeholder
    // name and a price of 1.0.
    if (!lines.locate(u"StokKod"_s, code)) {
        lines.append();
        lines.setField(u"StokKod"_s, code);
        lines.setField(u"StokAdi"_s, u"Yeni "_s + code);
        lines.setField(u"StokBFiyat"_s, 1.0);
    }
    // The quantity column depends on the slip kind; a null QVariant leaves the quantity empty.
    lines.setField(entry.kind().quantityField, quantity);
    lines.post();
}

int SlipTest::saveNew(slips::SlipKind kind, const QList<std::pair<QString, double>>& quantities) {
    slips::SlipEntry& entry = kind == slips::SlipKind::Sale ? *sale : *purchase;
    entry.startNew();
    setCustomer(u"100"_s, u"Ahmet Yılmaz"_s, u"LİTRE"_s, u"G1"_s);
    for (const auto& [code, q] : quantities) {
        setQuantity(entry, code, q);
    }
    // Only the saved slip's Id is returned; the rest of the SaveResult is dropped.
    return entry.save(slips::SlipEntry::currentAsg(session)).id;
}

void SlipTest::selectSlip(int id) {
    db::Dataset& h = session.slipHeaders();
    h.refresh();
    // The refresh lets a slip saved after the list was last read be found.
    ASSERT_TRUE(h.locate(u"Id"_s, id)) << id;
}

void SlipTest::settleLine(int slipId, const QString& code, double quantity, int collectionId) {
    // The line's quantity, price, VAT and amount are copied into the Oncekİ columns before
    // StokKMiktar is raised by the settled amount and StokBTutar is revalued at 4 per unit of
    // StokMiktar. For example, a 10-unit M1 line at 2.5 settled by 6 gets StokKMiktar 6,
    // StokBTutar 40 and OncekiTutar 25.
    db().exec(
        u"UPDATE TBLHarDetay SET OncekiMiktar=StokKMiktar, OncekiBFiyat=StokBFiyat, OncekiKdv=StokBKdvTutar, "
        u"OncekiTutar=StokBTutar, StokKMiktar=StokKMiktar+:q, StokBTutar=StokMiktar*4, KaynakId=:c, "
        u"KaynakAdi='THForm1', ModiInf='tahsilat' WHERE RefId=:id AND StokKod=:k"_s,
        {{u"q"_s, quantity}, {u"c"_s, collectionId}, {u"id"_s, slipId}, {u"k"_s, code}});
}

int SlipTest::addCollection(const QString& modified) {
    // The header's generated Id keys both the detail line and the ledger entry below; an empty
    // modified is stored as a typed null string, not as an empty string.
    const int id =
        db().insert(u"TBLHareket"_s,
                    {u"Tarih"_s, u"CariKod"_s, u"CariUnv"_s, u"IslemTuru"_s, u"Toplam"_s, u"Alacak"_s,
                     u"CariTipi"_s, u"ModiInf"_s},
                    {QDateTime(QDate(2018, 3, 7), QTime(0, 0)), u"100"_s, u"Ahmet Yılmaz"_s, u"Tahsilat"_s,
                     40.0, 40.0, u"LİTRE"_s,
                     modified.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(modified)},
                    u"Id"_s)
            .toInt();
    db().exec(u"INSERT INTO TBLHarDetay (RefId, CariKod, StokKod, StokMiktar, IslemTuru) "
              u"VALUES (:id, '100', 'M1', 10, 'Tahsilat')"_s,
              {{u"id"_s, id}});
    db().exec(u"INSERT INTO TBLHesap (IslemTuru, CariKod, Alacak, Tipi, KaynakId, KaynakAdi) "
              u"VALUES ('Tahsilat İşlem', '100', 40, 'A. Alacak', :id, 'THForm1')"_s,
              {{u"id"_s, id}});
    return id;
}

QString SlipTest::rows(const QString& sql, const db::Params& params) {
    const db::ResultSet rs = db().select(sql, params);
    QStringList out;
    for (const auto& row : rs.rows) {
        QStringList cells;
        for (const QVariant& v : row) {
            // Null prints as ∅ so it stays distinct from an empty string; cells join with | and
            // rows with newlines, so a row of 25 and NULL reads "25|∅".
            QString text = v.isNull() ? u"∅"_s : v.toString();
            while (text.endsWith(u' ')) { // fixed-width columns come back padded on PostgreSQL
                text.chop(1);
            }
            cells << text;
        }
        out << cells.join(u'|');
    }
    return out.join(u'\n');
}

QString SlipTest::books() {
    // The -- separators keep rows from one table from lining up with another table's rows in a
    // comparison.
    return rows(u"SELECT * FROM TBLHareket ORDER BY Id"_s) + u"\n--\n"_s +
           rows(u"SELECT * FROM TBLHarDetay ORDER BY Id"_s) + u"\n--\n"_s +
           rows(u"SELECT * FROM TBLHesap ORDER BY Id"_s);
}

int SlipTest::scalarInt(const QString& sql, const db::Params& params) {
    return db().scalar(sql, params).toInt();
}

Workstation::Workstation(const TestStore& store, const QString& company) {
    // A fixed clock makes the stamps written through this session predictable.
    clock.set(QDateTime(QDate(2018, 3, 7), QTime(11, 0)));
    session.connection().open(store.server(), store.user(), store.password(), company);
    session.setLogin(u"ikinci"_s, store.password());
    session.openSharedDatasets([](const QString& message) { ADD_FAILURE() << message.toStdString(); });
    session.asgPersons().first();
}

Workstation::~Workstation() {
    // Only the connection is closed here; the session goes with the struct.
    session.connection().close();
}

} // namespace kalvo::test
