#pragma once
// A company with two money accounts, a litre account, two ASG persons and two transaction
// types, and helpers to write and read ledger rows, for the ledger tests on both backends.
#include "support/SessionBackendTest.h"

namespace kalvo::test {

using namespace Qt::StringLiterals;

class LedgerFixture : public SessionBackendTest {
protected:
    void SetUp() override {
        SessionBackendTest::SetUp();
        if (IsSkipped() || HasFailure()) {
            return;
        }
        addAccount(u"120"_s, u"Ahmet Yılmaz"_s, u"TL"_s, u"Müşteri"_s);
        addAccount(u"121"_s, u"Ayşe Kaya"_s, u"TL"_s, u"Müşteri"_s);
        addAccount(u"130"_s, u"Akın Nakliyat"_s, u"LİTRE"_s, u"Filo"_s);
        for (const char* name : {"Veli Demir", "Zeki Can"}) {
            db().exec(u"INSERT INTO TBLAsgTan (AdiSoyadi) VALUES (:n)"_s,
                      {{u"n"_s, QString::fromUtf8(name)}});
        }
        for (const char* type : {"Nakit", "Havale"}) {
            db().exec(u"INSERT INTO TBLCariTan (CariIslem) VALUES (:t)"_s,
                      {{u"t"_s, QString::fromUtf8(type)}});
        }
        session.asgPersons().requery();
        session.transactionTypes().requery();
    }

    void addAccount(const QString& code, const QString& title, const QString& type, const QString& group) {
        db().exec(u"INSERT INTO TBLCari (CariKod, CariUnv, CariTipi, CariGrup1) VALUES (:k, :u, :t, :g)"_s,
                  {{u"k"_s, code}, {u"u"_s, title}, {u"t"_s, type}, {u"g"_s, group}});
    }

    // A ledger row written directly, as a slip or another workstation would; returns its Id.
    int addRow(const QString& tipi, const QDate& date, double borc, double alacak,
               const QString& code = u"120"_s, const QVariant& source = {}) {
        return db()
            .insert(
                u"TBLHesap"_s,
                {u"Tarih"_s, u"Tipi"_s, u"Borc"_s, u"Alacak"_s, u"CariKod"_s, u"CariTipi"_s, u"KaynakAdi"_s},
                {QDateTime(date, QTime(0, 0)), tipi, borc, alacak, code, u"TL"_s, source}, u"Id"_s)
            .toInt();
    }

    QVariant stored(int id, const QString& column) {
        return db().scalar(u"SELECT %1 FROM TBLHesap WHERE Id = :i"_s.arg(column), {{u"i"_s, id}});
    }
    int ledgerRows() { return count(u"SELECT COUNT(*) FROM TBLHesap"_s); }
    // The account's balance: debits less credits.
    double balance(const QString& code) {
        return db()
            .scalar(u"SELECT SUM(ISNULL(Borc,0)) - SUM(ISNULL(Alacak,0)) FROM TBLHesap WHERE CariKod = :k"_s,
                    {{u"k"_s, code}})
            .toDouble();
    }
};

} // namespace kalvo::test
