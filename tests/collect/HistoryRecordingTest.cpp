// The change history as the program's saves leave it, on both backends: a slip saved, changed
// and deleted, a collection saved and reversed and a card renamed each leave their records with
// the old and new values; every save path of the program is recorded and linked into a chain
// that checks out.
#include "CollectionFixture.h"
#include "cards/CustomerCard.h"
#include "cards/StockCard.h"
#include "db/ChangeHistory.h"
#include "db/HistoryChain.h"
#include "ledger/LedgerEntry.h"
#include "slips/SlipDeletion.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;
using namespace kalvo;
using kalvo::db::history::canonicalValues;

class History : public kalvo::test::CollectionTest {
protected:
    // The records of one row, oldest first: "Islem Eski → Yeni" with the values in canonical
    // form (money as its plain text, whatever store wrote it).
    // Read as the row's history view reads them: its own records and those listing it.
    QStringList historyOf(const QString& table, qint64 key) {
        QStringList out;
        const auto records = db::history::rowRecords(db(), table, key);
        for (auto r = records.rbegin(); r != records.rend(); ++r) {
            EXPECT_EQ((*r)[2].toString(), store().user());
            EXPECT_EQ((*r)[5].toLongLong(), key);
            out << u"%1 %2 → %3"_s.arg((*r)[6].toString(), json(table, (*r)[7].toString()),
                                       json(table, (*r)[8].toString()));
        }
        return out;
    }
    static QString json(const QString& table, const QString& stored) {
        if (stored.isEmpty()) {
            return u"-"_s;
        }
        return QString::fromUtf8(
            QJsonDocument(canonicalValues(table, stored)).toJson(QJsonDocument::Compact));
    }
    // One member of the values a record holds.
    QJsonValue member(const QString& table, qint64 key, int record, const QString& side,
                      const QString& column) {
        const auto records = db::history::rowRecords(db(), table, key);
        if (record < 0 || record >= records.size()) {
            return QJsonValue(QJsonValue::Undefined);
        }
        const QVector<QVariant>& r = records[records.size() - 1 - record]; // oldest first
        return canonicalValues(table, r[side == u"Eski"_s ? 7 : 8].toString()).value(column);
    }
    qint64 records() { return db().scalar(u"SELECT COUNT(*) FROM TBLDegisiklik"_s).toLongLong(); }
    // The tables written since the record after `since`, with their actions.
    QStringList writtenSince(qint64 since) {
        QStringList out;
        for (const auto& row :
             db().select(
                     u"SELECT DISTINCT Tablo, Islem FROM TBLDegisiklik WHERE Id > :i ORDER BY Tablo, Islem"_s,
                     {{u"i"_s, since}})
                 .rows) {
            out << row[0].toString() + u' ' + row[1].toString();
        }
        return out;
    }
    qint64 lastRecord() { return db().scalar(u"SELECT MAX(Id) FROM TBLDegisiklik"_s).toLongLong(); }
    void expectChainSound() {
        const db::history::ChainState s = db::history::verifyChain(db());
        EXPECT_EQ(s.problemCount, 0) << s.problems.join(u'\n').toStdString();
        EXPECT_EQ(s.records, records());
    }
};
KALVO_BOTH_BACKENDS(History);

TEST_P(History, ASlipSavedChangedAndDeletedLeavesEachStepWithItsValues) {
    const int id = sell({{u"M1"_s, 10}, {u"B1"_s, 2}});
    const int line =
        db().scalar(u"SELECT Id FROM TBLHarDetay WHERE RefId = :r AND StokKod = 'M1'"_s, {{u"r"_s, id}})
            .toInt();
    ASSERT_EQ(historyOf(u"TBLHareket"_s, id).size(), 1);
    EXPECT_TRUE(historyOf(u"TBLHareket"_s, id)[0].startsWith(u"Ekleme - → {"_s));
    EXPECT_EQ(member(u"TBLHareket"_s, id, 0, u"Yeni"_s, u"CariKod"_s).toString(), u"100"_s);
    EXPECT_EQ(member(u"TBLHarDetay"_s, line, 0, u"Yeni"_s, u"StokCikan"_s).toDouble(), 10);

    selectSlip(id);
    sale->openCurrent();
    setQuantity(*sale, u"M1"_s, 4.0);
    sale->save(slips::SlipEntry::currentAsg(session));
    // The header's total went from 31 to 16: only what changed, old beside new.
    const QStringList header = historyOf(u"TBLHareket"_s, id);
    ASSERT_GE(header.size(), 2);
    EXPECT_EQ(member(u"TBLHareket"_s, id, header.size() - 1, u"Eski"_s, u"Toplam"_s).toDouble(), 31);
    EXPECT_EQ(member(u"TBLHareket"_s, id, header.size() - 1, u"Yeni"_s, u"Toplam"_s).toDouble(), 16);
    EXPECT_TRUE(member(u"TBLHareket"_s, id, header.size() - 1, u"Yeni"_s, u"CariKod"_s).isUndefined());

    selectSlip(id);
    slips::SlipDeletion::remove(db(), slips::SlipEntry::headerRow(session.slipHeaders()));
    const QStringList deleted = historyOf(u"TBLHareket"_s, id);
    EXPECT_TRUE(deleted.last().startsWith(u"Silme {"_s)) << deleted.last().toStdString();
    EXPECT_TRUE(deleted.last().endsWith(u"→ -"_s));
    EXPECT_EQ(member(u"TBLHareket"_s, id, deleted.size() - 1, u"Eski"_s, u"Toplam"_s).toDouble(), 16);
    // The entry was replaced by the change and removed with the slip: every one added is gone.
    EXPECT_EQ(
        db().scalar(u"SELECT COUNT(*) FROM TBLDegisiklik WHERE Tablo = 'TBLHesap' AND Islem = 'Silme'"_s)
            .toInt(),
        db().scalar(u"SELECT COUNT(*) FROM TBLDegisiklik WHERE Tablo = 'TBLHesap' AND Islem = 'Ekleme'"_s)
            .toInt());
    expectChainSound();
}

