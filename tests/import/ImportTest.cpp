// Importing into a real company on both stores: each kind from CSV in each encoding and from
// XLSX, the preview's statuses for bad rows, one transaction for all, openings as debts carried
// in, and the round trip through the export.
#include "app/Openings.h"
#include "base/Error.h"
#include "collect/CollectionSave.h"
#include "home/DayFigures.h"
#include "import/Export.h"
#include "import/ImportFiles.h"
#include "import/ImportPlan.h"
#include "reports/MovementReport.h"
#include "support/OpenDebtRecount.h"
#include "support/TestStore.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace Qt::StringLiterals;
using namespace kalvo;
using namespace kalvo::import;
using kalvo::test::Rows;

namespace {

// Fixture for every test below: each test starts from a freshly created company that already holds
// the groups Merkez and Şube, which the account rows name.
class ImportOn : public test::BackendTest {
protected:
    // The two groups are inserted here so that rows naming Merkez or Şube pass the group check,
    // and any other group counts as missing.
    void SetUp() override {
        BackendTest::SetUp();
        store().createAndOpen(conn());
        conn().exec(u"INSERT INTO TBLGrup (Grup) VALUES ('Merkez')"_s);
        conn().exec(u"INSERT INTO TBLGrup (Grup) VALUES ('Şube')"_s);
    }

    // Test files go into the store's own folder, so each test writes beside the company it imports
    // into.
    QString file(const QString& name) { return store().folder() + u'/' + name; }

    // Reads the file into m_table and plans against it. The apply() helper reuses that same
    // m_table, so plan() must run first, and a later plan() call replaces the table that apply()
    // writes from. Encoding::Auto leaves it to the reader to tell UTF-8 from windows-1254.
    ImportPlan plan(ImportKind kind, const QString& path, bool createMissing = false,
                    Encoding e = Encoding::Auto) {
        ReadOptions read;
        read.encoding = e;
        m_table = readTableFile(path, read);
        PlanOptions o;
        o.createMissing = createMissing;
        return planImport(conn(), kind, m_table, matchHeaders(KindInfo::of(kind), m_table.header), o);
    }
    // The fixed user and clock give every applied import the same author and time, so stored rows
    // and history records do not depend on when the test runs.
    ApplyResult apply(const ImportPlan& p) {
        ApplyOptions o;
        o.user = u"test"_s;
        o.now = QDateTime(QDate(2024, 5, 10), QTime(9, 30));
        return applyImport(conn(), m_table, p, o);
    }
    // Plans and applies in one step. It first checks that the file read without a problem and that
    // no row was refused, and prints the report lines when that check fails.
    ApplyResult importFile(ImportKind kind, const QString& path, bool createMissing = false) {
        const ImportPlan p = plan(kind, path, createMissing);
        EXPECT_TRUE(p.problem.isEmpty()) << p.problem.toStdString();
        EXPECT_EQ(p.count(RowStatus::Refused), 0) << reportLines(p).join(u'\n').toStdString();
        return apply(p);
    }
    // Returns all rows of the query, each as a vector of column values in select order.
    QVector<QVector<QVariant>> rows(const QString& sql) { return conn().select(sql).rows; }
    // The change history's records of imports: their transaction's number and their details.
    QVector<std::pair<QString, QJsonObject>> importRecords() {
        // Each record's Yeni column holds JSON text, which is parsed into an object so tests can
        // read single keys such as Liste or Yeni.
        QVector<std::pair<QString, QJsonObject>> out;
        for (const auto& r :
             rows(u"SELECT IslemNo, Yeni FROM TBLDegisiklik WHERE Islem='IceAktarma' ORDER BY Id"_s)) {
            out.append({r[0].toString(), QJsonDocument::fromJson(r[1].toString().toUtf8()).object()});
        }
        return out;
    }
    // Reads the query's single value as an int. The replace test also uses it to fetch a slip's
    // Id.
    int count(const QString& sql) { return conn().scalar(sql).toInt(); }

    // Imports two fuel items, MOT with sale price 10 and BEN with sale price 12.5. "12,5" is
    // written with a decimal comma, and the file carries a BOM. Later tests price their openings
    // and collections against these cards.
    void importItems() {
        const QString path = file(u"stok.csv"_s);
        test::writeCsvFile(
            path,
            {{u"Stok Kodu"_s, u"Stok Adı"_s, u"Birim"_s, u"Kdv"_s, u"Satış Fiyatı"_s, u"Alış Fiyatı"_s},
             {u"MOT"_s, u"Motorin"_s, u"LT"_s, u"18"_s, u"10"_s, u"8"_s},
             {u"BEN"_s, u"Benzin"_s, u"LT"_s, u"18"_s, u"12,5"_s, u"10"_s}},
            "utf-8", ';', true);
        importFile(ImportKind::Stock, path);
    }

