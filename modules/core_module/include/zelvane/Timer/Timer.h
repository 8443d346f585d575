#pragma once

#include <chrono>
#include <cstdint>

namespace zelvane {

// Paces a loop on the monotonic clock: start() once, then per pass
// getDeltaSeconds(), the work, sleepUntilElapsed(period).
class Timer {
public:
    virtual ~Timer() = default;

    void start();
    // The time since the previous reading; the next period is measured from now.
    std::chrono::duration<double> getDeltaSeconds();
    // Sleeps until `period` has passed since the last reading; returns at once if it has.
    void sleepUntilElapsed(std::chrono::duration<double> period) const;
    // What is left of `period` since the last reading; zero once it has passed.
    std::chrono::duration<double> timeUntilElapsed(std::chrono::duration<double> period) const;

private:
    static int64_t now();

    bool _bIsStartedOnce = false;
    int64_t previousTime = 0;
    int64_t currentTime = 0;
};

}
