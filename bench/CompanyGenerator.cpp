/*
 * Generates a deterministic benchmark company: every value is computed from row indexes and the
 * CompanySize, with no randomness, so one size yields the same rows on either backend.
 * generateCompany fills groups, stock items, accounts, ledger rows, slip headers and slip lines in
 * that order, inside one transaction. Each table goes through a BulkInsert that batches rows into
 * multi-row prepared INSERTs with bound values. describeCompany derives the special accounts from
 * the size alone, and generateCompany starts from its result, so a benchmark reopening a kept
 * company finds the same roles. Slip lines point at their headers through ids computed from the
 * table's largest Id before inserting.
 */
#include "CompanyGenerator.h"

#include "base/Error.h"
#include "db/Connection.h"

#include <QDate>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cmath>
#include <vector>

using namespace Qt::StringLiterals;

namespace kalvo::bench {

CompanySize CompanySize::scaled(double factor) const {
    // Each count is scaled and rounded, but never below 1, and the floors keep enough accounts and
    // stock items. Factor 0.01 gives 1000 accounts, 100 litre accounts, 10000 ledger rows and slip
    // lines, 100 stock items and 100 big ledger rows and open lines. groups, linesPerSlip and
    // bigOpenItems are left unchanged.
    auto scale = [factor](int n) { return std::max(1, static_cast<int>(std::lround(n * factor))); };
    CompanySize s = *this;
    s.accounts = std::max(20, scale(accounts));
    s.litreAccounts = std::max(2, scale(litreAccounts));
    s.ledgerRows = scale(ledgerRows);
    s.slipLines = scale(slipLines);
    // Stock items never fall below bigOpenItems, because the big account's lines index items 0 to
    // bigOpenItems-1; the two big counts are capped by their totals.
    s.stockItems = std::max(bigOpenItems, scale(stockItems));
    s.bigLedgerRows = std::min(s.ledgerRows, scale(bigLedgerRows));
    s.bigOpenLines = std::min(s.slipLines, scale(bigOpenLines));
    return s;
}

namespace {

// Rows of one table sent in statements of up to kRowsPerStatement rows each, values bound.
class BulkInsert {
public:
    BulkInsert(db::Connection& c, QString table, QStringList columns)
        : m_c(c), m_table(std::move(table)), m_columns(std::move(columns)) {
        // Stay under SQLite's 32766 bound values per statement.
        m_rowsPerStatement = std::max(1, std::min(1000, 30000 / static_cast<int>(m_columns.size())));
    }
    ~BulkInsert() = default;

    // The values are converted by the dialect as they arrive; a row must give exactly one value
    // per column, because the statement has columns times rows placeholders.
    void add(std::initializer_list<QVariant> row) {
        for (const QVariant& v : row) {
            m_pending.push_back(m_c.dialect().bindValue(v));
        }
        ++m_rows;
        if (m_rows == m_rowsPerStatement) {
            flush();
        }
    }
    // finish must be called after the last add: the destructor does not flush, so rows still
    // pending would never be sent.
    void finish() {
        if (m_rows > 0) {
            flush();
        }
    }
    int total() const { return m_total; }

private:
    QString statement(int rows) const {
        // For columns a,b and 3 rows this yields INSERT INTO T (a,b) VALUES (?,?),(?,?),(?,?).
        const QString one = u'(' + QStringList(m_columns.size(), u"?"_s).join(u',') + u')';
        return u"INSERT INTO %1 (%2) VALUES %3"_s.arg(m_table, m_columns.join(u','),
                                                      QStringList(rows, one).join(u','));
    }
    void flush() {
        QSqlQuery* q = nullptr;
        QSqlQuery partial(m_c.database());
        // Full batches reuse one query kept in m_full and prepared once; only the last, shorter
        // batch prepares a one-off statement sized to its row count.
        if (m_rows == m_rowsPerStatement) {
            if (!m_full) {
                m_full = std::make_unique<QSqlQuery>(m_c.database());
                prepare(*m_full, m_rows);
            }
            q = m_full.get();
        } else {
            prepare(partial, m_rows);
            q = &partial;
        }
        for (int i = 0; i < static_cast<int>(m_pending.size()); ++i) {
            // m_pending holds the rows flattened in row order, so index i fills the i-th
            // placeholder.
            q->bindValue(i, m_pending[static_cast<size_t>(i)]);
        }
        if (!q->exec()) {
            throw Error(u"%1: %2"_s.arg(m_table, q->lastError().text()));
        }
        // The counters are reset only after a successful exec; on failure Error is thrown and the
        // pending rows remain.
        m_total += m_rows;
        m_rows = 0;
        m_pending.clear();
    }
    void prepare(QSqlQuery& q, int rows) const {
        if (!q.prepare(statement(rows))) {
            throw Error(u"%1: %2"_s.arg(m_table, q.lastError().text()));
        }
    }