    // Table read by the last plan() call, kept for apply().
    TableData m_table;
};

// Rows are chosen to stress the reader: Turkish letters that windows-1254 can hold, an address
// with a line break, and a title with a semicolon and double quotes. C2 also has an empty address,
// a lower-case type and a lower-case group.
const Rows kAccounts = {
    {u"Cari Kod"_s, u"Ünvan"_s, u"Adres"_s, u"Şehir"_s, u"Telefon"_s, u"Tipi"_s, u"Grup"_s},
    {u"C1"_s, u"Işıklar Petrol Ltd. Şti."_s, u"Çarşı Cad. 5\nKat 2"_s, u"İzmir"_s, u"0232 111"_s, u"TL"_s,
     u"Merkez"_s},
    {u"C2"_s, u"Öğretmen Ağa; \"Ünlü\""_s, u""_s, u"Muğla"_s, u""_s, u"litre"_s, u"şube"_s},
};

// Every encoding and separator must yield the same stored rows, byte for byte in the text fields.
TEST_P(ImportOn, AccountsFromEachEncodingAndFromXlsx) {
    // Covers UTF-8 with and without a BOM and windows-1254, each with a different separator:
    // semicolon, comma and tab.
    const struct {
        const char* name;
        QByteArray encoding;
        char separator;
        bool bom;
    } csv[] = {{"utf8-bom.csv", "utf-8", ';', true},
               {"utf8.csv", "utf-8", ',', false},
               {"cp1254.csv", "windows-1254", '\t', false}};
    for (const auto& c : csv) {
        // The table is emptied before each variant so every pass inserts both rows as new ones.
        conn().exec(u"DELETE FROM TBLCari"_s);
        const QString path = file(QString::fromLatin1(c.name));
        test::writeCsvFile(path, kAccounts, c.encoding, c.separator, c.bom);
        const ApplyResult r = importFile(ImportKind::Accounts, path);
        EXPECT_EQ(r.inserted, 2) << c.name;
        const auto stored =
            rows(u"SELECT CariKod, CariUnv, CariAdres, CariSehir, CariTipi, CariGrup1 FROM TBLCari "
                 u"ORDER BY CariKod"_s);
        ASSERT_EQ(stored.size(), 2) << c.name;
        EXPECT_EQ(stored[0][1].toString(), kAccounts[1][1]) << c.name;
        EXPECT_EQ(stored[0][2].toString(), kAccounts[1][2]) << c.name;
        EXPECT_EQ(stored[1][1].toString(), kAccounts[2][1]) << c.name;
        EXPECT_EQ(stored[1][4].toString(), u"LİTRE"_s) << c.name; // the type as the card names it
        EXPECT_EQ(stored[1][5].toString(), u"Şube"_s) << c.name;  // the group as the list spells it
        // C2's empty address cell is stored as NULL, not as an empty string.
        EXPECT_TRUE(stored[1][2].isNull()) << c.name;
    }
    // An XLSX file can keep its text in a shared table or inline in each cell. Both layouts must
    // read the same.
    for (const bool inlineStrings : {false, true}) {
        conn().exec(u"DELETE FROM TBLCari"_s);
        const QString path = file(u"cari.xlsx"_s);
        // The old file is removed first so each pass writes a new workbook.
        QFile::remove(path);
        test::writeXlsxFile(path, kAccounts, inlineStrings);
        EXPECT_EQ(importFile(ImportKind::Accounts, path).inserted, 2);
        EXPECT_EQ(conn().scalar(u"SELECT CariUnv FROM TBLCari WHERE CariKod='C2'"_s).toString(),
                  kAccounts[2][1]);
    }
}

// The table rows give each case's cells, its expected status and the field and reason text a
// refused row must carry.
TEST_P(ImportOn, PreviewGivesEveryBadRowItsReasonAtItsCell) {
    // VAR is the account that the lower-case "var" row updates. V2 gives the title that case N3
    // repeats.
    conn().exec(
        u"INSERT INTO TBLCari (CariKod, CariUnv, CariTipi, CariGrup1) VALUES ('VAR', 'Eski Ünvan', 'TL', 'Merkez')"_s);
    conn().exec(
        u"INSERT INTO TBLCari (CariKod, CariUnv, CariTipi, CariGrup1) VALUES ('V2', 'Dolu Ünvan', 'TL', 'Merkez')"_s);
    // There are 13 cases: one new, one update, one unchanged and ten refused, matching the totals
    // line checked below.
    const struct {
        QStringList cells; // Cari Kod, Ünvan, Tipi, Grup, V.No
        RowStatus status;
        QString field;  // the field refused, or the fields changed
        QString reason; // part of the reason
    } cases[] = {
        {{u"N1"_s, u"Yeni Cari"_s, u""_s, u"Merkez"_s, u""_s}, RowStatus::New, {}, {}},
        {{u"var"_s, u"Yeni Ünvan"_s, u"TL"_s, u"merkez"_s, u""_s}, RowStatus::Update, u"Ünvan"_s, {}},
        {{u"V2"_s, u"Dolu Ünvan"_s, u""_s, u""_s, u""_s}, RowStatus::Unchanged, {}, {}},
        {{u""_s, u"Kodsuz"_s, u""_s, u"Merkez"_s, u""_s},
         RowStatus::Refused,
         u"CariKod"_s,
         u"Cari Kod boş olamaz!"_s},
        {{u"N1"_s, u"İkinci"_s, u""_s, u"Merkez"_s, u""_s},
         RowStatus::Refused,
         u"CariKod"_s,
         u"2. satırında"_s},
        {{u"N3"_s, u"DOLU ÜNVAN"_s, u""_s, u"Merkez"_s, u""_s},
         RowStatus::Refused,
         u"CariUnv"_s,
         u"daha önce girilmiş"_s},
        {{u"N4"_s, u"Tipsiz"_s, u"DOLAR"_s, u"Merkez"_s, u""_s},
         RowStatus::Refused,
         u"CariTipi"_s,
         u"bilinmeyen tip"_s},
        {{u"N5"_s, u"Grupsuz"_s, u""_s, u"Yok"_s, u""_s},
         RowStatus::Refused,
         u"CariGrup1"_s,
         u"bilinmeyen grup"_s},
        {{u"N6"_s, u"Grup Yok"_s, u""_s, u""_s, u""_s},
         RowStatus::Refused,
         u"CariGrup1"_s,
         u"Grup seçilmedi!"_s},
        {{u"N7"_s, u"Uzun"_s, u""_s, u"Merkez"_s, u"1234567890123456"_s},
         RowStatus::Refused,
         u"CariVN"_s,
         u"en fazla 15"_s},
        {{u"N8"_s, u"=HYPERLINK(\"x\")"_s, u""_s, u"Merkez"_s, u""_s},
         RowStatus::Refused,
         u"CariUnv"_s,
         u"formül"_s},
        {{u"N9"_s, QString(u"Sıfır"_s) + QChar(0) + u"lı"_s, u""_s, u"Merkez"_s, u""_s},
         RowStatus::Refused,
         u"CariUnv"_s,
         u"NUL"_s},
        {{u"N10"_s, u"Yeni Cari"_s, u""_s, u"Merkez"_s, u""_s},
         RowStatus::Refused,
         u"CariUnv"_s,
         u"2. satırında"_s},
    };
    // The header row is file row 1, so case i sits at file row i + 2.
    Rows file_{{u"Cari Kod"_s, u"Ünvan"_s, u"Tipi"_s, u"Grup"_s, u"V.No"_s}};
    for (const auto& c : cases) {
        file_.append(c.cells);
    }
    const QString path = file(u"kotu.csv"_s);
    test::writeCsvFile(path, file_, "utf-8", ';', false);
    const ImportPlan p = plan(ImportKind::Accounts, path);
    const KindInfo& k = KindInfo::of(ImportKind::Accounts);
    ASSERT_EQ(p.rowCount(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const RowOutcome r = p.row(int(i));
        // Each check failure prints that row's report line.
        SCOPED_TRACE(reportLines(p).value(int(i)).toStdString());
        EXPECT_EQ(r.fileRow, int(i) + 2);
        EXPECT_EQ(r.status, cases[i].status);
        if (r.status == RowStatus::Refused) {
            // r.field is an index into the kind's fields, so its key is compared with the database
            // column name, such as CariKod.
            EXPECT_EQ(k.fields.value(r.field).key, cases[i].field);
            EXPECT_TRUE(r.reason.contains(cases[i].reason, Qt::CaseInsensitive));
        } else if (r.status == RowStatus::Update) {
            EXPECT_EQ(r.changed, QStringList{cases[i].field});
        }
    }
    EXPECT_EQ(totalsLine(p), u"Yeni: 1, Güncellenecek: 1, Değişmeyen: 1, Reddedilen: 10"_s);
    // Refused rows are reported and the rest still go in; the new title reaches the ledger.
    conn().exec(
        u"INSERT INTO TBLHesap (CariKod, CariUnv, Borc, Alacak) VALUES ('VAR', 'Eski Ünvan', 5, 0)"_s);
    apply(p);
    // Only N1 is inserted beside VAR and V2, giving 3 accounts. The ten refused rows are skipped
    // and do not stop the import.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLCari"_s), 3);
    EXPECT_EQ(conn().scalar(u"SELECT CariUnv FROM TBLHesap WHERE CariKod='VAR'"_s).toString(),
              u"Yeni Ünvan"_s);
}

// Without createMissing, both rows are refused because their group is unknown.
TEST_P(ImportOn, MissingGroupsAreCreatedWithTheImportWhenAsked) {
    const QString path = file(u"gruplar.csv"_s);
    test::writeCsvFile(path,
                       {{u"CariKod"_s, u"CariUnv"_s, u"CariGrup1"_s},
                        {u"A"_s, u"Bir"_s, u"Kuzey"_s},
                        {u"B"_s, u"İki"_s, u"KUZEY"_s}},
                       "utf-8", ';', false);
    EXPECT_EQ(plan(ImportKind::Accounts, path).count(RowStatus::Refused), 2);
    // With createMissing, "Kuzey" and "KUZEY" are one missing group, which is created once under
    // the first spelling, Kuzey.
    const ImportPlan p = plan(ImportKind::Accounts, path, true);
    EXPECT_EQ(p.missing.groups, QStringList{u"Kuzey"_s});
    EXPECT_TRUE(reportLines(p).contains(u"Oluşturulacak gruplar: Kuzey"_s));
    EXPECT_EQ(apply(p).created.groups, QStringList{u"Kuzey"_s});
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLGrup WHERE Grup='Kuzey'"_s), 1);

    // A group another workstation makes between the preview and the import is not made twice.
    const QString later = file(u"gruplar2.csv"_s);
    test::writeCsvFile(later, {{u"CariKod"_s, u"CariUnv"_s, u"CariGrup1"_s}, {u"C"_s, u"Üç"_s, u"Güney"_s}},
                       "utf-8", ';', false);
    const ImportPlan q = plan(ImportKind::Accounts, later, true);
    EXPECT_EQ(q.missing.groups, QStringList{u"Güney"_s});
    // The group is inserted after planning in a different case. apply() finds it, creates no
    // second group and gives the account the stored spelling GÜNEY.
    conn().exec(u"INSERT INTO TBLGrup (Grup) VALUES ('GÜNEY')"_s);
    EXPECT_TRUE(apply(q).created.groups.isEmpty());
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLGrup WHERE Grup IN ('Güney','GÜNEY')"_s), 1);
    EXPECT_EQ(rows(u"SELECT CariGrup1 FROM TBLCari WHERE CariKod='C'"_s).value(0).value(0).toString(),
              u"GÜNEY"_s);
}

// Verifies that the whole import is one transaction.
TEST_P(ImportOn, AFailureAtTheLastRowLeavesNothing) {
    const QString path = file(u"hepsi.csv"_s);
    Rows r{{u"Cari Kod"_s, u"Ünvan"_s, u"Grup"_s}};
    for (int i = 0; i < 50; ++i) {
        r.append({u"K%1"_s.arg(i), u"Ünvan %1"_s.arg(i), u"Merkez"_s});
    }
    test::writeCsvFile(path, r, "utf-8", ';', false);
    const ImportPlan p = plan(ImportKind::Accounts, path, true);
    int inserts = 0;
    // The hook sees every SQL statement and throws on the 50th insert into TBLCari, the last row,
    // standing in for a disk-full error.
    conn().setStatementHook([&](const QString& sql) {
        if (sql.contains(u"INSERT INTO TBLCari"_s, Qt::CaseInsensitive) && ++inserts == 50) {
            throw Error(u"disk dolu"_s);
        }
    });
    EXPECT_THROW(apply(p), Error);
    // The hook is cleared so the second apply below runs without it.
    conn().setStatementHook({});
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLCari"_s), 0);
    // No history record may survive the rolled-back transaction.
    EXPECT_TRUE(importRecords().isEmpty());
    // The same plan stays usable after the failed attempt and now writes all 50 rows.
    EXPECT_EQ(apply(p).inserted, 50);
}

// One record names the import, in the transaction that wrote the rows (whose own records the
// schema's triggers keep beside it).
TEST_P(ImportOn, AnImportIsOneRecordOfTheChangeHistory) {
    // C1 already exists, so the file yields 1 update and 2 inserts. C2 names the missing group
    // Kuzey, which createMissing lets the import create.
    conn().exec(
        u"INSERT INTO TBLCari (CariKod, CariUnv, CariTipi, CariGrup1) VALUES ('C1', 'Eski', 'TL', 'Merkez')"_s);
    const QString path = file(u"cariler-2024.csv"_s);
    test::writeCsvFile(path,
                       {{u"Cari Kod"_s, u"Ünvan"_s, u"Grup"_s},
                        {u"C1"_s, u"Yeni Ünvan"_s, u"Merkez"_s},
                        {u"C2"_s, u"İkinci"_s, u"Kuzey"_s},
                        {u"C3"_s, u"Üçüncü"_s, u"Merkez"_s}},
                       "utf-8", ';', false);
    apply(plan(ImportKind::Accounts, path, true));
    const auto records = importRecords();
    ASSERT_EQ(records.size(), 1);
    const QJsonObject& details = records[0].second;
    // Liste gives the list's display name, and Dosya gives the file's name without its folder.
    EXPECT_EQ(details.value(u"Liste"_s).toString(), u"Cari Hesaplar"_s);
    EXPECT_EQ(details.value(u"Dosya"_s).toString(), u"cariler-2024.csv"_s);
    EXPECT_EQ(details.value(u"Yeni"_s).toInt(), 2);
    EXPECT_EQ(details.value(u"Guncellenen"_s).toInt(), 1);
    EXPECT_EQ(details.value(u"OlusturulanGruplar"_s).toString(), u"Kuzey"_s);
    EXPECT_TRUE(details.value(u"Aciklama"_s).toString().contains(u"cariler-2024.csv"_s));
    // The rows' own records carry the same transaction's number: 2 inserts, 1 change, 1 group
    // (rows written one after another may share a record that lists them).
    EXPECT_EQ(
        conn()
            .scalar(u"SELECT COUNT(*) FROM TBLDegisiklik d LEFT JOIN TBLDegisiklikAnahtar k ON k.KayitId = "
                    u"d.Id WHERE d.IslemNo=:n AND d.Tablo IN ('TBLCari', 'TBLGrup')"_s,
                    {{u"n"_s, records[0].first}})
            .toInt(),
        4);
}

// X was new when planned. The same code in lower case inserted before apply() makes the whole
// import fail with kChangedMeanwhile, not just that row.
TEST_P(ImportOn, AnAccountTakenMeanwhileRefusesTheWholeImport) {
    const QString path = file(u"yarış.csv"_s);
    test::writeCsvFile(path, {{u"Cari Kod"_s, u"Ünvan"_s, u"Grup"_s}, {u"X"_s, u"Yarış"_s, u"Merkez"_s}},
                       "utf-8", ';', false);
    const ImportPlan p = plan(ImportKind::Accounts, path);
    conn().exec(
        u"INSERT INTO TBLCari (CariKod, CariUnv, CariTipi, CariGrup1) VALUES ('x', 'Başkası', 'TL', 'Merkez')"_s);
    try {
        apply(p);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), kChangedMeanwhile);
    }
    // Only the competing 'x' row remains.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLCari"_s), 1);
}

