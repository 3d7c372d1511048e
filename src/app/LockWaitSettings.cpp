/*
 * Reads how long a save waits for a lock and returns it in milliseconds.
 */
#include "app/LockWaitSettings.h"

#include <QSettings>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace kalvo {

int lockWaitLimitMs(const QString& settingsPath) {
    constexpr int kDefaultSeconds = 15;
    if (settingsPath.isEmpty()) {
        return kDefaultSeconds * 1000;
    }
    const QSettings settings(settingsPath, QSettings::IniFormat);
    bool ok = false;
    const int seconds = settings.value(u"Kilit/BeklemeSaniye"_s).toInt(&ok);
    // A missing or non-numeric value gives 15000 ms; 0 becomes 1000 ms and 900 becomes 600000 ms.
    return (ok ? std::clamp(seconds, 1, 600) : kDefaultSeconds) * 1000;
}

} // namespace kalvo
