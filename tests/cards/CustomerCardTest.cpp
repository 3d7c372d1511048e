// The customer card's commands apart from its window, on both backends: the checks before a
// save and their order, the title carried into slips and the ledger in one transaction, the new
// code, deleting an account or all of its movements, and what the card shows for each type.
#include "cards/CustomerCard.h"
#include "base/Error.h"
#include "support/SessionBackendTest.h"

using namespace Qt::StringLiterals;
using namespace kalvo;
using kalvo::cards::AccountDetails;
using kalvo::cards::AccountExtras;
using kalvo::cards::CustomerCard;
using kalvo::db::Dataset;

// Runs on both backends. The helpers insert rows with plain SQL, past the card, to set up what the
// card then reads and changes.
class CustomerCardOn : public kalvo::test::SessionBackendTest {
protected:
    // The session's account dataset that the card edits and saves.
    Dataset& accounts() { return session.accounts(); }

    // Accounts get CariTipi 'TL' and CariGrup1 'Merkez' unless told otherwise.
    void addAccount(const QString& code, const QString& title, const QString& type = u"TL"_s,
                    const QString& group = u"Merkez"_s) {
        db().exec(u"INSERT INTO TBLCari (CariKod, CariUnv, CariTipi, CariGrup1) VALUES (:k, :u, :t, :g)"_s,
                  {{u"k"_s, code}, {u"u"_s, title}, {u"t"_s, type}, {u"g"_s, group}});
    }
    // Sets the three fields the save checks look at, on the dataset's current row, which must be
    // in insert or edit state.
    void fill(const QString& code, const QString& title, const QString& group) {
        accounts().setField(u"CariKod"_s, code);
        accounts().setField(u"CariUnv"_s, title);
        accounts().setField(u"CariGrup1"_s, group);
    }
    // Balances below come out as Borc minus Alacak, so a row carries one or the other.
    void addLedgerRow(const QString& code, const QDate& day, double debit, double credit,
                      const QString& title = u"Eski"_s) {
        db().exec(
            u"INSERT INTO TBLHesap (Tarih, CariKod, CariUnv, Borc, Alacak) VALUES (:d, :k, :u, :b, :a)"_s,
            {{u"d"_s, day}, {u"k"_s, code}, {u"u"_s, title}, {u"b"_s, debit}, {u"a"_s, credit}});
    }
    // StokMiktar is stored as in + out and StokKMiktar as the settled part. Every line's CariUnv
    // is 'Eski'.
    void addSlipLine(const QString& code, const QString& item, const QString& kind, double in, double out,
                     double settled, const QString& group = u"Merkez"_s) {
        db().exec(
            u"INSERT INTO TBLHarDetay (CariKod, CariUnv, StokKod, StokAdi, IslemTuru, StokGiren, StokCikan, "
            u"StokMiktar, StokKMiktar, Grup) VALUES (:k, 'Eski', :s, :s, :i, :g1, :c, :m, :km, :g)"_s,
            {{u"k"_s, code},
             {u"s"_s, item},
             {u"i"_s, kind},
             {u"g1"_s, in},
             {u"c"_s, out},
             {u"m"_s, in + out},
             {u"km"_s, settled},
             {u"g"_s, group}});
    }
    // Every item gets StkBirim 'LT' and StkKdv 18, with sale as its StkSatis.
    void addStock(const QString& code, double sale) {
        db().exec(
            u"INSERT INTO TBLStok (StkKodu, StkAciklama, StkSatis, StkBirim, StkKdv) VALUES (:k, :k, :s, 'LT', 18)"_s,
            {{u"k"_s, code}, {u"s"_s, sale}});
    }
    // Reloads the dataset so rows inserted with SQL become visible to locate.
    void reread() { accounts().requery(); }
    // Moves the dataset to the account with this code and returns false when there is none.
    bool at(const QString& code) { return accounts().locate(u"CariKod"_s, code); }
};
KALVO_BOTH_BACKENDS(CustomerCardOn);