// The import reads the file again: one changed after its preview is not imported.
TEST_P(ImportOn, AFileChangedAfterThePreviewIsNotImported) {
    const QString path = file(u"degisen.csv"_s);
    const Rows rows{{u"Cari Kod"_s, u"Ünvan"_s, u"Grup"_s}, {u"A"_s, u"Bir"_s, u"Merkez"_s}};
    test::writeCsvFile(path, rows, "utf-8", ';', false);
    // A TableSource keeps the path rather than a table, so planImport reads the file now and
    // applyImport reads it again. readTableHeader supplies only the header used to match columns.
    const TableSource source(path, {});
    const ImportPlan p =
        planImport(conn(), ImportKind::Accounts, source,
                   matchHeaders(KindInfo::of(ImportKind::Accounts), readTableHeader(path).header));
    ASSERT_EQ(p.count(RowStatus::New), 1);
    // Adding a second data row after planning changes the file's contents, so the re-read no
    // longer matches the planned one.
    test::writeCsvFile(path, rows + Rows{{u"B"_s, u"İki"_s, u"Merkez"_s}}, "utf-8", ';', false);
    ApplyOptions o;
    o.user = u"test"_s;
    o.now = QDateTime(QDate(2024, 5, 10), QTime(9, 30));
    try {
        applyImport(conn(), source, p, o);
        ADD_FAILURE() << "the import should have been refused";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), kFileChanged);
    }
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLCari"_s), 0);
}

