#include "db/Schema.h"

#include "db/ChangeHistory.h"
#include "db/Dialect.h"
#include "db/OpenDebtSums.h"
#include "db/SearchIndex.h"

#include <QHash>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace kalvo::db {
namespace {

using T = ColumnType;

Column id(const char* name = "Id") {
    return {QString::fromLatin1(name), T::Identity};
}
Column text(const char* name, int width) {
    return {QString::fromLatin1(name), T::Text, width};
}
Column wide(const char* name, int width) {
    return {QString::fromLatin1(name), T::WideFixedText, width};
}
Column col(const char* name, ColumnType type) {
    return {QString::fromLatin1(name), type};
}

std::vector<Table> makeTables() {
    std::vector<Table> t;
    t.push_back(
        {u"TBLCari"_s,
         {id(), text("CariKod", 50), text("CariUnv", 200), text("CariAdres", 255), text("CariSehir", 50),
          text("CariVD", 50), text("CariVN", 15), text("CariTel", 50), text("CariGsm", 50),
          text("CariEPosta", 50), col("CariBorc", T::Money), col("CariAlacak", T::Money),
          col("CariBakiye", T::Money), text("CariTipi", 50), text("CariGrup1", 50), text("CariGrup2", 50)},
         // The day's open debt reads the litre and corporate accounts by type.
         {u"CariKod"_s, u"CariUnv"_s, u"CariTipi"_s}});
    // The order of these 21 columns matters: the account statement unions a computed row with
    // "Select * From TBLHesap", which pairs columns by position.
    t.push_back({u"TBLHesap"_s,
                 {id(),
                  col("Tarih", T::DateTime),
                  text("IslemTuru", 50),
                  text("CariKod", 50),
                  text("CariUnv", 200),
                  text("CariTipi", 50),
                  text("Aciklama", 200),
                  col("Borc", T::Money),
                  col("Alacak", T::Money),
                  col("KdvTutar", T::Money),
                  col("KdvOran", T::Int),
                  text("Tipi", 50),
                  col("KaynakId", T::Int),
                  text("KaynakAdi", 50),
                  text("YaziIle", 255),
                  text("Arac", 50),
                  col("Miktar", T::Int),
                  text("BelgeNo", 50),
                  text("Grup", 50),
                  col("AsgId", T::Int),
                  text("AsgAdiSoyadi", 200)},
                 // The card pages an account's ledger in date order; the filter row finds a typed
                 // amount by its value.
                 {u"Tarih,Id"_s, u"CariKod,Tarih,Id"_s, u"KaynakId"_s, u"Borc"_s, u"Alacak"_s}});
    t.push_back({u"TBLHareket"_s,
                 {id(),
                  col("RefId", T::Int),
                  col("Tarih", T::DateTime),
                  text("CariKod", 50),
                  text("CariUnv", 200),
                  wide("BelgeNo", 50),
                  text("IslemTuru", 50),
                  text("Grup", 50),
                  col("Kdv", T::Int),
                  col("KdvTutar", T::Money),
                  col("AraToplam", T::Money),
                  col("Toplam", T::Money),
                  col("Borc", T::Money),
                  col("Alacak", T::Money),
                  text("CariTipi", 50),
                  text("Aciklama", 255),
                  text("Arac", 50),
                  text("CreaInf", 200),
                  text("ModiInf", 200),
                  col("AsgId", T::Int),
                  text("AsgAdiSoyadi", 200)},
                 {u"Tarih,Id"_s, u"CariKod"_s, u"Toplam"_s}});
    Column settled = col("StokKMiktar", T::Float);
    settled.defaultValue = u"0"_s;
    t.push_back({u"TBLHarDetay"_s,
                 {id(),
                  col("RefId", T::Int),
                  col("Tarih", T::DateTime),
                  text("CariKod", 50),
                  text("CariUnv", 200),
                  text("CariTipi", 50),
                  text("Arac", 50),
                  wide("BelgeNo", 50),
                  text("StokKod", 50),
                  text("StokAdi", 250),
                  col("StokGiren", T::Float),
                  col("StokCikan", T::Float),
                  col("StokMiktar", T::Float),
                  settled,
                  text("StokBirim", 50),
                  col("StokBKdv", T::Int),
                  col("StokBFiyat", T::Money),
                  col("StokBKdvTutar", T::Money),
                  col("StokBTutar", T::Money),
                  text("IslemTuru", 50),
                  text("StokGrup", 50),
                  text("Grup", 50),
                  col("AsgId", T::Int),
                  text("AsgAdiSoyadi", 200),
                  text("CreaInf", 200),
                  text("ModiInf", 200),
                  col("KaynakId", T::Int),
                  text("KaynakAdi", 200),
                  col("OncekiMiktar", T::Float),
                  col("OncekiBFiyat", T::Float),
                  col("OncekiKdv", T::Float),
                  col("OncekiTutar", T::Float)},
                 {u"RefId"_s, u"CariKod,StokKod"_s, u"StokKod"_s, u"KaynakId"_s}});
    t.push_back(
        {u"TBLStok"_s,
         {id("StkId"), text("StkKodu", 50), text("StkAciklama", 200), text("StkBirim", 50),
          text("StkBirim2", 50), col("StkCarp2", T::Int), col("StkBolen2", T::Int), text("StkGrup", 50),
          col("StkAlis", T::Money), col("StkSatis", T::Money), col("StkGiren", T::Float),
          col("StkCikan", T::Float), col("StkMiktar", T::Float), col("StkKdv", T::Int)},
         // The day's open debt values every account's items at their prices by code.
         {u"StkKodu"_s, u"StkKodu,StkSatis"_s}});
    // One price row per item and day: two saves of one item on one day leave one row.
    t.push_back(
        {u"TBLFiyat"_s,
         {id(), col("StokId", T::Int), text("StokKod", 50), col("Tarih", T::DateTime),
          col("Fiyat1", T::Money), col("Fiyat2", T::Money), text("CreaInf", 250), text("ModiInf", 250)},
         {u"StokKod,Tarih"_s},
         {u"StokKod,Tarih"_s}});
    t.push_back({u"TBLGrup"_s, {id(), text("Grup", 50)}, {}});
    t.push_back({u"TBLCariTan"_s, {id(), text("CariIslem", 50), col("Secim", T::Bit)}, {}});
    t.push_back({u"TBLAsgTan"_s, {id(), text("AdiSoyadi", 200)}, {}});
    // An account's picture and notes (the card's "Resim" and "Notlar"), apart from TBLCari so
    // that reading the account list never reads pictures.
    t.push_back({u"TBLCariEk"_s,
                 {id(), col("CariId", T::Int), col("Resim", T::Binary), text("Notlar", 4000)},
                 {},
                 {u"CariId"_s}});
    // Undo record of litre-account collections, one row per sale line a collection changed:
    // read by collection ("Kapatılan Satışlar", the integrity check).
    t.push_back({u"UndoTBL"_s,
                 {id(), col("RefId", T::Int), col("KaynakId", T::Int), text("KaynakAdi", 50),
                  text("UndoTable", 50), col("StkBFiyatE", T::Float), col("StkBFiyatY", T::Float),
                  col("StkBKdvTutarE", T::Float), col("StkBKdvTutarY", T::Float), col("StkTutarE", T::Float),
                  col("StokTutarY", T::Float), col("StkKMiktarE", T::Float), col("StkKMiktarY", T::Float),
                  col("OncekMikE", T::Float), col("OncekMikY", T::Float), col("KaynakIdE", T::Int),
                  col("KaynakIdY", T::Int), text("CreaInf", 200)},
                 {u"KaynakId,RefId"_s}});
    // The change history of the tables above (db/ChangeHistory.h): one row per row written,
    // appended by the schema's own triggers, never changed. Eski and Yeni are JSON objects of
    // the columns' values (for a change, only the columns that changed); no width.
    t.push_back({u"TBLDegisiklik"_s,
                 {id(), col("Zaman", T::DateTime), text("Kullanici", 128), text("IsIstasyonu", 255),
                  text("Tablo", 50), col("Anahtar", T::Int), text("Islem", 20), text("Eski", 0),
                  text("Yeni", 0), text("IslemNo", 40)},
                 // A record's history is read by table and key; a transaction's records by its number.
                 {u"Tablo,Anahtar"_s, u"IslemNo"_s}});
    // The rows a record of several lists (Anahtar null there), by which each row's history finds
    // it: derived from the record, carried with it.
    t.push_back({u"TBLDegisiklikAnahtar"_s,
                 {id(), col("KayitId", T::Int), text("Tablo", 50), col("Anahtar", T::Int)},
                 {u"Tablo,Anahtar,KayitId"_s}});
    // The chain over the history: one link per transaction that wrote records, the SHA-256 of
    // the link before it and of the transaction's records (see db/HistoryChain.h).
    t.push_back({u"TBLDegisiklikZincir"_s,
                 {id(), text("IslemNo", 40), col("KayitSayisi", T::Int), col("Zaman", T::DateTime),
                  text("OncekiOzet", 64), text("Ozet", 64)},
                 {},
                 {u"IslemNo"_s}});
    return t;
}

QString lowerKey(const QString& s) {
    return s.toLower();
}

} // namespace

