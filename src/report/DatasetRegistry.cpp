/*
 * Keeps the registered datasets in insertion order, one entry per qualified name compared without
 * regard to case. Adding a name that is already present replaces that entry in place, so its
 * position is kept. The overload for a window dataset wraps the pointer in a factory. fields
 * builds a source only to read its field names, and falls back to the stored list.
 */
#include "report/DatasetRegistry.h"

#include "report/DatasetSource.h"

namespace kalvo::report {

void DatasetRegistry::add(const QString& windowName, const QString& datasetName, SourceFactory factory,
                          QStringList fieldsWhenClosed) {
    Entry entry{windowName, datasetName, std::move(factory), std::move(fieldsWhenClosed)};
    for (Entry& existing : m_entries) {
        if (existing.qualifiedName().compare(entry.qualifiedName(), Qt::CaseInsensitive) == 0) {
            existing = std::move(entry);
            return;
        }
    }
    m_entries.push_back(std::move(entry));
}

void DatasetRegistry::add(const QString& windowName, const QString& datasetName,
                          const kalvo::db::Dataset* dataset, QStringList fieldsWhenClosed) {
    // Each call to the factory builds a new DatasetSource over the same dataset.
    add(
        windowName, datasetName, [dataset] { return std::make_shared<DatasetSource>(*dataset); },
        std::move(fieldsWhenClosed));
}

const DatasetRegistry::Entry* DatasetRegistry::find(const QString& qualifiedName) const {
    for (const Entry& e : m_entries) {
        if (e.qualifiedName().compare(qualifiedName, Qt::CaseInsensitive) == 0) {
            return &e;
        }
    }
    return nullptr;
}

// Falls back to fieldsWhenClosed when there is no factory, when it gives no source, or when the
// source has no field names yet, as a DatasetSource over a closed dataset does.
QStringList DatasetRegistry::fields(const Entry& entry) {
    if (entry.factory) {
        if (const std::shared_ptr<DataSource> source = entry.factory()) {
            const QStringList names = source->fieldNames();
            if (!names.isEmpty()) {
                return names;
            }
        }
    }
    return entry.fieldsWhenClosed;
}

} // namespace kalvo::report
