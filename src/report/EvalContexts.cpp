/*
 * Evaluates a template's expression nodes during layout. LiveContext reads fields from the
 * datasets' current rows and caches, per node, the dataset and column it found. It can point a
 * dataset at a copy of its last row. Between beginCapture and endCapture it records each value
 * into a Snapshot and notes whether the text must wait for something known only later.
 * ReplayContext evaluates such a text again from that snapshot, taking the final page count and
 * the final aggregate values.
 */
#include "report/EvalContexts.h"

#include "report/DataSource.h"
#include "report/Engine.h"

namespace kalvo::report {

// Maps each Variable to its LayoutState member; a value outside the enum falls through to an empty
// QVariant.
QVariant variableValue(Variable v, const LayoutState& state) {
    switch (v) {
    case Variable::Page:
        return state.page;
    case Variable::TotalPages:
        return state.pageCount;
    case Variable::Line:
        return state.line;
    case Variable::Date:
        return state.now.date();
    case Variable::Time:
        return state.now.time();
    case Variable::Title:
        return state.title;
    }
    return {};
}

LiveContext::LiveContext(const DataResolver& data, const Aggregates& aggregates, const LayoutState& state)
    : m_data(data), m_aggregates(aggregates), m_state(state) {}

void LiveContext::setOverride(const DataSource* source, const DataSource* copy) {
    m_overrides.insert(source, copy);
}

void LiveContext::clearOverride(const DataSource* source) {
    m_overrides.remove(source);
}

// Caches the resolver's answer per name, null included, so a name with no dataset is looked up
// only once.
DataSource* LiveContext::resolve(const QString& name) {
    auto it = m_sources.constFind(name);
    if (it == m_sources.constEnd()) {
        it = m_sources.insert(name, m_data.find(name));
    }
    return *it;
}

void LiveContext::beginCapture(Snapshot* snapshot) {
    m_capture = snapshot;
    m_deferred = false;
}

bool LiveContext::endCapture() {
    m_capture = nullptr;
    return m_deferred;
}

// A node remembers the first LiveContext that reads it and its index in that context's m_slots.
// Other contexts key their slots by node address in m_fields. For example, an unowned node read
// first by context A gets slot m_slots.size() in A; context B then finds another owner and uses
// B's m_fields entry.
LiveContext::FieldSlot& LiveContext::slotOf(const FieldNode& node) {
    if (node.slotOwner == this) {
        return m_slots[size_t(node.slot)];
    }
    if (!node.slotOwner) {
        node.slotOwner = this;
        node.slot = int(m_slots.size());
        return m_slots.emplace_back();
    }
    return m_fields[&node];
}

QVariant LiveContext::field(const FieldNode& node) {
    // A field is read for every row it prints: its dataset and column are looked up once.
    FieldSlot& slot = slotOf(node);
    if (!slot.resolved) {
        slot.base = resolve(node.dataset);
        slot.resolved = true;
    }
    const DataSource* source = slot.base;
    // The override map is consulted only when some override is set. A footer then reads the copy
    // of the last row instead of the dataset that has moved on.
    if (source && !m_overrides.isEmpty()) {
        if (const DataSource* copy = m_overrides.value(source)) {
            source = copy;
        }
    }
    QVariant v;
    // A dataset at eof, or none at all, yields an empty value. The column index is looked up again
    // whenever the source in use changes between the dataset and its copy.
    if (source && !source->eof()) {
        if (slot.indexed != source) {
            slot.index = source->fieldIndex(node.field);
            slot.indexed = source;
        }
        v = source->value(slot.index);
    }
    if (m_capture) {
        m_capture->values.insert(&node, v);
    }
    return v;
}

QVariant LiveContext::variable(const VariableNode& node) {
    const QVariant v = variableValue(node.variable, m_state);
    if (m_capture) {
        // The page count is unknown until the end, so nothing is recorded for it; the text is
        // marked deferred, and replay supplies the count.
        if (node.variable == Variable::TotalPages) {
            m_deferred = true;
        } else {
            m_capture->values.insert(&node, v);
        }
    }
    return v;
}

QVariant LiveContext::aggregate(const AggregateNode& node) {
    const QVariant v = m_aggregates.current(node.slot);
    if (m_capture) {
        // A running aggregate's current value is final for this text and is recorded. Otherwise
        // only the scope instance is kept, and the text waits so replay can ask for that
        // instance's final value.
        if (m_aggregates.isRunning(node.slot)) {
            m_capture->values.insert(&node, v);
        } else {
            m_capture->instances.insert(&node, m_aggregates.instance(node.slot));
            m_deferred = true;
        }
    }
    return v;
}

QVariant ReplayContext::variable(const VariableNode& node) {
    if (node.variable == Variable::TotalPages) {
        return m_pageCount;
    }
    return m_snapshot.values.value(&node);
}

QVariant ReplayContext::aggregate(const AggregateNode& node) {
    if (m_aggregates.isRunning(node.slot)) {
        return m_snapshot.values.value(&node);
    }
    return m_aggregates.final(node.slot, m_snapshot.instances.value(&node));
}

} // namespace kalvo::report
