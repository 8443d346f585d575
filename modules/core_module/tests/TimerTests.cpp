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

TEST(TimerTest, SleepFillsThePassUpToThePeriod)
{
    Timer timer;
    timer.start();
    timer.getDeltaSeconds();
    const auto passStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(20ms);
    timer.sleepUntilElapsed(50ms);
    EXPECT_GE(since(passStart), 50ms);
    EXPECT_GE(timer.getDeltaSeconds(), 50ms);
}

TEST(TimerTest, LongPassIsNotShortenedLater)
{
    Timer timer;
    timer.start();
    timer.getDeltaSeconds();
    const auto passStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(200ms);
    timer.sleepUntilElapsed(200ms);
    // Sleeping another period here would take the pass to 400 ms.
    EXPECT_LT(since(passStart), 350ms);
    EXPECT_GE(timer.getDeltaSeconds(), 200ms);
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
