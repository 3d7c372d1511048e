#pragma once
// How long a save waits for rows another workstation holds before it gives up: section
// "Kilit", key "BeklemeSaniye" of the settings file (kalvo.INI), 15 seconds when not set,
// between 1 and 600.
#include <QString>

namespace kalvo {

int lockWaitLimitMs(const QString& settingsPath);

} // namespace kalvo