const Column* Table::column(const QString& n) const {
    for (const Column& c : columns) {
        if (c.name.compare(n, Qt::CaseInsensitive) == 0) {
            return &c;
        }
    }
    return nullptr;
}

QString Table::identityColumn() const {
    for (const Column& c : columns) {
        if (c.type == ColumnType::Identity) {
            return c.name;
        }
    }
    return {};
}

const std::vector<Table>& Schema::tables() {
    static const std::vector<Table> tables = makeTables();
    return tables;
}

const Table* Schema::table(const QString& name) {
    for (const Table& t : tables()) {
        if (t.name.compare(name, Qt::CaseInsensitive) == 0) {
            return &t;
        }
    }
    return nullptr;
}

namespace {
struct ColumnIndex {
    QHash<QString, const Column*> byLowerName;
    ColumnIndex() {
        for (const Table& t : Schema::tables()) {
            for (const Column& c : t.columns) {
                byLowerName.insert(lowerKey(c.name), &c);
            }
        }
    }
};
const ColumnIndex& columnIndex() {
    static const ColumnIndex index;
    return index;
}
} // namespace

std::optional<ColumnType> Schema::typeOfColumn(const QString& name) {
    const Column* c = columnIndex().byLowerName.value(lowerKey(name));
    if (!c) {
        return std::nullopt;
    }
    // Identity columns are read back as plain integers wherever they are copied.
    return c->type == ColumnType::Identity ? ColumnType::Int : c->type;
}

