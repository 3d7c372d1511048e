#include "ui/DataSource.h"

#include "db/Dataset.h"

#include <QEvent>
#include <QWidget>

namespace kalvo::ui {

DataSource::DataSource(db::Dataset& dataset, QObject* parent) : QObject(parent), m_dataset(&dataset) {}

DataSource::~DataSource() {
    if (m_ownsSave && m_dataset) {
        m_dataset->setImplicitSave({});
    }
}

void DataSource::setAutoEdit(bool on) {
    if (m_autoEdit != on) {
        m_autoEdit = on;
        Q_EMIT autoEditChanged(on);
    }
}

void DataSource::setSaveCommand(std::function<void()> save) {
    if (m_dataset) {
        m_ownsSave = static_cast<bool>(save);
        m_dataset->setImplicitSave(std::move(save));
    }
}

void DataSource::attach(QWidget* widget) {
    if (!widget) {
        return;
    }
    widget->installEventFilter(this); // its Show and ParentChange tell which window it is in
    watchWindowOf(widget);
}

void DataSource::watchWindowOf(QWidget* widget) {
    QWidget* window = widget->window();
    if (m_windows.contains(window)) {
        return;
    }
    m_windows.insert(window);
    window->installEventFilter(this);
    connect(window, &QObject::destroyed, this, [this, window] { m_windows.remove(window); });
}

void DataSource::cancelPending() {
    if (m_dataset && m_dataset->isEditing()) {
        m_dataset->cancel();
    }
}

bool DataSource::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Hide:
        // Minimising is the window system's hide: the window is still open.
        if (!event->spontaneous() && m_windows.contains(watched)) {
            cancelPending();
        }
        break;
    case QEvent::ParentChange:
    case QEvent::Show:
        if (auto* widget = qobject_cast<QWidget*>(watched)) {
            // A widget built on its own and placed into a window since is a window no more.
            if (!widget->isWindow()) {
                m_windows.remove(widget);
            }
            watchWindowOf(widget);
        }
        break;
    default:
        break;
    }
    return false;
}

} // namespace kalvo::ui