TEST_P(History, ACollectionSavedAndReversedRecordsTheSettlementAndItsUndoing) {
    const int slip = sell({{u"Y1"_s, 20}});
    const int line = lineOf(slip);
    startCollection();
    setAmount(u"Y1"_s, 50); // 5 of the 20
    const int collection = entry->save().id;
    entry->finish();
    QStringList settled = historyOf(u"TBLHarDetay"_s, line);
    ASSERT_EQ(settled.size(), 2);
    EXPECT_EQ(member(u"TBLHarDetay"_s, line, 1, u"Eski"_s, u"StokKMiktar"_s).toDouble(), 0);
    EXPECT_EQ(member(u"TBLHarDetay"_s, line, 1, u"Yeni"_s, u"StokKMiktar"_s).toDouble(), 5);
    EXPECT_EQ(member(u"TBLHarDetay"_s, line, 1, u"Yeni"_s, u"KaynakId"_s).toInt(), collection);
    const qint64 undo =
        db().scalar(u"SELECT Id FROM UndoTBL WHERE KaynakId = :c"_s, {{u"c"_s, collection}}).toLongLong();
    EXPECT_TRUE(historyOf(u"UndoTBL"_s, undo).isEmpty()); // the line's record holds what it keeps

    selectSlip(collection);
    slips::SlipDeletion::remove(db(), slips::SlipEntry::headerRow(session.slipHeaders()));
    settled = historyOf(u"TBLHarDetay"_s, line);
    ASSERT_EQ(settled.size(), 3);
    EXPECT_EQ(member(u"TBLHarDetay"_s, line, 2, u"Eski"_s, u"StokKMiktar"_s).toDouble(), 5);
    EXPECT_EQ(member(u"TBLHarDetay"_s, line, 2, u"Yeni"_s, u"StokKMiktar"_s).toDouble(), 0);
    EXPECT_TRUE(historyOf(u"TBLHareket"_s, collection).last().startsWith(u"Silme"_s));
    expectChainSound();
}

TEST_P(History, ACardRenamedKeepsTheOldTitleBesideTheNewOneInCaseToo) {
    cards::CustomerCard card(session);
    db::Dataset& accounts = session.accounts();
    ASSERT_TRUE(accounts.locate(u"CariKod"_s, u"100"_s));
    const qint64 id = accounts.field(u"Id"_s).toLongLong();
    for (const QString& title : {u"Ahmet Yılmaz Petrol"_s, u"AHMET YILMAZ PETROL"_s}) {
        accounts.edit();
        accounts.setField(u"CariUnv"_s, title);
        ASSERT_TRUE(card.save()) << prompter.last().toStdString();
    }
    const QStringList h = historyOf(u"TBLCari"_s, id);
    ASSERT_EQ(h.size(), 3) << h.join(u'\n').toStdString();
    EXPECT_EQ(h[1], u"Degisiklik {\"CariUnv\":\"Ahmet Yılmaz\"} → {\"CariUnv\":\"Ahmet Yılmaz Petrol\"}"_s);
    EXPECT_EQ(h[2],
              u"Degisiklik {\"CariUnv\":\"Ahmet Yılmaz Petrol\"} → {\"CariUnv\":\"AHMET YILMAZ PETROL\"}"_s);
    expectChainSound();
}

