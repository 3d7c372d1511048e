// The list's commands apart from its window, on both backends: the password prompt, deleting a
// manual row (and refusing a slip's), the statement's type list, and standing on a saved row.
#include "ledger/LedgerList.h"
#include "LedgerFixture.h"
#include "db/Dataset.h"

using namespace Qt::StringLiterals;
using namespace kalvo;
using kalvo::db::Dataset;
using kalvo::ledger::LedgerList;

class LedgerListOn : public kalvo::test::LedgerFixture {};
KALVO_BOTH_BACKENDS(LedgerListOn);

// The prompter answers the first call with a wrong password and the second with the right one.
TEST_P(LedgerListOn, PasswordPrompt) {
    prompter.inputs = {u"yanlış"_s, store().password()};
    LedgerList list(session);
    // A wrong password returns false and shows the message after the input box.
    EXPECT_FALSE(list.confirmPassword());
    EXPECT_EQ(prompter.shown.front().kind, u"input"_s);
    EXPECT_EQ(prompter.shown.front().caption, u"Dikkat"_s);
    EXPECT_EQ(prompter.shown.front().text, u"Kullanıcı parolasını giriniz?"_s);
    EXPECT_EQ(prompter.last(), u"Parola hatalı işlem iptal edildi."_s);
    prompter.clear();
    EXPECT_TRUE(list.confirmPassword());
    EXPECT_TRUE(prompter.texts(u"message"_s).isEmpty());

    // With an empty login password, cancelling the box is an empty answer and passes.
    session.setLogin(store().user(), QString());
    // nullopt plays a cancelled input box, which the list treats as an empty answer.
    prompter.inputs = {std::nullopt};
    EXPECT_TRUE(list.confirmPassword());
}

TEST_P(LedgerListOn, SlipRowsAreRefusedManualRowsGoAloneAndTheNextRowTakesTheirPlace) {
    // A slip with one detail line; the deletes below must leave both tables as they are.
    db().exec(u"INSERT INTO TBLHareket (Tarih, IslemTuru, Toplam) VALUES ('2018-01-01', 'Satış', 50)"_s);
    db().exec(u"INSERT INTO TBLHarDetay (RefId, StokKod, StokCikan) VALUES (1, 'M1', 2)"_s);
    struct Case {
        const char* tipi;
        const char* source;
        bool refused;
    } cases[] = {
        {"S. Borç", "SHForm1", true},   {"A. Alacak", "AHForm1", true}, {"A. Alacak", "THForm1", true},
        {"T. Alacak", "THForm2", true}, {"Cari Borç", nullptr, false},  {"Cari Alacak", nullptr, false},
        {"C/H Tahsil", nullptr, false},
    };
    QVector<int> ids;
    // Case rows are dated one day apart in case order, and the extra row comes a month later, so
    // list order follows the cases and the extra row is last.
    for (int i = 0; i < int(std::size(cases)); ++i) {
        ids << addRow(QString::fromUtf8(cases[i].tipi), QDate(2018, 1, 2 + i), 10, 0, u"120"_s,
                      cases[i].source ? QVariant(QString::fromLatin1(cases[i].source)) : QVariant());
    }
    const int last = addRow(u"Cari Borç"_s, QDate(2018, 2, 1), 1, 0);
    Dataset& list = session.ledger();
    list.requery();
    LedgerList ledger(session);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].tipi);
        ASSERT_TRUE(list.locate(u"Id"_s, ids[i]));
        const int row = list.currentRow();
        prompter.clear();
        // A yes is queued for each case; a refused row never asks, so its yes goes unused.
        prompter.answers = {true};
        // removeCurrent returns true only for the manual kinds, those with no source name.
        EXPECT_EQ(ledger.removeCurrent(), !cases[i].refused);
        if (cases[i].refused) {
            // A slip row shows only the refusal, with no question, and its row stays stored.
            EXPECT_EQ(prompter.texts(), QStringList{LedgerList::kSlipRowRefusal});
            EXPECT_EQ(stored(ids[i], u"Id"_s).toInt(), ids[i]);
        } else {
            EXPECT_EQ(prompter.shown.back().kind, u"ask"_s);
            EXPECT_EQ(prompter.shown.back().text, u"Silmek istediğinize emin misiniz?"_s);
            EXPECT_EQ(prompter.shown.back().caption, u"Dikkat"_s);
            EXPECT_TRUE(stored(ids[i], u"Id"_s).isNull());
            // The row that took the deleted row's place is current.
            EXPECT_EQ(list.currentRow(), row);
            // After a delete, the row that followed takes the same position. After the last case,
            // that is the extra row.
            EXPECT_EQ(list.field(u"Id"_s).toInt(), i + 1 < int(std::size(cases)) ? ids[i + 1] : last);
        }
    }
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLHareket"_s), 1);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLHarDetay"_s), 1);
    EXPECT_EQ(list.rowCount(), ledgerRows());

    // No keeps the row; deleting the last row leaves the new last row current.
    ASSERT_TRUE(list.locate(u"Id"_s, last));
    // Answering no leaves the row stored and returns false.
    prompter.answers = {false};
    EXPECT_FALSE(ledger.removeCurrent());
    EXPECT_EQ(stored(last, u"Id"_s).toInt(), last);
    prompter.answers = {true};
    EXPECT_TRUE(ledger.removeCurrent());
    // Deleting the last row leaves the new last row current, at rowCount() - 1.
    EXPECT_EQ(list.currentRow(), list.rowCount() - 1);
}

TEST_P(LedgerListOn, TheStatementOffersAllThenEveryTransactionTypeReadAgain) {
    db().exec(u"INSERT INTO TBLCariTan (CariIslem) VALUES ('Çek')"_s);
    // Tümü comes first, then the types in the order stored. Çek was added after the fixture's
    // requery, so the list reads the table again.
    EXPECT_EQ(LedgerList(session).statementTypes(),
              (QStringList{u"Tümü"_s, u"Nakit"_s, u"Havale"_s, u"Çek"_s}));
}

TEST_P(LedgerListOn, TheMenuShowsTheLastRowAndASavedRowBecomesCurrent) {
    // 250 rows spread over 60 days, several on each day.
    for (int i = 0; i < 250; ++i) {
        addRow(u"Cari Borç"_s, QDate(2018, 1, 1).addDays(i % 60), 1, 0);
    }
    LedgerList ledger(session);
    // showLatest goes to the last row without fetching every page; the list has 250 rows.
    ledger.showLatest();
    Dataset& list = session.ledger();
    EXPECT_EQ(list.rowCount(), 250);
    EXPECT_EQ(list.currentRow(), 249);
    EXPECT_LE(list.pagesFetched(), 3); // not every page

    // A row another entry stored in the middle of the dates.
    const int id = addRow(u"Cari Alacak"_s, QDate(2018, 1, 10), 0, 5);
    ledger.showStored(id);
    EXPECT_EQ(list.rowCount(), 251);
    EXPECT_EQ(list.field(u"Id"_s).toInt(), id);
    // The new row sits after the other rows of its day, with the next day's first row right after
    // it.
    EXPECT_EQ(list.value(list.currentRow() - 1, u"Tarih"_s).toDate(), QDate(2018, 1, 10));
    EXPECT_EQ(list.value(list.currentRow() + 1, u"Tarih"_s).toDate(), QDate(2018, 1, 11));
}
