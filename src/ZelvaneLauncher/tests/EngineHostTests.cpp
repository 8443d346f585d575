/*
 * Drives EngineHost directly, with its log in a temporary folder, to check its lifecycle. isActive
 * follows launch and stop. A stop right after launch still runs both shutdown phases in order.
 * Destroying a host that is still active stops the engine. Each test reads the log back as JSON
 * lines only after LogSystem::instance().flush(), since records may still be buffered.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelvane/Launcher/EngineHost.h"
#include "zelvane/Logging/LogSystem.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/TemporaryFolder.h"

namespace zelvane {
namespace {

TEST(EngineHostTest, IsActiveFromLaunchUntilStopHasShutTheEngineDown)
{
    testing::TemporaryFolder folder;
    EngineHost host;
    EXPECT_FALSE(host.isActive());
    host.launch(folder / "log" / "log.txt");
    EXPECT_TRUE(host.isActive());
    host.stop();
    EXPECT_FALSE(host.isActive());
}

// The stop request wakes the engine loop at once; the two shutdown ticks keep their order.
TEST(EngineHostTest, StopRightAfterLaunchPreShutsDownThenShutsDown)
{
    testing::TemporaryFolder folder;
    const auto logFile = folder / "log" / "log.txt";
    {
        EngineHost host;
        host.launch(logFile);
        host.stop();
        // The flush comes after stop, so every shutdown record is in the file before it is read.
        LogSystem::instance().flush();
    }
    std::vector<std::string> shutdownMessages;
    for (const auto& record : testing::readJsonLines(logFile)) {
        const std::string message = record["message"];
        // Only the stop and shutdown messages are kept, each cut at " in the following order", so
        // the comparison does not depend on whatever that phrase is followed by.
        if (message.find("Shutdown") != std::string::npos || message.starts_with("Engine stop")) {
            shutdownMessages.push_back(message.substr(0, message.find(" in the following order")));
        }
    }
    EXPECT_EQ(shutdownMessages,
              (std::vector<std::string>{"Engine stop request received.", "Sending PreShutdown Request to Managers",
                                        "PreShutdown has completed.", "Sending Shutdown Request to Managers"}));
}

TEST(EngineHostTest, HostDestroyedWhileActiveStopsTheEngineFirst)
{
    testing::TemporaryFolder folder;
    const auto logFile = folder / "log" / "log.txt";
    {
        EngineHost host;
        host.launch(logFile);
    }
    // Flushed after the host's destructor, so records written while the destructor stops the
    // engine are included.
    LogSystem::instance().flush();
    const auto records = testing::readJsonLines(logFile);
    ASSERT_FALSE(records.empty());
    // The last record being the Shutdown request shows that the destructor carried the stop
    // through to the shutdown phase.
    EXPECT_THAT(records.back()["message"].get<std::string>(),
                ::testing::StartsWith("Sending Shutdown Request to Managers"));
}

}
}