// Every way the program writes the books leaves records of the tables it wrote, in the save's
// own transaction, linked into the chain.
TEST_P(History, EverySavePathIsRecordedAndLinked) {
    struct Path {
        const char* name;
        std::function<void()> save;
        QStringList expected; // "Table Action" that must be among the records
    };
    int slip = 0;
    int collection = 0;
    const std::vector<Path> paths = {
        {"satış",
         [&] {
             slip = sell({{u"Y1"_s, 20}});
         },
         {u"TBLHareket Ekleme"_s, u"TBLHarDetay Ekleme"_s, u"TBLHesap Ekleme"_s}},
        {"alış",
         [&] {
             saveNew(slips::SlipKind::Purchase, {{u"M1"_s, 3}});
         },
         {u"TBLHareket Ekleme"_s, u"TBLHarDetay Ekleme"_s, u"TBLHesap Ekleme"_s}},
        {"tahsilat",
         [&] {
             startCollection();
             setAmount(u"Y1"_s, 50);
             collection = entry->save().id;
             entry->finish();
         },
         {u"TBLHareket Ekleme"_s, u"TBLHarDetay Degisiklik"_s, u"TBLHesap Ekleme"_s}},
        {"tahsilatın geri alınması",
         [&] {
             selectSlip(collection);
             slips::SlipDeletion::remove(db(), slips::SlipEntry::headerRow(session.slipHeaders()));
         },
         {u"TBLHareket Silme"_s, u"TBLHarDetay Degisiklik"_s, u"TBLHarDetay Silme"_s, u"TBLHesap Silme"_s}},
        {"borç kaydı",
         [&] {
             ledger::LedgerEntry e(session, ledger::EntryKind::Debit);
             e.startNew();
             e.setAccount(u"100"_s, u"Ahmet Yılmaz"_s, u"LİTRE"_s, u"G1"_s);
             e.row().setField(e.layout().amountField, 12.5);
             e.save();
         },
         {u"TBLHesap Ekleme"_s}},
        {"cari kart",
         [&] {
             ASSERT_TRUE(session.accounts().locate(u"CariKod"_s, u"200"_s));
             session.accounts().edit();
             session.accounts().setField(u"CariTel"_s, u"0312 000 00 00"_s);
             ASSERT_TRUE(cards::CustomerCard(session).save());
         },
         {u"TBLCari Degisiklik"_s}},
        {"stok kartı ve fiyatı",
         [&] {
             ASSERT_TRUE(session.stockItems().locate(u"StkKodu"_s, u"M1"_s));
             session.stockItems().edit();
             session.stockItems().setField(u"StkSatis"_s, 2.75);
             ASSERT_TRUE(cards::StockCard(session).save());
         },
         {u"TBLStok Degisiklik"_s, u"TBLFiyat Ekleme"_s}},
        {"tanımlar",
         [&] {
             for (db::Dataset* list :
                  {&session.groups(), &session.transactionTypes(), &session.asgPersons()}) {
                 list->append();
                 list->setField(list == &session.groups()             ? u"Grup"_s
                                : list == &session.transactionTypes() ? u"CariIslem"_s
                                                                      : u"AdiSoyadi"_s,
                                u"Yeni tanım"_s);
                 list->post();
             }
         },
         {u"TBLGrup Ekleme"_s, u"TBLCariTan Ekleme"_s, u"TBLAsgTan Ekleme"_s}},
    };
    for (const Path& p : paths) {
        SCOPED_TRACE(p.name);
        const qint64 since = lastRecord();
        const qint64 links = db().scalar(u"SELECT COUNT(*) FROM TBLDegisiklikZincir"_s).toLongLong();
        p.save();
        const QStringList written = writtenSince(since);
        for (const QString& e : p.expected) {
            EXPECT_TRUE(written.contains(e))
                << e.toStdString() << " in " << written.join(u", "_s).toStdString();
        }
        EXPECT_GT(db().scalar(u"SELECT COUNT(*) FROM TBLDegisiklikZincir"_s).toLongLong(), links);
        // Every record of the save belongs to a link.
        EXPECT_EQ(db().scalar(u"SELECT COUNT(*) FROM TBLDegisiklik d WHERE d.Id > :i AND NOT EXISTS "
                              u"(SELECT 1 FROM TBLDegisiklikZincir z WHERE z.IslemNo = d.IslemNo)"_s,
                              {{u"i"_s, since}})
                      .toInt(),
                  0);
    }
    expectChainSound();
    // Nothing of the logins reaches the history.
    EXPECT_EQ(
        db().scalar(u"SELECT COUNT(*) FROM TBLDegisiklik WHERE Tablo LIKE 'Kalvo%' OR Yeni LIKE '%Parola%'"_s)
            .toInt(),
        0);
}

