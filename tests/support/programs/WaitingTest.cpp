// zelvane_waiting_test: a test executable with the main of every test executable, whose one
// test starts a shell that starts a program of its own, prints "started <shell> <its program>"
// and waits for five minutes, so that the harness's tests can end it as ctest's time-out does.
#include <chrono>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>

#include "zelvane/testing/ChildProcess.h"

TEST(WaitingTest, StartsAProgramThatStartsAnotherAndWaits)
{
    zelvane::testing::ChildProcess shell({"/bin/sh", "-c", "sleep 300 & echo $!; wait"});
    const auto sleeper = shell.readLine();
    ASSERT_TRUE(sleeper);
    std::cout << "started " << shell.id() << " " << *sleeper << std::endl;
    std::this_thread::sleep_for(std::chrono::minutes(5));
}
