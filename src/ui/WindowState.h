#pragma once
// Keeps a window's position, size and maximised state in a section of the settings file (keys
// "Saved", "Left", "Top", "Right", "Bottom", "Maximized"): restored when the window is first
// shown, written when it closes. Install once per window:
//     new WindowState(this, session.settingsPath(), u"Menuler"_s);
#include <QObject>
#include <QString>

class QWidget;

namespace kalvo::ui {

class WindowState : public QObject {
    Q_OBJECT
public:
    WindowState(QWidget* window, QString settingsPath, QString section);

    void restore();
    void save() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    QString m_path;
    QString m_section;
    bool m_restored = false;
};

} // namespace kalvo::ui
