// Writing debits, credits and collections through an entry's own row, on both backends: what
// each kind stores, empty and non-numeric amounts, changing and cancelling, and an entry that
// stays on its row while the list moves.
#include "ledger/LedgerEntry.h"
#include "LedgerFixture.h"
#include "base/Error.h"
#include "db/Dataset.h"
#include "ledger/LedgerList.h"

using namespace Qt::StringLiterals;
using namespace kalvo;
using kalvo::db::Dataset;
using kalvo::ledger::EntryKind;
using kalvo::ledger::LedgerEntry;
using kalvo::ledger::LedgerList;

class LedgerEntryOn : public kalvo::test::LedgerFixture {
protected:
    // Writes one saved entry through LedgerEntry, the way an entry window does, and returns the Id
    // that save gave back.
    int write(EntryKind kind, const QString& code, double amount) {
        LedgerEntry entry(session, kind);
        entry.startNew();
        entry.setAccount(code, u"Ahmet Yılmaz"_s, u"TL"_s, u"Müşteri"_s);
        entry.row().setField(u"IslemTuru"_s, u"Nakit"_s);
        entry.row().setField(entry.layout().amountField, amount);
        return entry.save().toInt();
    }
};
KALVO_BOTH_BACKENDS(LedgerEntryOn);

// Each case puts its amount in the column its kind writes and expects zero in the other column.
TEST_P(LedgerEntryOn, EachKindStoresItsTipiAmountAndAsg) {
    session.asgPersons().last(); // "Zeki Can" is the ASG list's current row
    const int zeki = session.asgPersons().field(u"Id"_s).toInt();
    struct Case {
        EntryKind kind;
        const char* tipi;
        double borc, alacak;
        bool asg;
    } cases[] = {
        {EntryKind::Debit, "Cari Borç", 150.25, 0, true},
        {EntryKind::Credit, "Cari Alacak", 0, 80.5, true}, // no ASG field, an ASG all the same
        {EntryKind::Collection, "C/H Tahsil", 0, 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tipi);
        // Only one of borc and alacak is nonzero in each case, so their sum is that case's amount.
        const int id = write(c.kind, u"120"_s, c.borc + c.alacak);
        EXPECT_EQ(stored(id, u"Tipi"_s).toString(), QString::fromUtf8(c.tipi));
        // Whatever time the clock gives, the entry's date is stored at midnight.
        EXPECT_EQ(stored(id, u"Tarih"_s).toDateTime(), QDateTime(QDate(2018, 3, 7), QTime(0, 0)));
        EXPECT_DOUBLE_EQ(stored(id, u"Borc"_s).toDouble(), c.borc);
        EXPECT_DOUBLE_EQ(stored(id, u"Alacak"_s).toDouble(), c.alacak);
        // Zero is stored as 0, not NULL, in the column the kind does not use.
        EXPECT_FALSE(stored(id, u"Borc"_s).isNull());
        EXPECT_FALSE(stored(id, u"Alacak"_s).isNull());
        EXPECT_EQ(stored(id, u"CariKod"_s).toString(), u"120"_s);
        EXPECT_EQ(stored(id, u"CariTipi"_s).toString(), u"TL"_s);
        EXPECT_EQ(stored(id, u"Grup"_s).toString(), u"Müşteri"_s);
        EXPECT_EQ(stored(id, u"IslemTuru"_s).toString(), u"Nakit"_s);
        // A manual entry leaves the source columns NULL; addRow fills KaynakAdi for slip rows.
        EXPECT_TRUE(stored(id, u"KaynakAdi"_s).isNull());
        EXPECT_TRUE(stored(id, u"KaynakId"_s).isNull());
        EXPECT_EQ(stored(id, u"AsgId"_s).isNull(), !c.asg);
        if (c.asg) {
            EXPECT_EQ(stored(id, u"AsgId"_s).toInt(), zeki);
            EXPECT_EQ(stored(id, u"AsgAdiSoyadi"_s).toString(), u"Zeki Can"_s);
        }
    }
    // Debits less credits and collections.
    EXPECT_DOUBLE_EQ(balance(u"120"_s), 150.25 - 80.5 - 40);
}

