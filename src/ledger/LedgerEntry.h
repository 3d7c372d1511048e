#pragma once
// One manual ledger entry being written: a debit, a credit or a collection on a money account.
// The entry holds its row in a dataset of its own over TBLHesap, so it stays on the row it was
// opened with whatever the list does meanwhile (the collection entry stays open beside the list,
// and another entry may be opened while it is). The entry window binds its fields to row().
//
//   LedgerEntry entry(session, EntryKind::Debit);
//   entry.startNew();                       // Tarih today, Tipi "Cari Borç"
//   entry.setAccount(code, title, type, group);
//   entry.row().setField(u"Borc"_s, 125.5);
//   const QVariant id = entry.save();       // stored; the list is told by its caller
#include "ledger/EntryKind.h"

#include <QObject>
#include <QVariant>

namespace kalvo {
class Session;
namespace db {
class Dataset;
}
} // namespace kalvo

namespace kalvo::ledger {

class LedgerEntry {
public:
    static const QString kNotANumber; // "%1": the amount field's value
    static const QString kGone;       // the row to change is no longer stored

    LedgerEntry(Session& session, EntryKind kind);
    ~LedgerEntry();
    LedgerEntry(const LedgerEntry&) = delete;
    LedgerEntry& operator=(const LedgerEntry&) = delete;

    const EntryLayout& layout() const { return entryLayout(m_kind); }
    EntryKind kind() const { return m_kind; }
    db::Dataset& row() const { return *m_row; }

    // A new row: Tarih today without time, Tipi of the kind; nothing is stored until save().
    void startNew();
    // The stored row with this Id; throws Error(kGone) when another workstation deleted it.
    void startEdit(const QVariant& id);
    bool isActive() const { return m_active; } // started and neither saved nor cancelled
    bool isNew() const { return m_new; }
    QVariant id() const; // the row's Id (null for a new row not saved yet)

    // The account an account lookup took: CariKod, CariUnv, CariTipi and Grup of the row.
    void setAccount(const QString& code, const QString& title, const QString& type, const QString& group);
    // The user picked an ASG person in this entry (the ASG list's current row is that person).
    void asgChosen() { m_asgChosen = true; }

    // "Kaydet": debit and credit take AsgId and AsgAdiSoyadi from the ASG list's current row (0
    // and empty when the list is empty); a stored row keeps its person unless one was picked in
    // this entry. The other amount becomes 0, an empty amount 0; an amount that is not a number
    // is refused with kNotANumber and nothing is stored. Returns the row's Id. On an error the
    // row stays pending as typed.
    QVariant save();
    // "Vazgeç": drops what was typed; a new row is not stored.
    void cancel();

private:
    void open(const QVariant& id);

    Session& m_session;
    EntryKind m_kind;
    QObject m_owner; // parent of the row's dataset
    db::Dataset* m_row;
    bool m_new = false;
    bool m_asgChosen = false;
    bool m_active = false;
};

} // namespace kalvo::ledger