    db::Connection& m_c;
    QString m_table;
    QStringList m_columns;
    int m_rowsPerStatement = 1;
    int m_rows = 0;
    int m_total = 0;
    std::vector<QVariant> m_pending;
    std::unique_ptr<QSqlQuery> m_full;
};

const QStringList kNames = {u"Yılmaz"_s, u"Kaya"_s,   u"Demir"_s, u"Şahin"_s,   u"Çelik"_s,
                            u"Yıldız"_s, u"Öztürk"_s, u"Aydın"_s, u"Özdemir"_s, u"Arslan"_s};
const QStringList kTrades = {u"Petrol"_s, u"Nakliyat"_s, u"İnşaat"_s, u"Tarım"_s, u"Gıda"_s};
const QStringList kCities = {u"İstanbul"_s, u"Ankara"_s, u"İzmir"_s, u"Çorum"_s, u"Iğdır"_s, u"Şanlıurfa"_s};
const QStringList kUnits = {u"LT"_s, u"KG"_s, u"AD"_s, u"MT"_s};

QString accountCode(int i) {
    return QString::number(i);
}
QString accountTitle(int i) {
    // The title joins a name chosen by i mod 10, a trade that changes every ten accounts, and i
    // padded to six digits: i = 23 uses kNames[3], kTrades[2] and 000023.
    return u"%1 %2 %3"_s.arg(kNames[i % kNames.size()], kTrades[(i / 10) % kTrades.size()])
        .arg(i, 6, 10, QChar(u'0'));
}
QString groupName(int g) {
    return u"Grup %1"_s.arg(g + 1, 2, 10, QChar(u'0'));
}
QString stockCode(int s) {
    return u"S%1"_s.arg(s + 1, 5, 10, QChar(u'0'));
}
QString stockName(int s) {
    return u"Ürün %1"_s.arg(s + 1, 5, 10, QChar(u'0'));
}
double salePrice(int s) {
    // s * 37 % 900 lies in 0..899, so prices run from 10.00 to 234.75 in quarter steps; s = 30
    // gives 10 + 210/4 = 62.5.
    return 10.0 + (s * 37 % 900) / 4.0; // quarters, exact in money
}
QDateTime dayOf(int n) {
    // n mod 1200 keeps every date within 1200 consecutive days from the fixed start.
    return QDateTime(QDate(2015, 1, 1).addDays(n % 1200), QTime(0, 0));
}

} // namespace

namespace {
int litreStep(const CompanySize& size) {
    // Every step-th account is a litre account: 100000 / 10000 gives step 10, so accounts 10, 20,
    // … qualify. When the counts do not divide, the number differs: 100 accounts with 30 litre
    // give step 3 and 33 litre accounts.
    return std::max(1, size.accounts / std::max(1, size.litreAccounts));
}
} // namespace

// The big money account is account 1, and the big litre account is account step, the first litre
// account. Its group is groupName(step mod groups); the defaults give step 10 and Grup 11.
GeneratedCompany describeCompany(const CompanySize& size) {
    const int step = litreStep(size);
    GeneratedCompany made;
    made.size = size;
    made.bigMoneyAccount = accountCode(1);
    made.bigLitreAccount = accountCode(step);
    made.bigLitreGroup = groupName(step % size.groups);
    return made;
}

GeneratedCompany generateCompany(db::Connection& c, const CompanySize& size,
                                 const std::function<void(const QString&, int)>& progress) {
    QElapsedTimer timer;
    timer.start();
    auto told = [&](const QString& table, int rows) {
        if (progress) {
            progress(table, rows);
        }
    };
    const int step = litreStep(size);
    auto isLitre = [step](int i) { return i % step == 0; };
    auto typeOf = [&](int i) {
        if (!isLitre(i)) {
            return u"TL"_s;
        }
        // Among litre accounts every tenth by litre index is corporate: with step 10, account 100
        // gives 10 % 10 = 0 and is KURUMSAL, while account 10, the big litre account, gives 1 and
        // stays LİTRE.
        return (i / step) % 10 == 0 ? u"KURUMSAL"_s : u"LİTRE"_s;
    };
    auto groupOf = [&](int i) { return groupName(i % size.groups); };

    GeneratedCompany made = describeCompany(size);

    std::vector<int> money;
    std::vector<int> litre;
    // These lists spread ledger rows over money accounts and slips over litre accounts; index 0 of
    // each is the matching big account.
    for (int i = 1; i <= size.accounts; ++i) {
        (isLitre(i) ? litre : money).push_back(i);
    }

    db::Transaction tx(c);
    const QVariant firstSlip = c.scalar(u"SELECT MAX(Id) FROM TBLHareket"_s);
    // Lines reference their header as slipBase + s + 1, which relies on the headers receiving
    // consecutive Ids after the current maximum, in insertion order.
    const int slipBase = firstSlip.isNull() ? 0 : firstSlip.toInt();

    {
        BulkInsert groups(c, u"TBLGrup"_s, {u"Grup"_s});
        for (int g = 0; g < size.groups; ++g) {
            groups.add({groupName(g)});
        }
        groups.finish();
        told(u"TBLGrup"_s, groups.total());
    }
    {
        BulkInsert stock(c, u"TBLStok"_s,
                         {u"StkKodu"_s, u"StkAciklama"_s, u"StkBirim"_s, u"StkGrup"_s, u"StkAlis"_s,
                          u"StkSatis"_s, u"StkMiktar"_s, u"StkKdv"_s});
        for (int s = 0; s < size.stockItems; ++s) {
            stock.add({stockCode(s), stockName(s), kUnits[s % kUnits.size()], groupName(s % size.groups),
                       salePrice(s) * 0.8, salePrice(s), static_cast<double>(s % 500), 18});
        }
        stock.finish();
        told(u"TBLStok"_s, stock.total());
    }
    {
        BulkInsert accounts(c, u"TBLCari"_s,
                            {u"CariKod"_s, u"CariUnv"_s, u"CariAdres"_s, u"CariSehir"_s, u"CariTel"_s,
                             u"CariGsm"_s, u"CariTipi"_s, u"CariGrup1"_s});
        for (int i = 1; i <= size.accounts; ++i) {
            accounts.add({accountCode(i), accountTitle(i), u"Cumhuriyet Cad. No:%1"_s.arg(i % 300),
                          kCities[i % kCities.size()], u"0312 %1"_s.arg(1000000 + i),
                          u"0532 %1"_s.arg(2000000 + i), typeOf(i), groupOf(i)});
        }
        accounts.finish();
        told(u"TBLCari"_s, accounts.total());
    }
    {
        BulkInsert ledger(c, u"TBLHesap"_s,
                          {u"Tarih"_s, u"IslemTuru"_s, u"CariKod"_s, u"CariUnv"_s, u"CariTipi"_s,
                           u"Aciklama"_s, u"Borc"_s, u"Alacak"_s, u"Tipi"_s, u"Grup"_s});
        for (int k = 0; k < size.ledgerRows; ++k) {
            // The first bigLedgerRows rows all go to account 1; later rows cycle through the money
            // accounts. Two rows in three are debits: k = 2 is a credit of 50 + 15838/4 = 4009.5.
            const int i = k < size.bigLedgerRows ? 1 : money[static_cast<size_t>(k) % money.size()];
            const bool debit = k % 3 != 2;
            const double amount = 50.0 + (k * 7919 % 20000) / 4.0;
            ledger.add({dayOf(k * 13), debit ? u"Satış"_s : u"Tahsilat"_s, accountCode(i), accountTitle(i),
                        u"TL"_s, debit ? u"Veresiye"_s : u"Nakit ödeme"_s, debit ? amount : 0.0,
                        debit ? 0.0 : amount, debit ? u"Cari Borç"_s : u"Cari Alacak"_s, groupOf(i)});
        }
        ledger.finish();
        told(u"TBLHesap"_s, ledger.total());
    }
    {
        // Slips of linesPerSlip lines; the big litre account's come first. Most lines of other
        // accounts are sales, some purchases, a third settled.
        const int perSlip = std::max(1, size.linesPerSlip);
        // Rounding up keeps a partial last slip: 10000 big lines at 10 per slip give 1000 big
        // slips, and 105 would give 11.
        const int slips = (size.slipLines + perSlip - 1) / perSlip;
        const int bigSlips = (size.bigOpenLines + perSlip - 1) / perSlip;
        auto slipAccount = [&](int s) {
            // Big slips all belong to account step; the rest cycle through the litre accounts.
            return s < bigSlips ? step : litre[static_cast<size_t>(s) % litre.size()];
        };
        BulkInsert headers(c, u"TBLHareket"_s,
                           {u"Tarih"_s, u"CariKod"_s, u"CariUnv"_s, u"BelgeNo"_s, u"IslemTuru"_s, u"Grup"_s,
                            u"Toplam"_s, u"Borc"_s, u"Alacak"_s, u"CariTipi"_s, u"Arac"_s, u"CreaInf"_s});
        for (int s = 0; s < slips; ++s) {
            const int i = slipAccount(s);
            // Every fifth ordinary slip (s mod 5 = 4) is a purchase; big slips are always sales.
            const bool sale = s < bigSlips || s % 5 != 4;
            headers.add({dayOf(s), accountCode(i), accountTitle(i), QString::number(10000 + s),
                         sale ? u"Satış"_s : u"Alış"_s, groupOf(i), 0.0, 0.0, 0.0, typeOf(i),
                         u"06 KLV %1"_s.arg(s % 1000), u"bench 01.01.2018 10:00:00"_s});
        }
        headers.finish();
        told(u"TBLHareket"_s, headers.total());

        BulkInsert lines(c, u"TBLHarDetay"_s,
                         {u"RefId"_s, u"Tarih"_s, u"CariKod"_s, u"CariUnv"_s, u"CariTipi"_s, u"StokKod"_s,
                          u"StokAdi"_s, u"StokGiren"_s, u"StokCikan"_s, u"StokMiktar"_s, u"StokKMiktar"_s,
                          u"StokBirim"_s, u"StokBKdv"_s, u"StokBFiyat"_s, u"StokBTutar"_s, u"IslemTuru"_s,
                          u"Grup"_s});
        for (int n = 0; n < size.slipLines; ++n) {
            // Line n belongs to slip n / perSlip, the same order the headers were inserted in, so
            // RefId and slip index agree.
            const int s = n / perSlip;
            const int i = slipAccount(s);
            const bool big = s < bigSlips;
            const bool sale = big || s % 5 != 4;
            // Big lines cycle over the first bigOpenItems stock items; the others spread over all
            // items by n * 31.
            const int item = big ? n % size.bigOpenItems : (n * 31) % size.stockItems;
            const double quantity = 5.0 + n % 40;
            // Only ordinary lines are settled, a third of them in full; big lines stay wholly
            // open, which is what gives the big litre account bigOpenLines open lines.
            const double settled = !big && n % 3 == 0 ? quantity : 0.0;
            const double price = salePrice(item);
            lines.add({slipBase + s + 1, dayOf(s), accountCode(i), accountTitle(i), typeOf(i),
                       stockCode(item), stockName(item), sale ? 0.0 : quantity, sale ? quantity : 0.0,
                       quantity, settled, kUnits[item % kUnits.size()], 18, price, quantity * price,
                       sale ? u"Satış"_s : u"Alış"_s, groupOf(i)});
        }
        lines.finish();
        told(u"TBLHarDetay"_s, lines.total());
    }
    // All tables are committed together, and the measured seconds include the commit.
    tx.commit();
    made.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    made.generated = true;
    return made;
}

} // namespace kalvo::bench
