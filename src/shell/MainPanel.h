#pragma once
// The main window's background: a gradient, the picture area (the day at a glance once logged
// in, see DayPanel) and the maker's line at the bottom right.
#include <QWidget>

namespace kalvo::shell {

class MainPanel : public QWidget {
    Q_OBJECT
public:
    explicit MainPanel(QString makerLine, QWidget* parent = nullptr);
    const QString& makerLine() const { return m_maker; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_maker;
};

} // namespace kalvo::shell