// An empty ASG list still gives a person: Id 0 and an empty name, not NULLs.
TEST_P(LedgerEntryOn, AnEmptyAsgListRecordsNoPerson) {
    db().exec(u"DELETE FROM TBLAsgTan"_s);
    session.asgPersons().requery();
    const int id = write(EntryKind::Debit, u"120"_s, 10);
    EXPECT_EQ(stored(id, u"AsgId"_s).toInt(), 0);
    EXPECT_EQ(stored(id, u"AsgAdiSoyadi"_s).toString(), u""_s);
}

// An entry with no account and no amount still saves, with Alacak stored as 0 and CariKod as NULL.
TEST_P(LedgerEntryOn, NoAccountOrNoAmountIsSavedButNeverAnAmountThatIsNoNumber) {
    LedgerEntry blank(session, EntryKind::Credit);
    blank.startNew();
    const int id = blank.save().toInt();
    EXPECT_GT(id, 0);
    EXPECT_DOUBLE_EQ(stored(id, u"Alacak"_s).toDouble(), 0);
    EXPECT_FALSE(stored(id, u"Alacak"_s).isNull());
    EXPECT_TRUE(stored(id, u"CariKod"_s).isNull());

    LedgerEntry bad(session, EntryKind::Debit);
    bad.startNew();
    // Text that is not a number in the amount column makes save throw instead of storing it.
    bad.row().setField(u"Borc"_s, u"on beş"_s);
    const int before = ledgerRows();
    try {
        bad.save();
        ADD_FAILURE() << "saved a text as an amount";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), LedgerEntry::kNotANumber.arg(u"on beş"_s));
    }
    // The failed save wrote nothing. The entry stays open in Insert state, so the value can be
    // corrected and saved.
    EXPECT_EQ(ledgerRows(), before);
    EXPECT_TRUE(bad.isActive());
    EXPECT_EQ(bad.row().state(), Dataset::State::Insert);
    bad.row().setField(u"Borc"_s, 15.0); // corrected, it saves
    EXPECT_DOUBLE_EQ(stored(bad.save().toInt(), u"Borc"_s).toDouble(), 15);
}

// The collection was stored with a debit of 5. Saving it unchanged zeroes Borc and keeps Alacak,
// the description, the ASG person and the date.
TEST_P(LedgerEntryOn, ACollectionSavedUnchangedOnlyLosesItsDebit) {
    const int id = addRow(u"C/H Tahsil"_s, QDate(2018, 2, 1), 5, 70);
    db().exec(u"UPDATE TBLHesap SET Aciklama = 'Elden', AsgId = 9, AsgAdiSoyadi = 'Eski' WHERE Id = :i"_s,
              {{u"i"_s, id}});
    LedgerEntry entry(session, EntryKind::Collection);
    entry.startEdit(id);
    EXPECT_EQ(entry.save().toInt(), id);
    EXPECT_DOUBLE_EQ(stored(id, u"Borc"_s).toDouble(), 0);
    EXPECT_DOUBLE_EQ(stored(id, u"Alacak"_s).toDouble(), 70);
    EXPECT_EQ(stored(id, u"Aciklama"_s).toString(), u"Elden"_s);
    EXPECT_EQ(stored(id, u"AsgId"_s).toInt(), 9);
    EXPECT_EQ(stored(id, u"Tarih"_s).toDate(), QDate(2018, 2, 1));
}

// Editing keeps the stored ASG person even though another person is current in the list. Only
// asgChosen copies the current person into the row.
TEST_P(LedgerEntryOn, AChangedDebitKeepsItsPersonUnlessOneIsPicked) {
    const int id = addRow(u"Cari Borç"_s, QDate(2018, 2, 1), 30, 0);
    db().exec(u"UPDATE TBLHesap SET AsgId = 9, AsgAdiSoyadi = 'Eski' WHERE Id = :i"_s, {{u"i"_s, id}});
    session.asgPersons().first();

    LedgerEntry entry(session, EntryKind::Debit);
    entry.startEdit(id);
    entry.row().setField(u"Borc"_s, 35.0);
    entry.save();
    EXPECT_EQ(stored(id, u"AsgAdiSoyadi"_s).toString(), u"Eski"_s);
    EXPECT_DOUBLE_EQ(stored(id, u"Borc"_s).toDouble(), 35);

    entry.startEdit(id);
    entry.asgChosen(); // the picker made "Veli Demir" current
    entry.save();
    EXPECT_EQ(stored(id, u"AsgAdiSoyadi"_s).toString(), u"Veli Demir"_s);
}

