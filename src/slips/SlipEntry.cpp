/*
 * Edits one slip at a time. The header row is the current row of the session's shared slip-headers
 * dataset, and the lines live in a working table of this entry, shown through m_lines. startNew or
 * openCurrent prepares that table, save posts any pending line and hands everything to saveSlip,
 * and finish drops the table. m_opened holds a snapshot of the stored slip for an opened one and
 * stays empty for a new one.
 */
#include "slips/SlipEntry.h"

#include "app/Session.h"
#include "db/Dataset.h"
#include "db/Schema.h"
#include "slips/SlipLines.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kalvo::slips {

const QString SlipEntry::kAmountField = u"Tutar"_s;
const QString SlipEntry::kVatField = u"KdvTutar"_s;

SlipEntry::SlipEntry(Session& session, SlipKind kind, QObject* parent)
    : QObject(parent), m_session(session), m_kind(SlipKindInfo::of(kind)),
      m_lines(new db::Dataset(session.connection(), u"ADOQuery1"_s, this)) {
    // The amounts are worked out from the quantity and price whenever a line is read or changed;
    // the table's own StokBTutar and StokBKdvTutar are never read.
    const QString quantity = m_kind.quantityField;
    // A null quantity reaches lineAmount as nullopt and a missing price as a zero Money. When no
    // amount results, both calculated fields become null. VAT is worked out from the amount and
    // the line's StokBKdv rate.
    m_lines->setCalculatedFields({kAmountField, kVatField}, [quantity](db::RowRef& row) {
        const QVariant q = row.value(quantity);
        const Money price = Money::fromVariant(row.value(u"StokBFiyat"_s)).value_or(Money());
        const auto amount =
            lineAmount(q.isNull() ? std::nullopt : std::optional<double>(q.toDouble()), price);
        if (!amount) {
            row.setValue(kAmountField, QVariant());
            row.setValue(kVatField, QVariant());
            return;
        }
        row.setValue(kAmountField, amount->toDouble());
        row.setValue(kVatField, lineVat(*amount, row.value(u"StokBKdv"_s).toInt()).toDouble());
    });
}

// A still-active entry drops its working table here. Errors are only logged, because a destructor
// must not throw.
SlipEntry::~SlipEntry() {
    try {
        if (isActive()) {
            m_lines->close();
            WorkingLines::drop(m_session.connection(), m_table);
        }
    } catch (const Error& e) {
        qWarning("%s", e.what());
    }
}

db::Dataset& SlipEntry::headers() const {
    return m_session.slipHeaders();
}

void SlipEntry::openLines(const QString& sql) {
    m_lines->close();
    m_lines->setSql(sql);
    m_lines->open();
}

void SlipEntry::startNew() {
    if (isActive()) {
        finish();
    }
    db::Dataset& h = headers();
    h.insert();
    h.setField(u"Tarih"_s, QDateTime(m_session.clock().today(), QTime(0, 0)));
    h.setField(u"IslemTuru"_s, m_kind.slipType);
    h.setField(u"CreaInf"_s, m_session.stamp());
    try {
        // A new slip has no stored snapshot, so saveSlip is told it is new.
        m_opened.reset();
        m_table = WorkingLines::prepareNew(m_session.connection(), m_kind);
        openLines(WorkingLines::datasetSql(m_kind.newLinesSql, m_table));
    } catch (const Error&) {
        // finish cancels the header row just inserted and drops any table already made, leaving no
        // half-started slip.
        finish();
        throw;
    }
}

void SlipEntry::openCurrent() {
    if (isActive()) {
        finish();
    }
    db::Dataset& h = headers();
    const int id = h.field(u"Id"_s).toInt();
    // The list may have been read long ago: show the slip as it is stored now. Its row alone is
    // read; the list (a hundred thousand slips) is read again only when the row has changed.
    const db::ResultSet stored =
        m_session.connection().select(u"SELECT * FROM TBLHareket WHERE Id=:pId"_s, {{u"pId"_s, id}});
    QVariantHash storedRow;
    for (int i = 0; i < stored.columns.size() && !stored.rows.isEmpty(); ++i) {
        storedRow.insert(db::Schema::canonicalColumnName(stored.columns[i]), stored.rows[0][i]);
    }
    const QVariantHash shown = headerRow(h);
    const bool same =
        !storedRow.isEmpty() && std::all_of(storedRow.keyBegin(), storedRow.keyEnd(), [&](const QString& k) {
            return sameStoredValue(k, storedRow.value(k), shown.value(k));
        });
    // The list is read again only when the stored row differs from what it shows. The checks below
    // then use the refreshed current row.
    if (!same) {
        h.refresh();
    }
    // A missing stored row, no current row after refresh, or a current row with another Id all
    // mean the slip is gone.
    if (storedRow.isEmpty() || h.currentRow() < 0 || h.field(u"Id"_s).toInt() != id) {
        throw SlipRefused(SlipRefused::Reason::DeletedElsewhere,
                          u"Bu fiş başka bir kullanıcı tarafından silinmiş."_s);
    }
    OpenedSlip opened;
    opened.id = id;
    // The snapshot keeps the row as stored now, not as the list showed it.
    opened.header = storedRow;
    try {
        m_table = WorkingLines::copyStored(m_session.connection(), id);
        opened.lines = OpenedSlip::readLines(m_session.connection(), m_table);
        m_opened = opened;
        openLines(u"Select * From %1"_s.arg(m_table));
    } catch (const Error&) {
        finish();
        throw;
    }
}

