/*
 * Gives every report test the same small company on whichever backend the base fixture connects
 * to: SetUp adds eight accounts and three stock items, and the ledger and slip lines come only
 * when a subclass calls addLedger and addLines after its own setup. addEntry and addLine copy each
 * row's title, type and group from the account table into the row. Every date falls in 2018
 * through d(), with March as the period the tests report on, and column and columnList read one
 * result column back for checks.
 */
#pragma once
// A small company for the four reports on both backends: money, litre and corporate accounts,
// three stock items, ledger entries around a period (March 2018) and sale, purchase and
// collection lines with settled quantities.
#include "support/SessionBackendTest.h"

#include <QSet>

namespace kalvo::test {

using namespace Qt::StringLiterals;

class ReportsFixture : public SessionBackendTest {
protected:
    // Month and day only; the year is always 2018.
    static QDate d(int month, int day) { return QDate(2018, month, day); }

    // Every account gets the same phone number.
    void addAccount(const QString& code, const QString& title, const QString& type, const QString& group) {
        db().exec(
            u"INSERT INTO TBLCari (CariKod, CariUnv, CariTipi, CariGrup1, CariTel) VALUES (:k,:u,:t,:g,:tel)"_s,
            {{u"k"_s, code}, {u"u"_s, title}, {u"t"_s, type}, {u"g"_s, group}, {u"tel"_s, u"0212"_s}});
    }
    // Each stock is sold in litres, in the same group with 18 VAT; price is the unit sale price,
    // such as 40.5 for MOT.
    void addStock(const QString& code, const QString& name, double price) {
        db().exec(u"INSERT INTO TBLStok (StkKodu, StkAciklama, StkBirim, StkGrup, StkSatis, StkKdv) "
                  u"VALUES (:k,:a,'LT','Akaryakıt',:s,18)"_s,
                  {{u"k"_s, code}, {u"a"_s, name}, {u"s"_s, price}});
    }

    // One ledger row; the brace lists in addLedger fill these fields in declaration order.
    struct Entry {
        QString code;
        QDate date;
        // Written to both Tipi and Aciklama.
        QString tipi;
        double borc = 0, alacak = 0;
        QString kind = u"Nakit"_s; // IslemTuru
        QString asg;
        // Left null on most entries; the two sale entries and the purchase entry set it to the
        // slip's kind.
        QVariant source; // KaynakAdi: a slip's entry when set
        // Midnight unless set; one entry uses 15:30 on the period's last day.
        QTime time = QTime(0, 0);
    };
    int addEntry(const Entry& e) {
        // Three lookups copy the account's title, type and group into the row; for a code with no
        // account, such as 999, they find no row.
        const QVariant title =
            db().scalar(u"SELECT CariUnv FROM TBLCari WHERE CariKod=:k"_s, {{u"k"_s, e.code}});
        const QVariant type =
            db().scalar(u"SELECT CariTipi FROM TBLCari WHERE CariKod=:k"_s, {{u"k"_s, e.code}});
        const QVariant group =
            db().scalar(u"SELECT CariGrup1 FROM TBLCari WHERE CariKod=:k"_s, {{u"k"_s, e.code}});
        // Returns the new row's Id; an empty asg is stored as null rather than as an empty string.
        return db()
            .insert(u"TBLHesap"_s,
                    {u"Tarih"_s, u"IslemTuru"_s, u"CariKod"_s, u"CariUnv"_s, u"CariTipi"_s, u"Borc"_s,
                     u"Alacak"_s, u"Tipi"_s, u"KaynakAdi"_s, u"Grup"_s, u"AsgAdiSoyadi"_s, u"Aciklama"_s},
                    {QDateTime(e.date, e.time), e.kind, e.code, title, type, e.borc, e.alacak, e.tipi,
                     e.source, group, e.asg.isEmpty() ? QVariant() : QVariant(e.asg), e.tipi},
                    u"Id"_s)
            .toInt();
    }

    // A slip line: sales go out (StokCikan), purchases and collections come in (StokGiren).
    int addLine(const QString& code, const QString& kind, const QDate& date, const QString& stock, double qty,
                double settled, double amount, const QString& asg = {}) {
        const QVariant title =
            db().scalar(u"SELECT CariUnv FROM TBLCari WHERE CariKod=:k"_s, {{u"k"_s, code}});
        const QVariant type =
            db().scalar(u"SELECT CariTipi FROM TBLCari WHERE CariKod=:k"_s, {{u"k"_s, code}});
        const QVariant group =
            db().scalar(u"SELECT CariGrup1 FROM TBLCari WHERE CariKod=:k"_s, {{u"k"_s, code}});
        // Only "Satış" counts as outgoing; every other kind, "Tahsilat" included, fills StokGiren.
        const bool out = kind == u"Satış"_s;
        // StokKMiktar holds the settled part; StokBFiyat is amount / qty, so 4000 / 100 = 40, and
        // 0 when qty is 0.
        return db()
            .insert(u"TBLHarDetay"_s,
                    {u"Tarih"_s, u"CariKod"_s, u"CariUnv"_s, u"CariTipi"_s, u"StokKod"_s, u"StokAdi"_s,
                     u"StokGiren"_s, u"StokCikan"_s, u"StokMiktar"_s, u"StokKMiktar"_s, u"StokBTutar"_s,
                     u"StokBFiyat"_s, u"IslemTuru"_s, u"Grup"_s, u"AsgAdiSoyadi"_s, u"StokBirim"_s},
                    {QDateTime(date, QTime(0, 0)), code, title, type, stock, stock + u" adı"_s,
                     out ? 0.0 : qty, out ? qty : 0.0, qty, settled, amount, qty ? amount / qty : 0.0, kind,
                     group, asg.isEmpty() ? QVariant() : QVariant(asg), u"LT"_s},
                    u"Id"_s)
            .toInt();
    }

