#pragma once
// Made-up rows for every dataset a template uses, so that a template can be previewed in the
// designer before (or without) the window that feeds it.
#include "report/Template.h"

#include <QMap>
#include <memory>

namespace kalvo::report {

class MemoryDataSource;

class SampleData {
public:
    // Dataset (plain name) -> the fields the template reads from it, in first-use order.
    static QMap<QString, QStringList> referencedFields(const Template& tpl);
    // A few rows whose values suit the field names (dates for Tarih, amounts for Borc, ...).
    static std::shared_ptr<MemoryDataSource> rowsFor(const QStringList& fields, int rows = 4);
};

} // namespace kalvo::report
