/*
 * Collects the running totals for report aggregates. Each aggregate node gets a slot, listed under
 * its band name. feed() updates every slot of the band being printed. reset() and finish() close
 * the slots that are not running: they store the result under the next instance number and start
 * over. final() returns a stored result, or the live one for an instance that is not closed yet.
 * Slots must be added before feeding; restart() clears every slot for a new pass.
 */
#include "report/Aggregates.h"

#include "report/Formatter.h"

#include <algorithm>

namespace kalvo::report {

int Aggregates::addSlot(const AggregateNode& node, const QString& scopeKey) {
    // Running slots are never closed by reset() or finish(), so they keep adding up across groups
    // until restart().
    Slot s{&node, scopeKey, node.scope == AggregateScope::Running, {}, 0, {}};
    m_slots.push_back(std::move(s));
    const int index = int(m_slots.size()) - 1;
    // Band names are matched case-insensitively, so "Detail" and "detail" share one list of slots.
    auto fed = std::find_if(m_byBand.begin(), m_byBand.end(), [&](const auto& entry) {
        return entry.first.compare(node.band, Qt::CaseInsensitive) == 0;
    });
    if (fed == m_byBand.end()) {
        fed = m_byBand.insert(m_byBand.end(), {node.band, {}});
    }
    fed->second.push_back(index);
    return index;
}

void Aggregates::feed(const QString& band, EvalContext& ctx) {
    // Called for every row printed: a few bands feed totals, compared as they are.
    const auto it = std::find_if(m_byBand.cbegin(), m_byBand.cend(), [&](const auto& entry) {
        return entry.first.compare(band, Qt::CaseInsensitive) == 0;
    });
    if (it == m_byBand.cend()) {
        return;
    }
    for (int index : it->second) {
        Slot& s = m_slots[index];
        // The count goes up for every row of the band, even when there is no argument or it
        // evaluates to null.
        ++s.acc.count;
        if (!s.node->argument) {
            continue;
        }
        const QVariant v = s.node->argument->eval(ctx);
        if (v.isNull()) {
            continue;
        }
        // Numbers always count. A string counts only when its number is not 0: "12" adds 12, while
        // a string whose number is 0 is neither summed nor counted for Avg.
        if (Formatter::isNumber(v) || v.typeId() == QMetaType::QString) {
            const double d = toNumber(v);
            if (Formatter::isNumber(v) || d != 0) {
                s.acc.sum.add(d);
                ++s.acc.numbers;
            }
        }
        // Only MIN and MAX show the extremes.
        if (s.node->function == AggregateFunction::Min &&
            (s.acc.min.isNull() || compareValues(v, s.acc.min) < 0)) {
            s.acc.min = v;
        }
        if (s.node->function == AggregateFunction::Max &&
            (s.acc.max.isNull() || compareValues(v, s.acc.max) > 0)) {
            s.acc.max = v;
        }
    }
}

QVariant Aggregates::result(const Slot& s) {
    switch (s.node->function) {
    case AggregateFunction::Sum:
        return s.acc.sum.result();
    case AggregateFunction::Count:
        return double(s.acc.count);
    case AggregateFunction::Avg:
        // Divides by the values summed, not by the row count. Sum 30 over 3 numbers gives 10, and
        // no numbers gives 0.0.
        return s.acc.numbers ? s.acc.sum.result() / double(s.acc.numbers) : 0.0;
    case AggregateFunction::Min:
        // Stays null when no non-null value was fed.
        return s.acc.min;
    case AggregateFunction::Max:
        return s.acc.max;
    }
    return {};
}

void Aggregates::close(Slot& s) {
    // Each close stores the result under the current instance and then moves to the next one. For
    // example, the third group closed is stored at instance 2.
    s.finals.insert(s.instance, result(s));
    ++s.instance;
    s.acc = {};
}

// Only slots whose scope key is exactly equal are closed.
void Aggregates::reset(const QString& scopeKey) {
    for (Slot& s : m_slots) {
        if (!s.running && s.scopeKey == scopeKey) {
            close(s);
        }
    }
}

void Aggregates::finish() {
    for (Slot& s : m_slots) {
        if (!s.running) {
            close(s);
        }
    }
}

void Aggregates::restart() {
    for (Slot& s : m_slots) {
        s.acc = {};
        s.instance = 0;
        s.finals.clear();
    }
}

QVariant Aggregates::current(int slot) const {
    return result(m_slots[slot]);
}

// An instance not stored yet, such as the group still being printed, falls back to the live
// accumulator.
QVariant Aggregates::final(int slot, int instance) const {
    const Slot& s = m_slots[slot];
    const auto it = s.finals.constFind(instance);
    return it != s.finals.constEnd() ? *it : result(s);
}

} // namespace kalvo::report
