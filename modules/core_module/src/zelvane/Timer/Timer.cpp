/*
 * Measures steady-clock time in nanoseconds since the last start or delta read, for frame deltas
 * and for sleeping out the rest of a period.
 */
#include "zelvane/Timer/Timer.h"

#include <thread>

#include "zelvane/Assert.h"

namespace zelvane {

int64_t Timer::now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Timer::start()
{
    ZELVANE_ASSERT(!_bIsStartedOnce);
    _bIsStartedOnce = true;
    previousTime = now();
}

std::chrono::duration<double> Timer::getDeltaSeconds()
{
    ZELVANE_ASSERT(_bIsStartedOnce);
    currentTime = now();
    const std::chrono::duration<double> delta = std::chrono::nanoseconds(currentTime - previousTime);
    previousTime = now();
    return delta;
}

void Timer::sleepUntilElapsed(std::chrono::duration<double> period) const
{
    const std::chrono::duration<double> left = timeUntilElapsed(period);
    if (left.count() > 0) {
        std::this_thread::sleep_for(left);
    }
}

std::chrono::duration<double> Timer::timeUntilElapsed(std::chrono::duration<double> period) const
{
    ZELVANE_ASSERT(_bIsStartedOnce);
    const std::chrono::duration<double> elapsed = std::chrono::nanoseconds(now() - previousTime);
    // Clamped at zero: with a 16 ms period and 10 ms elapsed this gives 6 ms, and with 20 ms
    // elapsed it gives zero, so sleepUntilElapsed does not sleep.
    return period > elapsed ? period - elapsed : std::chrono::duration<double>::zero();
}

}