TEST_P(CustomerCardOn, SaveChecksInTheirOrderAndKeepsWhatWasTyped) {
    addAccount(u"100"_s, u"Ilık Petrol"_s);
    addAccount(u"A5"_s, QString());
    reread();
    // Listed in the order save checks them. Each case passes every earlier check and fails exactly
    // one, so only that message must be shown.
    const struct {
        const char* why;
        QString code, title, group, message;
    } cases[] = {
        // The title is compared as the database compares text: Turkish, ignoring case.
        {"title taken", u"200"_s, u"ılık petrol"_s, u"Merkez"_s,
         CustomerCard::kDuplicateTitle.arg(u"ılık petrol"_s)},
        // The duplicate title is checked before the empty title: another account has none.
        {"empty title taken", QString(), QString(), QString(), CustomerCard::kDuplicateTitle.arg(QString())},
        {"empty code", QString(), u"Yeni"_s, u"Merkez"_s, CustomerCard::kEmptyCode},
        {"code taken", u" a5 "_s, u"Yeni"_s, u"Merkez"_s, CustomerCard::kDuplicateCode.arg(u"a5"_s)},
        {"no group", u"200"_s, u"Yeni"_s, QString(), CustomerCard::kNoGroup},
    };
    CustomerCard card(session);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Cleared each round so texts() holds only this save's message.
        prompter.clear();
        card.addNew();
        // addNew fills CariTipi with 'TL' before anything is typed.
        EXPECT_EQ(accounts().field(u"CariTipi"_s).toString(), u"TL"_s);
        fill(c.code, c.title, c.group);
        EXPECT_FALSE(card.save());
        EXPECT_EQ(prompter.texts(u"message"_s), QStringList{c.message});
        // A refused save leaves the row in Insert with what was typed, so the user can correct it.
        EXPECT_EQ(accounts().state(), Dataset::State::Insert);
        EXPECT_EQ(accounts().field(u"CariUnv"_s).toString(), c.title);
        // Cancel drops the unsaved row, and the next case starts from a fresh addNew.
        accounts().cancel();
    }
    // Once A5 has a title, a blank title no longer matches another account's, so the empty-title
    // check is reached.
    db().exec(u"UPDATE TBLCari SET CariUnv = 'Başka' WHERE CariKod = 'A5'"_s);
    reread();
    prompter.clear();
    card.addNew();
    fill(u"200"_s, QString(), u"Merkez"_s);
    EXPECT_FALSE(card.save());
    EXPECT_EQ(prompter.texts(u"message"_s), QStringList{CustomerCard::kEmptyTitle});
    accounts().cancel();
    // None of the refused saves stored a row: only the two accounts added remain.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLCari"_s), 2);

    // An edited account keeps its own title and code; blanks around them are dropped.
    ASSERT_TRUE(at(u"100"_s));
    accounts().edit();
    accounts().setField(u"CariSehir"_s, u"Çorum"_s);
    // The blanks are trimmed before the duplicate check, so the account's own title does not count
    // as another's.
    accounts().setField(u"CariUnv"_s, u"  Ilık Petrol "_s);
    prompter.clear();
    EXPECT_TRUE(card.save());
    // A successful save shows no prompt at all.
    EXPECT_TRUE(prompter.shown.empty()) << prompter.last().toStdString();
    EXPECT_EQ(accounts().state(), Dataset::State::Browse);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLCari WHERE CariUnv = 'Ilık Petrol' AND CariSehir = 'Çorum'"_s),
              1);
}