TEST_P(ImportOn, StockAndPricesAsTheStockCardSavesThem) {
    importItems();
    // Ordered by code, BEN comes first, so today[1] is MOT, whose Fiyat1 holds its sale price of
    // 10.
    const auto today = rows(u"SELECT StokKod, Fiyat1, Fiyat2 FROM TBLFiyat ORDER BY StokKod"_s);
    ASSERT_EQ(today.size(), 2); // the day's price row of each item, as the card writes it
    EXPECT_EQ(Money::fromVariant(today[1][1]), Money::fromDouble(10));

    const QString path = file(u"fiyat.xlsx"_s);
    // Cells such as "=B2*2|13" are written as a formula with a stored value. The import takes the
    // stored value, so BEN's 2024-01-01 sale price becomes 13. The lower-case "mot" still matches
    // the MOT card.
    test::writeXlsxFile(path, {{u"Stok Kodu"_s, u"Tarih"_s, u"Satış"_s, u"Alış"_s},
                               {u"mot"_s, u"01.06.2024"_s, u"11,25"_s, u"9"_s},
                               {u"MOT"_s, u"=DATE(2024,1,1)|45292"_s, u"9,5"_s, u""_s},
                               {u"BEN"_s, u"2024-01-01"_s, u"=B2*2|13"_s, u"11"_s},
                               {u"YOK"_s, u"01.06.2024"_s, u"1"_s, u"1"_s},
                               {u"MOT"_s, u"1.6.2024"_s, u"12"_s, u"1"_s}});
    const ImportPlan p = plan(ImportKind::Prices, path);
    ASSERT_EQ(p.rowCount(), 5);
    // The 01.06.2024 row is MOT's latest day, so the preview notes that it also changes the card's
    // price.
    EXPECT_EQ(p.row(0).note, u"kartın fiyatı da değişir"_s);
    // YOK names no existing item.
    EXPECT_EQ(p.row(3).status, RowStatus::Refused);
    // "1.6.2024" is the same day as row 0's "01.06.2024" written differently, so it is caught as a
    // duplicate.
    EXPECT_EQ(p.row(4).status, RowStatus::Refused); // the same item and day twice
    apply(p);
    const auto mot = rows(u"SELECT StkSatis, StkAlis FROM TBLStok WHERE StkKodu='MOT'"_s);
    // The card takes the latest day's 11.25 sale and 9 purchase. The formula-dated row with its
    // empty purchase cell has no effect on the card.
    EXPECT_EQ(Money::fromVariant(mot[0][0]), Money::fromDouble(11.25)); // the latest day sets the card
    EXPECT_EQ(Money::fromVariant(mot[0][1]), Money::fromDouble(9));
    // An older day goes into the history only; the formula's stored value is read, never worked out.
    EXPECT_EQ(Money::fromVariant(conn().scalar(u"SELECT StkSatis FROM TBLStok WHERE StkKodu='BEN'"_s)),
              Money::fromDouble(12.5));
    EXPECT_EQ(
        Money::fromVariant(conn().scalar(u"SELECT Fiyat1 FROM TBLFiyat WHERE StokKod='BEN' AND Tarih=:d"_s,
                                         {{u"d"_s, QDate(2024, 1, 1)}})),
        Money::fromDouble(13));
    // MOT has three price rows: the one from the item import, June 1, and the formula-dated day.
    // The refused duplicate adds none.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLFiyat WHERE StokKod='MOT'"_s), 3);
}

