#pragma once
// DataSource: what the bound editors and navigators of one window attach to, in front of a
// db::Dataset. It adds the one setting the window decides rather than the dataset: automatic
// editing. With autoEdit on (the default) typing into a bound editor puts a browsed row into
// Edit; with it off the editors refuse typing until the window itself calls edit() or insert().
//
//   auto* source = new ui::DataSource(session.stockItems(), this);
//   source->setAutoEdit(false);
//   auto* name = new ui::BoundLineEdit(*source, u"StkAciklama"_s, this);
#include "db/Dataset.h"

#include <QObject>
#include <QPointer>

namespace kalvo::ui {

class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(db::Dataset& dataset, QObject* parent = nullptr);

    db::Dataset* dataset() const { return m_dataset.data(); }

    bool autoEdit() const { return m_autoEdit; }
    void setAutoEdit(bool on);

Q_SIGNALS:
    void autoEditChanged(bool on);

private:
    QPointer<db::Dataset> m_dataset;
    bool m_autoEdit = true;
};

} // namespace kalvo::ui