// Records taken back inside a transaction (a savepoint rolled back, a statement that failed
// half-way) are not in the link: the chain still checks out, and holds only what was kept.
TEST_P(History, RecordsTakenBackInsideATransactionAreNotLinked) {
    const qint64 before = records();
    const auto rename = [this](const char* title) {
        db().exec(u"UPDATE TBLCari SET CariUnv = :t WHERE CariKod = '100'"_s,
                  {{u"t"_s, QString::fromUtf8(title)}});
    };
    if (GetParam() == db::Backend::Sqlite) { // the server ends the transaction at a failure
        db::Transaction t(db());
        rename("Birinci");
        // Fails at its second row (both cards to one code): its first row's record goes too.
        EXPECT_THROW(db().exec(u"UPDATE TBLCari SET CariKod = '999' WHERE CariKod IN ('100', '200')"_s),
                     Error);
        rename("İkinci");
        t.commit();
        EXPECT_EQ(records(), before + 2);
        expectChainSound();
    }
    const qint64 kept = records();
    {
        db::Transaction outer(db());
        rename("Üçüncü");
        {
            db::Transaction inner(db());
            rename("Geri alınan");
        } // rolled back
        rename("Dördüncü");
        outer.commit();
    }
    EXPECT_EQ(records(), kept + 2);
    expectChainSound();
}

// A collection settles its lines in one statement: one record lists them all, and each line's
// history still shows the settlement and its undoing with that line's own values.
TEST_P(History, ARecordListingSeveralLinesShowsEachInItsOwnHistory) {
    const int first = lineOf(sell({{u"Y1"_s, 20}}));
    const int second = lineOf(sell({{u"Y1"_s, 7}}));
    startCollection();
    entry->distribute(entry->totalValue());
    const int collection = entry->save().id;
    entry->finish();
    const qint64 listing =
        db().scalar(
                u"SELECT MAX(KayitId) FROM TBLDegisiklikAnahtar WHERE Tablo = 'TBLHarDetay' AND Anahtar = :k"_s,
                {{u"k"_s, first}})
            .toLongLong();
    ASSERT_GT(listing, 0);
    EXPECT_EQ(
        db().scalar(u"SELECT COUNT(*) FROM TBLDegisiklikAnahtar WHERE KayitId = :i AND Anahtar IN (:a, :b)"_s,
                    {{u"i"_s, listing}, {u"a"_s, first}, {u"b"_s, second}})
            .toInt(),
        2);
    EXPECT_TRUE(
        db().scalar(u"SELECT Anahtar FROM TBLDegisiklik WHERE Id = :i"_s, {{u"i"_s, listing}}).isNull());

    selectSlip(collection);
    slips::SlipDeletion::remove(db(), slips::SlipEntry::headerRow(session.slipHeaders()));
    for (const auto& [line, litres] : {std::pair{first, 20.0}, std::pair{second, 7.0}}) {
        SCOPED_TRACE(line);
        const QStringList h = historyOf(u"TBLHarDetay"_s, line);
        ASSERT_EQ(h.size(), 3) << h.join(u'\n').toStdString();
        EXPECT_TRUE(h[0].startsWith(u"Ekleme"_s));
        EXPECT_EQ(member(u"TBLHarDetay"_s, line, 1, u"Eski"_s, u"StokKMiktar"_s).toDouble(), 0);
        EXPECT_EQ(member(u"TBLHarDetay"_s, line, 1, u"Yeni"_s, u"StokKMiktar"_s).toDouble(), litres);
        EXPECT_EQ(member(u"TBLHarDetay"_s, line, 2, u"Eski"_s, u"StokKMiktar"_s).toDouble(), litres);
        EXPECT_EQ(member(u"TBLHarDetay"_s, line, 2, u"Yeni"_s, u"StokKMiktar"_s).toDouble(), 0);
    }
    expectChainSound();

    // One line's values edited by hand inside the record that lists both: the check finds it.
    QString yeni =
        db().scalar(u"SELECT Yeni FROM TBLDegisiklik WHERE Id = :i"_s, {{u"i"_s, listing}}).toString();
    yeni.replace(u"\"%1\""_s.arg(first), u"\"%1\""_s.arg(first + 1000));
    db().exec(u"UPDATE TBLDegisiklik SET Yeni = :y WHERE Id = :i"_s, {{u"y"_s, yeni}, {u"i"_s, listing}});
    const db::history::ChainState s = db::history::verifyChain(db());
    EXPECT_GT(s.problemCount, 0);
    EXPECT_TRUE(s.problems.join(u'\n').contains(u"sonradan değiştirilmiş"_s))
        << s.problems.join(u'\n').toStdString();
}
