#include "ui/DataSource.h"

#include "db/Dataset.h"

namespace kalvo::ui {

DataSource::DataSource(db::Dataset& dataset, QObject* parent) : QObject(parent), m_dataset(&dataset) {}

void DataSource::setAutoEdit(bool on) {
    if (m_autoEdit != on) {
        m_autoEdit = on;
        Q_EMIT autoEditChanged(on);
    }
}

} // namespace kalvo::ui
