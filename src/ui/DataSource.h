#pragma once
// DataSource: what the bound editors and navigators of one window attach to, in front of a
// db::Dataset. It adds what the window decides rather than the dataset:
//
// - Automatic editing. With autoEdit on (the default) typing into a bound editor puts a browsed
//   row into Edit; with it off the editors refuse typing until the window itself calls edit() or
//   insert().
// - Pending rows never outlive their window. When a window holding editors or a navigator of
//   this source is closed or hidden (a card's "Kapat", a dialog's accept or reject, the frame's
//   close button) while the dataset has a pending insert or edit, the row is cancelled as
//   "Vazgeç" does. So a window stores its row only through its own save, before it closes, and
//   nothing half-typed is left for a later move or requery to store. (A list edited row by row,
//   such as a definition list, stores its row in its own closeEvent, before it hides.)
// - The window's own save (setSaveCommand). When the dataset would store a pending row by itself
//   (the user moves to another row in a grid, the list is read again, a new row is started) it
//   runs this command instead of a bare post, so a card whose save does more than post (a price
//   row, stamps, a password) is never bypassed. The command stores the row or throws Error.
//
//   auto* source = new ui::DataSource(session.stockItems(), this);
//   source->setAutoEdit(false);
//   source->setSaveCommand([this] { StockCard(m_session).save(); });
//   auto* name = new ui::BoundLineEdit(*source, u"StkAciklama"_s, this);
#include "db/Dataset.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>

class QWidget;

namespace kalvo::ui {

class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(db::Dataset& dataset, QObject* parent = nullptr);
    ~DataSource() override;

    db::Dataset* dataset() const { return m_dataset.data(); }

    bool autoEdit() const { return m_autoEdit; }
    void setAutoEdit(bool on);

    void setSaveCommand(std::function<void()> save);

    // A widget that edits through this source (bound editors and navigators call this): closing
    // or hiding its window cancels a pending row. Follows the widget into the window it ends up in.
    void attach(QWidget* widget);

    // Cancels a pending insert or edit, as "Vazgeç" does.
    void cancelPending();

Q_SIGNALS:
    void autoEditChanged(bool on);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindowOf(QWidget* widget);

    QPointer<db::Dataset> m_dataset;
    bool m_autoEdit = true;
    bool m_ownsSave = false;
    QSet<QObject*> m_windows;
};

} // namespace kalvo::ui
