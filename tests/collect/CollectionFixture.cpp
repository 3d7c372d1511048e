/*
 * Test fixture helpers for collections. SetUp builds a CollectionEntry on the session after the
 * slip fixture's setup, and TearDown drops it before the base teardown. startCollection opens a
 * "Tahsilat" header and runs the analysis. setAmount and setPrice then edit that analysis row by
 * row. The rest read or change the database directly.
 */
#include "CollectionFixture.h"

using namespace Qt::StringLiterals;

namespace kalvo::test {

void CollectionTest::SetUp() {
    SlipTest::SetUp();
    // If the base setup skipped or failed, no entry is built and entry stays null.
    if (IsSkipped() || HasFailure()) {
        return;
    }
    entry = std::make_unique<collect::CollectionEntry>(session);
}

void CollectionTest::TearDown() {
    // The entry goes first, the reverse of the order SetUp built things in.
    entry.reset();
    SlipTest::TearDown();
}

void CollectionTest::startCollection(const QString& code) {
    db::Dataset& h = session.slipHeaders();
    h.insert();
    h.setField(u"Tarih"_s, QDateTime(clock.today(), QTime(0, 0)));
    h.setField(u"IslemTuru"_s, u"Tahsilat"_s);
    h.setField(u"CreaInf"_s, session.stamp());
    // Code "200" gets the corporate customer in group G2; any other code gets the litre customer
    // in group G1.
    if (code == u"200"_s) {
        setCustomer(u"200"_s, u"Belediye"_s, u"KURUMSAL"_s, u"G2"_s);
    } else {
        setCustomer(code, u"Ahmet Yılmaz"_s, u"LİTRE"_s, u"G1"_s);
    }
    entry->analyse();
}

void CollectionTest::setAmount(const QString& code, double amount) {
    db::Dataset& rows = entry->rows();
    // On a missing code, ASSERT_TRUE leaves only this helper, not the calling test.
    ASSERT_TRUE(rows.locate(u"StokKod"_s, code)) << code.toStdString();
    rows.edit();
    rows.setField(u"YeniTutar"_s, amount);
    rows.post();
}

void CollectionTest::setPrice(const QString& code, double price) {
    db::Dataset& rows = entry->rows();
    ASSERT_TRUE(rows.locate(u"StokKod"_s, code)) << code.toStdString();
    rows.edit();
    rows.setField(u"Satis"_s, price);
    rows.post();
}

int CollectionTest::lineOf(int slip) {
    // MIN(Id) picks the lowest line Id when the slip has more than one line.
    return scalarInt(u"SELECT MIN(Id) FROM TBLHarDetay WHERE RefId=:id"_s, {{u"id"_s, slip}});
}

void CollectionTest::setStockPrice(const QString& code, double price) {
    db().exec(u"UPDATE TBLStok SET StkSatis=:p WHERE StkKodu=:k"_s, {{u"p"_s, price}, {u"k"_s, code}});
    // The refresh lets the session's stock items see the new price.
    session.stockItems().refresh();
}

QString CollectionTest::analysis() {
    db::Dataset& rows = entry->rows();
    QStringList out;
    for (int i = 0; i < rows.rowCount(); ++i) {
        out << u"%1|%2|%3|%4|%5"_s.arg(rows.value(i, u"StokKod"_s).toString())
                   .arg(rows.value(i, u"Miktar"_s).toDouble())
                   .arg(rows.value(i, u"Tutar"_s).toDouble())
                   .arg(rows.value(i, u"YeniTutar"_s).toDouble())
                   .arg(rows.value(i, u"YeniMiktar"_s).toDouble());
    }
    return out.join(u'\n');
}

QString CollectionTest::allBooks() {
    return books() + u"\n--\n"_s + rows(u"SELECT * FROM UndoTBL ORDER BY Id"_s);
}

} // namespace kalvo::test
