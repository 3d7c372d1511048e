#pragma once
// The account statement (HesapRap1): ledger entries of TBLHesap chosen by period, title, group,
// ASG person, transaction type and account type, after an optional carry-forward ("Devir") row
// that sums every entry before the period under the same choices.
#include "reports/KeptRows.h"
#include "reports/ResultSource.h"

#include <QDate>
#include <memory>
#include <optional>

namespace kalvo::reports {

struct StatementOptions {
    QDate start, end;                    // either may be null: that side is open
    QString title;                       // beginning of CariUnv ("%" first: anywhere in it)
    QString group;                       // Grup
    QString asg;                         // AsgAdiSoyadi
    QString kind = kAll;                 // a transaction type, compared with IslemTuru; "Tümü": any
    QString type = QStringLiteral("TL"); // CariTipi; "Tümü": any
    bool carryForward = true;            // a "Devir" row first (only with a start date)
};

class AccountStatement {
public:
    // The rows in TBLHesap's columns, ordered by date and Id, the carry-forward row first.
    static Rows run(db::Connection& connection, const StatementOptions& options);
    // The carry-forward row in the columns given (none when nothing came before the period or
    // the options ask for none).
    static QVector<QVector<QVariant>> carried(db::Connection& connection, const StatementOptions& options,
                                              const db::ResultSet& columns);
};

// The same rows read as the report engine moves through them, a few thousand at a time by
// their key (date, Id), never all at once: a statement of a million rows prints in the memory
// of a few thousand. Each first() reads from the start again; the carry-forward row is worked
// out once. Told that the rows are read twice (setReadAgain, the engine's streamed layout), it
// keeps the first reading's rows in compact form while they fit in MaxKeptBytes and gives the
// second reading those.
class StatementCursor final : public report::DataSource {
public:
    // About a million rows of a statement's printed columns.
    static constexpr qint64 MaxKeptBytes = 96 * 1024 * 1024;

    StatementCursor(db::Connection& connection, StatementOptions options, int chunk = 5000,
                    qint64 maxKeptBytes = MaxKeptBytes);

    QStringList fieldNames() const override { return m_columns; }
    void first() override;
    void next() override;
    bool eof() const override;
    QVariant value(int field) const override;
    using report::DataSource::value;
    int fieldIndex(const QString& name) const override;
    // Reads the date, the Id and the wanted columns only (of TBLHesap's; other names are
    // ignored): the first pass of a streamed report reads a few columns of every row. While
    // rows are to be read again, the columns the second reading needs are read with them.
    void setWantedFields(const std::optional<QStringList>& fields) override;
    void setReadAgain(const std::optional<QStringList>& fields) override;
    // Whether the rows now given come from memory (the second reading of kept rows).
    bool replaying() const { return m_replaying; }

    // What singleAccount tells of the whole statement, by one statement of its own.
    QString singleAccount();

private:
    void read(bool fromStart);
    void select();
    void keep();
    bool keptCovers() const;

    db::Connection& m_connection;
    StatementOptions m_options;
    int m_size;
    qint64 m_maxKept;
    std::optional<QStringList> m_wanted; // as the engine last said
    std::optional<QStringList> m_again;  // the fields a second reading needs, while one comes
    std::unique_ptr<KeptRows> m_kept;    // the rows of the first reading, once complete
    std::vector<int> m_keptAt;           // column -> its place in the kept rows; -1: not kept
    bool m_keptComplete = false;
    bool m_keepTried = false; // since the last setReadAgain: once is enough
    bool m_replaying = false;
    QVector<QVariant> m_row; // the kept row given now
    QStringList m_columns;   // TBLHesap's, whatever is read
    QString m_selected;      // the columns read: "*", or a few of them
    std::vector<int> m_at;   // column -> its place in the rows read; -1: not read
    bool m_carriedKnown = false;
    QVector<QVector<QVariant>> m_carried;
    db::ResultSet m_chunk;
    qsizetype m_pos = 0;
    bool m_more = false; // a full chunk was read: there may be rows after it
    QVariant m_lastDate, m_lastId;
};

} // namespace kalvo::reports