TEST_P(CustomerCardOn, TheTitleReachesTheSlipsAndLedgerOfItsCodeOnly) {
    addAccount(u"1"_s, u"Ali Petrol"_s);
    addAccount(u"2"_s, u"Veli Petrol"_s);
    reread();
    // Each account gets one row in each of the three tables, all titled 'Eski'.
    for (const QString& code : {u"1"_s, u"2"_s}) {
        addLedgerRow(code, QDate(2018, 3, 1), 10, 0);
        addSlipLine(code, u"M1"_s, u"Satış"_s, 0, 1, 0);
        db().exec(u"INSERT INTO TBLHareket (CariKod, CariUnv) VALUES (:k, 'Eski')"_s, {{u"k"_s, code}});
    }
    CustomerCard card(session);
    ASSERT_TRUE(at(u"1"_s));
    accounts().edit();
    accounts().setField(u"CariUnv"_s, u"Ali'nin Petrol"_s);
    ASSERT_TRUE(card.save());
    for (const QString& table : {u"TBLHesap"_s, u"TBLHarDetay"_s, u"TBLHareket"_s}) {
        SCOPED_TRACE(table.toStdString());
        // The apostrophe is doubled in the SQL literal; exactly one row per table must carry the
        // new title for code 1.
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM %1 WHERE CariKod = '1' AND CariUnv = 'Ali''nin Petrol'"_s.arg(
                      table)),
                  1);
        // Rows of code 2 keep 'Eski', so the carry matched the code alone.
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM %1 WHERE CariKod = '2' AND CariUnv = 'Eski'"_s.arg(table)), 1);
    }
    // The title with its apostrophe is found again as the duplicate of a new account.
    card.addNew();
    // The uppercase dotted İ and the apostrophe still match the saved title under the Turkish
    // case-insensitive comparison.
    fill(u"3"_s, u"ALİ'NİN PETROL"_s, u"Merkez"_s);
    EXPECT_FALSE(card.save());
    EXPECT_EQ(prompter.last(), CustomerCard::kDuplicateTitle.arg(u"ALİ'NİN PETROL"_s));
    accounts().cancel();
}

TEST_P(CustomerCardOn, AFailedCarryStoresNothingAndLeavesTheRowAsTyped) {
    addAccount(u"1"_s, u"Ali Petrol"_s);
    reread();
    addSlipLine(u"1"_s, u"M1"_s, u"Satış"_s, 0, 1, 0);
    CustomerCard card(session);
    db().exec(u"ALTER TABLE TBLHesap RENAME TO TBLHesapYedek"_s); // the last of the three updates fails

    // A changed account.
    ASSERT_TRUE(at(u"1"_s));
    accounts().edit();
    accounts().setField(u"CariUnv"_s, u"Ali Akaryakıt"_s);
    // The save throws, and nothing changes in the database: TBLCari keeps the old title and
    // TBLHarDetay keeps 'Eski'. The dataset stays in Edit with the typed title.
    EXPECT_THROW(card.save(), Error);
    EXPECT_EQ(accounts().state(), Dataset::State::Edit);
    EXPECT_EQ(accounts().field(u"CariUnv"_s).toString(), u"Ali Akaryakıt"_s);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLCari WHERE CariUnv = 'Ali Petrol'"_s), 1);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLHarDetay WHERE CariUnv = 'Eski'"_s), 1);
    accounts().cancel();

    // A new account with its notes.
    card.addNew();
    fill(u"2"_s, u"Veli"_s, u"Merkez"_s);
    AccountExtras extras;
    extras.notes = u"Notlar"_s;
    // Neither the account nor its TBLCariEk row is stored, and the row stays in Insert with its
    // typed code.
    EXPECT_THROW(card.save(&extras), Error);
    EXPECT_EQ(accounts().state(), Dataset::State::Insert);
    EXPECT_EQ(accounts().field(u"CariKod"_s).toString(), u"2"_s);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLCari"_s), 1);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLCariEk"_s), 0);

    // After the table is renamed back, the same typed row and extras save without being typed
    // again.
    db().exec(u"ALTER TABLE TBLHesapYedek RENAME TO TBLHesap"_s);
    EXPECT_TRUE(card.save(&extras));
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLCari WHERE CariKod = '2'"_s), 1);
    // The notes are read back under the Id the insert gave the new account.
    EXPECT_EQ(AccountExtras::read(db(), accounts().field(u"Id"_s).toInt()).notes, u"Notlar"_s);
}

