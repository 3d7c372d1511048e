// Saving a stock item with the day's prices, carrying its name into slip lines, rolling a failed
// save back whole, and the delete check; on both backends.
#include "cards/StockCard.h"
#include "base/Error.h"
#include "support/SessionBackendTest.h"

using namespace Qt::StringLiterals;
using namespace kalvo;
using kalvo::cards::StockCard;
using kalvo::db::Dataset;

// Drives the session's shared stock dataset through StockCard, the way the card window does.
class StockCardOn : public kalvo::test::SessionBackendTest {
protected:
    Dataset& stockItems() { return session.stockItems(); }

    // A null code leaves StkKodu as it is, for editing an existing item or for leaving a new row's
    // code unset.
    void fill(const QString& code, const QString& name, double sale, double purchase) {
        if (!code.isNull()) {
            stockItems().setField(u"StkKodu"_s, code);
        }
        stockItems().setField(u"StkAciklama"_s, name);
        stockItems().setField(u"StkSatis"_s, sale);
        stockItems().setField(u"StkAlis"_s, purchase);
    }
    // Appends, fills and saves in one go, without checking the save's result.
    void addItem(const QString& code, const QString& name, double sale = 40, double purchase = 35) {
        stockItems().append();
        fill(code, name, sale, purchase);
        StockCard(session).save();
    }
    // Writes a slip line straight to the table, so the item counts as used.
    void addSlipLine(const QString& code, const QString& name) {
        db().exec(u"INSERT INTO TBLHarDetay (StokKod, StokAdi, StokCikan) VALUES (:k, :a, 1)"_s,
                  {{u"k"_s, code}, {u"a"_s, name}});
    }
    db::ResultSet prices(const QString& code) {
        return db().select(u"SELECT StokId, Tarih, Fiyat1, Fiyat2, CreaInf FROM TBLFiyat "
                           u"WHERE StokKod = :k ORDER BY Tarih"_s,
                           {{u"k"_s, code}});
    }
    // The column name is spliced into the SQL, so only fixed column names are passed here.
    QString stored(const QString& code, const QString& column) {
        return db()
            .scalar(u"SELECT %1 FROM TBLStok WHERE StkKodu = :k"_s.arg(column), {{u"k"_s, code}})
            .toString();
    }
};
KALVO_BOTH_BACKENDS(StockCardOn);

// The item's first save and the 15:30:05 edit are expected to leave a single price row, dated
// midnight of 7 March and holding the later prices.
TEST_P(StockCardOn, OnePriceRowPerDayHoldingThatDaysLastSave) {
    addItem(u"M1"_s, u"Motorin"_s, 40, 35);
    const int id = stockItems().field(u"StkId"_s).toInt();

    clock.set(QDateTime(QDate(2018, 3, 7), QTime(15, 30, 5)));
    stockItems().edit();
    stockItems().setField(u"StkSatis"_s, 41.5);
    stockItems().setField(u"StkAlis"_s, 36.25);
    StockCard(session).save();
    EXPECT_EQ(stockItems().state(), Dataset::State::Browse);
    EXPECT_EQ(stored(u"M1"_s, u"StkSatis"_s).toDouble(), 41.5);

    db::ResultSet rs = prices(u"M1"_s);
    ASSERT_EQ(rs.rows.size(), 1);
    EXPECT_EQ(rs.value(0, u"StokId"_s).toInt(), id);
    EXPECT_EQ(rs.value(0, u"Tarih"_s).toDateTime(), QDateTime(QDate(2018, 3, 7), QTime(0, 0)));
    EXPECT_EQ(rs.value(0, u"Fiyat1"_s).toDouble(), 41.5);
    EXPECT_EQ(rs.value(0, u"Fiyat2"_s).toDouble(), 36.25);
    // The stamp is "Fiyat", the save's date and time, and a trailing blank.
    EXPECT_EQ(rs.value(0, u"CreaInf"_s).toString(), u"Fiyat 07.03.2018 15:30:05 "_s);

    // The next day a save of the unchanged, merely browsed item adds that day's row.
    clock.set(QDateTime(QDate(2018, 3, 8), QTime(9, 0)));
    // Even with no edit, the save on 8 March writes that day's row with the current sale price
    // 41.5.
    StockCard(session).save();
    rs = prices(u"M1"_s);
    ASSERT_EQ(rs.rows.size(), 2);
    EXPECT_EQ(rs.value(0, u"Tarih"_s).toDate(), QDate(2018, 3, 7));
    EXPECT_EQ(rs.value(1, u"Tarih"_s).toDate(), QDate(2018, 3, 8));
    EXPECT_EQ(rs.value(1, u"Fiyat1"_s).toDouble(), 41.5);
}