// Openings: a money account's "Devir", a litre account's opening sale that a collection
// settles before the later sale, both counted as debt and not as the day's sales.
TEST_P(ImportOn, OpeningsAreDebtsCarriedInAndSettledFirst) {
    // TL1 is a money account and LT1 a litre account. The openings file writes a balance row for
    // TL1 and item lines for LT1.
    importItems();
    conn().exec(
        u"INSERT INTO TBLCari (CariKod, CariUnv, CariTipi, CariGrup1) VALUES ('TL1', 'Para', 'TL', 'Merkez')"_s);
    conn().exec(
        u"INSERT INTO TBLCari (CariKod, CariUnv, CariTipi, CariGrup1) VALUES ('LT1', 'Litre', 'LİTRE', 'Merkez')"_s);
    const QString path = file(u"devir.csv"_s);
    // "-1.250,50" uses a dot for thousands and a comma for decimals. The LT1 MOT line has no
    // price, so the MOT card price of 10 is used.
    const Rows openingRows{
        {u"Cari Kod"_s, u"Tarih"_s, u"İşlem Türü"_s, u"Bakiye"_s, u"Stok Kodu"_s, u"Miktar"_s, u"Fiyat"_s},
        {u"TL1"_s, u"01.01.2024"_s, u""_s, u"-1.250,50"_s, u""_s, u""_s, u""_s},
        {u"LT1"_s, u"01.01.2024"_s, u""_s, u""_s, u"MOT"_s, u"100"_s, u""_s},
        {u"LT1"_s, u"01.01.2024"_s, u"Satış"_s, u""_s, u"BEN"_s, u"10,5"_s, u"12"_s},
        {u"LT1"_s, u"01.01.2024"_s, u""_s, u"5"_s, u""_s, u""_s, u""_s},
        {u"TL1"_s, u"01.01.2024"_s, u""_s, u"10"_s, u""_s, u""_s, u""_s}};
    test::writeCsvFile(path, openingRows, "utf-8", ';', false);
    // createMissing lets the plan list the "Devir" transaction type as one to create. The test
    // requires three new rows and two refused, without saying which.
    ImportPlan p = plan(ImportKind::Openings, path, true);
    EXPECT_EQ(p.count(RowStatus::New), 3);
    EXPECT_EQ(p.count(RowStatus::Refused), 2);
    EXPECT_EQ(p.missing.types, QStringList{u"Devir"_s});
    apply(p);
    const auto devir = rows(u"SELECT IslemTuru, Borc, Alacak, Tipi FROM TBLHesap WHERE CariKod='TL1'"_s);
    ASSERT_EQ(devir.size(), 1);
    EXPECT_EQ(devir[0][0].toString(), u"Devir"_s);
    // A negative balance lands in the Alacak column as 1250.5.
    EXPECT_EQ(Money::fromVariant(devir[0][2]), Money::fromDouble(1250.5));
    const auto slip = rows(u"SELECT Id, BelgeNo, IslemTuru, Toplam FROM TBLHareket WHERE CariKod='LT1'"_s);
    ASSERT_EQ(slip.size(), 1);
    EXPECT_EQ(slip[0][1].toString().trimmed(), u"DEVİR"_s);
    EXPECT_EQ(Money::fromVariant(slip[0][3]), Money::fromDouble(1126)); // 100 × 10 + 10,5 × 12
    // Both of LT1's item lines sit under the one DEVİR slip, and a single TBLHesap row links that
    // slip to its form.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLHarDetay WHERE CariKod='LT1'"_s), 2);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLHesap WHERE CariKod='LT1' AND KaynakAdi='SHForm1'"_s), 1);
    ASSERT_EQ(importRecords().size(), 2); // the stock items', then the openings'
    EXPECT_EQ(importRecords()[1].second.value(u"Liste"_s).toString(), u"Açılış Bakiyeleri"_s);
    EXPECT_EQ(importRecords()[1].second.value(u"AcilisTarihi"_s).toString(), u"01.01.2024"_s);
    EXPECT_EQ(importRecords()[1].second.value(u"Yeni"_s).toInt(), 3);

    // Twice for the same account and day is refused.
    p = plan(ImportKind::Openings, path, true);
    EXPECT_EQ(p.count(RowStatus::New), 0);
    // The first row already has an opening for that account and day, so replanning refuses it.
    EXPECT_TRUE(p.row(0).reason.contains(u"daha önce aktarılmış"_s));

    // A sale of the opening day: the day's figures and the movement report count it, not the opening.
    const int saleId =
        conn()
            .insert(u"TBLHareket"_s,
                    {u"Tarih"_s, u"CariKod"_s, u"CariUnv"_s, u"IslemTuru"_s, u"Toplam"_s, u"Grup"_s},
                    {QDateTime(QDate(2024, 1, 1), {}), u"LT1"_s, u"Litre"_s, u"Satış"_s, 50.0, u"Merkez"_s},
                    u"Id"_s)
            .toInt();
    conn().exec(
        u"INSERT INTO TBLHarDetay (RefId, Tarih, CariKod, CariUnv, CariTipi, StokKod, StokAdi, StokGiren, "
        u"StokCikan, StokMiktar, StokKMiktar, StokBFiyat, StokBTutar, IslemTuru, Grup, BelgeNo) VALUES "
        u"(:r, :t, 'LT1', 'Litre', 'LİTRE', 'MOT', 'Motorin', 0, 5, 5, 0, 10, 50, 'Satış', 'Merkez', '')"_s,
        {{u"r"_s, saleId}, {u"t"_s, QDateTime(QDate(2024, 1, 1), {})}});
    const home::DayFigures day = home::readDayFigures(conn(), QDate(2024, 1, 1));
    EXPECT_EQ(day.saleSlips, 1);
    EXPECT_EQ(day.salesTotal, Money::fromDouble(50));
    ASSERT_EQ(day.salesByItem.size(), 1);
    EXPECT_EQ(day.salesByItem[0].quantity, 5);
    // The open debt is valued at the card prices: 100 + 5 litres of MOT at 10, plus 10.5 litres of
    // BEN at 12.5. BEN's opening price of 12 is not used here.
    EXPECT_EQ(day.openTotal, Money::fromDouble(105 * 10 + 10.5 * 12.5)); // the opening is open debt
    reports::MovementOptions mo;
    mo.start = QDate(2024, 1, 1);
    mo.end = QDate(2024, 1, 31);
    const reports::MovementResult m = reports::MovementReport::run(conn(), mo);
    EXPECT_EQ(m.movements->rows.size(), 1);
    // The report lists only the sale as a movement and puts the opening's two rows under carried
    // balances.
    EXPECT_EQ(m.carried->rows.size(), 2);

    // A collection of 1000 TL of MOT at 10 settles the opening line (oldest) and not the later sale.
    collect::CollectionRequest cr;
    cr.header.date = QDateTime(QDate(2024, 2, 1), {});
    cr.header.customerCode = u"LT1"_s;
    cr.header.customerTitle = u"Litre"_s;
    cr.header.customerType = u"LİTRE"_s;
    cr.header.group = u"Merkez"_s;
    // 1000 TL at 10 a litre settles 100 litres of MOT. That is exactly the opening's MOT line,
    // which comes first because it is the oldest.
    cr.items = {{u"MOT"_s, u"Motorin"_s, u"LT"_s, {}, 18, Money::fromDouble(10), Money::fromDouble(1000)}};
    cr.analysedCustomer = u"LT1"_s;
    cr.seen = collect::readOpenLines(conn(), u"LT1"_s);
    // Three lines are open: the opening's MOT and BEN lines and the later MOT sale.
    EXPECT_EQ(cr.seen.size(), 3);
    cr.user = u"test"_s;
    cr.now = QDateTime(QDate(2024, 2, 1), QTime(10, 0));
    collect::saveCollection(conn(), cr);
    const auto settled =
        rows(u"SELECT BelgeNo, StokKMiktar FROM TBLHarDetay WHERE CariKod='LT1' AND StokKod='MOT' "
             u"AND IslemTuru='Satış' ORDER BY Id"_s);
    ASSERT_EQ(settled.size(), 2);
    EXPECT_EQ(settled[0][0].toString().trimmed(), u"DEVİR"_s);
    // StokKMiktar is the settled quantity: 100 on the opening line and 0 on the sale.
    EXPECT_DOUBLE_EQ(settled[0][1].toDouble(), 100);
    EXPECT_DOUBLE_EQ(settled[1][1].toDouble(), 0);
    // The open quantities kept per account and item follow the openings and the collection.
    EXPECT_EQ(test::openDebtDifferences(conn()), QStringList());
    EXPECT_GT(
        count(
            u"SELECT COUNT(*) FROM TBLAcikBorc WHERE CariId=(SELECT Id FROM TBLCari WHERE CariKod='LT1')"_s),
        0);
}