TEST_P(CustomerCardOn, TheNewCodeIsTheHighestNumberPlusOne) {
    CustomerCard card(session);
    // An empty code is offered when no account code is numeric.
    EXPECT_EQ(card.newCode(), QString()); // no accounts
    addAccount(u"A7"_s, u"a"_s);
    // Twenty digits do not fit a 64-bit number, so this code is not counted.
    addAccount(u"12345678901234567890"_s, u"b"_s); // too long to be read as a number
    EXPECT_EQ(card.newCode(), QString());
    addAccount(u"99"_s, u"c"_s);
    addAccount(u"100"_s, u"d"_s);
    // "0012" counts as 12. The numeric maximum is 100, so 101 is offered.
    addAccount(u"0012"_s, u"e"_s);
    addAccount(u"7"_s, u"f"_s);
    EXPECT_EQ(card.newCode(), u"101"_s); // the text maximum, "99", would offer 100 again
}

// Uniqueness lies in the database and ignores case as Turkish text does: 'a5' clashes with 'A5'
// and 'ILIK' with 'ılık'. Blank and empty codes may repeat.
TEST_P(CustomerCardOn, TheDatabaseRefusesASecondAccountOrItemWithTheSameCode) {
    addAccount(u"A5"_s, u"Bir"_s);
    EXPECT_THROW(addAccount(u"a5"_s, u"İki"_s), Error);
    addAccount(QString(), u"Boş 1"_s); // blank codes are the cards' to refuse
    addAccount(QString(), u"Boş 2"_s);
    addAccount(u""_s, u"Boş 3"_s);
    addAccount(u""_s, u"Boş 4"_s);
    addStock(u"ılık"_s, 1);
    EXPECT_THROW(addStock(u"ILIK"_s, 2), Error);
}

TEST_P(CustomerCardOn, DeletingAnAccountAsksAndLeavesItsMovements) {
    addAccount(u"1"_s, u"Hareketli"_s);
    addAccount(u"2"_s, u"Hareketsiz"_s);
    reread();
    addLedgerRow(u"1"_s, QDate(2018, 3, 1), 5, 0);
    CustomerCard card(session);

    ASSERT_TRUE(at(u"1"_s));
    // answers are the replies the prompter gives in turn. The account with a ledger row gets the
    // question for accounts with movements, and declining deletes nothing.
    prompter.answers = {false};
    EXPECT_FALSE(card.removeCurrent());
    EXPECT_EQ(prompter.last(), CustomerCard::kDeleteMovedQuestion);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLCari"_s), 2);
    prompter.answers = {true};
    EXPECT_TRUE(card.removeCurrent());
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLCari WHERE CariKod = '1'"_s), 0);
    // The account row goes, but its TBLHesap row stays.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLHesap WHERE CariKod = '1'"_s), 1);

    ASSERT_TRUE(at(u"2"_s));
    const int id = accounts().field(u"Id"_s).toInt();
    AccountExtras extras;
    extras.picture = QByteArray("\x89PNG\r\n\x1a\n\x00\x01", 10);
    extras.notes = u"Öğle arası kapalı"_s;
    {
        // The extras are committed in their own transaction before the delete.
        db::Transaction t(db());
        AccountExtras::write(db(), id, extras);
        t.commit();
    }
    EXPECT_EQ(AccountExtras::read(db(), id).picture, extras.picture);
    prompter.answers = {true};
    EXPECT_TRUE(card.removeCurrent());
    EXPECT_EQ(prompter.last(), CustomerCard::kDeleteQuestion);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLCari"_s), 0);
    // Removing the account also removes its TBLCariEk row.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLCariEk"_s), 0);

    // A new, unsaved account counts as having no movements and is only discarded.
    card.addNew();
    fill(u"1"_s, u"Yeni"_s, u"Merkez"_s);
    prompter.answers = {true};
    EXPECT_TRUE(card.removeCurrent());
    // The unsaved row gets the plain question, is discarded into Browse, and nothing is written.
    EXPECT_EQ(prompter.last(), CustomerCard::kDeleteQuestion);
    EXPECT_EQ(accounts().state(), Dataset::State::Browse);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLCari"_s), 0);
}

