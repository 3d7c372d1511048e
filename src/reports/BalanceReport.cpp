/*
 * Builds the debit/credit balance listing in one statement that joins per-account ledger totals
 * with the value of each account's open sale and purchase quantities, then filters the rows in
 * memory by the chosen İşlem. Litre and corporate accounts have their totals replaced by that open
 * value. In the detailed form, a second statement fetches the open items of all accounts and keeps
 * those of the listed litre and corporate accounts. openItems and openValue compute the same
 * figures for one account at a time through the same itemSelect text.
 */
#include "reports/BalanceReport.h"

#include "base/Error.h"
#include "db/TurkishText.h"
#include "reports/Filters.h"

using namespace Qt::StringLiterals;

namespace kalvo::reports {

namespace {

// The open quantity of a sale or purchase line, what it is worth at the item's sale price,
// grouped per item as the collection window values it.
const QString kOpenQuantity = u"SUM((StokCikan-StokGiren)-StokKMiktar)"_s;
// Open lines are those with StokMiktar above StokKMiktar on a sale or purchase. Callers append
// further conditions, starting with AND, after this WHERE.
const QString kOpenLines = u"FROM TBLHarDetay LEFT JOIN TBLStok ON TBLHarDetay.StokKod=TBLStok.StkKodu "
                           u"WHERE StokMiktar>StokKMiktar AND (IslemTuru='Satış' OR IslemTuru='Alış')"_s;
const QString kItemGroup = u"StokKod,StokAdi,StkSatis,StkGrup,StkKdv,StkBirim"_s;

// With `byAccount`, the account's code comes first as HesapKod.
QString itemSelect(bool byAccount, const QString& extraCondition, const QString& order) {
    // %2 appears twice, so Miktar and Tutar use the same quantity expression. extraCondition lands
    // straight after the WHERE of kOpenLines and must begin with " AND". With byAccount the GROUP
    // BY also takes the account code, so each account gets its own line per item.
    return u"SELECT %1StokKod,StokAdi,%2 AS Miktar,StkSatis AS Satis,StkGrup,StkKdv,StkBirim,"
           u"(%2*StkSatis) AS Tutar %3%4 GROUP BY %5%6 ORDER BY %7"_s.arg(
               byAccount ? u"TBLHarDetay.CariKod AS HesapKod,"_s : QString(), kOpenQuantity, kOpenLines,
               extraCondition, byAccount ? u"TBLHarDetay.CariKod,"_s : QString(), kItemGroup, order);
}

Money moneyOf(const QVariant& v) {
    return Money::fromVariant(v).value_or(Money());
}

} // namespace

// The index of the chosen entry selects the filter in run: 0 keeps both sides, 1 keeps debtors and
// 2 keeps creditors.
const QStringList BalanceReport::kIslemChoices = {u"Borç/Alacak"_s, u"Borç"_s, u"Alacak"_s};

QStringList BalanceResult::itemColumns() {
    return {u"StokKod"_s, u"StokAdi"_s, u"Miktar"_s,   u"Satis"_s,
            u"StkGrup"_s, u"StkKdv"_s,  u"StkBirim"_s, u"Tutar"_s};
}

bool BalanceReport::isValuedByQuantity(const QString& accountType) {
    return accountType == u"LİTRE"_s || accountType == u"KURUMSAL"_s;
}

db::ResultSet BalanceReport::openItems(db::Connection& connection, const QString& code) {
    return connection.select(itemSelect(false, u" AND CariKod=:pCariKod"_s, u"Tutar"_s),
                             {{u"pCariKod"_s, code}});
}

Money BalanceReport::openValue(db::Connection& connection, const QString& code) {
    const db::ResultSet items = openItems(connection, code);
    ExactSum sum;
    for (int r = 0; r < items.rows.size(); ++r) {
        const QVariant t = items.value(r, u"Tutar"_s);
        // Null Tutar rows are skipped rather than counted as zero. ExactSum collects the doubles
        // before a single conversion to Money.
        if (!t.isNull()) {
            sum.add(t.toDouble());
        }
    }
    return Money::fromDouble(sum.result());
}

BalanceResult BalanceReport::run(db::Connection& connection, const BalanceOptions& o) {
    // indexOf is exact and case-sensitive, so only these three spellings pass.
    const int choice = int(kIslemChoices.indexOf(o.islem));
    if (choice < 0) {
        throw Error(u"\"İşlem:\" alanı Borç/Alacak, Borç ya da Alacak olmalıdır."_s);
    }
    Where accounts;
    accounts.add(u"TBLCari.CariTipi LIKE :pType ESCAPE '\\'"_s,
                 {{u"pType"_s, tr::typedPrefixPattern(o.type)}});
    // The title is matched on every listed account, so an account without one never is.
    accounts.add(u"TBLCari.CariUnv LIKE :pTitle ESCAPE '\\'"_s,
                 {{u"pTitle"_s, tr::typedPrefixPattern(o.title)}});
    if (!o.group.isEmpty()) {
        accounts.add(u"TBLCari.CariGrup1 = :pGroup"_s, {{u"pGroup"_s, o.group}});
    }
    // One statement for every account: the ledger totals by account, and beside them the value
    // of its open quantities, which replaces them for litre and corporate accounts. Valuing each
    // line at its item's price adds up to the same as valuing each item's open quantity.
    const QString sql =
        u"SELECT "
        u"TBLCari.CariKod,TBLCari.CariUnv,TBLCari.CariGrup1,TBLCari.CariTipi,l.TBorc,l.TAlacak,l.TBakiye,"
        u"v.Deger FROM TBLCari INNER JOIN "
        u"(SELECT CariKod,SUM(Borc) AS TBorc,SUM(Alacak) AS TAlacak,"
        u"(SUM(ISNULL(Borc,0))-SUM(ISNULL(Alacak,0))) AS TBakiye FROM TBLHesap GROUP BY CariKod) l "
        u"ON l.CariKod=TBLCari.CariKod "
        u"LEFT JOIN (SELECT TBLHarDetay.CariKod,SUM(((StokCikan-StokGiren)-StokKMiktar)*StkSatis) AS Deger "
        u"%1 GROUP BY TBLHarDetay.CariKod) v ON v.CariKod=TBLCari.CariKod "
        u"WHERE %2 ORDER BY TBLCari.CariUnv,TBLCari.CariKod"_s.arg(kOpenLines, accounts.text());
    // The INNER JOIN with the ledger totals leaves out accounts that have no TBLHesap rows. The
    // LEFT JOIN leaves Deger null for accounts with no open lines.
    db::ResultSet all = connection.select(sql, accounts.params());
    spellColumns(all, {u"TBorc"_s, u"TAlacak"_s, u"TBakiye"_s});

    auto listed = std::make_shared<db::ResultSet>();
    listed->columns = all.columns.mid(0, 7);
    listed->types = all.types.mid(0, 7);
    const Money threshold = Money::fromUnits(100); // 0.01
    QStringList valued;
    for (auto& row : all.rows) {
        Money balance = moneyOf(row[6]);
        if (isValuedByQuantity(row[3].toString())) {
            // Example: an open value of -50 gives TBorc 0, TAlacak -50 and TBakiye -50. A null
            // Deger gives zero in all three.
            const Money value = row[7].isNull() ? Money() : Money::fromDouble(row[7].toDouble());
            row[4] = (value > Money() ? value : Money()).toDouble();
            row[5] = (value < Money() ? value : Money()).toDouble();
            row[6] = value.toDouble();
            balance = value;
        }
        // The first choice keeps any nonzero balance, Borç keeps balances above 0.01, and Alacak
        // keeps those below it.
        const bool keep = choice == 0   ? !balance.isZero()
                          : choice == 1 ? balance > threshold
                                        : balance < threshold;
        if (!keep) {
            continue;
        }
        // Drops Deger so the row matches the seven columns copied into listed.
        row.resize(7);
        if (isValuedByQuantity(row[3].toString())) {
            valued << row[0].toString();
        }
        listed->rows << std::move(row);
    }

    BalanceResult result;
    result.accounts = listed;
    if (o.detailed && !valued.isEmpty()) {
        // Every listed account's items in one statement, dealt out by account.
        const QSet<QString> wanted(valued.begin(), valued.end());
        const QStringList columns = BalanceResult::itemColumns();
        QHash<QString, std::shared_ptr<db::ResultSet>> items;
        // The account code is the first column here. row.mid(1) removes it, so each stored row
        // lines up with itemColumns.
        connection.forEachRow(itemSelect(true, {}, u"HesapKod,Tutar"_s), {},
                              [&](const QVector<QVariant>& row) {
                                  const QString code = row[0].toString();
                                  if (wanted.contains(code)) {
                                      auto& rows = items[code];
                                      if (!rows) {
                                          rows = std::make_shared<db::ResultSet>();
                                          rows->columns = columns;
                                      }
                                      rows->rows << row.mid(1);
                                  }
                                  return true;
                              });
        for (auto it = items.begin(); it != items.end(); ++it) {
            result.items.insert(it.key(), it.value());
        }
    }
    return result;
}

} // namespace kalvo::reports
