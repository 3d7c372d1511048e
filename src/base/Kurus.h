#pragma once
// Booked money is whole kuruş: ledger amounts, slip and collection totals, and the amounts a
// user types. Unit prices and computed line values keep Money's four decimals; this is where
// such a value becomes a booked amount, rounded once, half away from zero.
#include "base/Money.h"

namespace kalvo {

// 352,0938 → 352,09; 0,005 → 0,01; −0,005 → −0,01. Throws Error past money's range.
Money toKurus(Money amount);
// True when the amount has no digits past the kuruş.
inline bool isWholeKurus(Money amount) {
    return amount.units() % 100 == 0;
}

} // namespace kalvo