// Openings imported again for the same account and day replace the earlier ones when asked,
// unless a collection has settled any of their lines; a line settled between the preview and
// the import refuses the whole import.
TEST_P(ImportOn, OpeningsReplaceTheEarlierOnesWhenAskedUnlessSettled) {
    importItems();
    // One money account and two litre accounts, all in group Merkez, each titled "Ünvan " followed
    // by its code.
    for (const auto& [code, type] :
         {std::pair(u"TL1"_s, u"TL"_s), std::pair(u"LT1"_s, u"LİTRE"_s), std::pair(u"LT2"_s, u"LİTRE"_s)}) {
        conn().exec(
            u"INSERT INTO TBLCari (CariKod, CariUnv, CariTipi, CariGrup1) VALUES (:c, :u, :t, 'Merkez')"_s,
            {{u"c"_s, code}, {u"u"_s, u"Ünvan "_s + code}, {u"t"_s, type}});
    }
    const Rows header{
        {u"Cari Kod"_s, u"Tarih"_s, u"İşlem Türü"_s, u"Bakiye"_s, u"Stok Kodu"_s, u"Miktar"_s, u"Fiyat"_s}};
    const QString first = file(u"ilk.csv"_s);
    test::writeCsvFile(first,
                       header + Rows{{u"TL1"_s, u"01.01.2024"_s, u""_s, u"100"_s, u""_s, u""_s, u""_s},
                                     {u"LT1"_s, u"01.01.2024"_s, u""_s, u""_s, u"MOT"_s, u"10"_s, u"10"_s},
                                     {u"LT2"_s, u"01.01.2024"_s, u""_s, u""_s, u"MOT"_s, u"5"_s, u"10"_s}},
                       "utf-8", ';', false);
    importFile(ImportKind::Openings, first, true);
    // The first import wrote exactly one slip for LT1. Its Id is kept to show later that a new
    // slip replaces it.
    const int earlierSlip = count(u"SELECT Id FROM TBLHareket WHERE CariKod='LT1'"_s);
    // Saves a collection of the given TL amount of MOT at 10 for a litre account, against the
    // lines open at that moment.
    const auto settle = [&](const QString& code, double amount) {
        collect::CollectionRequest cr;
        cr.header.date = QDateTime(QDate(2024, 2, 1), {});
        cr.header.customerCode = code;
        cr.header.customerTitle = u"Ünvan "_s + code;
        cr.header.customerType = u"LİTRE"_s;
        cr.header.group = u"Merkez"_s;
        cr.items = {
            {u"MOT"_s, u"Motorin"_s, u"LT"_s, {}, 18, Money::fromDouble(10), Money::fromDouble(amount)}};
        cr.analysedCustomer = code;
        cr.seen = collect::readOpenLines(conn(), code);
        cr.user = u"test"_s;
        cr.now = QDateTime(QDate(2024, 2, 1), QTime(10, 0));
        collect::saveCollection(conn(), cr);
    };
    // 20 TL at 10 settles 2 of LT2's 5 opening litres.
    settle(u"LT2"_s, 20); // 2 of its 5 litres: partly settled

    const QString second = file(u"ikinci.csv"_s);
    test::writeCsvFile(second,
                       header + Rows{{u"TL1"_s, u"01.01.2024"_s, u""_s, u"-250"_s, u""_s, u""_s, u""_s},
                                     {u"LT1"_s, u"01.01.2024"_s, u""_s, u""_s, u"BEN"_s, u"3"_s, u"12"_s},
                                     {u"LT1"_s, u"01.01.2024"_s, u""_s, u""_s, u"MOT"_s, u"1"_s, u"10"_s},
                                     {u"LT2"_s, u"01.01.2024"_s, u""_s, u""_s, u"MOT"_s, u"7"_s, u"10"_s}},
                       "utf-8", ';', false);
    // Without replaceOpenings, all four rows clash with openings already imported for 01.01.2024.
    // This plan() call also loads m_table, which the replacing plan below uses.
    EXPECT_EQ(plan(ImportKind::Openings, second).count(RowStatus::Refused), 4);
    PlanOptions replace;
    replace.replaceOpenings = true;
    const ImportPlan p =
        planImport(conn(), ImportKind::Openings, m_table,
                   matchHeaders(KindInfo::of(ImportKind::Openings), m_table.header), replace);
    ASSERT_EQ(p.rowCount(), 4);
    // TL1's and LT1's earlier openings are untouched, so their rows become replacements.
    EXPECT_EQ(p.row(0).status, RowStatus::Replace);
    EXPECT_EQ(p.row(1).status, RowStatus::Replace);
    EXPECT_EQ(p.row(2).status, RowStatus::Replace);
    // LT2's opening is partly settled, so its row is refused with a reason naming the account and
    // the collection.
    EXPECT_EQ(p.row(3).status, RowStatus::Refused);
    EXPECT_TRUE(p.row(3).reason.contains(u"LT2 (Ünvan LT2)"_s)) << p.row(3).reason.toStdString();
    EXPECT_TRUE(p.row(3).reason.contains(u"tahsilat"_s));
    EXPECT_EQ(totalsLine(p),
              u"Yeni: 0, Güncellenecek: 0, Değişmeyen: 0, Reddedilen: 1, Yerine yazılacak: 3"_s);
    EXPECT_TRUE(reportLines(p)[0].startsWith(u"Satır 2: Yerine yazılacak; 01.01.2024 tarihli önceki"_s));

    // Takes every slip, line and ledger row with its amount, so the test can compare the whole
    // database before and after.
    const auto snapshot = [&] {
        return rows(u"SELECT 'H', Id, CariKod, Toplam FROM TBLHareket UNION ALL "
                    u"SELECT 'D', Id, CariKod, StokKMiktar FROM TBLHarDetay UNION ALL "
                    u"SELECT 'L', Id, CariKod, Borc - Alacak FROM TBLHesap ORDER BY 1, 2"_s);
    };
    // LT1's opening settled after the preview: nothing is written.
    {
        // The transaction is never committed, so leaving the block undoes the collection made
        // inside it.
        db::Transaction t(conn());
        const auto before = snapshot();
        // 10 TL settles 1 litre of LT1's opening after the preview was made.
        settle(u"LT1"_s, 10);
        const auto settled = snapshot();
        try {
            apply(p);
            ADD_FAILURE() << "the import should have been refused";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), kChangedMeanwhile);
        }
        // The refused import wrote nothing: the state still matches what it was right after the
        // collection.
        EXPECT_EQ(snapshot(), settled);
        EXPECT_NE(snapshot(), before);
    } // the collection is rolled back

    const ApplyResult r = apply(p);
    EXPECT_EQ(r.inserted, 3);
    // Three rows are inserted. Two earlier openings are replaced: TL1's balance row and LT1's
    // slip.
    EXPECT_EQ(r.replaced, 2);
    const auto devir = rows(u"SELECT Borc, Alacak FROM TBLHesap WHERE CariKod='TL1'"_s);
    ASSERT_EQ(devir.size(), 1);
    EXPECT_EQ(Money::fromVariant(devir[0][1]), Money::fromDouble(250));
    const auto slip = rows(u"SELECT Id, Toplam FROM TBLHareket WHERE CariKod='LT1'"_s);
    ASSERT_EQ(slip.size(), 1);
    // The old slip is deleted and a new one is written, so the Id differs.
    EXPECT_NE(slip[0][0].toInt(), earlierSlip);
    EXPECT_EQ(Money::fromVariant(slip[0][1]), Money::fromDouble(46)); // 3 × 12 + 1 × 10
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLHarDetay WHERE CariKod='LT1'"_s), 2);
    // LT1's ledger debt equals the new slip's total.
    EXPECT_EQ(Money::fromVariant(conn().scalar(u"SELECT Borc FROM TBLHesap WHERE CariKod='LT1'"_s)),
              Money::fromDouble(46));
    // LT2's settled opening and its collection stay as they were.
    EXPECT_EQ(
        count(u"SELECT COUNT(*) FROM TBLHarDetay WHERE CariKod='LT2' AND StokMiktar=5 AND StokKMiktar=2"_s),
        1);
    // The replaced openings' lines left the open quantities kept per account and item.
    EXPECT_EQ(test::openDebtDifferences(conn()), QStringList());
    ASSERT_EQ(importRecords().size(), 3); // items, the first openings, the replacing ones
    // The history record counts the two replaced openings, and the deletion of LT1's old slip
    // appears as one Silme record.
    EXPECT_EQ(importRecords()[2].second.value(u"YerineYazilanAcilis"_s).toInt(), 2);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLDegisiklik WHERE Islem='Silme' AND Tablo='TBLHareket'"_s), 1);

    // A file naming only the settled opening has nothing to write.
    const QString third = file(u"ucuncu.csv"_s);
    test::writeCsvFile(third,
                       header + Rows{{u"LT2"_s, u"01.01.2024"_s, u""_s, u""_s, u"MOT"_s, u"1"_s, u""_s}},
                       "utf-8", ';', false);
    // Called only to load the third file into m_table for the replacing plan below.
    plan(ImportKind::Openings, third);
    const ImportPlan settledOnly =
        planImport(conn(), ImportKind::Openings, m_table,
                   matchHeaders(KindInfo::of(ImportKind::Openings), m_table.header), replace);
    EXPECT_EQ(settledOnly.count(RowStatus::Refused), 1);
    // Its only row is refused, so the plan has nothing to apply.
    EXPECT_FALSE(settledOnly.isApplicable());
}

