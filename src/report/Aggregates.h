#pragma once
// Accumulators for SUM, COUNT, AVG, MIN and MAX. Each aggregate in a template has a slot; a
// slot is fed whenever its data band prints a row and is reset by its scope (a group, a data
// run, a page, or never). Every reset closes an instance and keeps its final value, so a
// header printed before the rows can be filled in once they are known.
#include "base/Money.h"
#include "report/Expression.h"

#include <QHash>
#include <vector>

namespace kalvo::report {

class Aggregates {
public:
    // scopeKey: the reset key ("page", "group:Name", "run:Band"); empty for never reset.
    int addSlot(const AggregateNode& node, const QString& scopeKey);
    void feed(const QString& band, EvalContext& ctx);
    void reset(const QString& scopeKey);
    void finish(); // closes every open instance
    // Back to before the first row, the slots kept: for laying the same report out again.
    void restart();

    QVariant current(int slot) const;
    int instance(int slot) const { return m_slots[slot].instance; }
    QVariant final(int slot, int instance) const;
    bool isRunning(int slot) const { return m_slots[slot].running; }
    bool isClosed(int slot, int instance) const { return m_slots[slot].finals.contains(instance); }

private:
    struct Acc {
        ExactSum sum; // amounts add exactly, as the database's own SUM does
        qint64 count = 0, numbers = 0;
        QVariant min, max;
    };
    struct Slot {
        const AggregateNode* node;
        QString scopeKey;
        bool running;
        Acc acc;
        int instance = 0;
        QHash<int, QVariant> finals;
    };
    static QVariant result(const Slot& s);
    void close(Slot& s);

    std::vector<Slot> m_slots;
    std::vector<std::pair<QString, std::vector<int>>> m_byBand; // feeding band -> slots
};

} // namespace kalvo::report
