// Helpers shared by the hardware layer's source files (hw*.cpp only).
#pragma once

#include <ctime>
#include <cerrno>
#include <cstdint>

#include "adapter/hw.h"
#include "framework/logger.h"

namespace tai::kor::detail {

inline constexpr double SPEED_OF_LIGHT = 299792458.0; // m/s

// Runs a non-empty readiness guard: true when the method must return status
// without touching the hardware.
inline bool guard_stops(const attr_validator_f& guard, const tai_attribute_value_t* value, int& status) {
    if (!guard) {
        return false;
    }
    int st = 0;
    if (guard(value, &st) != 0) {
        status = st;
        return true;
    }
    return false;
}

// Sleeps us microseconds; a signal does not shorten it.
inline void sleep_us(uint64_t us) {
    timespec req{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000L};
    timespec rem{};
    while (::nanosleep(&req, &rem) != 0 && errno == EINTR) {
        req = rem;
    }
}

// The low 16 bits of a module register read as a signed number.
inline int16_t signed16(uint32_t raw) { return static_cast<int16_t>(static_cast<uint16_t>(raw & 0xFFFF)); }

// A list whose count says it holds elements must come with its array.
template <typename L>
bool list_ok(const L& list) {
    return list.count == 0 || list.list != nullptr;
}

} // namespace tai::kor::detail