    void SetUp() override {
        SessionBackendTest::SetUp();
        if (IsSkipped() || HasFailure()) {
            return;
        }
        // Three TL accounts, four LİTRE and one KURUMSAL; only 122 is in group "Toptan".
        addAccount(u"120"_s, u"Ahmet Yılmaz"_s, u"TL"_s, u"Müşteri"_s);
        addAccount(u"121"_s, u"Ayşe O'Kaya"_s, u"TL"_s, u"Müşteri"_s);
        addAccount(u"122"_s, u"Zafer Ak"_s, u"TL"_s, u"Toptan"_s);
        addAccount(u"130"_s, u"Akın Nakliyat"_s, u"LİTRE"_s, u"Filo"_s);
        addAccount(u"131"_s, u"Sarı Taksi"_s, u"KURUMSAL"_s, u"Filo"_s);
        addAccount(u"132"_s, u"Boş Litre"_s, u"LİTRE"_s, u"Filo"_s);
        addAccount(u"133"_s, u"Eksi Litre"_s, u"LİTRE"_s, u"Filo"_s);
        addAccount(u"134"_s, u"Hareketsiz Litre"_s, u"LİTRE"_s, u"Filo"_s);
        addStock(u"MOT"_s, u"Motorin"_s, 40.5);
        addStock(u"BEN"_s, u"Benzin"_s, 45);
        addStock(u"YAG"_s, u"Yağ"_s, 0.01);
    }

    // The ledger: entries before March, in March, and after it.
    void addLedger() {
        // Thirteen entries; for account 120, the 1000 debit and 250 credit before March give a
        // carry-forward of 750.
        addEntry({u"120"_s, d(2, 10), u"Cari Borç"_s, 1000, 0, u"Nakit"_s, u"Veli Demir"_s});
        addEntry({u"120"_s, d(2, 20), u"Cari Alacak"_s, 0, 250, u"Havale"_s});
        addEntry({u"120"_s, d(3, 5), u"Cari Borç"_s, 300.1, 0, u"Nakit"_s, u"Veli Demir"_s});
        // 15:30 on 31 March tests that an entry late on the period's last day still counts.
        addEntry({u"120"_s, d(3, 31), u"C/H Tahsil"_s, 0, 100.2, u"Nakit"_s, {}, {}, QTime(15, 30)});
        addEntry({u"121"_s, d(3, 7), u"Cari Borç"_s, 0.01, 0, u"Havale"_s, u"Zeki Can"_s});
        addEntry({u"121"_s, d(3, 8), u"Cari Borç"_s, 500, 0, u"Nakit"_s, u"Veli Demir"_s});
        addEntry({u"122"_s, d(3, 9), u"Cari Alacak"_s, 0, 800, u"Nakit"_s});
        addEntry({u"120"_s, d(4, 2), u"Cari Borç"_s, 77, 0});
        // The sale and purchase entries carry a source, as entries made from slips do.
        addEntry({u"130"_s, d(3, 10), u"S. Borç"_s, 5000, 0, u"Satış"_s, {}, u"Satış"_s});
        addEntry({u"131"_s, d(3, 10), u"S. Borç"_s, 10, 0, u"Satış"_s, {}, u"Satış"_s});
        addEntry({u"132"_s, d(3, 10), u"Cari Borç"_s, 99, 0});
        addEntry({u"133"_s, d(3, 10), u"A. Alacak"_s, 0, 7, u"Alış"_s, {}, u"Alış"_s});
        addEntry({u"999"_s, d(3, 11), u"Cari Borç"_s, 12, 0}); // an account since deleted
    }

    // Slip lines of the litre and corporate accounts.
    void addLines() {
        // Open quantity is quantity minus settled, and the comments value it at the stock's price:
        // 80 × 40.5 = 3240, 1 × 40.5 = 40.5, 5 × 0.01 = 0.05.
        addLine(u"130"_s, u"Satış"_s, d(2, 15), u"MOT"_s, 100, 20, 4000);  // 80 open before March
        addLine(u"130"_s, u"Satış"_s, d(3, 12), u"BEN"_s, 10, 0, 450);     // 10 open in March
        addLine(u"130"_s, u"Tahsilat"_s, d(3, 20), u"MOT"_s, 5, 5, 202.5); // a collection slip's stock
        addLine(u"131"_s, u"Satış"_s, d(3, 12), u"YAG"_s, 5, 0, 0.05);     // worth exactly 0.05
        addLine(u"131"_s, u"Satış"_s, d(3, 13), u"MOT"_s, 2, 1, 81);       // 40.5
        addLine(u"132"_s, u"Satış"_s, d(3, 1), u"MOT"_s, 10, 10, 405);     // settled: worth 0
        addLine(u"133"_s, u"Alış"_s, d(3, 2), u"MOT"_s, 10, 0, 405);       // bought: -405
        addLine(u"134"_s, u"Satış"_s, d(3, 2), u"MOT"_s, 1, 0, 40.5);      // no ledger entry
    }

    // Distinct values of one column, without order, for membership checks.
    static QSet<QString> column(const db::ResultSet& rs, const QString& name) {
        QSet<QString> values;
        for (int r = 0; r < rs.rows.size(); ++r) {
            values << rs.value(r, name).toString();
        }
        return values;
    }
    // The same values in row order, with duplicates kept.
    static QStringList columnList(const db::ResultSet& rs, const QString& name) {
        QStringList values;
        for (int r = 0; r < rs.rows.size(); ++r) {
            values << rs.value(r, name).toString();
        }
        return values;
    }
};

} // namespace kalvo::test
