// Saving purchases and sales: what is stored, the refusals, re-saving (also a settled sale and a
// purchase made by the collection slip), and a save failed at every one of its statements.
#include "SlipFixture.h"
#include "app/Openings.h"
#include "base/Error.h"
#include "slips/SlipLines.h"

using namespace Qt::StringLiterals;
using namespace kalvo;
using namespace kalvo::slips;
using kalvo::db::Dataset;

class SlipSave : public kalvo::test::SlipTest {};
// Each SlipSave test is run once for each backend.
KALVO_BOTH_BACKENDS(SlipSave);

TEST(SlipAmounts, LineAmountAndVatAsTheWindowComputesThem) {
    // 3 × 1.5 = 4.5; a missing quantity gives zero Money, not an empty optional.
    EXPECT_EQ(lineAmount(3, Money::fromDouble(1.5)), Money::fromDouble(4.5));
    EXPECT_EQ(lineAmount(std::nullopt, Money::fromDouble(1.5)), Money());
    // The VAT is taken out of an amount that already includes it: 108 at 8% holds 8 and 118 at 18%
    // holds 18, and 25 at 18% gives 25 − 25/1.18 = 3.8136 to four decimals.
    EXPECT_EQ(lineVat(Money::fromWhole(108), 8), Money::fromWhole(8));
    EXPECT_EQ(lineVat(Money::fromWhole(118), 18), Money::fromWhole(18));
    EXPECT_EQ(lineVat(Money::fromWhole(25), 18), Money::fromDouble(3.8136));
    // At −100 the divisor 1 + rate/100 would be zero, and the result is zero Money instead.
    EXPECT_EQ(lineVat(Money::fromWhole(25), -100), Money());
    // A product too large for Money comes back as an empty optional.
    EXPECT_FALSE(lineAmount(1e300, Money::fromWhole(1)).has_value());
}

