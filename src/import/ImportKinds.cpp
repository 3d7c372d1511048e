/*
 * Defines the four importable lists: each field's database column, the header captions it accepts,
 * its value type, its text width and whether it is required. The table is built once and looked up
 * by kind or by command name. matchHeaders ties a file's header columns to fields, missingRequired
 * names required fields that have no column, and parseCell turns a cell into a typed value or
 * fails, with typeRefusal giving the matching message.
 */
#include "import/ImportKinds.h"

#include "import/TextValues.h"

using namespace Qt::StringLiterals;

namespace kalvo::import {
namespace {

// The column key is appended as the last accepted name, so a file headed with database column
// names also matches. The first name stays the caption that export and the messages use.
FieldDef text(const char* key, QStringList names, int width, bool required = false) {
    names << QString::fromLatin1(key);
    return {QString::fromLatin1(key), names, FieldType::Text, width, required};
}
FieldDef typed(const char* key, QStringList names, FieldType type, bool required = false) {
    names << QString::fromLatin1(key);
    return {QString::fromLatin1(key), names, type, 0, required};
}

// KindInfo::of indexes this vector by the enum's integer value, so the kinds must be appended in
// the order Accounts, Stock, Prices, Openings.
QVector<KindInfo> makeKinds() {
    using T = FieldType;
    QVector<KindInfo> k;
    k.append({ImportKind::Accounts,
              u"accounts"_s,
              u"Cari Hesaplar"_s,
              {text("CariKod", {u"Cari Kod"_s}, 50, true), text("CariUnv", {u"Ünvan"_s}, 200, true),
               text("CariAdres", {u"Adres"_s}, 255), text("CariSehir", {u"Şehir"_s}, 50),
               text("CariVD", {u"V.Dairesi"_s, u"Vergi Dairesi"_s}, 50),
               text("CariVN", {u"V.No"_s, u"Vergi No"_s}, 15), text("CariTel", {u"Telefon"_s}, 50),
               text("CariGsm", {u"Gsm"_s}, 50), text("CariEPosta", {u"E-Posta"_s}, 50),
               text("CariTipi", {u"Tipi"_s}, 50), text("CariGrup1", {u"Grup"_s}, 50)}});
    k.append(
        {ImportKind::Stock,
         u"stock"_s,
         u"Stok Kartları"_s,
         {text("StkKodu", {u"Stok Kodu"_s}, 50, true), text("StkAciklama", {u"Stok Adı"_s}, 200),
          text("StkBirim", {u"Birim"_s}, 50), typed("StkKdv", {u"Kdv"_s}, T::Whole),
          text("StkGrup", {u"Grup"_s}, 50), typed("StkSatis", {u"Satış Fiyatı"_s}, T::Amount),
          typed("StkAlis", {u"Alış Fiyatı"_s}, T::Amount), typed("StkMiktar", {u"Miktar"_s}, T::Quantity)}});
    k.append({ImportKind::Prices,
              u"prices"_s,
              u"Fiyatlar"_s,
              {text("StokKod", {u"Stok Kodu"_s, u"Kod"_s, u"StkKodu"_s}, 50, true),
               typed("Tarih", {u"Tarih"_s}, T::Date, true),
               typed("Fiyat1", {u"Satış"_s, u"Satış Fiyatı"_s}, T::Amount),
               typed("Fiyat2", {u"Alış"_s, u"Alış Fiyatı"_s}, T::Amount)}});
    k.append({ImportKind::Openings,
              u"openings"_s,
              u"Açılış Bakiyeleri"_s,
              {text("CariKod", {u"Cari Kod"_s}, 50, true), typed("Tarih", {u"Tarih"_s}, T::Date, true),
               text("IslemTuru", {u"İşlem Türü"_s}, 50), typed("Bakiye", {u"Bakiye"_s}, T::Amount),
               text("StokKod", {u"Stok Kodu"_s}, 50), typed("StokMiktar", {u"Miktar"_s}, T::Quantity),
               typed("StokBFiyat", {u"Fiyat"_s}, T::Amount), text("AsgAdiSoyadi", {u"ASG"_s}, 200)}});
    return k;
}

const QVector<KindInfo>& kinds() {
    static const QVector<KindInfo> k = makeKinds();
    return k;
}

} // namespace

const KindInfo& KindInfo::of(ImportKind kind) {
    return kinds()[static_cast<int>(kind)];
}

const QVector<ImportKind>& KindInfo::all() {
    static const QVector<ImportKind> a = {ImportKind::Accounts, ImportKind::Stock, ImportKind::Prices,
                                          ImportKind::Openings};
    return a;
}

// Returns null for an unknown or empty name, and the command line reports that as a wrong list.
const KindInfo* KindInfo::byCommandName(const QString& name) {
    for (const KindInfo& k : kinds()) {
        if (k.commandName == name) {
            return &k;
        }
    }
    return nullptr;
}

const FieldDef* KindInfo::field(const QString& key) const {
    const int i = fieldIndex(key);
    return i < 0 ? nullptr : &fields[i];
}

int KindInfo::fieldIndex(const QString& key) const {
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].key == key) {
            return i;
        }
    }
    return -1;
}

