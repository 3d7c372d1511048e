/*
 * Watches its window through an event filter: the first Show restores the saved geometry, and
 * every Hide after that saves it to the INI section. m_restored is set even when there is no path
 * or nothing saved, so later hides still reach save(), which returns at once on an empty path.
 */
#include "ui/WindowState.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace kalvo::ui {

WindowState::WindowState(QWidget* window, QString settingsPath, QString section)
    : QObject(window), m_window(window), m_path(std::move(settingsPath)), m_section(std::move(section)) {
    window->installEventFilter(this);
}

void WindowState::restore() {
    m_restored = true;
    if (m_path.isEmpty()) {
        return;
    }
    QSettings ini(m_path, QSettings::IniFormat);
    ini.beginGroup(m_section);
    if (!ini.value(u"Saved"_s, false).toBool()) {
        return;
    }
    // Right and Bottom are stored as left + width and top + height, so 1 is taken off to get
    // QRect's inclusive corner. Left 100 with width 800 is saved as Right 900 and restored as
    // right 899, which gives width 800 again.
    const QRect r(QPoint(ini.value(u"Left"_s).toInt(), ini.value(u"Top"_s).toInt()),
                  QPoint(ini.value(u"Right"_s).toInt() - 1, ini.value(u"Bottom"_s).toInt() - 1));
    // A position saved on a screen that is no longer there is not restored.
    bool visible = false;
    for (const QScreen* s : QGuiApplication::screens()) {
        visible = visible || s->availableGeometry().intersects(r);
    }
    // isValid rejects a rectangle whose right or bottom lies before its left or top.
    if (r.isValid() && visible) {
        m_window->setGeometry(r);
    }
    if (ini.value(u"Maximized"_s, false).toBool()) {
        m_window->setWindowState(m_window->windowState() | Qt::WindowMaximized);
    }
}

void WindowState::save() const {
    if (m_path.isEmpty()) {
        return;
    }
    QSettings ini(m_path, QSettings::IniFormat);
    ini.beginGroup(m_section);
    const bool maximized = m_window->isMaximized();
    // A maximised window saves its normal geometry, so once restored it can leave maximised to its
    // own earlier size.
    const QRect r = maximized ? m_window->normalGeometry() : m_window->geometry();
    ini.setValue(u"Saved"_s, true);
    ini.setValue(u"Left"_s, r.left());
    ini.setValue(u"Top"_s, r.top());
    ini.setValue(u"Right"_s, r.left() + r.width());
    ini.setValue(u"Bottom"_s, r.top() + r.height());
    ini.setValue(u"Maximized"_s, maximized);
    ini.endGroup();
    // Writes the file now rather than when the QSettings object is destroyed.
    ini.sync();
}

bool WindowState::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window) {
        if (event->type() == QEvent::Show && !m_restored) {
            restore();
        } else if (event->type() == QEvent::Hide && m_restored) {
            // Closing hides the window; a close that was refused never gets here.
            save();
        }
    }
    // Passes the result of the base filter through, so the window still receives these events.
    return QObject::eventFilter(watched, event);
}

} // namespace kalvo::ui
