#pragma once
// Every report dataset of every window, with its fields; a field dragged onto a band becomes
// a text object that prints it.
#include <QTreeWidget>

namespace kalvo::report {

class DatasetRegistry;
struct Template;

class DatasetTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit DatasetTree(QWidget* parent = nullptr);
    void populate(const DatasetRegistry* registry, const Template& tpl);
    QStringList datasetNames() const;

Q_SIGNALS:
    void fieldActivated(const QString& qualifiedDataset, const QString& field);

protected:
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
    QStringList mimeTypes() const override;
};

} // namespace kalvo::report