// A second session on the same store saves the same item on the same day; the single price row
// ends with the later save's 43.
TEST_P(StockCardOn, TwoWorkstationsSavingOneItemOnOneDayLeaveOnePriceRow) {
    addItem(u"M1"_s, u"Motorin"_s, 40, 35);
    test::FakePrompter otherPrompter;
    Session other(otherPrompter, clock);
    other.connection().open(store().server(), store().user(), store().password(), db().company());
    other.setLogin(store().user(), store().password());
    other.openSharedDatasets([](const QString& message) { ADD_FAILURE() << message.toStdString(); });
    other.stockItems().setField(u"StkSatis"_s, 42.0);
    StockCard(other).save();
    stockItems().refresh(); // the first workstation reads the item again before changing it
    stockItems().setField(u"StkSatis"_s, 43.0);
    StockCard(session).save();
    const db::ResultSet rs = prices(u"M1"_s);
    ASSERT_EQ(rs.rows.size(), 1);
    EXPECT_EQ(rs.value(0, u"Fiyat1"_s).toDouble(), 43.0);
    // The database keeps it so, whoever writes.
    EXPECT_THROW(other.connection().exec(u"INSERT INTO TBLFiyat (StokKod, Tarih) VALUES ('M1', :d)"_s,
                                         {{u"d"_s, clock.today()}}),
                 Error);
    other.connection().close();
}

// Only M1's two slip lines take the new name, including the one still named "Eski ad".
TEST_P(StockCardOn, TheNameReachesTheSlipLinesOfItsCodeOnly) {
    addItem(u"M1"_s, u"Motorin"_s);
    addItem(u"B1"_s, u"Benzin"_s);
    addSlipLine(u"M1"_s, u"Motorin"_s);
    addSlipLine(u"M1"_s, u"Eski ad"_s);
    addSlipLine(u"B1"_s, u"Benzin"_s);

    ASSERT_TRUE(stockItems().locate(u"StkKodu"_s, u"M1"_s));
    stockItems().edit();
    stockItems().setField(u"StkAciklama"_s, u"Motorin 'Euro' Diesel"_s); // an apostrophe is just a character
    StockCard(session).save();

    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLHarDetay WHERE StokAdi = :a"_s,
                    {{u"a"_s, u"Motorin 'Euro' Diesel"_s}}),
              2);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLHarDetay WHERE StokKod = 'B1' AND StokAdi = 'Benzin'"_s), 1);
}

// The code identifies the item on slip lines and price rows: it must be there and its own.
TEST_P(StockCardOn, AnEmptyOrTakenCodeIsRefusedAndTheRowKeepsWhatWasTyped) {
    addItem(u"M1"_s, u"Motorin"_s);
    const struct {
        QString code, message;
    } cases[] = {
        {QString(), StockCard::kEmptyCode},
        {u"  "_s, StockCard::kEmptyCode},
        {u" m1 "_s, StockCard::kDuplicateCode.arg(u"m1"_s)}, // Turkish, ignoring case and blanks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        // Cleared each round, so texts() holds only this save's message.
        prompter.clear();
        stockItems().append();
        fill(c.code, u"Kodsuz"_s, 12, 10);
        EXPECT_FALSE(StockCard(session).save());
        EXPECT_EQ(prompter.texts(u"message"_s), QStringList{c.message});
        EXPECT_EQ(stockItems().state(), Dataset::State::Insert);
        EXPECT_EQ(stockItems().field(u"StkAciklama"_s).toString(), u"Kodsuz"_s);
        // Drops the refused row before the next case appends.
        stockItems().cancel();
    }
    // The refused saves wrote neither an item nor a price row; only M1's remain.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLStok"_s), 1);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLFiyat"_s), 1);

    // The item's own code is not another's; blanks around a new code are dropped.
    ASSERT_TRUE(stockItems().locate(u"StkKodu"_s, u"M1"_s));
    stockItems().edit();
    stockItems().setField(u"StkAciklama"_s, u"Motorin Ekstra"_s);
    // Saving M1 under its own code must not count it as taken.
    EXPECT_TRUE(StockCard(session).save());
    stockItems().append();
    fill(u" B1 "_s, u"Benzin"_s, 45, 40);
    EXPECT_TRUE(StockCard(session).save());
    // The blanks around " B1 " were dropped before storing.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLStok WHERE StkKodu = 'B1'"_s), 1);
}

