#pragma once
// The two ways expressions are evaluated during layout: live, against the datasets' current
// rows, and replayed at the end from a snapshot, for texts that wait for the page count or
// for a total whose rows had not all printed yet.
#include "report/Aggregates.h"
#include "report/Expression.h"

#include <QDateTime>
#include <QHash>
#include <vector>

namespace kalvo::report {

class DataSource;
class DataResolver;

// What a deferred text saw when it was printed.
struct Snapshot {
    QHash<const Node*, QVariant> values;
    QHash<const Node*, int> instances; // aggregate node -> scope instance
};

struct LayoutState {
    int page = 0; // 1-based
    int pageCount = 0;
    int line = 0;
    QDateTime now;
    QString title;
};

class LiveContext final : public EvalContext {
public:
    LiveContext(const DataResolver& data, const Aggregates& aggregates, const LayoutState& state);

    // Footers print after their dataset has moved on; they see a copy of the last row.
    void setOverride(const DataSource* source, const DataSource* copy);
    void clearOverride(const DataSource* source);
    DataSource* resolve(const QString& name);

    // While set, values are recorded and `deferred` tells whether the text must wait.
    void beginCapture(Snapshot* snapshot);
    bool endCapture();

    QVariant field(const FieldNode& node) override;
    QVariant variable(const VariableNode& node) override;
    QVariant aggregate(const AggregateNode& node) override;
    bool recording() const override { return m_capture != nullptr; }

private:
    const DataResolver& m_data;
    const Aggregates& m_aggregates;
    const LayoutState& m_state;
    QHash<QString, DataSource*> m_sources;
    QHash<const DataSource*, const DataSource*> m_overrides;
    struct FieldSlot {
        bool resolved = false;
        DataSource* base = nullptr;          // the dataset the field names
        const DataSource* indexed = nullptr; // the source index was looked up in
        int index = -1;
    };
    FieldSlot& slotOf(const FieldNode& node);
    std::vector<FieldSlot> m_slots;              // by FieldNode::slot, for the nodes it owns
    QHash<const FieldNode*, FieldSlot> m_fields; // nodes another context owns
    Snapshot* m_capture = nullptr;
    bool m_deferred = false;
};

class ReplayContext final : public EvalContext {
public:
    ReplayContext(const Snapshot& snapshot, const Aggregates& aggregates, int pageCount)
        : m_snapshot(snapshot), m_aggregates(aggregates), m_pageCount(pageCount) {}

    QVariant field(const FieldNode& node) override { return m_snapshot.values.value(&node); }
    QVariant variable(const VariableNode& node) override;
    QVariant aggregate(const AggregateNode& node) override;

private:
    const Snapshot& m_snapshot;
    const Aggregates& m_aggregates;
    int m_pageCount;
};

QVariant variableValue(Variable v, const LayoutState& state);

} // namespace kalvo::report
