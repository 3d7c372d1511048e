#pragma once
// A purchase or sale slip while its window is open, without the window: the header is the slip
// list's current row (the session's slip headers, qAlisSatis1), the lines are the working line
// table shown by the line dataset (the window's ADOQuery1). The slip list starts or opens a slip
// here, the window binds its editors to both datasets, and "Kaydet" calls save().
//
//   SlipEntry entry(session, SlipKind::Sale);
//   entry.startNew();              // header row inserted, one line per stock item
//   entry.lines().setCurrentRow(3); entry.lines().setField(u"StokCikan"_s, 10.0);
//   entry.save(SlipEntry::currentAsg(session));
//   entry.finish();                // the working table is dropped
#include "base/Money.h"
#include "slips/SlipKind.h"
#include "slips/SlipSave.h"

#include <QObject>
#include <optional>

namespace kalvo {
class Session;
namespace db {
class Dataset;
}
} // namespace kalvo

namespace kalvo::slips {

class SlipEntry : public QObject {
    Q_OBJECT
public:
    // Names of the line dataset's calculated fields: the line amount and its VAT.
    static const QString kAmountField; // "Tutar"
    static const QString kVatField;    // "KdvTutar"

    SlipEntry(Session& session, SlipKind kind, QObject* parent = nullptr);
    ~SlipEntry() override; // drops a working table still held

    const SlipKindInfo& kind() const { return m_kind; }
    db::Dataset& lines() const { return *m_lines; }
    db::Dataset& headers() const;

    // A new slip: inserts a header row (today, the slip type, the creation stamp), prepares the
    // working line table with one line per stock item and opens the lines on it.
    void startNew();
    // The slip list's current row (a slip of this kind): its lines are copied into a working
    // table. The row is read again first, so the window shows the slip as it is stored; throws
    // SlipRefused when another user deleted it.
    void openCurrent();

    bool isActive() const { return !m_table.isEmpty(); }
    bool isNew() const { return !m_opened.has_value(); }
    const QString& workingTable() const { return m_table; }

    // The slip total as the footer shows it (lines stored so far in the working table).
    Money total() const;

    // "Kaydet": stores a line still being edited, then saves the slip (saveSlip). On success the
    // header row is in browse state showing the stored slip, the date display form is in force
    // and the entry is finished. On a refusal or an error nothing is stored, and the header and
    // the lines stay as the user left them.
    SaveResult save(const AsgEntry& asg);

    // Closing the window: the header's pending changes are cancelled and the working table dropped.
    void finish();

    // The entry the ASG list (ASGTanim1) stands at: what a sale is credited to.
    static AsgEntry currentAsg(Session& session);
    // The header row as the list shows it, every column by its schema name.
    static QVariantHash headerRow(const db::Dataset& headers);

private:
    void openLines(const QString& sql);
    SlipHeader header() const;

    Session& m_session;
    const SlipKindInfo& m_kind;
    db::Dataset* m_lines;
    QString m_table;
    std::optional<OpenedSlip> m_opened;
};

} // namespace kalvo::slips