// Cancelling a new entry stores nothing. Cancelling an edit leaves the stored value at 30.
TEST_P(LedgerEntryOn, CancellingStoresNothingAndKeepsAChangedRow) {
    const int id = addRow(u"Cari Alacak"_s, QDate(2018, 2, 1), 0, 30);
    const int before = ledgerRows();
    LedgerEntry entry(session, EntryKind::Credit);
    entry.startNew();
    entry.row().setField(u"Alacak"_s, 99.0);
    entry.cancel();
    EXPECT_EQ(ledgerRows(), before);
    EXPECT_FALSE(entry.isActive());

    entry.startEdit(id);
    entry.row().setField(u"Alacak"_s, 99.0);
    entry.cancel();
    EXPECT_DOUBLE_EQ(stored(id, u"Alacak"_s).toDouble(), 30);
}

// The row is gone before startEdit, so it throws kGone and the entry never becomes active.
TEST_P(LedgerEntryOn, ARowDeletedElsewhereCannotBeChanged) {
    const int id = addRow(u"Cari Borç"_s, QDate(2018, 2, 1), 30, 0);
    db().exec(u"DELETE FROM TBLHesap WHERE Id = :i"_s, {{u"i"_s, id}});
    LedgerEntry entry(session, EntryKind::Debit);
    try {
        entry.startEdit(id);
        ADD_FAILURE() << "opened a deleted row";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), LedgerEntry::kGone);
    }
    EXPECT_FALSE(entry.isActive());
}

// The list's five rows of debits total 10+20+30+40+50 = 150 for account 120.
TEST_P(LedgerEntryOn, AnOpenCollectionStaysOnItsRowWhileTheListMovesAndOthersSave) {
    for (int day = 1; day <= 5; ++day) {
        addRow(u"Cari Borç"_s, QDate(2018, 2, day), 10 * day, 0);
    }
    Dataset& list = session.ledger();
    list.requery();
    list.first();

    LedgerEntry collection(session, EntryKind::Collection);
    collection.startNew();
    collection.setAccount(u"121"_s, u"Ayşe Kaya"_s, u"TL"_s, u"Müşteri"_s);
    collection.row().setField(u"Alacak"_s, 12.5);

    // Meanwhile the user walks the list, reads it again and records a debit.
    list.setCurrentRow(3);
    list.requery();
    list.last();
    const int debit = [&] {
        LedgerEntry entry(session, EntryKind::Debit);
        entry.startNew();
        entry.setAccount(u"120"_s, u"Ahmet Yılmaz"_s, u"TL"_s, u"Müşteri"_s);
        entry.row().setField(u"Borc"_s, 7.0);
        return entry.save().toInt();
    }();
    // showStored requeries the list and makes the debit its current row.
    LedgerList(session).showStored(debit);

    const int id = collection.save().toInt();
    LedgerList(session).showStored(id);
    // After the collection is saved, showStored makes the list's current row the collection's own
    // row.
    EXPECT_EQ(list.field(u"Id"_s).toInt(), id);
    EXPECT_EQ(stored(id, u"CariKod"_s).toString(), u"121"_s);
    EXPECT_DOUBLE_EQ(stored(id, u"Alacak"_s).toDouble(), 12.5);
    EXPECT_DOUBLE_EQ(stored(debit, u"Borc"_s).toDouble(), 7);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLHesap WHERE CariKod = '121'"_s), 1);
    // 150 from the five rows plus the 7 debit. The collection went to 121, so it does not count
    // here.
    EXPECT_DOUBLE_EQ(balance(u"120"_s), 150 + 7);
    // Five rows, the debit and the collection give 7, and the list is back in Browse after all the
    // saves.
    EXPECT_EQ(list.rowCount(), 7);
    EXPECT_EQ(list.state(), Dataset::State::Browse);
}
