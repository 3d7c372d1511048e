#pragma once
// A status line whose text scrolls from right to left, a few pixels at a time.
#include <QTimer>
#include <QWidget>

namespace kalvo::shell {

class MarqueeLabel : public QWidget {
    Q_OBJECT
public:
    explicit MarqueeLabel(QString text, QWidget* parent = nullptr);
    const QString& text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void step();
    QString m_text;
    QTimer m_timer;
    int m_offset = 0;
};

} // namespace kalvo::shell
