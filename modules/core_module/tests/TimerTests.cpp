#include <gtest/gtest.h>

#include <thread>

#include "zelvane/Timer/Timer.h"

namespace zelvane {
namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

Seconds since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::steady_clock::now() - start;
}

TEST(TimerTest, FirstDeltaIsTheTimeSinceStart)
{
    Timer timer;
    const auto before = std::chrono::steady_clock::now();
    timer.start();
    std::this_thread::sleep_for(30ms);
    const Seconds delta = timer.getDeltaSeconds();
    EXPECT_GE(delta, 30ms);
    EXPECT_LE(delta, since(before));
}

// One pass of a paced loop on a started timer: the work, then the sleep up to
// `period`. Gives how long the pass lasted and the delta that the next reading reports.
struct Pass {
    Seconds length;
    Seconds nextDelta;
};

Pass runPass(Seconds work, Seconds period)
{
    Timer timer;
    timer.start();
    timer.getDeltaSeconds();
    const auto passStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(work);
    timer.sleepUntilElapsed(period);
    const Seconds length = since(passStart);
    return {length, timer.getDeltaSeconds()};
}

TEST(TimerTest, SleepFillsThePassUpToThePeriod)
{
    const Pass pass = runPass(20ms, 50ms);
    EXPECT_GE(pass.length, 50ms);
    EXPECT_GE(pass.nextDelta, 50ms);
}

TEST(TimerTest, LongPassIsNotShortenedLater)
{
    const Pass pass = runPass(200ms, 200ms);
    // Sleeping another period here would take the pass to 400 ms.
    EXPECT_LT(pass.length, 350ms);
    EXPECT_GE(pass.nextDelta, 200ms);
}

TEST(TimerDeathTest, ReadingsNeedOneStart)
{
    EXPECT_DEATH(Timer().getDeltaSeconds(), "_bIsStartedOnce");
    EXPECT_DEATH(Timer().sleepUntilElapsed(1ms), "_bIsStartedOnce");
    EXPECT_DEATH(
        {
            Timer timer;
            timer.start();
            timer.start();
        },
        "!_bIsStartedOnce");
}

}
}
