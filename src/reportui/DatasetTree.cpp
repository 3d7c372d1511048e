/*
 * Fills a drag-only tree with one top-level item per report dataset and one child per field. The
 * datasets come first from the registry and then from the template. Dragging a field produces two
 * things: a tab-separated dataset/field payload under the scene's field MIME type, and a bracketed
 * field expression as plain text. Double-clicking a field emits fieldActivated instead.
 */
#include "reportui/DatasetTree.h"

#include "report/DatasetRegistry.h"
#include "report/SampleData.h"
#include "reportui/DesignScene.h"

#include <QHeaderView>
#include <QMimeData>

using namespace Qt::StringLiterals;

namespace kalvo::report {

DatasetTree::DatasetTree(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(u"datasets"_s);
    setHeaderHidden(true);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // Only field items have a parent; a double-clicked dataset item does nothing.
        if (item->parent()) {
            Q_EMIT fieldActivated(item->parent()->text(0), item->text(0));
        }
    });
}

void DatasetTree::populate(const DatasetRegistry* registry, const Template& tpl) {
    clear();
    auto addDataset = [this](const QString& name, const QStringList& fields) {
        auto* top = new QTreeWidgetItem(this, {name});
        // Without the selectable and drag flags, a dataset item cannot be picked up; only its
        // fields can.
        top->setFlags(Qt::ItemIsEnabled);
        for (const QString& f : fields) {
            new QTreeWidgetItem(top, {f});
        }
        return top;
    };
    QStringList shown;
    if (registry) {
        for (const DatasetRegistry::Entry& e : registry->entries()) {
            addDataset(e.qualifiedName(), DatasetRegistry::fields(e));
            shown.append(e.qualifiedName());
        }
    }
    // Datasets the template names but no window has offered (yet): the fields it reads.
    const QMap<QString, QStringList> used = SampleData::referencedFields(tpl);
    for (const QString& qualified : tpl.datasets) {
        if (shown.contains(qualified, Qt::CaseInsensitive)) {
            continue;
        }
        // referencedFields is keyed by the last part of the name: a qualified X.Y looks up Y.
        addDataset(qualified, used.value(qualified.section(u'.', -1)));
        shown.append(qualified);
    }
    if (topLevelItemCount() == 1) {
        expandAll();
    }
}

QStringList DatasetTree::datasetNames() const {
    QStringList names;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        names.append(topLevelItem(i)->text(0));
    }
    return names;
}

QStringList DatasetTree::mimeTypes() const {
    return {DesignScene::FieldMimeType};
}

QMimeData* DatasetTree::mimeData(const QList<QTreeWidgetItem*>& items) const {
    if (items.isEmpty() || !items.front()->parent()) {
        return nullptr;
    }
    auto* data = new QMimeData;
    const QTreeWidgetItem* field = items.front();
    data->setData(DesignScene::FieldMimeType, (field->parent()->text(0) + u'\t' + field->text(0)).toUtf8());
    // The plain text names only the dataset's last part, so a field F of X.Y becomes [Y."F"].
    data->setText(u"[%1.\"%2\"]"_s.arg(field->parent()->text(0).section(u'.', -1), field->text(0)));
    return data;
}

} // namespace kalvo::report
