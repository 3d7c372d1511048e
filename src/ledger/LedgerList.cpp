#include "ledger/LedgerList.h"

#include "app/Session.h"
#include "db/Dataset.h"
#include "ledger/EntryKind.h"

using namespace Qt::StringLiterals;

namespace kalvo::ledger {

const QString LedgerList::kSlipRowRefusal =
    u"Bu işlem Alış Satış işlemlerinden yapılmış buradan silinemez!"_s;
const QString LedgerList::kDeleteQuestion = u"Silmek istediğinize emin misiniz?"_s;
const QString LedgerList::kAllTypes = u"Tümü"_s;
const QString LedgerList::kPasswordCaption = u"Dikkat"_s;
const QString LedgerList::kPasswordPrompt = u"Kullanıcı parolasını giriniz?"_s;
const QString LedgerList::kWrongPassword = u"Parola hatalı işlem iptal edildi."_s;

LedgerList::LedgerList(Session& session) : m_session(session) {}

void LedgerList::showLatest() {
    db::Dataset& list = m_session.ledger();
    list.requery();
    list.last();
}

bool LedgerList::confirmPassword() {
    const std::optional<QString> typed =
        m_session.prompter().input(kPasswordCaption, kPasswordPrompt, QString(), true);
    if (m_session.checkPassword(typed.value_or(QString()))) {
        return true;
    }
    m_session.prompter().message(kWrongPassword);
    return false;
}

bool LedgerList::isSlipRow(const QString& tipi, const QString& source) {
    // "T. Alacak" belongs to a collection slip just as the other two belong to theirs: deleting
    // it alone would leave the slip without its ledger entry.
    return tipi == u"S. Borç"_s || tipi == u"A. Alacak"_s || tipi == u"T. Alacak"_s ||
           !source.trimmed().isEmpty();
}

QString LedgerList::currentTipi() const {
    db::Dataset& list = m_session.ledger();
    return list.isOpen() && list.currentRow() >= 0 ? list.field(u"Tipi"_s).toString() : QString();
}

bool LedgerList::removeCurrent() {
    db::Dataset& list = m_session.ledger();
    if (!list.isOpen() || list.currentRow() < 0) {
        return false;
    }
    if (isSlipRow(list.field(u"Tipi"_s).toString(), list.field(u"KaynakAdi"_s).toString())) {
        m_session.prompter().message(kSlipRowRefusal);
        return false;
    }
    if (!m_session.prompter().ask(kDeleteQuestion, u"Dikkat"_s, Prompter::Icon::None)) {
        return false;
    }
    // One row: the list drops it and the row after it takes its place; reading a list of a
    // million rows again for that would cost as much as opening it.
    list.remove();
    return true;
}

QStringList LedgerList::statementTypes() {
    db::Dataset& types = m_session.transactionTypes();
    types.requery();
    QStringList items{kAllTypes};
    for (int r = 0; r < types.rowCount(); ++r) {
        items << types.value(r, u"CariIslem"_s).toString();
    }
    return items;
}

void LedgerList::showStored(const QVariant& id) {
    db::Dataset& list = m_session.ledger();
    if (!list.isOpen() || id.isNull()) {
        return;
    }
    // A new entry, or the list's own current row edited: either way its place is found by key.
    list.showStored(id, true);
}

} // namespace kalvo::ledger