// Each field tries its names in order and takes the first whose folded form appears in the header
// at a column not yet claimed; earlier fields win conflicts. For example, with prices headers
// "Kod;Tarih;Satış Fiyatı", StokKod takes column 0 through "Kod", Fiyat1 takes column 2, and
// Fiyat2 stays -1.
ColumnMap matchHeaders(const KindInfo& kind, const QStringList& header) {
    ColumnMap map(kind.fields.size(), -1);
    QVector<QString> folded;
    for (const QString& h : header) {
        folded.append(foldHeader(h));
    }
    for (int f = 0; f < kind.fields.size(); ++f) {
        for (const QString& name : kind.fields[f].names) {
            // indexOf finds only the first matching column, so a second column with the same
            // folded header is never used.
            const int at = folded.indexOf(foldHeader(name));
            if (at >= 0 && !map.contains(at)) {
                map[f] = at;
                break;
            }
        }
    }
    return map;
}

QStringList missingRequired(const KindInfo& kind, const ColumnMap& map) {
    QStringList missing;
    for (int f = 0; f < kind.fields.size(); ++f) {
        // map.value with a default of -1 also counts a field beyond a shorter map as missing.
        if (kind.fields[f].required && map.value(f, -1) < 0) {
            missing << kind.fields[f].names.first();
        }
    }
    return missing;
}

// Text always succeeds. The other types give nullopt when their parser rejects the cell, and wrap
// turns a successful parse into a QVariant.
std::optional<QVariant> parseCell(FieldType type, const QString& cell) {
    const auto wrap = [](const auto& parsed) -> std::optional<QVariant> {
        return parsed ? std::optional<QVariant>(QVariant::fromValue(*parsed)) : std::nullopt;
    };
    switch (type) {
    case FieldType::Text:
        return QVariant(cell);
    case FieldType::Amount:
        return wrap(parseAmount(cell));
    case FieldType::Quantity:
        return wrap(parseQuantity(cell));
    case FieldType::Whole:
        return wrap(parseWhole(cell));
    case FieldType::Date:
        return wrap(parseDate(cell));
    }
    return std::nullopt;
}

// Amount and Quantity share the number message; text cells never fail, so they need none.
QString typeRefusal(FieldType type) {
    switch (type) {
    case FieldType::Whole:
        return u"bir tam sayı değil."_s;
    case FieldType::Date:
        return u"bir tarih değil (gg.aa.yyyy)."_s;
    default:
        return u"bir sayı değil."_s;
    }
}

// Lists every accepted name, including the database column key added last.
QString acceptedHeaders(const FieldDef& f) {
    return f.names.join(u", "_s);
}

} // namespace kalvo::import
