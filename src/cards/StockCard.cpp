#include "cards/StockCard.h"

#include "app/RowLocks.h"
#include "app/Session.h"
#include "base/Error.h"
#include "db/Dataset.h"
#include "db/PendingRow.h"
#include "db/SaveRetry.h"

#include <QVector>

using namespace Qt::StringLiterals;

namespace kalvo::cards {

const QString StockCard::kUsedOnSlips = u"Hareket görmüş [Stok Kartı] silinemez!"_s;
const QString StockCard::kDeleteQuestion = u"Silmek istdiğinize emin misiniz?"_s;
const QString StockCard::kEmptyCode = u"Stok Kodu boş olamaz!"_s;
const QString StockCard::kDuplicateCode = u"Dikkat [%1] stok kodu daha önce girilmiş!"_s;
const QString StockCard::kPriceHistorySql = u"Select * From TBLFiyat Where StokKod=:psKod Order By Tarih"_s;

namespace {

// A field's text as the statements want it: an empty text, never null, for a null field.
QString textOf(const QVariant& v) {
    QString s = v.toString();
    return s.isNull() ? QString(u""_s) : s;
}

} // namespace

StockCard::StockCard(Session& session) : m_session(session) {}

bool StockCard::otherItemHas(const QString& code, const QVariant& ownId) const {
    // "=" compares as the column does: Turkish, ignoring case.
    const db::ResultSet rs = m_session.connection().select(
        u"Select StkId From TBLStok Where StkKodu = :pStkKod"_s, {{u"pStkKod"_s, code}});
    for (const auto& row : rs.rows) {
        if (ownId.isNull() || row.value(0).toInt() != ownId.toInt()) {
            return true;
        }
    }
    return false;
}

bool StockCard::isCodeShared() const {
    const db::Dataset& ds = m_session.stockItems();
    const QString code = textOf(ds.field(u"StkKodu"_s)).trimmed();
    return ds.currentRow() >= 0 && ds.state() != db::Dataset::State::Insert && !code.isEmpty() &&
           otherItemHas(code, ds.field(u"StkId"_s));
}

bool StockCard::save() {
    db::Dataset& ds = m_session.stockItems();
    if (!ds.isEditing() && ds.currentRow() < 0) {
        return false;
    }
    // The code identifies the item on slip lines and price rows: it must be there and its own.
    const QVariant ownId = ds.state() == db::Dataset::State::Insert ? QVariant() : ds.field(u"StkId"_s);
    const QString typedCode = textOf(ds.field(u"StkKodu"_s)).trimmed();
    if (typedCode.isEmpty()) {
        m_session.prompter().message(kEmptyCode);
        return false;
    }
    if (otherItemHas(typedCode, ownId)) {
        m_session.prompter().message(kDuplicateCode.arg(typedCode));
        return false;
    }
    db::Connection& c = m_session.connection();
    const db::PendingRow pending = db::PendingRow::take(ds);
    try {
        // Redone in short lock waits while another workstation holds the rows (db/SaveRetry.h).
        db::runSave(c, [&] { storeItem(pending, ownId, typedCode); });
    } catch (const Error&) {
        // Another workstation saved the same code a moment ago: the unique index refused ours.
        bool taken = false;
        try {
            taken = otherItemHas(typedCode, ownId);
        } catch (const Error&) {
        }
        if (taken) {
            m_session.prompter().message(kDuplicateCode.arg(typedCode));
            return false;
        }
        throw;
    }
    return true;
}

void StockCard::storeItem(const db::PendingRow& pending, const QVariant& ownId, const QString& typedCode) {
    db::Dataset& ds = m_session.stockItems();
    db::Connection& c = m_session.connection();
    bool posted = false;
    try {
        db::Transaction transaction(c);
        if (!ownId.isNull()) {
            locks::lockStockItemById(c, ownId.toInt()); // before the lines it names, as every writer
        }
        if (!ds.isEditing()) {
            ds.edit();
        }
        if (textOf(ds.field(u"StkKodu"_s)) != typedCode) {
            ds.setField(u"StkKodu"_s, typedCode);
        }
        ds.post();
        posted = true;

        const QString code = textOf(ds.field(u"StkKodu"_s));
        const QDate today = m_session.clock().today();
        // The day's price row: one per item and day (a unique index), replaced in one statement
        // so that two workstations saving the same item leave one row.
        c.exec(
            u"INSERT INTO TBLFiyat (StokId,StokKod,Tarih,Fiyat1,Fiyat2,CreaInf) "
            u"VALUES (:pStkId,:pStkKod,:pTarih,:pFiyat1,:pFiyat2,:pCreaInf) "
            u"ON CONFLICT (StokKod, Tarih) DO UPDATE SET StokId = excluded.StokId, Fiyat1 = excluded.Fiyat1, "
            u"Fiyat2 = excluded.Fiyat2, CreaInf = excluded.CreaInf"_s,
            {{u"pStkId"_s, ds.field(u"StkId"_s).toInt()},
             {u"pStkKod"_s, code},
             {u"pTarih"_s, today},
             {u"pFiyat1"_s, QVariant::fromValue(ds.money(u"StkSatis"_s))},
             {u"pFiyat2"_s, QVariant::fromValue(ds.money(u"StkAlis"_s))},
             {u"pCreaInf"_s,
              u"Fiyat "_s + m_session.dateForm().formatDateTime(m_session.clock().now()) + u' '}});
        locks::lockLines(c, u"StokKod=:pStkKod"_s, {{u"pStkKod"_s, code}});
        c.exec(u"UPDATE TBLHarDetay SET StokAdi=:pStkAdi Where StokKod=:pStkKod"_s,
               {{u"pStkAdi"_s, textOf(ds.field(u"StkAciklama"_s))}, {u"pStkKod"_s, code}});
        transaction.commit();
    } catch (const Error&) {
        // A browsed row that was posted unchanged is still as stored; anything else is read
        // again, for the next attempt or the user.
        if (posted && pending.state() != db::Dataset::State::Browse) {
            try {
                pending.restore(ds);
            } catch (const Error& e) {
                qWarning("%s", e.what()); // the first error is the one to show
            }
        }
        throw;
    }
}

int StockCard::slipLineCount(const QString& code) const {
    return m_session.connection()
        .scalar(u"Select COUNT(*) AS Miktar From TBLHarDetay Where StokKod=:pStkKod"_s,
                {{u"pStkKod"_s, code.isNull() ? QString(u""_s) : code}})
        .toInt();
}

bool StockCard::removeCurrent() {
    db::Dataset& ds = m_session.stockItems();
    if (ds.currentRow() < 0) {
        return false;
    }
    if (slipLineCount(textOf(ds.field(u"StkKodu"_s))) > 0) {
        m_session.prompter().message(kUsedOnSlips);
        return false;
    }
    if (!m_session.prompter().ask(kDeleteQuestion, u"Dikkat"_s, Prompter::Icon::Warning)) {
        return false;
    }
    // Checked again under the item's lock, which every slip and collection save takes (shared)
    // before storing a line of it: a sale saved while the question was open is seen here, and
    // one saved after the delete is refused for the missing item.
    db::Connection& c = m_session.connection();
    db::Transaction transaction(c);
    const int id = ds.field(u"StkId"_s).toInt();
    if (locks::lockStockItemById(c, id) && slipLineCount(textOf(ds.field(u"StkKodu"_s))) > 0) {
        transaction.commit();
        m_session.prompter().message(kUsedOnSlips);
        return false;
    }
    ds.remove();
    try {
        transaction.commit();
    } catch (const Error&) {
        ds.requery(); // the row left the list but is still stored
        ds.locate(u"StkId"_s, id);
        throw;
    }
    return true;
}

void StockCard::openPriceHistory(db::Dataset& history, const QString& code) {
    history.setSql(kPriceHistorySql, {{u"psKod"_s, code.isNull() ? QString(u""_s) : code}});
    history.open();
}

} // namespace kalvo::cards
