// A time limit given in seconds (a double, as typed) turned into a point on the steady clock. A clock's duration
// is a 64-bit count of nanoseconds: about 292 years. A limit beyond what the clock can count from `start` is no
// practical limit and gives time_point::max(), never an overflowed (past) deadline.
#pragma once

#include <chrono>

namespace texhost {

// The point `seconds` after `start`; time_point::max() for 0 or less (no limit), for a value that is not finite, and
// for one the clock cannot count.
template <class Clock = std::chrono::steady_clock>
typename Clock::time_point deadline_after(typename Clock::time_point start, double seconds) {
    using Duration = typename Clock::duration;
    const auto end = Clock::time_point::max();
    if (!(seconds > 0.0)) return end;
    // How far the clock can still count from `start`, in seconds (a double: rounding only shortens it).
    const double room = std::chrono::duration<double>(end - start).count();
    if (!(seconds < room * 0.5)) return end;
    return start + std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

}  // namespace texhost
