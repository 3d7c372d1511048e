/*
 * Rounds a four-decimal amount to whole kuruş: the part below one kuruş is split off, then rounded
 * half away from zero.
 */
#include "base/Kurus.h"

namespace kalvo {

Money toKurus(Money amount) {
    constexpr std::int64_t kUnitsPerKurus = Money::kScale / 100;
    const std::int64_t units = amount.units();
    const std::int64_t rest = units % kUnitsPerKurus; // the sign of units
    Money whole = Money::fromUnits(units - rest);
    // A kuruş is 100 units: 352,0938 leaves rest 38, below 50, so 352,09 stays.
    if (rest >= kUnitsPerKurus / 2) {
        whole += Money::fromUnits(kUnitsPerKurus);
    } else if (rest <= -kUnitsPerKurus / 2) {
        whole -= Money::fromUnits(kUnitsPerKurus);
    }
    return whole;
}

} // namespace kalvo