TEST_P(CustomerCardOn, DeletingAllMovementsTakesTheAccountsRowsOfTheThreeTablesOnly) {
    addAccount(u"1"_s, u"Ali"_s);
    addAccount(u"2"_s, u"Veli"_s);
    reread();
    for (const QString& code : {u"1"_s, u"2"_s}) {
        addLedgerRow(code, QDate(2018, 3, 1), 10, 0);
        addSlipLine(code, u"M1"_s, u"Satış"_s, 0, 1, 0);
        db().exec(u"INSERT INTO TBLHareket (CariKod) VALUES (:k)"_s, {{u"k"_s, code}});
    }
    CustomerCard card(session);
    ASSERT_TRUE(at(u"1"_s));
    // Declining the question removes no movements.
    prompter.answers = {false};
    EXPECT_FALSE(card.removeAllMovements());
    EXPECT_EQ(prompter.last(), CustomerCard::kDeleteAllQuestion);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLHesap"_s), 2);

    prompter.answers = {true};
    EXPECT_TRUE(card.removeAllMovements());
    // Only code 1's rows leave each of the three tables; code 2's rows and both accounts stay.
    for (const QString& table : {u"TBLHesap"_s, u"TBLHarDetay"_s, u"TBLHareket"_s}) {
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM %1 WHERE CariKod = '1'"_s.arg(table)), 0)
            << table.toStdString();
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM %1 WHERE CariKod = '2'"_s.arg(table)), 1)
            << table.toStdString();
    }
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLCari"_s), 2);
    // After the removal the account shows a zero balance and an empty ledger.
    const AccountDetails d = card.loadDetails(u"1"_s, u"TL"_s, u"Merkez"_s);
    EXPECT_EQ(d.balance, Money());
    EXPECT_EQ(card.ledger().rowCount(), 0);
}

TEST_P(CustomerCardOn, AMoneyAccountShowsItsLedgerByDateAndItsBalance) {
    addLedgerRow(u"1"_s, QDate(2018, 3, 5), 0, 40.25);
    addLedgerRow(u"1"_s, QDate(2018, 1, 2), 100.5, 0);
    addLedgerRow(u"10"_s, QDate(2018, 1, 2), 7, 0);
    // The NULL Borc row still counts as a ledger row, making three, but adds nothing: 100.5 −
    // 40.25 = 60.25. Code '10' is matched exactly and left out.
    db().exec(u"INSERT INTO TBLHesap (Tarih, CariKod, Borc) VALUES ('2018-02-01', '1', NULL)"_s);
    CustomerCard card(session);
    AccountDetails d = card.loadDetails(u"1"_s, u"TL"_s, u"Merkez"_s);
    EXPECT_EQ(d.kind, AccountDetails::Kind::Ledger);
    EXPECT_EQ(d.balance, Money::fromDouble(60.25));
    // The ledger is ordered by Tarih ascending, whatever the order of insertion.
    ASSERT_EQ(card.ledger().rowCount(), 3);
    EXPECT_EQ(card.ledger().value(0, u"Tarih"_s).toDate(), QDate(2018, 1, 2));
    EXPECT_EQ(card.ledger().value(2, u"Tarih"_s).toDate(), QDate(2018, 3, 5));
    // A ledger account leaves the analysis dataset closed.
    EXPECT_FALSE(card.analysis().isOpen());

    // An unknown code gives a zero balance and an empty ledger.
    d = card.loadDetails(u"Yok"_s, u"TL"_s, u"Merkez"_s);
    EXPECT_EQ(d.balance, Money());
    EXPECT_EQ(card.ledger().rowCount(), 0);

    d = card.loadDetails(u"1"_s, u"Başka"_s, u"Merkez"_s); // a type the card does not know
    EXPECT_EQ(d.kind, AccountDetails::Kind::None);
    // With no known type neither the ledger nor the analysis is opened.
    EXPECT_FALSE(card.ledger().isOpen());
}

