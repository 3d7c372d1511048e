#pragma once
// Every report dataset of every window, by qualified name (Window.dataset). Windows add
// theirs when they are built; the designer lists them all with their fields, and a template
// opened without its window reads them from here. The application shell owns one instance
// and hands it to the windows.
#include "report/DataSource.h"

#include <functional>
#include <memory>
#include <vector>

namespace kalvo::db {
class Dataset;
}

namespace kalvo::report {

using SourceFactory = std::function<std::shared_ptr<DataSource>()>;

class DatasetRegistry {
public:
    struct Entry {
        QString window;
        QString dataset;
        SourceFactory factory;
        QStringList fieldsWhenClosed; // shown when the dataset has no fields yet
        QString qualifiedName() const { return window + u'.' + dataset; }
    };

    // Adding a name again replaces the earlier entry.
    void add(const QString& windowName, const QString& datasetName, SourceFactory factory,
             QStringList fieldsWhenClosed = {});
    // The window's dataset itself; it must live as long as the registry (windows live for the run).
    void add(const QString& windowName, const QString& datasetName, const kalvo::db::Dataset* dataset,
             QStringList fieldsWhenClosed = {});

    const std::vector<Entry>& entries() const { return m_entries; }
    const Entry* find(const QString& qualifiedName) const; // case-insensitive
    static QStringList fields(const Entry& entry);

private:
    std::vector<Entry> m_entries;
};

} // namespace kalvo::report
