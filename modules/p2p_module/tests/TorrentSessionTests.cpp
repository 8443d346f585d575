/*
 * Tests the settings that TorrentManager_impl::buildSettingsPack makes from TorrentManagerOptions,
 * and the session records of a TorrentManager run by a launcher engine. The settings tests call
 * the static builder directly, with no session. The fixture tests come from TorrentManagerTest,
 * which starts the engine with the p2p module and captures its log. They check the log lines of a
 * start and a forced shutdown, and how listen failures reach getSessionInfo.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TorrentTestSupport.h"
#include "zelvane/TorrentManager/TorrentManager_impl.h"

namespace zelvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SettingsPackTest, ListenInterfaceText)
{
    const struct {
        std::vector<ListenInterface> interfaces;
        int32_t listenPort;
        std::string text;
    } cases[] = {
        {{}, 5000, "0.0.0.0:5000,[::]:5000"},
        {{}, 0, "0.0.0.0:0,[::]:0"},
        {{{"127.0.0.1", 6881, EListenInterfaceType::Plain}, {"0.0.0.0", 6882, EListenInterfaceType::SSL}},
         5000,
         "127.0.0.1:6881,0.0.0.0:6882s"},
        {{{"[::1]", 7000, EListenInterfaceType::Local}}, 0, "[::1]:7000l"},
    };
    // Each case builds fresh options, so no setting carries over from the case before.
    for (const auto& [interfaces, listenPort, text] : cases) {
        TorrentManagerOptions options;
        options.listenInterfaces = interfaces;
        options.listenPort = listenPort;
        EXPECT_EQ(TorrentManager_impl::buildSettingsPack(options).get_str(lt::settings_pack::listen_interfaces), text);
    }
}

// Only four switches and the download limit are set. The other expectations show the defaults the
// builder keeps or forces, such as DHT and NAT-PMP off and an upload limit of -1.
TEST(SettingsPackTest, CarriesTheOptions)
{
    TorrentManagerOptions options;
    options.bEnableLSD = true;
    options.bEnableUPNP = true;
    options.bAllowPrivilegedPorts = true;
    options.bBanWebSeeds = false;
    options.downloadRateLimit = 250000;
    const lt::settings_pack pack = TorrentManager_impl::buildSettingsPack(options);
    EXPECT_EQ(pack.get_int(lt::settings_pack::alert_mask), 0x200241);
    EXPECT_TRUE(pack.get_bool(lt::settings_pack::enable_lsd));
    EXPECT_FALSE(pack.get_bool(lt::settings_pack::enable_dht));
    EXPECT_TRUE(pack.get_bool(lt::settings_pack::enable_upnp));
    EXPECT_FALSE(pack.get_bool(lt::settings_pack::enable_natpmp));
    EXPECT_FALSE(pack.get_bool(lt::settings_pack::no_connect_privileged_ports));
    EXPECT_FALSE(pack.get_bool(lt::settings_pack::ban_web_seeds));
    EXPECT_FALSE(pack.get_bool(lt::settings_pack::allow_multiple_connections_per_ip));
    EXPECT_TRUE(pack.get_bool(lt::settings_pack::upnp_ignore_nonrouters));
    EXPECT_TRUE(pack.get_bool(lt::settings_pack::dht_privacy_lookups));
    EXPECT_TRUE(pack.get_bool(lt::settings_pack::report_web_seed_downloads));
    EXPECT_EQ(pack.get_int(lt::settings_pack::download_rate_limit), 250000);
    EXPECT_EQ(pack.get_int(lt::settings_pack::upload_rate_limit), -1);
}

// With networking off, every discovery and transport switch stays false even when asked for.
TEST(SettingsPackTest, NetworkingOffOverridesTheOtherSwitches)
{
    TorrentManagerOptions options;
    options.bEnableNetworking = false;
    options.bEnableLSD = options.bEnableDHT = options.bEnableUPNP = options.bEnableNATPMP = true;
    options.listenInterfaces = {{"127.0.0.1", 6881, EListenInterfaceType::Plain}};
    const lt::settings_pack pack = TorrentManager_impl::buildSettingsPack(options);
    for (const int setting :
         {lt::settings_pack::enable_lsd, lt::settings_pack::enable_dht, lt::settings_pack::enable_upnp,
          lt::settings_pack::enable_natpmp, lt::settings_pack::enable_outgoing_utp,
          lt::settings_pack::enable_incoming_utp, lt::settings_pack::enable_outgoing_tcp,
          lt::settings_pack::enable_incoming_tcp}) {
        // The setting's name is printed so a failure shows which switch stayed on.
        EXPECT_FALSE(pack.get_bool(setting)) << lt::name_for_setting(setting);
    }
    // The given interface is dropped as well, leaving no listen text at all.
    EXPECT_EQ(pack.get_str(lt::settings_pack::listen_interfaces), "");
}

using TorrentSessionTest = testing::TorrentManagerTest;

TEST_F(TorrentSessionTest, FreshManagerHasCleanRecords)
{
    EXPECT_FALSE(manager.isStarted());
    EXPECT_EQ(manager.getDependencies(), (std::set<std::string_view>{"Logger"}));
    const SessionInfo session = manager.getSessionInfo();
    EXPECT_EQ(session.state, 1);
    EXPECT_THAT(session.errorSet, IsEmpty());
    EXPECT_THAT(session.errorMessages, IsEmpty());

    // An id that was never added still gives a record filled with defaults rather than failing.
    const TorrentInfo unknown = manager.getTorrentInfo(42);
    EXPECT_EQ(unknown.downloadType, 0);
    EXPECT_EQ(unknown.status, 0);
    EXPECT_EQ(unknown.currentTask, static_cast<int32_t>(ETorrentTask::CheckingFiles));
    EXPECT_EQ(unknown.taskProgress, 0.0f);
    EXPECT_EQ(unknown.totalPieceQuantity, 0);
    EXPECT_EQ(unknown.totalWantedBytes, 0);
    EXPECT_THAT(unknown.errorSet, IsEmpty());
}

// No session was started, so stopping the engine has nothing to force.
TEST_F(TorrentSessionTest, RunWithoutSessionEndsWithoutTheForcedShutdownText)
{
    launcher.shutDown();
    EXPECT_FALSE(testing::containsLineWith(log.messages(), "Force shutting down TorrentManager."));
}

// The session is never closed through shutdown(), so the engine's shutdown must force it. Each
// line is counted to prove it happens exactly once.
TEST_F(TorrentSessionTest, RunWithSessionLogsTheForcedShutdownOnceAndJoinsTheThread)
{
    manager.startSession(usualOptions());
    EXPECT_TRUE(manager.isStarted());
    launcher.shutDown();
    const auto messages = log.messages();
    EXPECT_EQ(testing::countOf(messages, "Torrent Manager has been started."), 1u);
    EXPECT_EQ(testing::countOf(messages,
                      "Force shutting down TorrentManager. Please gracefully close the TorrentManager through a proper "
                      "call to shutdown() method before application is closed."),
              1u);
    // The thread has ended before the engine's shutdown returned.
    EXPECT_EQ(testing::countOf(messages, "TorrentManager Session has shut-down."), 1u);
}

// A taken port is no failure (libtorrent moves on to the next free one, or one the system picks),
// so the failures here come from ports that do not exist.
TEST_F(TorrentSessionTest, ListenFailuresAreSessionErrors)
{
    // Both ports are above 65535, so neither can be bound.
    TorrentManagerOptions options;
    options.listenInterfaces = {{"127.0.0.1", 70000, EListenInterfaceType::Plain},
                                {"127.0.0.1", 70001, EListenInterfaceType::Plain}};

    manager.startSession(options);

    // Listen failures arrive asynchronously from the session, so the test waits for both. ASSERT
    // stops the test on a timeout instead of checking partial records.
    ASSERT_TRUE(testing::waitUntil([&] { return manager.getSessionInfo().errorMessages.size() >= 2; },
                                   testing::torrentTimeout));
    const SessionInfo session = manager.getSessionInfo();
    EXPECT_EQ(session.state, 0);
    // Two failures of one type leave a single entry in the error set, but one message each.
    EXPECT_THAT(session.errorSet, ElementsAre(static_cast<int32_t>(ESessionErrorType::ListenFailed)));
    EXPECT_EQ(session.errorMessages.size(), 2u);
    const std::string failureStart = "Error: Listen failed. [libtorrent] msg: ";
    EXPECT_EQ(linesStartingWith(failureStart), 2u);
    // The stored message is the logged line with its fixed prefix cut off. Here it is compared
    // with the log line at index 1.
    EXPECT_EQ(session.errorMessages[0], log.messages()[1].substr(failureStart.size()));
}

}
}
