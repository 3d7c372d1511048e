/*
 * Keeps one TBLHesap row in a private dataset, opened by Id. startNew() and startEdit() open the
 * row and make the entry active, save() writes the amounts and the ASG person and posts, and
 * cancel() drops the edit. m_new and m_asgChosen decide whether save() writes the person. A failed
 * save leaves the flags and the row as they were, so the entry can be saved again or cancelled.
 */
#include "ledger/LedgerEntry.h"

#include "app/Session.h"
#include "base/Error.h"
#include "base/Money.h"
#include "db/Dataset.h"
#include "db/SaveRetry.h"

using namespace Qt::StringLiterals;

namespace kalvo::ledger {

const QString LedgerEntry::kNotANumber = u"Tutar bir sayı olmalı: %1"_s;
const QString LedgerEntry::kGone = u"Bu kayıt başka bir kullanıcı tarafından silinmiş."_s;

namespace {
const QString kRowSql = u"Select * From TBLHesap Where Id = :pId"_s;
const QVariant kNoRow = QVariant(qlonglong(-1));
} // namespace

LedgerEntry::LedgerEntry(Session& session, EntryKind kind)
    : m_session(session), m_kind(kind), m_row(new db::Dataset(session.connection(), u"Entry"_s, &m_owner)) {
    // The query is prepared with the Id -1 but is not opened until an entry starts.
    m_row->setSql(kRowSql, {{u"pId"_s, kNoRow}});
}

LedgerEntry::~LedgerEntry() = default;

void LedgerEntry::open(const QVariant& id) {
    // The dataset is closed first so that the reopen runs with the new Id, and a person picked in
    // an earlier entry no longer counts.
    m_row->close();
    m_row->setParam(u"pId"_s, id);
    m_row->open();
    m_asgChosen = false;
    m_active = true;
}

void LedgerEntry::startNew() {
    open(kNoRow);
    m_new = true;
    m_row->insert();
    m_row->setDefault(u"Tarih"_s, QDateTime(m_session.clock().today(), QTime(0, 0)));
    m_row->setDefault(u"Tipi"_s, layout().tipi);
}

void LedgerEntry::startEdit(const QVariant& id) {
    open(id);
    m_new = false;
    // A row deleted elsewhere opens empty; the entry is closed and made inactive before the throw,
    // so a later save() does nothing.
    if (m_row->isEmpty()) {
        m_row->close();
        m_active = false;
        throw Error(kGone);
    }
}

QVariant LedgerEntry::id() const {
    return m_row->isOpen() ? m_row->field(u"Id"_s) : QVariant();
}

void LedgerEntry::setAccount(const QString& code, const QString& title, const QString& type,
                             const QString& group) {
    // What the finder had no row for is written empty (null), as an emptied field is.
    auto text = [](const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); };
    m_row->setField(u"CariKod"_s, text(code));
    m_row->setField(u"CariUnv"_s, text(title));
    m_row->setField(u"CariTipi"_s, text(type));
    m_row->setField(u"Grup"_s, text(group));
}

QVariant LedgerEntry::save() {
    db::Dataset& r = *m_row;
    if (!m_active) {
        return {};
    }
    if (!r.isEditing()) {
        r.edit();
    }
    const EntryLayout& l = layout();
    const QVariant amount = r.field(l.amountField);
    // A null amount counts as Money(), and a value Money::fromVariant cannot read throws before
    // any field is written.
    std::optional<Money> value = amount.isNull() ? Money() : Money::fromVariant(amount);
    if (!value) {
        throw Error(kNotANumber.arg(amount.toString()));
    }
    // A credit records the person too, though it has no picker: a new credit row takes whatever
    // row the ASG list stands on.
    if (l.recordsAsg && (m_new || m_asgChosen)) {
        db::Dataset& persons = m_session.asgPersons();
        const bool none = !persons.isOpen() || persons.currentRow() < 0;
        r.setField(u"AsgId"_s, none ? QVariant(0) : persons.field(u"Id"_s));
        r.setField(u"AsgAdiSoyadi"_s, none ? QVariant(u""_s) : persons.field(u"AdiSoyadi"_s));
    }
    r.setField(l.amountField, value->toDouble());
    r.setField(l.zeroedField, 0);
    // Redone in short lock waits while another program holds the file (db/SaveRetry.h); a post
    // that fails keeps the row as typed.
    db::runSave(m_session.connection(), [&r] { r.post(); });
    // Reached only after a successful post; a throw from runSave leaves the entry active for
    // another try.
    m_new = false;
    m_active = false;
    return r.field(u"Id"_s);
}

void LedgerEntry::cancel() {
    if (m_row->isOpen()) {
        m_row->cancel();
        m_row->close();
    }
    m_new = false;
    m_active = false;
}

} // namespace kalvo::ledger
