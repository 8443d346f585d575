#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "zelvane/Launcher/EngineHost.h"
#include "zelvane/Logging/LogSystem.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/TemporaryFolder.h"

namespace zelvane {
namespace {

// Seconds since midnight of a record's "time" text (2026-12-15T18:00:00.123456+0000).
double secondsOfDay(const std::string& time)
{
    const auto clock = time.substr(time.find('T') + 1);
    return std::stoi(clock.substr(0, 2)) * 3600.0 + std::stoi(clock.substr(3, 2)) * 60.0 + std::stod(clock.substr(6, 9));
}

double timeOfRecord(const std::vector<nlohmann::ordered_json>& records, const std::string& messageStart)
{
    const auto record = std::find_if(records.begin(), records.end(), [&](const nlohmann::ordered_json& line) {
        return line["message"].get<std::string>().starts_with(messageStart);
    });
    EXPECT_NE(record, records.end()) << messageStart;
    return record == records.end() ? 0.0 : secondsOfDay((*record)["time"].get<std::string>());
}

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

TEST(EngineHostTest, StopRightAfterLaunchShutsDownOneTickAfterThePreShutdown)
{
    testing::TemporaryFolder folder;
    const auto logFile = folder / "log" / "log.txt";
    {
        EngineHost host;
        host.launch(logFile);
        host.stop();
        LogSystem::instance().flush();
    }
    const auto records = testing::readJsonLines(logFile);
    const double preShutdown = timeOfRecord(records, "Sending PreShutdown Request to Managers");
    const double completed = timeOfRecord(records, "PreShutdown has completed.");
    EXPECT_GE(completed - preShutdown, 0.049) << "two ticks must be at least 0.05 s apart";
}

TEST(EngineHostTest, HostDestroyedWhileActiveStopsTheEngineFirst)
{
    testing::TemporaryFolder folder;
    const auto logFile = folder / "log" / "log.txt";
    {
        EngineHost host;
        host.launch(logFile);
    }
    LogSystem::instance().flush();
    const auto records = testing::readJsonLines(logFile);
    ASSERT_FALSE(records.empty());
    EXPECT_THAT(records.back()["message"].get<std::string>(),
                ::testing::StartsWith("Sending Shutdown Request to Managers"));
}

}
}
