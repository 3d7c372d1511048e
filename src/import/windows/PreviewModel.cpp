/*
 * Feeds an import plan's row outcomes to a grid, one page of kPage rows at a time. show() resets
 * the model onto a plan and that kind's shown fields. As the view scrolls, it calls canFetchMore
 * and fetchMore, and data() reads each RowOutcome from the plan on demand. The columns are the
 * file row, the status and the description, then one column per shown field, then the refused
 * value.
 */
#include "import/windows/PreviewModel.h"

#include <QBrush>
#include <QColor>

using namespace Qt::StringLiterals;

namespace kalvo::import {

void PreviewModel::show(const ImportPlan* plan) {
    beginResetModel();
    m_plan = plan;
    // At most one page at first: a plan of 1234 rows starts with 500 shown, a plan of 120 with all
    // 120, and no plan shows nothing.
    m_shown = plan ? std::min<int>(kPage, static_cast<int>(plan->rowCount())) : 0;
    m_fields = plan ? shownFields(plan->kind) : QVector<int>();
    endResetModel();
}

int PreviewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_shown;
}

int PreviewModel::columnCount(const QModelIndex& parent) const {
    // Three leading columns and one trailing refused-value column surround the fields, so three
    // fields make seven columns.
    return parent.isValid() || !m_plan ? 0 : static_cast<int>(m_fields.size()) + 4;
}

bool PreviewModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && m_plan && m_shown < m_plan->rowCount();
}

void PreviewModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) {
        return;
    }
    // The last page holds only what remains: with 1234 rows the later calls add 500 and then 234,
    // ending at 1234.
    const int more = std::min<int>(kPage, static_cast<int>(m_plan->rowCount()) - m_shown);
    beginInsertRows({}, m_shown, m_shown + more - 1);
    m_shown += more;
    endInsertRows();
}

QVariant PreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || !m_plan) {
        return {};
    }
    const auto& fields = KindInfo::of(m_plan->kind).fields;
    if (section == 0) {
        return u"Satır"_s;
    }
    if (section == 1) {
        return u"Durum"_s;
    }
    if (section == 2) {
        return u"Açıklama"_s;
    }
    // The column just past the fields is the refused value's, and it is tested before the field
    // lookup below.
    if (section == 3 + m_fields.size()) {
        return u"Hatalı Değer"_s;
    }
    return fields.value(m_fields.value(section - 3)).names.value(0);
}

QVariant PreviewModel::data(const QModelIndex& index, int role) const {
    if (!m_plan || !index.isValid() || index.row() >= m_shown) {
        return {};
    }
    const RowOutcome r = m_plan->row(index.row());
    // The kind's field index under this column, or -1 for the leading columns and the
    // refused-value column.
    const int field = index.column() >= 3 ? m_fields.value(index.column() - 3, -1) : -1;
    const bool refusedCell = index.column() == 3 + m_fields.size();
    if (role == Qt::DisplayRole) {
        if (index.column() == 0) {
            return r.fileRow;
        }
        if (index.column() == 1) {
            return statusText(r.status);
        }
        if (index.column() >= 3) {
            return shownCells(r).value(index.column() - 3);
        }
        // Only the description column reaches here: a refused row gives its reason, and other rows
        // give the changed fields and then the note.
        if (r.status == RowStatus::Refused) {
            return r.reason;
        }
        QStringList parts;
        if (!r.changed.isEmpty()) {
            parts << r.changed.join(u", "_s);
        }
        if (!r.note.isEmpty()) {
            parts << r.note;
        }
        return parts.join(u"; "_s);
    }
    if (role == Qt::BackgroundRole) {
        // Red marks where a refusal lies: on the field's own cell, on the refused-value column
        // when a field is named, or on the status cell when no field is named.
        if (r.status == RowStatus::Refused &&
            ((field >= 0 && field == r.field) || (r.field >= 0 && refusedCell) ||
             (r.field < 0 && index.column() == 1))) {
            return QBrush(QColor(255, 170, 170));
        }
        if (index.column() == 1) {
            switch (r.status) {
            case RowStatus::New:
                return QBrush(QColor(200, 240, 200));
            case RowStatus::Update:
            case RowStatus::Replace:
                return QBrush(QColor(255, 235, 180));
            case RowStatus::Refused:
                return QBrush(QColor(255, 200, 200));
            case RowStatus::Unchanged:
                break;
            }
        }
    }
    // The reason also shows as a tooltip on every cell of a refused row.
    if (role == Qt::ToolTipRole && r.status == RowStatus::Refused) {
        return r.reason;
    }
    return {};
}

} // namespace kalvo::import
