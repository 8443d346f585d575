/*
 * Checks showWarningMessageBox's two display paths. With ZELVANE_MESSAGE_BOX_LOG set, each box is
 * appended to that file as one JSON line holding its title and message. With no log and no
 * display, it writes "title: message" to standard error.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "zelvane/Utility/MessageBox.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/TemporaryFolder.h"

namespace zelvane {
namespace {

TEST(MessageBoxTest, LogVariableReceivesEachBoxAsAJsonLine)
{
    const testing::TemporaryFolder folder;
    const auto log = folder / "boxes.jsonl";
    setenv("ZELVANE_MESSAGE_BOX_LOG", log.c_str(), 1);
    showWarningMessageBox("Error: Only one instance.\nAborting \"now\".", "Zelvane Launcher");
    // The lone \xFF is not valid UTF-8, so the logged message holds the replacement character in
    // its place, as the second expected record shows.
    showWarningMessageBox("\xC3\xA4 \xFF", "Caption");
    unsetenv("ZELVANE_MESSAGE_BOX_LOG");

    const auto lines = testing::readLines(log);
    ASSERT_EQ(lines.size(), 2u);
    const nlohmann::json first = {{"title", "Zelvane Launcher"}, {"message", "Error: Only one instance.\nAborting \"now\"."}};
    const nlohmann::json second = {{"title", "Caption"}, {"message", "\xC3\xA4 \xEF\xBF\xBD"}};
    EXPECT_EQ(nlohmann::json::parse(lines[0]), first);
    EXPECT_EQ(nlohmann::json::parse(lines[1]), second);
}

TEST(MessageBoxTest, WithoutDisplayTheTextGoesToStandardError)
{
    // All three variables are cleared so that the test takes the standard-error path whatever
    // environment runs it.
    unsetenv("ZELVANE_MESSAGE_BOX_LOG");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    ::testing::internal::CaptureStderr();
    showWarningMessageBox("Error: Unable to remove update files.", "Zelvane Launcher Updater");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Zelvane Launcher Updater: Error: Unable to remove update files.\n");
}

}
}