TEST_P(CustomerCardOn, ALitreAccountShowsItsOpenQuantitiesOfItsPresentGroup) {
    addStock(u"M1"_s, 40);
    addStock(u"B1"_s, 45.5);
    addSlipLine(u"7"_s, u"M1"_s, u"Satış"_s, 0, 10, 2);                // 8 open
    addSlipLine(u"7"_s, u"M1"_s, u"Satış"_s, 0, 5, 0);                 // 5 open
    addSlipLine(u"7"_s, u"M1"_s, u"Alış"_s, 3, 0, 0);                  // bought back: -3
    addSlipLine(u"7"_s, u"M1"_s, u"Satış"_s, 0, 4, 4);                 // settled: out
    addSlipLine(u"7"_s, u"B1"_s, u"Satış"_s, 0, 2, 0);                 // 2 open
    addSlipLine(u"7"_s, u"B1"_s, u"Satış"_s, 0, 9, 0, u"Eski grup"_s); // another group: out
    addSlipLine(u"7"_s, u"X9"_s, u"Satış"_s, 0, 1, 0);                 // no such item: no price
    addSlipLine(u"7"_s, u"M1"_s, u"Tahsilat"_s, 0, 6, 0);              // not a sale or purchase
    addSlipLine(u"8"_s, u"M1"_s, u"Satış"_s, 0, 50, 0);                // another account

    CustomerCard card(session);
    // 'LİTRE' in group Merkez selects the analysis of open quantities.
    AccountDetails d = card.loadDetails(u"7"_s, u"LİTRE"_s, u"Merkez"_s);
    EXPECT_EQ(d.kind, AccountDetails::Kind::Analysis);
    Dataset& a = card.analysis();
    // One row per item among the counted lines: M1, B1 and X9.
    ASSERT_EQ(a.rowCount(), 3);
    QHash<QString, int> row;
    // Maps each StokKod to its row, since the test does not rely on row order.
    auto index = [&] {
        row.clear();
        for (int r = 0; r < a.rowCount(); ++r) {
            row.insert(a.value(r, u"StokKod"_s).toString(), r);
        }
    };
    index();
    // M1 is open 8 + 5 − 3 = 10, and 2 is the settled part of the counted lines. Tutar = 10 × 40 =
    // 400.
    EXPECT_DOUBLE_EQ(a.value(row[u"M1"_s], u"Miktar"_s).toDouble(), 10);
    EXPECT_DOUBLE_EQ(a.value(row[u"M1"_s], u"KMiktar"_s).toDouble(), 2);
    EXPECT_DOUBLE_EQ(a.value(row[u"M1"_s], u"Tutar"_s).toDouble(), 400);
    // B1 is 2 × 45.5 = 91, so the balance is 400 + 91 = 491.
    EXPECT_DOUBLE_EQ(a.value(row[u"B1"_s], u"Tutar"_s).toDouble(), 91);
    EXPECT_EQ(a.value(row[u"B1"_s], u"StkBirim"_s).toString(), u"LT"_s);
    // X9 has no stock row, so its Tutar is null and adds nothing to the balance.
    EXPECT_TRUE(a.value(row[u"X9"_s], u"Tutar"_s).isNull());
    EXPECT_EQ(d.balance, Money::fromWhole(491));
    EXPECT_FALSE(card.ledger().isOpen());

    // A corporate account: the same quantities without price or value.
    d = card.loadDetails(u"7"_s, u"KURUMSAL"_s, u"Merkez"_s);
    ASSERT_EQ(a.rowCount(), 3);
    index();
    for (int r = 0; r < a.rowCount(); ++r) {
        // For 'KURUMSAL' every row's Tutar and Satis are zero while the quantities stay the same,
        // so the balance is zero.
        EXPECT_EQ(a.value(r, u"Tutar"_s).toDouble(), 0);
        EXPECT_EQ(a.value(r, u"Satis"_s).toDouble(), 0);
    }
    EXPECT_DOUBLE_EQ(a.value(row[u"M1"_s], u"Miktar"_s).toDouble(), 10);
    EXPECT_EQ(d.balance, Money());
}