QString Schema::canonicalColumnName(const QString& name) {
    const Column* c = columnIndex().byLowerName.value(lowerKey(name));
    return c ? c->name : name;
}

int Schema::version() {
    return 11;
}

const std::vector<UniqueCode>& Schema::uniqueCodes() {
    static const std::vector<UniqueCode> codes = {
        {u"TBLCari"_s, u"CariKod"_s, u"UX_TBLCari_CariKod"_s, u"cari kod"_s, u"Cari Kart"_s},
        {u"TBLStok"_s, u"StkKodu"_s, u"UX_TBLStok_StkKodu"_s, u"stok kodu"_s, u"Stok Kartı"_s},
    };
    return codes;
}

QString Schema::uniqueCodeIndexStatement(const UniqueCode& code) {
    // Blank codes are refused by the cards but may stand in older rows; they do not collide.
    return u"CREATE UNIQUE INDEX %1 ON %2 (%3) WHERE %3 <> ''"_s.arg(code.index, code.table, code.column);
}

QString Schema::uniqueIndexStatement(const Table& table, int n) {
    return u"CREATE UNIQUE INDEX UX_%1_%2 ON %1 (%3)"_s.arg(table.name)
        .arg(n)
        .arg(table.uniqueIndexes.value(n - 1));
}

namespace {

// A table's creation script, written to run again harmlessly where the table is there.
QStringList createIfMissing(Backend backend, const Table& table) {
    static const QRegularExpression create(u"^CREATE (TABLE|INDEX|UNIQUE INDEX) "_s);
    QStringList steps;
    for (QString statement : Dialect::create(backend)->createTableScript(table)) {
        steps << statement.replace(create, u"CREATE \\1 IF NOT EXISTS "_s);
    }
    return steps;
}

// The change history's triggers (and functions) made anew.
QStringList historyObjectsAnew(Backend backend) {
    QStringList steps;
    for (const ChangeHistory::Trigger& t : ChangeHistory::triggers(backend)) {
        steps << (backend == Backend::Postgres ? u"DROP TRIGGER IF EXISTS %1 ON %2"_s.arg(t.name, t.table)
                                               : u"DROP TRIGGER IF EXISTS %1"_s.arg(t.name));
    }
    return steps + ChangeHistory::schemaObjects(backend);
}

} // namespace