TEST_P(SlipSave, NewSaleStoresHeaderLinesAndOneDebitEntry) {
    sale->startNew();
    // startNew preloads one line per stock item, so the three seeded items give three lines.
    EXPECT_EQ(sale->lines().rowCount(), 3); // one line per stock item
    // Sale working tables share the #VTHD prefix with purchase ones, but only purchase names go on
    // with "i".
    EXPECT_TRUE(sale->workingTable().startsWith(u"#VTHD"_s));
    EXPECT_FALSE(sale->workingTable().startsWith(u"#VTHDi"_s));
    setCustomer(u"100"_s, u"Ahmet Yılmaz"_s, u"LİTRE"_s, u"G1"_s);
    session.slipHeaders().setField(u"BelgeNo"_s, u"A-17"_s);
    session.slipHeaders().setField(u"Arac"_s, u"34 ABC 12"_s);
    setQuantity(*sale, u"M1"_s, 10.0);
    // 10 × 2.5 = 25, and the VAT included in 25 at 18% is 3.8136.
    EXPECT_EQ(sale->lines().field(SlipEntry::kAmountField).toDouble(), 25.0);
    EXPECT_EQ(sale->lines().field(SlipEntry::kVatField).toDouble(), 3.8136);
    EXPECT_EQ(sale->total(), Money::fromWhole(25));

    const QString table = sale->workingTable();
    const SaveResult saved = sale->save(SlipEntry::currentAsg(session));

    // The save ends the entry: it becomes inactive and its temporary working table is dropped.
    EXPECT_FALSE(sale->isActive());
    EXPECT_FALSE(db().tempTableExists(table));
    const Dataset& h = session.slipHeaders();
    EXPECT_EQ(h.state(), Dataset::State::Browse);
    EXPECT_EQ(h.field(u"Id"_s).toInt(), saved.id);
    EXPECT_EQ(h.money(u"Toplam"_s), Money::fromWhole(25));
    EXPECT_EQ(h.money(u"Borc"_s), Money::fromWhole(25));
    EXPECT_TRUE(h.field(u"Alacak"_s).isNull());
    EXPECT_EQ(h.field(u"IslemTuru"_s).toString(), u"Satış"_s);
    EXPECT_EQ(h.field(u"AsgAdiSoyadi"_s).toString(), u"Ali Veli"_s);
    EXPECT_EQ(h.field(u"CreaInf"_s).toString(), store().user() + u" 07.03.2018 10:00:00"_s);
    // The header's stamp is in the display form, whatever ran before.
    EXPECT_EQ(h.field(u"ModiInf"_s).toString(), store().user() + u" 07.03.2018 10:00:00"_s);
    EXPECT_EQ(session.dateForm().formatDate(QDate(2018, 3, 7)), u"07.03.2018"_s);

    // The detail row keeps its CreaInf in the database's own date form, unlike the header's
    // display form, and a new line has StokKMiktar 0 and no KaynakId.
    EXPECT_EQ(
        rows(u"SELECT RefId, CariKod, CariUnv, CariTipi, Arac, BelgeNo, StokKod, StokAdi, StokGiren, "
             u"StokCikan, "
             u"StokMiktar, StokKMiktar, StokBirim, StokBKdv, StokBFiyat, StokBKdvTutar, StokBTutar, "
             u"IslemTuru, "
             u"StokGrup, Grup, AsgAdiSoyadi, CreaInf, KaynakId FROM TBLHarDetay"_s),
        u"%1|100|Ahmet Yılmaz|LİTRE|34 ABC 12|A-17|M1|Motorin|0|10|10|0|LT|18|2.5|3.8136|25|Satış||G1|Ali "
        u"Veli|%2 2018-3-7 10:00:00|∅"_s.arg(saved.id)
            .arg(store().user()));
    // A sale books one debit equal to its total, tied to the slip Id through KaynakId with source
    // SHForm1.
    EXPECT_EQ(
        rows(u"SELECT IslemTuru, CariKod, Aciklama, Borc, Alacak, KdvTutar, KdvOran, Tipi, KaynakId, "
             u"KaynakAdi, "
             u"Miktar, BelgeNo, Grup, AsgAdiSoyadi FROM TBLHesap"_s),
        u"Satış İşlem|100|%1 Nolu Satış Fişi|25|0|0|0|S. Borç|%1|SHForm1|0|A-17|G1|Ali Veli"_s.arg(saved.id));
    // The ledger date has no time of day, although the slip's stamp has one.
    EXPECT_EQ(db().scalar(u"SELECT Tarih FROM TBLHesap"_s).toDateTime(),
              QDateTime(QDate(2018, 3, 7), QTime(0, 0)));
}

TEST_P(SlipSave, PurchaseIsACreditOnTheQuantityIn) {
    purchase->startNew();
    EXPECT_TRUE(purchase->workingTable().startsWith(u"#VTHDi"_s));
    setCustomer(u"200"_s, u"Belediye"_s, u"KURUMSAL"_s, u"G2"_s);
    // B1's 4 × 3 = 12 is the whole credit; the Y1 line at zero is dropped, leaving one stored
    // line.
    setQuantity(*purchase, u"B1"_s, 4.0);
    setQuantity(*purchase, u"Y1"_s, 0.0); // zero: not stored
    const SaveResult saved = purchase->save(SlipEntry::currentAsg(session));
    EXPECT_EQ(saved.total, Money::fromWhole(12));
    EXPECT_EQ(saved.storedLines, 1);
    EXPECT_EQ(rows(u"SELECT StokKod, StokGiren, StokCikan, StokMiktar, IslemTuru, AsgId FROM TBLHarDetay"_s),
              u"B1|4|0|4|Alış|∅"_s);
    EXPECT_EQ(rows(u"SELECT IslemTuru, Borc, Alacak, Tipi, KaynakAdi, Aciklama, AsgId FROM TBLHesap"_s),
              u"Alış İşlem|0|12|A. Alacak|AHForm1|%1 Nolu Alış Fişi|∅"_s.arg(saved.id));
    // A purchase header fills Alacak and leaves Borc null, the reverse of a sale.
    EXPECT_EQ(rows(u"SELECT Toplam, Alacak, Borc, AsgId FROM TBLHareket"_s), u"12|12|∅|∅"_s);
}