// A failing last step (the name update) undoes the item and its price row; the window keeps
// what was typed, pending, so that a second "Kaydet" stores it all.
TEST_P(StockCardOn, AFailedSaveLeavesNothingHalfSaved) {
    addItem(u"M1"_s, u"Motorin"_s, 40, 35);
    // Renaming the slip-line table makes the name update throw Error, after the item and price
    // writes have run.
    auto breakSlipLines = [this] { db().exec(u"ALTER TABLE TBLHarDetay RENAME TO TBLHarDetayX"_s); };
    auto mendSlipLines = [this] { db().exec(u"ALTER TABLE TBLHarDetayX RENAME TO TBLHarDetay"_s); };

    // A changed item.
    clock.set(QDateTime(QDate(2018, 3, 8), QTime(9, 0)));
    breakSlipLines();
    stockItems().edit();
    // The null code keeps M1's code while the name and prices change.
    fill({}, u"Motorin Ekstra"_s, 50, 45);
    EXPECT_THROW(StockCard(session).save(), Error);
    EXPECT_EQ(stored(u"M1"_s, u"StkAciklama"_s), u"Motorin"_s);
    EXPECT_EQ(stored(u"M1"_s, u"StkSatis"_s).toDouble(), 40);
    EXPECT_EQ(prices(u"M1"_s).rows.size(), 1);
    EXPECT_EQ(stockItems().state(), Dataset::State::Edit);
    EXPECT_EQ(stockItems().field(u"StkAciklama"_s).toString(), u"Motorin Ekstra"_s);

    mendSlipLines();
    StockCard(session).save();
    EXPECT_EQ(stored(u"M1"_s, u"StkAciklama"_s), u"Motorin Ekstra"_s);
    EXPECT_EQ(prices(u"M1"_s).rows.size(), 2);

    // A new item.
    const int items = stockItems().rowCount();
    breakSlipLines();
    stockItems().append();
    fill(u"K1"_s, u"Kalorifer yakıtı"_s, 30, 25);
    EXPECT_THROW(StockCard(session).save(), Error);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLStok WHERE StkKodu = 'K1'"_s), 0);
    EXPECT_EQ(prices(u"K1"_s).rows.size(), 0);
    EXPECT_EQ(stockItems().state(), Dataset::State::Insert);
    EXPECT_EQ(stockItems().rowCount(), items + 1);
    EXPECT_EQ(stockItems().field(u"StkKodu"_s).toString(), u"K1"_s);

    mendSlipLines();
    StockCard(session).save();
    EXPECT_EQ(stored(u"K1"_s, u"StkAciklama"_s), u"Kalorifer yakıtı"_s);
    EXPECT_EQ(prices(u"K1"_s).rows.size(), 1);
    EXPECT_EQ(stockItems().rowCount(), items + 1);
}

TEST_P(StockCardOn, DeleteIsRefusedForAnItemOnASlipAndAskedOtherwise) {
    // M1 gets a slip line; B1 has only the price row from its save.
    addItem(u"M1"_s, u"Motorin"_s);
    addItem(u"B1"_s, u"Benzin"_s);
    addSlipLine(u"M1"_s, u"Motorin"_s);
    prompter.clear();

    ASSERT_TRUE(stockItems().locate(u"StkKodu"_s, u"M1"_s));
    // A yes is queued, yet the refusal comes without any question: only the message is shown.
    prompter.answers = {true};
    EXPECT_FALSE(StockCard(session).removeCurrent());
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0].kind, u"message"_s);
    EXPECT_EQ(prompter.shown[0].text, u"Hareket görmüş [Stok Kartı] silinemez!"_s);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLStok WHERE StkKodu = 'M1'"_s), 1);

    prompter.clear();
    ASSERT_TRUE(stockItems().locate(u"StkKodu"_s, u"B1"_s));
    // Answering no leaves B1 in place and removeCurrent reports false.
    prompter.answers = {false};
    EXPECT_FALSE(StockCard(session).removeCurrent());
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0].kind, u"ask"_s);
    EXPECT_EQ(prompter.shown[0].text, u"Silmek istdiğinize emin misiniz?"_s);
    EXPECT_EQ(prompter.shown[0].caption, u"Dikkat"_s);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLStok WHERE StkKodu = 'B1'"_s), 1);

    prompter.answers = {true};
    EXPECT_TRUE(StockCard(session).removeCurrent());
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLStok WHERE StkKodu = 'B1'"_s), 0);
    EXPECT_FALSE(stockItems().locate(u"StkKodu"_s, u"B1"_s));
    // Deleting the item leaves its price row in TBLFiyat.
    EXPECT_EQ(prices(u"B1"_s).rows.size(), 1); // the price history stays
}
