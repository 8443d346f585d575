#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "zelvane/Utility/EndingSignals.h"

namespace zelvane {
namespace {

bool descriptorReadable()
{
    pollfd watched{endingSignalDescriptor(), POLLIN, 0};
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLIN) != 0;
}

bool ignored(int signal)
{
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    return current.sa_handler == SIG_IGN;
}

// In a process of its own: the handlers stay for the rest of a process's life.
[[noreturn]] void catchThreeSignals()
{
    ::signal(SIGHUP, SIG_IGN);
    catchEndingSignals();
    if (endingSignal() != 0 || descriptorReadable()) {
        std::cerr << "a request before any signal" << std::endl;
        std::_Exit(2);
    }
    ::raise(SIGINT);
    ::raise(SIGTERM);
    ::raise(SIGHUP);
    ::raise(SIGTERM);
    if (endingSignal() != SIGINT) {
        std::cerr << "the request is " << endingSignal() << std::endl;
        std::_Exit(3);
    }
    if (!descriptorReadable() || !descriptorReadable()) {
        std::cerr << "the descriptor did not stay readable" << std::endl;
        std::_Exit(4);
    }
    if (!ignored(SIGHUP)) {
        std::cerr << "SIGHUP, started ignored, is caught" << std::endl;
        std::_Exit(5);
    }
    std::_Exit(0);
}

// The first ending signal is the request, every later one changes nothing and none ends the
// process; the descriptor becomes readable and stays so; an ignored signal stays ignored.
TEST(EndingSignalsDeathTest, TheFirstSignalIsTheRequestAndLaterOnesChangeNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EQ(endingSignalDescriptor(), -1) << "nothing is caught before catchEndingSignals";
    EXPECT_EXIT(catchThreeSignals(), ::testing::ExitedWithCode(0), "");
}

}
}