QStringList Schema::upgradeSteps(Backend backend, int from) {
    QStringList steps;
    switch (from) {
    case 1:
        // 1 → 2. The embedded store compares dates as text: every date already stored takes the one
        // form new ones are written in ("2018-03-07 00:00:00.000"). Texts that are not dates stay.
        if (backend == Backend::Sqlite) {
            for (const Table& t : tables()) {
                for (const Column& c : t.columns) {
                    if (c.type != ColumnType::DateTime) {
                        continue;
                    }
                    const QString canonical = u"strftime('%Y-%m-%d %H:%M:%f', %1)"_s.arg(c.name);
                    steps
                        << u"UPDATE %1 SET %2 = %3 WHERE typeof(%2) = 'text' AND %3 IS NOT NULL AND %2 <> %3"_s
                               .arg(t.name, c.name, canonical);
                }
            }
        }
        // One price row per item and day: the latest of each day stays, then the index keeps it so.
        steps << u"DELETE FROM TBLFiyat WHERE StokKod IS NOT NULL AND Tarih IS NOT NULL AND Id NOT IN "
                 u"(SELECT MAX(Id) FROM TBLFiyat GROUP BY StokKod, Tarih)"_s;
        steps << uniqueIndexStatement(*table(u"TBLFiyat"_s), 1);
        break;
    case 2: {
        // 2 → 3: the accounts' pictures and notes; the ledger index the card pages by. The
        // unique code indexes follow on every opening, once the rows allow them.
        // Written to run again harmlessly on a database that has them already.
        const auto dialect = Dialect::create(backend);
        QStringList added = dialect->createTableScript(*table(u"TBLCariEk"_s));
        added << dialect->createIndexStatement(*table(u"TBLHesap"_s), 1);
        for (QString& statement : added) {
            static const QRegularExpression create(u"^CREATE (TABLE|INDEX|UNIQUE INDEX) "_s);
            statement.replace(create, u"CREATE \\1 IF NOT EXISTS "_s);
        }
        steps << u"DROP INDEX IF EXISTS IX_TBLHesap_2"_s << added;
        break;
    }
    case 3: {
        // 3 → 4: the undo rows by collection, which grow by a row for every line settled.
        QString statement = Dialect::create(backend)->createIndexStatement(*table(u"UndoTBL"_s), 0);
        statement.replace(u"CREATE INDEX "_s, u"CREATE INDEX IF NOT EXISTS "_s);
        steps << statement;
        break;
    }
    case 4:
        // 4 → 5: the lines' BelgeNo as wide as the header's (an e-Arşiv number has 16
        // characters). The embedded store does not hold a text to its declared width: the
        // program checks widths against this schema, so only the server's column changes.
        if (backend == Backend::Postgres) {
            steps << u"ALTER TABLE TBLHarDetay ALTER COLUMN BelgeNo TYPE varchar(50) COLLATE kalvo_tr_ci"_s;
        }
        break;
    case 5: {
        // 5 → 6: the change history. What was written before has no history; the first record
        // says from when on it is kept. Written to run again harmlessly where it ran before.
        for (const QString& name :
             {u"TBLDegisiklik"_s, u"TBLDegisiklikZincir"_s, u"TBLDegisiklikAnahtar"_s}) {
            steps << createIfMissing(backend, *table(name));
        }
        steps << historyObjectsAnew(backend);
        steps << ChangeHistory::eventStatement(
            backend, HistoryEvent::Upgrade,
            u"Değişiklik geçmişi bu sürüm yükseltmesiyle başladı; öncesinin kaydı yok."_s);
        break;
    }
    case 6: {
        // 6 → 7: the amounts the filter row finds by value, and the search index (made anew from
        // the rows; see db/SearchIndex.h). Written to run again harmlessly.
        const auto dialect = Dialect::create(backend);
        for (const auto& [name, position] :
             {std::pair{u"TBLHesap"_s, 3}, std::pair{u"TBLHesap"_s, 4}, std::pair{u"TBLHareket"_s, 2}}) {
            QString statement = dialect->createIndexStatement(*table(name), position);
            steps << statement.replace(u"CREATE INDEX "_s, u"CREATE INDEX IF NOT EXISTS "_s);
        }
        steps << SearchIndex::buildStatements(backend);
        break;
    }
    case 7: {
        // 7 → 8: the prices by code that value the open quantities; the sums themselves, kept
        // by the lines' triggers, are made from the lines by the step 9 → 10 that follows
        // (see db/OpenDebtSums.h). Written to run again harmlessly.
        QString statement = Dialect::create(backend)->createIndexStatement(*table(u"TBLStok"_s), 1);
        steps << statement.replace(u"CREATE INDEX "_s, u"CREATE INDEX IF NOT EXISTS "_s);
        break;
    }
    case 8: {
        // 8 → 9: a statement (or, on the embedded store, a run of a table's rows in one
        // transaction) that writes several rows leaves one record listing them; the history's
        // triggers and functions are made anew and the rows of such records get their key table.
        // The records written before stay as they are: the chain over them is never rewritten.
        steps << createIfMissing(backend, *table(u"TBLDegisiklikAnahtar"_s));
        steps << historyObjectsAnew(backend);
        break;
    }
    case 9: {
        // 9 → 10: the open quantities kept by the cards' Ids instead of their codes (see
        // db/OpenDebtSums.h), and kept in step when a card's code changes: made anew from the
        // lines; the accounts by type, which the day's open debt reads. Written to run again
        // harmlessly.
        QString statement = Dialect::create(backend)->createIndexStatement(*table(u"TBLCari"_s), 2);
        steps << statement.replace(u"CREATE INDEX "_s, u"CREATE INDEX IF NOT EXISTS "_s);
        steps << OpenDebtSums::rebuildStatements(backend);
        break;
    }
    case 10:
        // 10 → 11: the history's triggers and functions made anew, cheaper for a save: on the
        // server a record's JSON is written as text (by the schema's column names) rather than
        // built as jsonb. What the records hold and mean is unchanged, and so is the chain.
        steps << historyObjectsAnew(backend);
        break;
    default:
        break;
    }
    return steps;
}

} // namespace kalvo::db
