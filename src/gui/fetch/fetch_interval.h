#pragma once

#include <algorithm>
#include <chrono>

namespace gui {

// The fetch timer's interval for a stored check interval in minutes. The stored value may come from an
// imported file and can be anything; the timer uses it clamped to 1..1440 minutes, computed in 64 bits.
inline std::chrono::milliseconds fetch_interval(int minutes)
{
    const auto clamped = std::chrono::minutes(std::clamp(minutes, 1, 1440));
    return std::chrono::duration_cast<std::chrono::milliseconds>(clamped);
}

} // namespace gui