// Export → import into a new company → export again: the same rows.
TEST_P(ImportOn, EveryListMakesTheRoundTrip) {
    // The source company gets items, accounts (including C3 with type KURUMSAL, inserted directly)
    // and openings, including a purchase opening for C3.
    importItems();
    const QString accountsFile = file(u"cariler.csv"_s);
    test::writeCsvFile(accountsFile, kAccounts, "utf-8", ';', true);
    importFile(ImportKind::Accounts, accountsFile);
    conn().exec(
        u"INSERT INTO TBLCari (CariKod, CariUnv, CariTipi, CariGrup1) VALUES ('C3', 'Üçüncü', 'KURUMSAL', 'Merkez')"_s);
    const QString openings = file(u"acilis.csv"_s);
    test::writeCsvFile(
        openings,
        {{u"Cari Kod"_s, u"Tarih"_s, u"İşlem Türü"_s, u"Bakiye"_s, u"Stok Kodu"_s, u"Miktar"_s, u"Fiyat"_s},
         {u"C1"_s, u"02.01.2024"_s, u""_s, u"150,75"_s, u""_s, u""_s, u""_s},
         {u"C2"_s, u"02.01.2024"_s, u""_s, u""_s, u"MOT"_s, u"20,125"_s, u"10"_s},
         {u"C3"_s, u"02.01.2024"_s, u"Alış"_s, u""_s, u"BEN"_s, u"3"_s, u"12,5"_s}},
        "utf-8", ';', false);
    importFile(ImportKind::Openings, openings, true);
    const QDate day(2024, 3, 1);
    QVector<QVector<QStringList>> before;
    // names and xlsx are indexed by each kind's enum value, so they need one entry per value, in
    // the enum's order. Accounts and prices go through CSV, stock and openings through XLSX.
    const QStringList names{u"cari"_s, u"stok"_s, u"fiyat"_s, u"acilis"_s};
    const bool xlsx[] = {false, true, false, true};
    for (const ImportKind k : KindInfo::all()) {
        // Rows are captured per kind at the same day used for export, so they can be compared
        // after the reimport.
        before.append(exportRows(conn(), k, day));
        const int i = static_cast<int>(k);
        exportList(conn(), k, file(u"out-%1.%2"_s.arg(names[i], xlsx[i] ? u"xlsx"_s : u"csv"_s)), day);
    }
    // A second company, created empty, is the target of the reimport.
    db::Connection other;
    store().createAndOpen(other);
    for (const ImportKind k : KindInfo::all()) {
        const int i = static_cast<int>(k);
        const TableData t = readTableFile(file(u"out-%1.%2"_s.arg(names[i], xlsx[i] ? u"xlsx"_s : u"csv"_s)));
        PlanOptions po;
        po.createMissing = true;
        // createMissing lets the new company gain the groups, types and similar entries the
        // exported rows name.
        const ImportPlan p = planImport(other, k, t, matchHeaders(KindInfo::of(k), t.header), po);
        ASSERT_EQ(p.count(RowStatus::Refused), 0) << reportLines(p).join(u'\n').toStdString();
        ApplyOptions ao;
        ao.user = u"test"_s;
        ao.now = QDateTime(QDate(2024, 5, 10), QTime(9, 30));
        // A plan with nothing to write is not applied.
        if (p.isApplicable()) {
            applyImport(other, t, p, ao);
        }
    }
    for (const ImportKind k : KindInfo::all()) {
        EXPECT_EQ(exportRows(other, k, day), before[static_cast<int>(k)])
            << KindInfo::of(k).commandName.toStdString();
    }
}