TEST_P(SlipSave, ASlipWithoutLinesIsStoredWithTotalZero) {
    sale->startNew();
    setCustomer(u"100"_s, u"Ahmet Yılmaz"_s, u"LİTRE"_s, u"G1"_s);
    // An empty ASG argument leaves AsgId null on the ledger entry.
    const SaveResult saved = sale->save({});
    EXPECT_EQ(saved.total, Money());
    EXPECT_EQ(scalarInt(u"SELECT COUNT(*) FROM TBLHarDetay"_s), 0);
    EXPECT_EQ(rows(u"SELECT Borc, Alacak, AsgId FROM TBLHesap"_s), u"0|0|∅"_s);
}

TEST_P(SlipSave, RefusalsStoreNothingAndKeepWhatWasTyped) {
    struct Case {
        const char* name;
        std::function<void()> spoil;
        SlipRefused::Reason reason;
        QString message;
    };
    // Each case builds a valid slip before spoiling one thing, so the refusal can come only from
    // that change; B1 is the second preloaded line, hence "2." in its message.
    const Case cases[] = {
        {"no title", [&] { session.slipHeaders().setField(u"CariUnv"_s, QVariant()); },
         SlipRefused::Reason::NoCustomer, u"Cari Seçilmemiş"_s},
        {"negative quantity", [&] { setQuantity(*sale, u"B1"_s, -2.0); },
         SlipRefused::Reason::NegativeQuantity, u"2. satır (B1 Benzin): miktar eksi olamaz."_s},
        // The openings' mark, in any case: a sale typed with it would drop out of the day's sales.
        {"openings' document number", [&] { session.slipHeaders().setField(u"BelgeNo"_s, u"devir"_s); },
         SlipRefused::Reason::DocumentNumber, openings::kReservedDocumentNo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The books are read before startNew, so any row a refused save wrote would show as a
        // difference.
        const QString before = books();
        sale->startNew();
        setCustomer(u"100"_s, u"Ahmet Yılmaz"_s, u"LİTRE"_s, u"G1"_s);
        setQuantity(*sale, u"M1"_s, 10.0);
        c.spoil();
        try {
            sale->save({});
            ADD_FAILURE() << "saved";
        } catch (const SlipRefused& e) {
            EXPECT_EQ(e.reason(), c.reason);
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_EQ(books(), before);
        EXPECT_TRUE(sale->isActive());
        // After a refusal the header stays in Insert with the typed customer, so the user can
        // correct it and save again.
        EXPECT_EQ(session.slipHeaders().state(), Dataset::State::Insert);
        EXPECT_EQ(session.slipHeaders().field(u"CariKod"_s).toString(), u"100"_s);
        // finish abandons the unsaved slip and returns the header to Browse for the next case.
        sale->finish();
        EXPECT_EQ(session.slipHeaders().state(), Dataset::State::Browse);
    }
}

TEST_P(SlipSave, ReSavingAnOpenedSaleReplacesItsLinesAndItsOneEntry) {
    const int id = saveNew(SlipKind::Sale, {{u"M1"_s, 10}, {u"B1"_s, 2}, {u"Y1"_s, 1}});
    selectSlip(id);
    sale->openCurrent();
    // Opening a stored slip loads only its stored lines, not one line per stock item.
    EXPECT_EQ(sale->lines().rowCount(), 3); // the stored lines only
    setQuantity(*sale, u"M1"_s, 4.0);
    setQuantity(*sale, u"B1"_s, QVariant()); // emptied: the line goes
    ASSERT_TRUE(sale->lines().locate(u"StokKod"_s, u"Y1"_s));
    sale->lines().remove(); // removed in the grid: the line goes
    // A new line, of an item added since the slip was opened (a line's item must exist).
    db().exec(u"INSERT INTO TBLStok (StkKodu, StkAciklama) VALUES ('Z9', 'Yeni Z9')"_s);
    // Z9 is not among the opened lines, so setQuantity appends it at price 1.0: 3 × 1 = 3.
    setQuantity(*sale, u"Z9"_s, 3.0);
    session.slipHeaders().edit();
    session.slipHeaders().setField(u"BelgeNo"_s, u"B-2"_s);

    const SaveResult saved = sale->save(SlipEntry::currentAsg(session));
    // The re-save keeps the slip Id, and the total is 4 × 2.5 + 3 × 1 = 13.
    EXPECT_EQ(saved.id, id);
    EXPECT_EQ(saved.total, Money::fromWhole(13));
    EXPECT_EQ(
        rows(
            u"SELECT StokKod, StokCikan, StokBTutar, BelgeNo FROM TBLHarDetay WHERE RefId=:id ORDER BY StokKod"_s,
            {{u"id"_s, id}}),
        u"M1|4|10|B-2\nZ9|3|3|B-2"_s);
    EXPECT_EQ(rows(u"SELECT Borc, KaynakAdi FROM TBLHesap WHERE KaynakId=:id"_s, {{u"id"_s, id}}),
              u"13|SHForm1"_s);
    EXPECT_EQ(rows(u"SELECT Toplam, Borc, BelgeNo FROM TBLHareket"_s), u"13|13|B-2"_s);
    // CreaInf still carries the first save's stamp after the re-save.
    EXPECT_TRUE(session.slipHeaders().field(u"CreaInf"_s).toString().startsWith(store().user()));
}

TEST_P(SlipSave, ReSavingASettledSaleKeepsWhatTheCollectionSettled) {
    const int id = saveNew(SlipKind::Sale, {{u"M1"_s, 10}, {u"B1"_s, 2}});
    const int collection = addCollection();
    // 6 of the 10 M1 units are settled, which sets 6 as M1's lowest quantity and locks its item
    // and its customer.
    settleLine(id, u"M1"_s, 6, collection);
    const QString settledBefore =
        rows(u"SELECT Id, StokKMiktar, KaynakId, KaynakAdi, ModiInf, OncekiMiktar FROM TBLHarDetay "
             u"WHERE StokKod='M1' AND IslemTuru='Satış'"_s);

    struct Refusal {
        const char* name;
        std::function<void()> change;
        SlipRefused::Reason reason;
        QString message;
    };
    const Refusal refusals[] = {
        {"below the collected quantity", [&] { setQuantity(*sale, u"M1"_s, 5.0); },
         SlipRefused::Reason::BelowCollected,
         u"1. satır (M1 Motorin): miktar, tahsil edilmiş 6 miktarından az olamaz."_s},
        {"emptied", [&] { setQuantity(*sale, u"M1"_s, QVariant()); }, SlipRefused::Reason::SettledRemoved,
         u"M1 Motorin satırının 6 miktarı tahsil edilmiş; bu satır silinemez."_s},
        {"removed",
         [&] {
             ASSERT_TRUE(sale->lines().locate(u"StokKod"_s, u"M1"_s));
             sale->lines().remove();
         },
         SlipRefused::Reason::SettledRemoved,
         u"M1 Motorin satırının 6 miktarı tahsil edilmiş; bu satır silinemez."_s},
        {"another item",
         [&] {
             ASSERT_TRUE(sale->lines().locate(u"StokKod"_s, u"M1"_s));
             // The item changes but the name does not, which is why the message reads "B1
             // Motorin".
             sale->lines().setField(u"StokKod"_s, u"B1"_s);
             sale->lines().post();
         },
         SlipRefused::Reason::SettledItemChanged,
         u"1. satır (B1 Motorin): tahsil edilmiş satırın ürünü değiştirilemez."_s},
        // The collection paid this customer's sale: it cannot become another customer's.
        {"another customer", [&] { setCustomer(u"200"_s, u"Belediye"_s, u"KURUMSAL"_s, u"G2"_s); },
         SlipRefused::Reason::SettledCustomer,
         u"Bu fişin satışları %1 nolu tahsilat fişi ile tahsil edilmiş; fişin carisi değiştirilemez. "
         u"Cariyi değiştirmek için önce tahsilatı, en sonuncusundan başlayarak siliniz."_s.arg(
             collection, 6, 10, QChar(u'0'))},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        // The snapshot is taken before opening, so a refusal must also leave the settled line
        // untouched.
        const QString before = books();
        selectSlip(id);
        sale->openCurrent();
        r.change();
        try {
            sale->save({});
            ADD_FAILURE() << "saved";
        } catch (const SlipRefused& e) {
            EXPECT_EQ(e.reason(), r.reason);
            EXPECT_EQ(e.message(), r.message);
        }
        EXPECT_EQ(books(), before);
        // finish discards the spoiled copy, so each refusal starts from the stored slip.
        sale->finish();
    }

    // Raising the quantity and changing the other line keeps the settlement on the line.
    selectSlip(id);
    sale->openCurrent();
    // 12 stays above the 6 collected, so this save is accepted.
    setQuantity(*sale, u"M1"_s, 12.0);
    setQuantity(*sale, u"B1"_s, 1.0);
    sale->save({});
    EXPECT_EQ(rows(u"SELECT Id, StokKMiktar, KaynakId, KaynakAdi, ModiInf, OncekiMiktar FROM TBLHarDetay "
                   u"WHERE StokKod='M1' AND IslemTuru='Satış'"_s),
              settledBefore);
    // Its amount is the line as saved, and undoing the collection gives that line back.
    EXPECT_EQ(rows(u"SELECT StokCikan, StokMiktar, StokBTutar, OncekiTutar, OncekiBFiyat FROM TBLHarDetay "
                   u"WHERE StokKod='M1' AND IslemTuru='Satış'"_s),
              u"12|12|30|30|2.5"_s);
    // The one debit becomes 12 × 2.5 + 1 × 3 = 33.
    EXPECT_EQ(rows(u"SELECT Borc FROM TBLHesap WHERE KaynakAdi='SHForm1'"_s), u"33"_s);
}

// A collection revalued a line at its price; re-saving the sale with only its plate changed
// keeps that line's amount, VAT and previous values, and the total and entry the slip had.
TEST_P(SlipSave, ReSavingAnUnchangedSettledSaleKeepsItsHistory) {
    const int id = saveNew(SlipKind::Sale, {{u"M1"_s, 10}, {u"B1"_s, 2}});
    settleLine(id, u"M1"_s, 10, addCollection()); // 10 at 4: 40 instead of 25
    const db::Params slip{{u"id"_s, id}};
    const QString lines =
        u"SELECT Id, StokKod, StokMiktar, StokBFiyat, StokBTutar, StokBKdvTutar, StokKMiktar, OncekiMiktar, "
        u"OncekiBFiyat, OncekiKdv, OncekiTutar, KaynakId FROM TBLHarDetay WHERE RefId=:id ORDER BY Id"_s;
    const QString totals = u"SELECT h.Toplam, h.Borc, e.Borc FROM TBLHareket h JOIN TBLHesap e ON "
                           u"e.KaynakId=h.Id AND e.KaynakAdi='SHForm1' WHERE h.Id=:id"_s;
    const QString linesBefore = rows(lines, slip), totalsBefore = rows(totals, slip);
    // The settlement rewrote only the line, so the header and entry still hold 10 × 2.5 + 2 × 3 =
    // 31.
    EXPECT_EQ(totalsBefore, u"31|31|31"_s);

    selectSlip(id);
    sale->openCurrent();
    session.slipHeaders().edit();
    session.slipHeaders().setField(u"Arac"_s, u"34 KLV 21"_s);
    sale->save({});
    // A change to the plate alone must not price the revalued line again, which would turn its 40
    // back into 25.
    EXPECT_EQ(rows(lines, slip), linesBefore);
    EXPECT_EQ(rows(totals, slip), totalsBefore);
    EXPECT_EQ(rows(u"SELECT DISTINCT Arac FROM TBLHarDetay WHERE RefId=:id"_s, slip), u"34 KLV 21"_s);
    sale->finish();
}

// The lines keep four decimals; the header and the ledger book the total rounded once to kuruş.
// The lines' document number is as wide as the header's: an e-Arşiv number fits.
TEST_P(SlipSave, TheTotalIsBookedInWholeKurus) {
    db().exec(u"UPDATE TBLStok SET StkSatis=23.75 WHERE StkKodu='M1'"_s);
    db().exec(u"UPDATE TBLStok SET StkSatis=34.91 WHERE StkKodu='B1'"_s);
    // The lines store 352.0938 and 251.1775, which sum to 603.2713; the header and ledger get
    // 603.27.
    const int id = saveNew(SlipKind::Sale, {{u"M1"_s, 14.825}, {u"B1"_s, 7.195}}); // 352,0938 + 251,1775
    const db::Params slip{{u"id"_s, id}};
    EXPECT_EQ(rows(u"SELECT StokBTutar FROM TBLHarDetay WHERE RefId=:id ORDER BY Id"_s, slip),
              u"352.0938\n251.1775"_s);
    EXPECT_EQ(rows(u"SELECT Toplam, Borc FROM TBLHareket WHERE Id=:id"_s, slip), u"603.27|603.27"_s);
    EXPECT_EQ(rows(u"SELECT Borc FROM TBLHesap WHERE KaynakId=:id"_s, slip), u"603.27"_s);

    selectSlip(id);
    sale->openCurrent();
    session.slipHeaders().edit();
    session.slipHeaders().setField(u"BelgeNo"_s, u"GIB2026000000016"_s);
    sale->save({});
    EXPECT_EQ(rows(u"SELECT DISTINCT BelgeNo FROM TBLHarDetay WHERE RefId=:id"_s, slip),
              u"GIB2026000000016"_s);
    sale->finish();
}

TEST_P(SlipSave, APurchaseMadeByTheCollectionSlipKeepsOneEntryOfItsKind) {
    // The purchase's entry and lines are rewritten in the collection slip's form: a credit of 10
    // with source THForm2.
    const int id = saveNew(SlipKind::Purchase, {{u"M1"_s, 4}});
    // As the collection slip writes it: its lines and entry carry "THForm2".
    db().exec(u"DELETE FROM TBLHesap"_s);
    db().exec(u"UPDATE TBLHarDetay SET KaynakId=:id, KaynakAdi='THForm2'"_s, {{u"id"_s, id}});
    db().exec(u"INSERT INTO TBLHesap (IslemTuru, CariKod, Aciklama, Borc, Alacak, Tipi, KaynakId, KaynakAdi) "
              u"VALUES ('Tahsilat İşlem', '100', :n, 0, 10, 'T. Alacak', :id, 'THForm2')"_s,
              {{u"id"_s, id}, {u"n"_s, u"%1 Nolu Alış Fişi"_s.arg(id)}});
    selectSlip(id);
    purchase->openCurrent();
    setQuantity(*purchase, u"M1"_s, 6.0);
    // The re-save must update that THForm2 entry in place to 6 × 2.5 = 15, adding no AHForm1 entry
    // and keeping its kind.
    purchase->save({});
    EXPECT_EQ(rows(u"SELECT IslemTuru, Borc, Alacak, Tipi, KaynakAdi FROM TBLHesap WHERE KaynakId=:id"_s,
                   {{u"id"_s, id}}),
              u"Tahsilat İşlem|0|15|T. Alacak|THForm2"_s);
    EXPECT_EQ(rows(u"SELECT StokGiren, KaynakId, KaynakAdi FROM TBLHarDetay"_s), u"6|%1|THForm2"_s.arg(id));
}

TEST_P(SlipSave, AFailureAtAnyStatementLeavesTheBooksAsTheyWere) {
    // A new sale, then a re-save of a settled one: each failed at every statement in turn.
    const int settled = saveNew(SlipKind::Sale, {{u"M1"_s, 10}, {u"B1"_s, 2}});
    settleLine(settled, u"M1"_s, 6, addCollection());

    struct Scenario {
        const char* name;
        std::function<void()> prepare;
    };
    const Scenario scenarios[] = {
        {"new sale",
         [&] {
             sale->startNew();
             setCustomer(u"200"_s, u"Belediye"_s, u"KURUMSAL"_s, u"G2"_s);
             setQuantity(*sale, u"M1"_s, 3.0);
             setQuantity(*sale, u"Y1"_s, 1.0);
         }},
        {"settled sale re-saved",
         [&] {
             selectSlip(settled);
             sale->openCurrent();
             setQuantity(*sale, u"M1"_s, 11.0);
             setQuantity(*sale, u"B1"_s, QVariant());
             setQuantity(*sale, u"Y1"_s, 2.0);
             session.slipHeaders().edit();
             session.slipHeaders().setField(u"Aciklama"_s, u"düzeltildi"_s);
         }},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        s.prepare();
        const QString before = books();
        // The header state is kept so that each failed attempt can be checked to restore it.
        const Dataset::State state = session.slipHeaders().state();
        int failAt = 1;
        // failAt rises until a save gets past every statement; each earlier attempt fails at
        // statement number failAt.
        for (;; ++failAt) {
            int seen = 0;
            // The hook counts the save's statements from 1 and throws on the failAt-th one.
            db().setStatementHook([&](const QString&) {
                if (++seen == failAt) {
                    throw Error(u"test: statement %1 fails"_s.arg(failAt));
                }
            });
            try {
                sale->save(SlipEntry::currentAsg(session));
                break;
            } catch (const Error& e) {
                // An injected failure must come out as a plain Error, not as a refusal.
                EXPECT_FALSE(dynamic_cast<const SlipRefused*>(&e)) << e.what();
                db().setStatementHook({});
                // No open transaction and unchanged books mean every statement before the failing
                // one was undone.
                EXPECT_EQ(db().transactionDepth(), 0);
                ASSERT_EQ(books(), before) << "failed at statement " << failAt;
                // The entry stays open with the header in its prior state, so the user can save
                // again.
                EXPECT_TRUE(sale->isActive());
                EXPECT_EQ(session.slipHeaders().state(), state);
            }
        }
        db().setStatementHook({});
        // A save that ran five statements or fewer would fail this check.
        EXPECT_GT(failAt, 5);
        EXPECT_NE(books(), before);
    }
    // M1 keeps its 6 collected and its THForm1 source at 11 out; the emptied B1 line is gone, and
    // the new Y1 line has nothing collected.
    EXPECT_EQ(
        rows(u"SELECT StokCikan, StokKMiktar, KaynakAdi FROM TBLHarDetay WHERE RefId=:id ORDER BY StokKod"_s,
             {{u"id"_s, settled}}),
        u"11|6|THForm1\n2|0|∅"_s);
}

TEST_P(SlipSave, OpeningAndClosingAStoredSlipLeavesNoWorkingTable) {
    const int id = saveNew(SlipKind::Sale, {{u"M1"_s, 1}});
    selectSlip(id);
    sale->openCurrent();
    const QString table = sale->workingTable();
    // The working table exists only while the slip is open; finish drops it and leaves the header
    // on the slip.
    EXPECT_TRUE(db().tempTableExists(table));
    sale->finish();
    EXPECT_FALSE(db().tempTableExists(table));
    EXPECT_EQ(session.slipHeaders().field(u"Id"_s).toInt(), id);
}

TEST_P(SlipSave, AWorkingTableNameInUseIsDrawnAgain) {
    // With #VTHDt0 taken and 2 as the last argument, only #VTHDt1 is left to draw.
    db().exec(u"Select TOP 1 * INTO #VTHDt0 From TBLHarDetay"_s);
    for (int i = 0; i < 20; ++i) {
        // Each of the repeated draws skips the taken name.
        EXPECT_EQ(WorkingLines::drawName(db(), u"#VTHDt"_s, 2), u"#VTHDt1"_s);
    }
    db().exec(u"Select TOP 1 * INTO #VTHDt1 From TBLHarDetay"_s);
    // Once both names are taken, drawName throws rather than returning a taken name.
    EXPECT_THROW(WorkingLines::drawName(db(), u"#VTHDt"_s, 2), Error);
}
