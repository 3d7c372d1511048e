#pragma once
// A status line whose text scrolls from right to left, a few pixels at a time, while it is shown.
#include <QTimer>
#include <QWidget>

namespace kalvo::shell {

class MarqueeLabel : public QWidget {
    Q_OBJECT
public:
    explicit MarqueeLabel(QString text, QWidget* parent = nullptr);
    const QString& text() const { return m_text; }
    QSize sizeHint() const override;
    bool isScrolling() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void step();
    QString m_text;
    QTimer m_timer;
    int m_offset = 0;
};

} // namespace kalvo::shell