QVariantHash SlipEntry::headerRow(const db::Dataset& headers) {
    QVariantHash row;
    for (int i = 0; i < headers.fieldCount(); ++i) {
        // Calculated fields are left out, and names are made canonical, so the row compares key by
        // key with a SELECT * result.
        if (!headers.isCalculated(i)) {
            row.insert(db::Schema::canonicalColumnName(headers.fieldName(i)), headers.field(i));
        }
    }
    return row;
}

SlipHeader SlipEntry::header() const {
    const db::Dataset& h = headers();
    auto text = [&h](const char* field) { return h.field(QString::fromLatin1(field)).toString(); };
    SlipHeader s;
    s.date = h.field(u"Tarih"_s).toDateTime();
    s.customerCode = text("CariKod");
    s.customerTitle = text("CariUnv");
    s.customerType = text("CariTipi");
    s.group = text("Grup");
    s.documentNo = text("BelgeNo");
    s.vehicle = text("Arac");
    s.note = text("Aciklama");
    s.createdStamp = text("CreaInf");
    return s;
}

Money SlipEntry::total() const {
    if (!isActive()) {
        return {};
    }
    if (!m_lines->isEditing()) {
        return WorkingLines::total(m_session.connection(), m_table, m_kind);
    }
    // The line being typed counts as it stands now, in place of what is stored of it.
    const QVariant id = m_lines->state() == db::Dataset::State::Edit ? m_lines->field(u"Id"_s) : QVariant();
    const Money stored =
        WorkingLines::total(m_session.connection(), m_table, m_kind, id.isNull() ? 0 : id.toInt());
    const QVariant q = m_lines->field(m_kind.quantityField);
    const auto typed = lineAmount(q.isNull() ? std::nullopt : std::optional<double>(q.toDouble()),
                                  Money::fromVariant(m_lines->field(u"StokBFiyat"_s)).value_or(Money()));
    return stored + typed.value_or(Money());
}

SaveResult SlipEntry::save(const AsgEntry& asg) {
    if (!isActive()) {
        throw Error(u"Kaydedilecek fiş yok."_s);
    }
    if (m_lines->isEditing()) {
        // Posted first so the working table saveSlip reads holds the line being typed.
        m_lines->post();
    }
    SaveRequest request;
    request.kind = m_kind.kind;
    request.header = header();
    request.workingTable = m_table;
    request.opened = m_opened;
    request.asg = asg;
    request.user = m_session.user();
    request.now = m_session.clock().now();
    request.stampForm = m_session.dateForm();
    const SaveResult result = saveSlip(m_session.connection(), request);

    // Stored. What follows only brings the list up to date: a failure there must not make the
    // user save the slip a second time, so it is noted and the list is read again later.
    try {
        db::Dataset& h = headers();
        if (h.isEditing()) {
            h.cancel();
        }
        // A new slip is one with no opened snapshot.
        h.showStored(result.id, !request.opened.has_value());
    } catch (const Error& e) {
        qWarning("%s", e.what());
    }
    try {
        finish();
    } catch (const Error& e) {
        qWarning("%s", e.what());
    }
    return result;
}

void SlipEntry::finish() {
    db::Dataset& h = headers();
    if (h.isEditing()) {
        h.cancel();
    }
    m_lines->close();
    const QString table = m_table;
    // The name and the snapshot are cleared before the drop, so even when dropping fails the entry
    // no longer refers to that table.
    m_table.clear();
    m_opened.reset();
    WorkingLines::drop(m_session.connection(), table);
}

AsgEntry SlipEntry::currentAsg(Session& session) {
    db::Dataset& list = session.asgPersons();
    // Returns an empty entry when the list is closed or has no current row.
    if (!list.isOpen() || list.currentRow() < 0) {
        return {};
    }
    return {list.field(u"Id"_s), list.field(u"AdiSoyadi"_s).toString()};
}

} // namespace kalvo::slips