// The command line prints the preview's report row for row; --dry-run writes nothing, and
// without it the accepted rows are written.
TEST_P(ImportOn, TheCommandLineReportsAsThePreviewDoes) {
    const QString path = file(u"komut.csv"_s);
    // The file is windows-1254 encoded. Row 2 has no code and will be refused, and row 3 names a
    // group that createMissing creates.
    test::writeCsvFile(path,
                       {{u"Cari Kod"_s, u"Ünvan"_s, u"Grup"_s},
                        {u"K1"_s, u"Bir"_s, u"Merkez"_s},
                        {u""_s, u"Kodsuz"_s, u"Merkez"_s},
                        {u"K3"_s, u"Üç"_s, u"Yeni Grup"_s}},
                       "windows-1254", ';', false);
    const QString company = conn().company();
    // Runs the program's import command against this company and returns its exit code and its
    // standard output split into lines. The password is passed through the environment. For SQLite
    // the server is the store folder, otherwise the connection taken from KALVO_TEST_PG.
    const auto run = [&](QStringList extra) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"KALVO_PASSWORD"_s, store().password());
        p.setProcessEnvironment(env);
        const QString server =
            GetParam() == db::Backend::Sqlite ? store().folder() : qEnvironmentVariable("KALVO_TEST_PG");
        p.start(QStringLiteral(KALVO_PROGRAM_PATH),
                QStringList{u"import"_s, u"accounts"_s, u"--file"_s, path, u"--server"_s, server, u"--user"_s,
                            store().user(), u"--company"_s, company} +
                    extra);
        EXPECT_TRUE(p.waitForFinished(60000));
        // Output is decoded with the local 8-bit codec before splitting.
        return std::pair(p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()).split(u'\n'));
    };
    const ImportPlan preview = plan(ImportKind::Accounts, path, true);
    const auto [dryCode, dry] = run({u"--dry-run"_s, u"--create-missing"_s});
    EXPECT_EQ(dryCode, 1); // a row was refused
    // The first four output lines must equal the preview's report lines exactly, and the fifth its
    // totals line.
    EXPECT_EQ(dry.mid(0, 4), reportLines(preview));
    EXPECT_EQ(dry.value(4), totalsLine(preview));
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLCari"_s), 0);
    const auto [code, written] = run({u"--create-missing"_s});
    // Exit code 1 still signals a refused row, even though the accepted rows were written.
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(written.contains(u"Aktarıldı: 2 yeni, 0 güncellendi."_s));
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLCari"_s), 2);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM TBLGrup WHERE Grup='Yeni Grup'"_s), 1);
    const auto [wrongCode, wrong] = run({u"--encoding"_s, u"latin9"_s});
    // An encoding name the command does not accept ends with exit code 2.
    EXPECT_EQ(wrongCode, 2);
    // --replace-openings with the accounts kind also gives exit code 2.
    EXPECT_EQ(run({u"--replace-openings"_s}).first, 2); // openings only
}

TEST_P(ImportOn, FilesThatAreNoTablesAreRefusedInTurkish) {
    // Returns the message of the error readTableFile throws, or an empty string if the file reads
    // without error.
    const auto refusal = [&](const QString& path) {
        try {
            readTableFile(path);
        } catch (const Error& e) {
            return e.message();
        }
        return QString();
    };
    QFile empty(file(u"bos.csv"_s));
    empty.open(QIODevice::WriteOnly);
    empty.close();
    EXPECT_EQ(refusal(empty.fileName()), FileMessages::kEmpty);
    QFile big(file(u"buyuk.csv"_s));
    big.open(QIODevice::WriteOnly);
    big.resize(kMaxFileBytes + 1); // sparse: nothing is written
    big.close();
    // The size check refuses a file just over kMaxFileBytes without reading its contents.
    EXPECT_EQ(refusal(big.fileName()), FileMessages::kTooBig);
    QFile png(file(u"resim.csv"_s));
    png.open(QIODevice::WriteOnly);
    // A .csv name on binary contents is not enough: these bytes must give kNotTable.
    png.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, '\0'));
    png.close();
    EXPECT_EQ(refusal(png.fileName()), FileMessages::kNotTable);
    QFile xls(file(u"eski.xls"_s));
    xls.open(QIODevice::WriteOnly);
    // These leading bytes must give kOldExcel, whatever the file's extension.
    xls.write(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, '\0'));
    xls.close();
    EXPECT_EQ(refusal(xls.fileName()), FileMessages::kOldExcel);
    QFile zip(file(u"bozuk.xlsx"_s));
    zip.open(QIODevice::WriteOnly);
    // The zip signature followed by text is not a valid archive, so this gives kBadXlsx.
    zip.write("PK\x03\x04 not really a zip");
    zip.close();
    EXPECT_EQ(refusal(zip.fileName()), FileMessages::kBadXlsx);
    // A sheet of 50 MB of blanks packs to some 50 KB: a thousandfold.
    test::writeZipBomb(file(u"bomba.xlsx"_s), 50 * 1024 * 1024);
    EXPECT_EQ(refusal(file(u"bomba.xlsx"_s)), FileMessages::kZipBomb);
    test::writeXlsxFile(file(u"sayfa.xlsx"_s), kAccounts, false, u"Cariler"_s);
    EXPECT_EQ(sheetNames(file(u"sayfa.xlsx"_s)), QStringList{u"Cariler"_s});
    ReadOptions o;
    o.sheet = u"Yok"_s;
    // Asking for a sheet the workbook lacks throws an Error.
    EXPECT_THROW(readTableFile(file(u"sayfa.xlsx"_s), o), Error);
}

} // namespace

// Instantiates every test of the fixture once for each database backend. GetParam() then tells the
// test which one it runs on.
KALVO_BOTH_BACKENDS(ImportOn);
