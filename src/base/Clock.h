#pragma once
// The program's one source of "now". Tests set it; otherwise it follows the system clock.
#include <QDateTime>
#include <optional>

namespace kalvo {

class Clock {
public:
    QDateTime now() const { return m_fixed ? *m_fixed : QDateTime::currentDateTime(); }
    QDate today() const { return now().date(); }
    void set(const QDateTime& fixed) { m_fixed = fixed; }
    void reset() { m_fixed.reset(); }

private:
    std::optional<QDateTime> m_fixed;
};

} // namespace kalvo
